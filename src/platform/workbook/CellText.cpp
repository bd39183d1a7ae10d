/*
 * Converts between cell addresses and row and column numbers, decides whether typed text becomes a
 * number, a date or text, maps dates to serial day numbers and back, and renders numbers through
 * number format codes. formatNumber picks one ';' section by the value's sign or zero, strips that
 * section with bare to tell a general, date or plain pattern apart, then hands the value to
 * generalNumber, formatDate or formatPlain. Dates are rendered through serialToDate, so the
 * date1904 flag passed to formatNumber selects the date system. Range parsing relies on
 * parseCellName and throws Error on bad input.
 */
#include "platform/workbook/CellText.h"

#include "platform/workbook/Workbook.h"

#include <QLocale>
#include <QTime>

#include <charconv>
#include <cmath>

namespace workbook {

// ---- addresses ----

QString columnName(int col) {
  // Bijective base 26 with A = 1 and no zero digit: col 28 gives m = 1 ('B') and then col 1, m = 0
  // ('A'), so "AB"; a col of 0 or less gives an empty string.
  QString s;
  while (col > 0) {
    const int m = (col - 1) % 26;
    s.prepend(QChar('A' + m));
    col = (col - 1) / 26;
  }
  return s;
}

QString cellName(int row, int col) { return columnName(col) + QString::number(row); }

// Accepts an optional '$' before the letters and before the digits, one to three ASCII letters and
// one to seven digits, and the whole string must be used: "$b$12" gives col 2, row 12.
bool parseCellName(const QString& name, int* row, int* col) {
  int i = 0;
  const int n = name.size();
  if (i < n && name[i] == '$') ++i;
  int c = 0, letters = 0;
  while (i < n && name[i].isLetter() && name[i].unicode() < 128) {
    c = c * 26 + (name[i].toUpper().unicode() - 'A' + 1);
    ++i;
    // The count is checked after the step, so a fourth letter fails.
    if (++letters > 3) return false;
  }
  if (letters == 0) return false;
  if (i < n && name[i] == '$') ++i;
  long r = 0;
  int digits = 0;
  while (i < n && name[i] >= '0' && name[i] <= '9') {
    r = r * 10 + (name[i].unicode() - '0');
    ++i;
    if (++digits > 7) return false;
  }
  // Row and col are written only on success, so callers' variables stay unset on false.
  if (digits == 0 || i != n || r < 1 || r > kMaxRows || c < 1 || c > kMaxCols) return false;
  *row = int(r);
  *col = c;
  return true;
}

// Corners are normalised, so "B5:A1" and "A1:B5" give the same range.
Range::Range(int r1, int c1, int r2, int c2)
    : row1(std::min(r1, r2)), col1(std::min(c1, c2)), row2(std::max(r1, r2)), col2(std::max(c1, c2)) {}

Range Range::parse(const QString& address) {
  const QString a = address.trimmed();
  const int colon = a.indexOf(':');
  int r1, c1, r2, c2;
  if (colon < 0) {
    // A single cell becomes a one-cell range; only the whole address is trimmed, so spaces around
    // the colon make it fail.
    if (!parseCellName(a, &r1, &c1)) throw Error(QStringLiteral("Неверный адрес диапазона \"%1\"").arg(address));
    return Range(r1, c1, r1, c1);
  }
  if (!parseCellName(a.left(colon), &r1, &c1) || !parseCellName(a.mid(colon + 1), &r2, &c2))
    throw Error(QStringLiteral("Неверный адрес диапазона \"%1\"").arg(address));
  return Range(r1, c1, r2, c2);
}

// Each corner is trimmed separately, unlike parse.
Range Range::of(const QString& first, const QString& last) {
  int r1, c1, r2, c2;
  if (!parseCellName(first.trimmed(), &r1, &c1) || !parseCellName(last.trimmed(), &r2, &c2))
    throw Error(QStringLiteral("Неверный адрес диапазона \"%1:%2\"").arg(first, last));
  return Range(r1, c1, r2, c2);
}

QString Range::address() const {
  // A single cell prints without a colon, e.g. "C3" rather than "C3:C3".
  if (isEmpty()) return {};
  if (row1 == row2 && col1 == col2) return cellName(row1, col1);
  return cellName(row1, col1) + ':' + cellName(row2, col2);
}

// ---- typed input ----

TypedInput classifyInput(const QString& text) {
  TypedInput out;
  const int n = text.size();
  // Empty text or more than 40 characters stays Text; the 40 limit also keeps the stack copy below
  // within its 48 bytes.
  if (n == 0 || n > 40) return out;

  // Date: D.M.YYYY with one or two digits for day and month.
  {
    int parts[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, p = 0;
    bool ok = true;
    for (QChar ch : text) {
      if (ch == '.') {
        // parts and digits are indexed by the number of dots seen, so a third dot means no date.
        if (++p > 2) { ok = false; break; }
      } else if (ch >= '0' && ch <= '9') {
        // A part longer than four digits is no date part: stop adding before the int overflows.
        if (++digits[p] <= 4) parts[p] = parts[p] * 10 + (ch.unicode() - '0');
      } else {
        ok = false;
        break;
      }
    }
    // Only the exact shape D.M.YYYY passes: "5.03.2024" gives parts {5, 3, 2024} and digits {1, 2,
    // 4}.
    if (ok && p == 2 && digits[0] >= 1 && digits[0] <= 2 && digits[1] >= 1 && digits[1] <= 2 && digits[2] == 4) {
      const QDate d(parts[2], parts[1], parts[0]);
      if (d.isValid() && parts[2] >= 1900) {
        out.kind = TypedInput::Date;
        out.date = d;
        return out;
      }
      // Text shaped like a date but invalid or before 1900, e.g. "31.02.2024", stays text.
      return out;
    }
  }

  // Plain decimal number: [-]digits[.digits]
  int i = 0;
  // A lone "-" gives intLen 0 and stays text below.
  if (text[0] == '-') i = 1;
  const int intStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  const int intLen = i - intStart;
  int fracLen = 0;
  if (i < n && text[i] == '.') {
    ++i;
    const int fs = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    fracLen = i - fs;
    // A trailing point such as "12." stays text.
    if (fracLen == 0) return out;
  }
  // ".5" has no integer digits and stays text, as does any other trailing character.
  if (i != n || intLen == 0) return out;
  // "0.5" is allowed since the integer part is one digit; "007" stays text.
  if (intLen > 1 && text[intStart] == '0') return out;  // leading zero: a code, not a number

  // Significant digits: from the first non-zero digit to the last non-zero fraction digit.
  // The k-th digit with the point left out.
  const int digitCount = intLen + fracLen;
  // Maps digit index k past the point: in "12.50", k = 2 reads text[3], the '5'.
  auto digit = [&](int k) { return text[k < intLen ? intStart + k : intStart + k + 1]; };
  int first = 0;
  while (first < digitCount && digit(first) == '0') ++first;
  int last = digitCount - 1;
  if (fracLen > 0)
    while (last >= first && digit(last) == '0' && last >= digitCount - fracLen) --last;
  // All-zero input such as "0.000" has no significant digits.
  const int significant = last >= first ? last - first + 1 : 0;
  if (significant > 15) return out;

  // ASCII by now, at most 40 characters: read from a copy on the stack (nearest double, as any
  // correctly rounding reader gives).
  char ascii[48];
  // Only ASCII digits, '-' and '.' remain at this point, so narrowing each QChar to char is exact.
  for (int k = 0; k < n; ++k) ascii[k] = char(text[k].unicode());
  double v = 0;
  const auto [end, ec] = std::from_chars(ascii, ascii + n, v);
  if (ec != std::errc() || end != ascii + n || !std::isfinite(v)) return out;
  out.kind = TypedInput::Number;
  // "-0" and "-0.0" are stored as plain 0.
  out.number = v == 0 ? 0.0 : v;  // no negative zero
  return out;
}

// Removes group blanks and turns every comma into a point before a C-locale read, so "1 234,5"
// reads as 1234.5 while "1,234" reads as 1.234.
bool parseNumber(const QString& text, double* value) {
  QString t;
  t.reserve(text.size());
  const QString s = text.trimmed();
  if (s.isEmpty()) return false;
  bool seenDigit = false;
  for (int i = 0; i < s.size(); ++i) {
    const QChar ch = s[i];
    if (ch == ' ' || ch == QChar(0x00A0) || ch == QChar(0x202F)) {
      // A blank between digit groups only.
      if (!seenDigit || i + 1 >= s.size() || !s[i + 1].isDigit()) return false;
      continue;
    }
    if (ch == ',') {
      t += '.';
      continue;
    }
    if (ch.isDigit()) seenDigit = true;
    t += ch;
  }
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// ---- dates ----

double dateToSerial(const QDate& date, bool date1904) {
  // In the 1904 system 01.01.1904 is 0.
  if (date1904) return double(QDate(1904, 1, 1).daysTo(date));
  // Before 01.03.1900 days count from 31.12.1899 (01.01.1900 = 1, 28.02.1900 = 59); from then on
  // counting from 30.12.1899 skips serial 60, so 01.03.1900 = 61.
  if (date < QDate(1900, 3, 1)) return double(QDate(1899, 12, 31).daysTo(date));
  return double(QDate(1899, 12, 30).daysTo(date));
}

QDate serialToDate(double serial, bool date1904) {
  // Non-finite, negative or too large serials give a null QDate.
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466) return {};
  // The fraction is the time of day and is dropped here.
  const qint64 days = qint64(std::floor(serial));
  if (date1904) return QDate(1904, 1, 1).addDays(days);
  // Serial 0 has no date in the 1900 system.
  if (days < 1) return {};
  if (days < 60) return QDate(1899, 12, 31).addDays(days);
  // QDate has no 29.02.1900, so serial 60 shows as 28.02.1900.
  if (days == 60) return QDate(1900, 2, 28);  // the phantom 29.02.1900
  return QDate(1899, 12, 30).addDays(days);
}

// ---- number display ----

QString generalNumber(double v) {
  if (!std::isfinite(v)) return QStringLiteral("#NUM!");
  if (v == 0) return QStringLiteral("0");
  const double a = std::fabs(v);
  // Outside this band the value is shown with an exponent and 15 significant digits, one before
  // the point and 14 after.
  if (a >= 1e15 || a < 1e-9) {
    QString s = QString::number(v, 'E', 14);
    // Trim the mantissa's trailing zeros: 1.50000000000000E+20 -> 1.5E+20
    const int e = s.indexOf('E');
    QString mant = s.left(e), exp = s.mid(e);
    while (mant.endsWith('0')) mant.chop(1);
    if (mant.endsWith('.')) mant.chop(1);
    return mant + exp;
  }
  // Decimals fill up to 15 significant digits: 123.456 has 3 integer digits and gets 12 decimals;
  // 0.001 gives intDigits -2 and 17 decimals, held to at most 24.
  const int intDigits = int(std::floor(std::log10(a))) + 1;
  const int decimals = std::clamp(15 - intDigits, 0, 24);
  QString s = QString::number(v, 'f', decimals);
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  // A negative value whose printed digits are all zero shows as "0".
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

// Ids not listed, such as 5 to 8 or 23 to 36, return an empty string.
QString builtinNumberFormat(int id) {
  switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/?\?");
    case 14: return QStringLiteral("dd.mm.yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("dd.mm.yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return {};
  }
}

namespace {

// Splits a format code into its ';' sections, quotes and escapes respected.
QStringList sections(const QString& code) {
  QStringList out;
  QString cur;
  bool quoted = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar ch = code[i];
    // The quote itself is still copied into the section; while quoted, ';' does not split.
    if (ch == '"') quoted = !quoted;
    // An escaped character is copied with its backslash, so "\;" stays inside the section.
    if (!quoted && ch == '\\' && i + 1 < code.size()) {
      cur += ch;
      cur += code[++i];
      continue;
    }
    if (!quoted && ch == ';') {
      out << cur;
      cur.clear();
      continue;
    }
    cur += ch;
  }
  // The last section is always added, so the list has at least one entry even for an empty code,
  // which formatNumber and isDateFormat rely on.
  out << cur;
  return out;
}

// The code without quoted text, escapes and bracketed parts (colours, locales, conditions).
QString bare(const QString& code) {
  QString out;
  bool quoted = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar ch = code[i];
    if (ch == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    // Escapes, '_' padding and '*' fill drop both characters, so "\d" or "_)" do not look like
    // date letters.
    if ((ch == '\\' || ch == '_' || ch == '*') && i + 1 < code.size()) {
      ++i;
      continue;
    }
    if (ch == '[') {
      const int end = code.indexOf(']', i);
      // An unclosed '[' drops the rest of the code.
      if (end < 0) break;
      const QString inner = code.mid(i + 1, end - i - 1).toLower();
      // Elapsed-time brackets keep their letters so "[h]:mm:ss" still counts as a date format;
      // colours, locales and conditions vanish.
      if (inner == QLatin1String("h") || inner == QLatin1String("hh") || inner == QLatin1String("m") ||
          inner == QLatin1String("mm") || inner == QLatin1String("s") || inner == QLatin1String("ss"))
        out += inner;
      i = end;
      continue;
    }
    out += ch;
  }
  return out;
}

QString formatDate(double serial, const QString& section, bool date1904) {
  const QDate date = serialToDate(serial, date1904);
  // The time is the fraction rounded to whole seconds: 0.5 gives 43200, i.e. 12:00:00.
  double frac = serial - std::floor(serial);
  int secs = int(std::lround(frac * 86400.0));
  // Rounding up to 86400 is held at 23:59:59 so the time never rolls into a next day the date part
  // does not show.
  if (secs >= 86400) secs = 86399;
  const QTime time = QTime(0, 0).addSecs(secs);
  // Month and weekday names come from the Russian locale.
  static const QLocale ru(QLocale::Russian, QLocale::Russia);

  // Tokenise first so that "m" can be told apart as month or minute.
  struct Tok {
    QChar kind;  // y m d h s a (am/pm) or 0 for literal
    int len;
    QString lit;
  };
  std::vector<Tok> toks;
  bool ampm = false;
  for (int i = 0; i < section.size();) {
    const QChar ch = section[i];
    const QChar lc = ch.toLower();
    if (ch == '"') {
      const int end = section.indexOf('"', i + 1);
      // An unclosed quote takes the rest of the section as literal text.
      toks.push_back({QChar(0), 0, section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1)});
      i = end < 0 ? section.size() : end + 1;
      continue;
    }
    if (ch == '\\' && i + 1 < section.size()) {
      toks.push_back({QChar(0), 0, QString(section[i + 1])});
      i += 2;
      continue;
    }
    if ((ch == '_' || ch == '*') && i + 1 < section.size()) {
      // '_' pads with one space; '*' fill adds nothing.
      if (ch == '_') toks.push_back({QChar(0), 0, QStringLiteral(" ")});
      i += 2;
      continue;
    }
    if (ch == '[') {
      const int end = section.indexOf(']', i);
      const QString inner = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1).toLower();
      if (!inner.isEmpty() && (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's'))
        toks.push_back({inner[0], int(inner.size()), {}});
      i = end < 0 ? section.size() : end + 1;
      continue;
    }
    // Checked before the letter runs so the 'M' of AM/PM is not taken as a month; its presence
    // switches every hour token to the 12-hour clock.
    if (section.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
      toks.push_back({QChar('a'), 5, {}});
      ampm = true;
      i += 5;
      continue;
    }
    // Letters of one kind run together case-insensitively: "YYYY" is a y token of length 4.
    if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      int j = i;
      while (j < section.size() && section[j].toLower() == lc) ++j;
      toks.push_back({lc, j - i, {}});
      i = j;
      continue;
    }
    // A '0' after a date or time token is a fraction of seconds and is dropped, so "mmss.0" keeps
    // only the point as literal; a leading '0' stays literal.
    if (ch == '0' && !toks.empty()) {  // fractions of seconds: dropped
      ++i;
      continue;
    }
    toks.push_back({QChar(0), 0, QString(ch)});
    ++i;
  }
  // "m" right after an hour or right before seconds means minutes.
  for (size_t k = 0; k < toks.size(); ++k) {
    // Three or more m are always a month name.
    if (toks[k].kind != 'm' || toks[k].len > 2) continue;
    bool minute = false;
    // Looks back past literals to the nearest token: "h:mm" makes mm minutes while "dd.mm.yyyy"
    // keeps a month.
    for (size_t p = k; p-- > 0;) {
      if (toks[p].kind == QChar(0)) continue;
      minute = toks[p].kind == 'h';
      break;
    }
    // Otherwise looks ahead: "mm:ss" makes mm minutes.
    for (size_t q = k + 1; !minute && q < toks.size(); ++q) {
      if (toks[q].kind == QChar(0)) continue;
      minute = toks[q].kind == 's';
      break;
    }
    // Upper-case 'M' marks minutes, since every other kind is lower case.
    if (minute) toks[k].kind = 'M';
  }
  QString out;
  auto two = [](int v) { return QString::number(v).rightJustified(2, '0'); };
  for (const Tok& t : toks) {
    switch (t.kind.unicode()) {
      case 0: out += t.lit; break;
      // One or two y give the two-digit year, three or more the full year.
      case 'y': out += t.len <= 2 ? two(date.year() % 100) : QString::number(date.year()); break;
      case 'm':
        if (t.len == 1) out += QString::number(date.month());
        else if (t.len == 2) out += two(date.month());
        else if (t.len == 3) out += ru.monthName(date.month(), QLocale::ShortFormat);
        else out += ru.standaloneMonthName(date.month(), QLocale::LongFormat);
        break;
      case 'd':
        if (t.len == 1) out += QString::number(date.day());
        else if (t.len == 2) out += two(date.day());
        else if (t.len == 3) out += ru.dayName(date.dayOfWeek(), QLocale::ShortFormat);
        else out += ru.dayName(date.dayOfWeek(), QLocale::LongFormat);
        break;
      case 'h': {
        int h = time.hour();
        // Hours 0 and 12 both show as 12 on the 12-hour clock.
        if (ampm) h = h % 12 == 0 ? 12 : h % 12;
        out += t.len >= 2 ? two(h) : QString::number(h);
        break;
      }
      case 'M': out += t.len >= 2 ? two(time.minute()) : QString::number(time.minute()); break;
      case 's': out += t.len >= 2 ? two(time.second()) : QString::number(time.second()); break;
      case 'a': out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
    }
  }
  return out;
}

// Splits the section into a literal prefix, one run of digit placeholders and a literal suffix,
// then prints the value by that pattern.
QString formatPlain(double v, const QString& section, bool negativeSection) {
  // Literals before the digit placeholders form the prefix, the rest the suffix.
  QString prefix, suffix, pattern;
  bool percent = false;
  for (int i = 0; i < section.size(); ++i) {
    const QChar ch = section[i];
    QString lit;
    if (ch == '"') {
      const int end = section.indexOf('"', i + 1);
      lit = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
      // i stops on the closing quote and the loop's step skips it.
      i = end < 0 ? section.size() : end;
    } else if (ch == '\\' && i + 1 < section.size()) {
      lit = section[++i];
    } else if (ch == '_' && i + 1 < section.size()) {
      ++i;
      lit = QStringLiteral(" ");
    } else if (ch == '*' && i + 1 < section.size()) {
      ++i;
      continue;
    } else if (ch == '[') {
      const int end = section.indexOf(']', i);
      const QString inner = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
      if (inner.startsWith('$')) {
        const int dash = inner.indexOf('-');
        // A currency tag keeps the text between '$' and '-': "[$USD-409]" gives "USD"; other
        // brackets such as [Red] add nothing.
        lit = inner.mid(1, dash < 0 ? -1 : dash - 1);
      }
      i = end < 0 ? section.size() : end;
    } else if (ch == '0' || ch == '#' || ch == '?' || ch == '.' || (ch == ',' && !pattern.isEmpty()) ||
               ((ch == 'E' || ch == 'e') && !pattern.isEmpty() && i + 1 < section.size() &&
                (section[i + 1] == '+' || section[i + 1] == '-'))) {
      // Once a suffix literal exists, later placeholders become literal text, so only the first
      // run forms the pattern.
      if (suffix.isEmpty()) {
        pattern += ch;
        if (ch == 'E' || ch == 'e') pattern += section[++i];
        continue;
      }
      lit = ch;
    } else {
      if (ch == '%') percent = true;
      lit = ch;
    }
    (pattern.isEmpty() ? prefix : suffix) += lit;
  }
  // A section without placeholders shows its literals and not the value.
  if (pattern.isEmpty()) return prefix + suffix;  // a section of text only

  double x = v;
  if (percent) x *= 100;
  QString digits = pattern;
  // Each trailing comma divides by a thousand: "0.0,," shows 2500000 as "2.5".
  while (digits.endsWith(',')) {  // trailing commas scale by thousands
    digits.chop(1);
    x /= 1000;
  }
  // A negative section carries its own look, such as parentheses, so no minus sign is added.
  const bool negative = x < 0 && !negativeSection;
  x = std::fabs(x);

  int ePos = digits.indexOf('E');
  if (ePos < 0) ePos = digits.indexOf('e');
  const QString mant = ePos >= 0 ? digits.left(ePos) : digits;
  const int dot = mant.indexOf('.');
  const QString intPart = dot >= 0 ? mant.left(dot) : mant;
  const QString fracPart = dot >= 0 ? mant.mid(dot + 1) : QString();
  int fracMax = 0, fracMin = 0;
  // fracMax counts fraction placeholders and fracMin ends at the last '0': "0.0#" prints 1.5 as
  // "1.5" and 1.25 as "1.25".
  for (QChar ch : fracPart)
    if (ch == '0' || ch == '#' || ch == '?') {
      ++fracMax;
      if (ch == '0') fracMin = fracMax;
    }
  int intMin = 0;
  for (QChar ch : intPart)
    if (ch == '0') ++intMin;

  QString body;
  if (ePos >= 0) {
    // The mantissa is normalised into [1, 10) by the decimal exponent.
    int exp = x == 0 ? 0 : int(std::floor(std::log10(x)));
    const double m = x == 0 ? 0 : x / std::pow(10.0, exp);
    QString ms = QString::number(m, 'f', fracMax);
    // Rounding can reach 10: 9.996 with two decimals gives "10.00", so the exponent rises and
    // 0.9996 prints as "1.00".
    if (ms.startsWith(QLatin1String("10"))) {
      ++exp;
      ms = QString::number(m / 10, 'f', fracMax);
    }
    // The exponent has at least two digits, e.g. "E+05".
    body = ms + 'E' + (exp < 0 ? '-' : '+') + QString::number(std::abs(exp)).rightJustified(2, '0');
  } else {
    const QString s = QString::number(x, 'f', fracMax);
    QString ip = s, fp;
    if (const int d = s.indexOf('.'); d >= 0) {
      ip = s.left(d);
      fp = s.mid(d + 1);
    }
    while (fp.size() > fracMin && fp.endsWith('0')) fp.chop(1);
    // "#.##" shows 0.5 as ".5".
    if (ip == QLatin1String("0") && intMin == 0) ip.clear();
    // "000" shows 7 as "007".
    if (ip.size() < intMin) ip = ip.rightJustified(intMin, '0');
    body = fp.isEmpty() ? ip : ip + '.' + fp;
    // "#" shows 0 as "0" rather than nothing.
    if (body.isEmpty()) body = QStringLiteral("0");
  }
  // No minus when every shown digit is zero: -0.001 with "0.00" gives "0.00".
  bool allZero = true;
  for (QChar ch : body)
    if (ch >= '1' && ch <= '9') allZero = false;
  return (negative && !allZero ? QStringLiteral("-") : QString()) + prefix + body + suffix;
}

}  // namespace

bool isDateFormat(const QString& code) {
  // Only the first section decides; quoted text and escapes are ignored, so "0 \"days\"" is no
  // date format.
  const QString b = bare(sections(code).first()).toLower();
  if (b == QLatin1String("general")) return false;
  for (QChar ch : b)
    if (ch == 'd' || ch == 'm' || ch == 'y' || ch == 'h' || ch == 's') return true;
  return false;
}

QString formatNumber(double v, const QString& code, bool date1904) {
  if (!std::isfinite(v)) return QStringLiteral("#NUM!");
  // An empty code, "General" in any case and the text format "@" all use the general display.
  if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || code == QLatin1String("@"))
    return generalNumber(v);
  const QStringList secs = sections(code);
  QString sec = secs[0];
  bool negativeSection = false;
  // Negatives use the second section only when it has content beyond literals and brackets:
  // "#,##0.00;(#,##0.00)" shows -5 as "(5.00)".
  if (v < 0 && secs.size() >= 2 && !bare(secs[1]).isEmpty()) {
    sec = secs[1];
    negativeSection = true;
  } else if (v == 0 && secs.size() >= 3) {
    sec = secs[2];
  }
  const QString b = bare(sec).toLower();
  if (b.trimmed() == QLatin1String("general")) {
    // A "General" negative section shows the magnitude.
    return generalNumber(negativeSection ? -v : v);
  }
  bool date = false;
  for (QChar ch : b)
    if (ch == 'd' || ch == 'm' || ch == 'y' || ch == 'h' || ch == 's') {
      date = true;
      break;
    }
  if (date) {
    // Negative serials have no date.
    if (v < 0) return QStringLiteral("#####");
    return formatDate(v, sec, date1904);
  }
  // The date check comes first, so "dd/mm/yyyy" is a date and only remaining '/' codes count as
  // fractions.
  if (b.contains('/')) return generalNumber(v);  // fractions: shown plainly
  return formatPlain(v, sec, negativeSection);
}

}  // namespace workbook
