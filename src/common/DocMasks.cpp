/*
 * Checks identity-document series and numbers against the per-type mask table. The patterns are
 * compiled once, on first use, into a vector indexed like DocMasks, each wrapped as an anchored
 * pattern so that a match must cover the whole text. CheckDocSeriesNumber filters out the
 * unchecked types, matches the masks and then refuses numbers made of one repeated character.
 */
#include "common/DocMasks.h"

#include <QRegularExpression>
#include <vector>

namespace {

constexpr const char16_t* kSeriesA = uR"([I,V,X,L,C,1,У,Х,Л,С]{1,4}-[А-Я]{2})";
constexpr const char16_t* kSeriesB = uR"([A-Z,0-9,\x20,-]*|[А-Я,0-9,\x20,-]*)";
constexpr const char16_t* kSeriesC = uR"([A-ZА-Я,0-9,\x20,-]*)";
constexpr const char16_t* kSeriesD = uR"(\d{2}|[А-Я]{2})";
constexpr const char16_t* kEmpty = u"^$";

struct Compiled {
  QRegularExpression series;
  QRegularExpression number;
};

const std::vector<Compiled>& compiledMasks() {
  // The function-local static is built at the first check, and C++ runs its initialiser once even
  // with concurrent callers. A null mask becomes an empty pattern that matches only empty text.
  static const std::vector<Compiled> masks = [] {
    std::vector<Compiled> v;
    for (const DocMask& m : DocMasks) {
      const QString s = m.series ? QString::fromUtf16(m.series) : QString();
      const QString n = m.number ? QString::fromUtf16(m.number) : QString();
      v.push_back({QRegularExpression(QRegularExpression::anchoredPattern(s)),
                   QRegularExpression(QRegularExpression::anchoredPattern(n))});
    }
    return v;
  }();
  return masks;
}

bool fullMatch(const QRegularExpression& re, const QString& text) {
  // An invalid pattern never matches, so a broken mask makes its type fail instead of raising.
  return re.isValid() && re.match(text).hasMatch();
}

// Every character is compared with the first; empty text gives true, so the caller checks for
// emptiness first.
bool isOneCharRepeated(const QString& s) {
  for (QChar c : s)
    if (c != s[0]) return false;
  return true;
}

}  // namespace

const std::array<DocMask, 28> DocMasks = {{
    {nullptr, nullptr},
    {kSeriesA, uR"(\d{6})"},          // 1
    {kSeriesB, uR"(\d{1,8})"},        // 2
    {kSeriesA, uR"(\d{6})"},          // 3
    {u"[А-Я]{2}", uR"(\d{7})"},       // 4
    {kSeriesB, uR"(\d{1,8})"},        // 5
    {u"[А-Я]{2}", uR"(\d{6})"},       // 6
    {u"[А-Я]{2}", uR"(\d{6,7})"},     // 7
    {uR"(\d{2})", uR"(\d{7})"},       // 8
    {kSeriesB, uR"(\d{1,10})"},       // 9
    {kSeriesB, uR"(\d{1,8})"},        // 10
    {kSeriesC, uR"(\d{1,8})"},        // 11
    {kSeriesB, uR"(\d{1,8})"},        // 12
    {kSeriesB, uR"(\d{1,8})"},        // 13
    {uR"(\d{2}\x20\d{2})", uR"(\d{6,7})"},  // 14
    {uR"(\d{2})", uR"(\d{7})"},       // 15
    {u"[А-Я]{2}", uR"(\d{6,7})"},     // 16
    {u"[А-Я]{2}", uR"(\d{6})"},       // 17
    {kSeriesC, uR"(\d{1,10})"},       // 18
    {u".*", u".*"},                   // 19
    {u".*", u".*"},                   // 20
    {kSeriesC, uR"(\d{1,12})"},       // 21
    {kSeriesC, uR"(\d{1,12})"},       // 22
    {kSeriesC, uR"(\d{1,12})"},       // 23
    {kSeriesC, uR"(\d{1,12})"},       // 24
    {kSeriesD, uR"(\d{7})"},          // 25
    {kEmpty, uR"(\d{6})"},            // 26
    {kSeriesB, uR"(\d{1,12})"},       // 27
}};

bool CheckDocSeriesNumber(int docType, const QString& series, const QString& number) {
  // These bounds keep docType inside the 28 entries before indexing, and they leave out 19 and 20,
  // whose masks accept anything.
  if (docType <= 0 || docType == 19 || docType == 20 || docType > 27) return false;
  const Compiled& m = compiledMasks()[docType];
  bool ok;
  if (QStringView(DocMasks[docType].series) == u"^$" && series.isEmpty()) ok = fullMatch(m.number, number);
  else ok = fullMatch(m.series, series) && fullMatch(m.number, number);
  // For example, type 26 with number "111111" passes the six-digit mask but is refused here.
  if (ok && !number.isEmpty() && isOneCharRepeated(number)) ok = false;
  return ok;
}
