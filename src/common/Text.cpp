/*
 * Helpers for trimming, tagged-value extraction, separator detection, МЭС levels and ICD-10 list
 * matching. DiagnosisInCodeList strips the code's markers, normalises the list, then hands each
 * comma item to itemCovers. itemCovers recognises an item's shape by its length and punctuation
 * and matches it with the small digit and stem helpers above it. The digit readers raise
 * ConversionError on a non-digit, and that error reaches the callers of AccompLevelText,
 * MesCodeLevel and DiagnosisInCodeList.
 */
#include "common/Text.h"

#include "common/ConversionError.h"

#include <QStringList>

#include <algorithm>

namespace {

// Every control character and the space count as blank.
bool isBlank(QChar c) { return c.unicode() <= 32; }
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

int digitAt(const QString& s, qsizetype i) {
  if (!isDigit(s[i])) throw ConversionError::notInteger(QString(s[i]));
  return s[i].unicode() - u'0';
}

// The number written by the two characters at i, i+1.
int twoDigitsAt(const QString& s, qsizetype i) {
  if (!isDigit(s[i]) || !isDigit(s[i + 1])) throw ConversionError::notInteger(s.mid(i, 2));
  return (s[i].unicode() - u'0') * 10 + (s[i + 1].unicode() - u'0');
}

// "." followed by one or two digits: the subcode part X.d, X.0d, X.dd of a code X.
bool isSubcodeSuffix(QStringView rest) {
  return (rest.size() == 2 || rest.size() == 3) && rest[0] == u'.' && isDigit(rest[1]) &&
         (rest.size() == 2 || isDigit(rest[2]));
}

bool isItemOrSubcode(QStringView code, QStringView x) {
  return code == x || (code.startsWith(x) && isSubcodeSuffix(code.mid(x.size())));
}

// L + n (n written with two digits) for lo <= n <= hi, or a subcode of one of these.
bool isInStemRange(QStringView code, QChar letter, int lo, int hi) {
  // For code "A05.3", letter 'A' and range 0-9, n is 5 and ".3" is a subcode suffix, so the code
  // is inside.
  if (code.size() < 3 || code[0] != letter || !isDigit(code[1]) || !isDigit(code[2])) return false;
  const int n = (code[1].unicode() - u'0') * 10 + (code[2].unicode() - u'0');
  if (n < lo || n > hi) return false;
  return code.size() == 3 || isSubcodeSuffix(code.mid(3));
}

// stem + one digit.
bool isStemPlusDigit(QStringView code, QStringView stem) {
  return code.size() == stem.size() + 1 && code.startsWith(stem) && isDigit(code.back());
}

// Positions given to at are 1-based and checked against the item's length; each shape adds its own
// alternatives to hit.
bool itemCovers(const QString& code, const QString& item) {
  const qsizetype len = item.size();
  const QStringView it(item);
  const QChar letter = len > 0 ? item[0] : QChar();
  const auto at = [&](qsizetype pos1, char16_t c) { return pos1 <= len && item[pos1 - 1] == c; };
  bool hit = false;

  if (len == 3) hit = hit || isItemOrSubcode(code, it);
  // "A00." covers "A00." and "A00"; "A00.1" covers itself and "A00.1" plus one digit, such as
  // "A00.12"; six- or seven-character items cover only themselves.
  if (len == 4 && at(4, u'.')) hit = hit || code == item || code == it.left(3);
  if (len == 5 && at(4, u'.')) hit = hit || code == item || isStemPlusDigit(code, it);
  if ((len == 6 || len == 7) && at(4, u'.')) hit = hit || code == item;
  // A range with the same letter on both sides, such as A00-A09, covers A00 to A09, each with or
  // without a subcode.
  if (len == 7 && at(4, u'-') && item[0] == item[4]) {
    // The bounds are read before the short-circuit, so a non-digit in them raises even when hit is
    // already true.
    const int lo = twoDigitsAt(item, 1), hi = twoDigitsAt(item, 5);
    hit = hit || isInStemRange(code, letter, lo, hi);
  }
  // For A00.1-A05: A00.1, A05, "A00." plus one digit, and A01 to A05 with subcodes; the low bound
  // is 00 + 1.
  if (len == 9 && at(4, u'.') && at(6, u'-')) {
    const int lo = twoDigitsAt(item, 1) + 1, hi = twoDigitsAt(item, 7);
    hit = hit || code == it.left(5) || code == it.mid(6, 3) || isStemPlusDigit(code, it.left(4)) ||
          isInStemRange(code, letter, lo, hi);
  }
  // For A00-A05.9: A05.9 itself, and A00 to A05 with subcodes.
  if (len == 9 && at(4, u'-') && at(8, u'.')) {
    const int lo = twoDigitsAt(item, 1), hi = twoDigitsAt(item, 5);
    hit = hit || code == it.mid(4, 5) || isInStemRange(code, letter, lo, hi);
  }
  // For A00.1-A05.9: A00.1, A05, A00.1 plus one digit, and A01 to A05 with subcodes. With a single
  // stem, as in A00.1-A00.5, it also covers A00.1 to A00.5, each with an optional second digit
  // such as A00.37.
  if (len == 11 && at(4, u'.') && at(10, u'.') && at(6, u'-')) {
    if (it.left(3) == it.mid(6, 3)) {
      // stem + d for every digit d from position 5 to position 11, optionally followed by a digit.
      const int lo = digitAt(item, 4), hi = digitAt(item, 10);
      if ((code.size() == 5 || code.size() == 6) && QStringView(code).startsWith(it.left(4)) && isDigit(code[4]) &&
          (code.size() == 5 || isDigit(code[5]))) {
        const int d = code[4].unicode() - u'0';
        hit = hit || (d >= lo && d <= hi);
      }
    }
    const int lo = twoDigitsAt(item, 1) + 1, hi = twoDigitsAt(item, 7);
    hit = hit || code == it.left(5) || code == it.mid(6, 3) || isStemPlusDigit(code, it.left(5)) ||
          isInStemRange(code, letter, lo, hi);
  }
  // For A00.10-A00.15, codes "A00." followed by one or two digits whose value is 10 to 15. With
  // A00.03-A00.07, both A00.5 and A00.05 read as 5 and match.
  if (len == 13 && it.left(3) == it.mid(7, 3) && at(4, u'.') && at(11, u'.') && at(7, u'-')) {
    // stem + n for n in the range, with two digits from 10 and with one or two ("0" + n) below.
    const int lo = twoDigitsAt(item, 4), hi = twoDigitsAt(item, 11);
    const QStringView rest = QStringView(code).mid(4);
    if (QStringView(code).startsWith(it.left(4)) && (rest.size() == 1 || rest.size() == 2) && isDigit(rest[0]) &&
        (rest.size() == 1 || isDigit(rest[1]))) {
      const int n = rest.size() == 1 ? rest[0].unicode() - u'0' : (rest[0].unicode() - u'0') * 10 + (rest[1].unicode() - u'0');
      hit = hit || (n >= lo && n <= hi);
    }
  }
  return hit;
}

}  // namespace

QString TrimSpaces(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  // When nothing needs trimming, s is returned unchanged.
  return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString ReverseTrimmed(const QString& s) {
  QString r = TrimSpaces(s);
  std::reverse(r.begin(), r.end());
  return r;
}

void ExtractTaggedValue(const QString& marker, const QString& delimiter, const QString& source, bool backwards,
                        QString& value) {
  if (!backwards) {
    // Forward mode uses the texts as given: source "a=1;b=2;" with marker "b=" and delimiter ";"
    // gives "2".
    if (marker.isEmpty()) return;
    const qsizetype p = source.indexOf(marker);
    if (p < 0) return;
    const QString after = source.mid(p + marker.size());
    const qsizetype d = delimiter.isEmpty() ? -1 : after.indexOf(delimiter);
    value = d < 0 ? after : after.left(d);
    return;
  }
  // Backwards, source "x:1;2;" with marker ":" and delimiter ";" gives "1;2", the text up to the
  // last delimiter.
  const QString src = TrimSpaces(source), mark = TrimSpaces(marker), delim = TrimSpaces(delimiter);
  if (mark.isEmpty()) return;
  const qsizetype p = src.lastIndexOf(mark);
  if (p < 0) return;
  const QString after = src.mid(p + mark.size());
  const qsizetype d = delim.isEmpty() ? -1 : after.lastIndexOf(delim);
  value = d < 0 ? after : after.left(d);
}

QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement) {
  if (pattern.isEmpty()) return text;
  return QString(text).replace(pattern, replacement);
}

QString FindSeparators(const QString& s) {
  QString r;
  if (s.isEmpty()) return r;
  const qsizetype firstPoint = s.indexOf(u'.');
  // A point counts only at the start, or when the first point is also the last character. So ".5"
  // and "12." give ".", "1.2" gives nothing, and "a,b:c" gives ",:".
  if (firstPoint == 0 || (firstPoint >= 0 && firstPoint == s.size() - 1)) r += u'.';
  for (char16_t c : {u',', u':', u';', u'_', u'\\'})
    if (s.contains(QChar(c))) r += QChar(c);
  return r;
}

QString AccompLevelText(const QString& code) {
  const QString t = TrimSpaces(code);
  if (t.isEmpty()) return {};
  bool ok = false;
  const int n = t.toInt(&ok);
  if (!ok) throw ConversionError::notInteger(code);
  // Entry n-1 lists the set bits of n: 3 gives "(12)", 5 gives "(13)", and 0 or 8 give an empty
  // text.
  static const char* const kTexts[] = {"(1)", "(2)", "(12)", "(3)", "(13)", "(23)", "(123)"};
  return n >= 1 && n <= 7 ? QString::fromLatin1(kTexts[n - 1]) : QString();
}

int MesCodeLevel(const QString& mesCode) {
  const QString c = TrimSpaces(mesCode);
  // A 12-character code whose 12th character is 1 gives 3.
  if (c.size() == 7) return digitAt(c, 0);
  if (c.size() >= 12) return digitAt(c, 11) + 2;
  return 0;
}

bool DiagnosisInCodeList(const QString& code, const QString& list) {
  QString c = code;
  // The markers are stripped from the code only, so "A01.1*" becomes "A01.1"; list items keep
  // their blanks.
  c.remove(u'*');
  c.remove(u'+');
  QString l = TrimSpaces(list);
  // A list such as "F00.0-F09" becomes "F00-F09" before it is split.
  if (l.startsWith(u'F') && l.contains(u'-') && QStringView(l).mid(3, 2) == u".0") l.remove(3, 2);
  bool found = false;
  // Every item is examined, so a malformed range later in the list still raises.
  for (const QString& item : l.split(u','))
    if (itemCovers(c, item)) found = true;
  return found;
}
