/*
 * Converts between raw dBase field bytes and typed values. decode turns one field's bytes into a
 * Decoded value or a null, and encode writes a QVariant into a field's bytes, padded to its width.
 * Both take the field's type, length and decimals from a FieldLayout and return false with a
 * reason in `why` on bad input. utf8Into and appendUtf8 turn code-page text into UTF-8 through a
 * per-page table built on first use. Anonymous helpers parse numbers and dates and pad text for
 * those entry points.
 */
#include "platform/dbf/FieldCodec.h"

#include <QDateTime>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dbf::codec {
namespace {

struct Utf8Table {
  // Indexed by byte minus 0x80; entry [0] holds the UTF-8 length, [1..3] the UTF-8 bytes of that
  // code-page character.
  std::array<std::array<char, 4>, 128> bytes{};  // [0] is the length
};

Utf8Table buildUtf8(codepage::Page page) {
  Utf8Table t;
  // Only the upper half needs a table, since bytes below 0x80 are copied unchanged by utf8Into.
  for (int b = 0x80; b < 0x100; ++b) {
    const char c = char(b);
    const QByteArray u = codepage::decode(&c, 1, page).toUtf8();
    auto& e = t.bytes[b - 0x80];
    e[0] = char(u.size());
    for (int k = 0; k < u.size() && k < 3; ++k) e[k + 1] = u[k];
  }
  return t;
}

// Each table is built once, on first call, by a function-local static; any page other than Cp866
// gets the Cp1251 table.
const Utf8Table& utf8Table(codepage::Page page) {
  static const Utf8Table cp1251 = buildUtf8(codepage::Page::Cp1251);
  static const Utf8Table cp866 = buildUtf8(codepage::Page::Cp866);
  return page == codepage::Page::Cp866 ? cp866 : cp1251;
}

bool isBlank(char c) { return c == ' ' || c == '\0'; }

int daysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 give 29, 1900 gives 28. Callers check that m lies in 1..12
  // before calling.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

QString shown(const char* p, int n) { return QString::fromLatin1(p, n); }

// Parses a number; Int when it has no fraction or exponent and fits 64 bits.
bool parseNumber(const char* b, const char* e, bool wantInt, Decoded& out) {
  // std::from_chars rejects a leading '+' but accepts '-', so only '+' is skipped here.
  if (b < e && *b == '+') ++b;
  if (b == e) return false;
  bool plain = true;
  for (const char* q = b; q < e; ++q)
    if (*q == '.' || *q == 'e' || *q == 'E') plain = false;
  if (plain) {
    qint64 v = 0;
    // The whole range must be consumed, so "12a" fails instead of yielding 12.
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc() && r.ptr == e) {
      out.kind = RowSet::Kind::Int;
      out.i = v;
      return true;
    }
    // A plain integer too large for 64 bits, such as "12345678901234567890", falls through to the
    // double parse and comes back as Real.
    if (r.ec != std::errc::result_out_of_range) return false;
  }
  double d = 0;
  const auto r = std::from_chars(b, e, d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return false;
  // With wantInt, a whole-valued real such as "5.0" or "1e3" comes back as Int 5 or 1000, if its
  // magnitude is under 9e18.
  if (wantInt && d == std::floor(d) && std::fabs(d) < 9.0e18) {
    out.kind = RowSet::Kind::Int;
    out.i = qint64(d);
  } else {
    out.kind = RowSet::Kind::Real;
    out.d = d;
  }
  return true;
}

bool parseNumberText(const QString& text, double& d, bool& isInt, qint64& i) {
  const QByteArray a = text.trimmed().toLatin1();
  Decoded v;
  // wantInt is true, so text such as "7.00" sets isInt and returns 7 in both i and d.
  if (!parseNumber(a.constData(), a.constData() + a.size(), true, v)) return false;
  isInt = v.kind == RowSet::Kind::Int;
  i = v.i;
  d = isInt ? double(v.i) : v.d;
  return true;
}

QDate parseDateText(const QString& text) {
  const QString t = text.trimmed();
  // Formats are tried in order, so "05.03.2024" is read day-first and "20240305" only matches the
  // last pattern.
  QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
  // A date-time "YYYY-MM-DD hh:mm:ss" keeps its date.
  if (!d.isValid() && t.size() > 10 && (t[10] == u' ' || t[10] == u'T'))
    d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
  return d;
}

// The text must not be longer than width; encodeNumber checks this before calling.
void putRight(char* out, int width, const QByteArray& text) {
  std::memset(out, ' ', width);
  std::memcpy(out + width - text.size(), text.constData(), text.size());
}

void putLeft(char* out, int width, const QByteArray& text) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.constData(), text.size());
}

QString numberText(const QVariant& v) {
  // Doubles use 15 significant digits, so 0.1+0.2 becomes "0.3" and not the longer exact
  // expansion.
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

bool encodeNumber(const QVariant& value, const FieldLayout& f, char* out, QString* why) {
  bool isInt = false;
  qint64 i = 0;
  double d = 0;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      isInt = true;
      i = value.toLongLong();
      break;
    case QMetaType::Bool:
      isInt = true;
      i = value.toBool() ? 1 : 0;
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      d = value.toDouble();
      if (!std::isfinite(d)) {
        *why = QStringLiteral("число %1 не может быть записано").arg(d);
        return false;
      }
      break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
      // Blank text blanks the field, which reads back as null.
      if (value.toString().trimmed().isEmpty()) {
        std::memset(out, ' ', f.length);
        return true;
      }
      if (!parseNumberText(value.toString(), d, isInt, i)) {
        *why = QStringLiteral("\"%1\" не является числом").arg(value.toString());
        return false;
      }
      break;
    default:
      *why = QStringLiteral("значение \"%1\" не является числом").arg(value.toString());
      return false;
  }
  QByteArray text;
  // Integers go to a field without decimals as exact digits. For any other combination the value
  // is printed with exactly f.decimals digits after the point, rounding it.
  if (isInt && f.decimals == 0) {
    text = QByteArray::number(i);
  } else {
    if (isInt) d = double(i);
    text = QByteArray::number(d, 'f', f.decimals);
    // Only a minus sign followed by zeros and a point is removed: -0.001 in two decimals prints
    // "-0.00", where zeros (3) plus points (1) plus the sign equal its 5 characters, so it is
    // written as "0.00".
    if (text.startsWith('-') && text.count('0') + text.count('.') + 1 == text.size()) text.remove(0, 1);  // "-0.00"
  }
  // For example, 12345.6 into N(5,1) prints "12345.6", 7 characters, which is wider than 5 and is
  // refused; 3.14159 into N(5,2) becomes " 3.14".
  if (text.size() > f.length) {
    *why = QStringLiteral("число %1 не помещается в поле шириной %2").arg(QString::fromLatin1(text)).arg(f.length);
    return false;
  }
  putRight(out, f.length, text);
  return true;
}

}  // namespace

// dst must have room for 3 bytes per input byte, the most one table entry emits. The return value
// is the number of bytes written.
int utf8Into(char* dst, const char* p, int n, codepage::Page page) {
  const Utf8Table& t = utf8Table(page);
  char* w = dst;
  for (int k = 0; k < n; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    if (b < 0x80) {
      *w++ = char(b);
    } else {
      const auto& e = t.bytes[b - 0x80];
      for (int j = 1; j <= e[0]; ++j) *w++ = e[j];
    }
  }
  return int(w - dst);
}

void appendUtf8(QByteArray& dst, const char* p, int n, codepage::Page page) {
  const qsizetype start = dst.size();
  // Grows dst for the worst case, then shrinks it to what utf8Into actually wrote.
  dst.resize(start + qsizetype(n) * 3);
  dst.resize(start + utf8Into(dst.data() + start, p, n, page));
}

bool decode(const char* bytes, const FieldLayout& f, Decoded& out, QString* why) {
  // Reset first so every early return leaves a null value.
  out = Decoded();
  const char* b = bytes;
  const char* e = bytes + f.length;
  switch (f.type) {
    case 'C': {
      // Text ends at the first NUL byte, if any, and trailing blanks are then dropped.
      const char* z = static_cast<const char*>(std::memchr(b, '\0', f.length));
      if (z) e = z;
      while (e > b && e[-1] == ' ') --e;
      if (e == b) return true;
      out.kind = RowSet::Kind::Text;
      // The value is not copied: p points into the caller's record bytes and is only usable while
      // those bytes live.
      out.p = b;
      out.n = int(e - b);
      return true;
    }
    case 'N':
    case 'F': {
      while (b < e && isBlank(*b)) ++b;
      while (e > b && isBlank(e[-1])) --e;
      if (b == e) return true;
      // Only type N without decimals asks for Int; an F field, or an N field with decimals,
      // holding "5" still yields Int through the plain-integer path of parseNumber.
      if (parseNumber(b, e, f.decimals == 0 && f.type == 'N', out)) return true;
      *why = QStringLiteral("неверное число \"%1\"").arg(shown(bytes, f.length));
      return false;
    }
    case 'D': {
      bool blank = true;
      for (const char* q = b; q < e; ++q)
        if (!isBlank(*q) && *q != '0') blank = false;
      if (blank) return true;
      bool digits = f.length == 8;
      for (const char* q = b; digits && q < e; ++q)
        if (*q < '0' || *q > '9') digits = false;
      if (digits) {
        // For "20240229": y=2024, m=2, d=29, and daysIn(2024, 2) is 29, so the date is accepted.
        const int y = (b[0] - '0') * 1000 + (b[1] - '0') * 100 + (b[2] - '0') * 10 + (b[3] - '0');
        const int m = (b[4] - '0') * 10 + (b[5] - '0');
        const int d = (b[6] - '0') * 10 + (b[7] - '0');
        if (y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m)) {
          out.kind = RowSet::Kind::Date;
          out.year = y;
          out.month = m;
          out.day = d;
          out.i = QDate(y, m, d).toJulianDay();
          return true;
        }
      }
      *why = QStringLiteral("неверная дата \"%1\"").arg(shown(bytes, f.length));
      return false;
    }
    case 'L': {
      // Only the first byte decides; the rest of the field is ignored.
      switch (*b) {
        case 'T': case 't': case 'Y': case 'y':
          out.kind = RowSet::Kind::Bool;
          out.i = 1;
          return true;
        case 'F': case 'f': case 'N': case 'n':
          out.kind = RowSet::Kind::Bool;
          out.i = 0;
          return true;
        case ' ': case '?': case '\0':
          return true;
        default:
          *why = QStringLiteral("неверное логическое значение \"%1\"").arg(shown(bytes, f.length));
          return false;
      }
    }
    default:
      return true;  // foreign types read as null
  }
}

bool encode(const QVariant& value, const FieldLayout& f, codepage::Page page, char* out, QString* why) {
  // Null blanks every field type, foreign types included.
  if (value.isNull()) {
    std::memset(out, ' ', f.length);
    return true;
  }
  switch (f.type) {
    case 'C': {
      QString text;
      switch (value.typeId()) {
        case QMetaType::QDate:
        case QMetaType::QDateTime:
          text = toText(value);
          break;
        case QMetaType::Bool:
          text = value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
          break;
        default:
          // Any value other than a date or bool, numbers among them, is written as its text.
          text = numberText(value);
      }
      const QByteArray bytes = codepage::encode(text, page);
      // The width limit counts encoded bytes in the table's code page.
      if (bytes.size() > f.length) {
        *why = QStringLiteral("значение \"%1\" длиннее поля (%2 симв.)").arg(text).arg(f.length);
        return false;
      }
      putLeft(out, f.length, bytes);
      return true;
    }
    case 'N':
    case 'F':
      return encodeNumber(value, f, out, why);
    case 'D': {
      QDate d;
      switch (value.typeId()) {
        case QMetaType::QDate:
          d = value.toDate();
          break;
        case QMetaType::QDateTime:
          d = value.toDateTime().date();
          break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
          if (value.toString().trimmed().isEmpty()) {
            std::memset(out, ' ', f.length);
            return true;
          }
          d = parseDateText(value.toString());
          break;
        // Values of other kinds, numbers among them, leave d invalid and are refused below.
        default:
          break;
      }
      if (!d.isValid() || d.year() < 1 || d.year() > 9999) {
        *why = QStringLiteral("\"%1\" не является датой").arg(value.toString());
        return false;
      }
      putLeft(out, f.length, d.toString(QStringLiteral("yyyyMMdd")).toLatin1());
      return true;
    }
    case 'L': {
      int b = -1;
      switch (value.typeId()) {
        case QMetaType::Bool:
          b = value.toBool();
          break;
        case QMetaType::QString:
        case QMetaType::QByteArray: {
          const QString t = value.toString().trimmed().toUpper();
          if (t.isEmpty()) {
            std::memset(out, ' ', f.length);
            return true;
          }
          if (t == u"T" || t == u"Y" || t == u"1" || t == u"TRUE") b = 1;
          if (t == u"F" || t == u"N" || t == u"0" || t == u"FALSE") b = 0;
          break;
        }
        case QMetaType::QDate:
        case QMetaType::QDateTime:
          break;
        default:
          // Numbers and other kinds count as true when nonzero after conversion to double.
          b = value.toDouble() != 0;
      }
      if (b < 0) {
        *why = QStringLiteral("\"%1\" не является логическим значением").arg(value.toString());
        return false;
      }
      std::memset(out, ' ', f.length);
      out[0] = b ? 'T' : 'F';
      return true;
    }
    default:
      *why = QStringLiteral("поле типа %1 не записывается").arg(QChar::fromLatin1(f.type));
      return false;
  }
}

}  // namespace dbf::codec
