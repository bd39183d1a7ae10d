/*
 * Turns the text of package XML elements into typed values and dates for the loader. valueOf does
 * the core work. It trims a node's text and converts it by kind (integer, text or number). When
 * the text is empty or the node is absent, it falls back to a keyed entry of kDefaults or to the
 * kind's default. ReadXmlValue feeds it a node picked from a list by index, while childValue and
 * the px readers feed it the first child of a given name. Failed conversions become the
 * ConversionError built by ElementValueError, and unreadable XML becomes RunError.
 */
#include "packages/PackageLoaderXml.h"

#include "common/ConversionError.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PackageLoaderRows.h"

#include <cmath>

namespace packages {

namespace {

// One fallback entry: key is compared with valueOf's key argument and value comes back as a
// QString, so "0" under NOVOR is the text "0" and "null" is a four-letter text, not a null
// QVariant.
struct AltValue {
  const char* key;
  const char* value;
};
// Searched in order and the first equal key wins; consulted only when the text is empty or the
// node is missing and a non-empty key was passed.
constexpr AltValue kDefaults[] = {{"RSLT", "104"}, {"ISHOD", "102"}, {"SPEC_CODE", "null"}, {"NOVOR", "0"}};

// QString::toInt sets ok to false for any non-integer text and for values outside the qint32
// range; "12a" therefore raises NotInteger naming the element.
qint32 toInt32(const QString& text, const QString& element) {
  bool ok = false;
  const qint32 n = text.toInt(&ok);
  if (!ok) throw ElementValueError(element, text, ElementValueProblem::NotInteger);
  return n;
}

// A value that is not finite ("nan", "inf") is not a number either.
double toNumber(const QString& text, const QString& element) {
  QString t = text;
  // Every comma becomes a point: "12,5" gives 12.5, but "1,234,5" becomes "1.234.5" and fails.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  // The error quotes the caller's text, not the comma-replaced copy.
  if (!ok || !std::isfinite(d)) throw ElementValueError(element, text, ElementValueProblem::NotNumber);
  return d;
}

// ReadXmlValue on a text (null when the node is missing); element names the node in errors.
QVariant valueOf(const QString* nodeText, const QString& key, int kind, const QVariant& value,
                 const QString& element) {
  // Whitespace-only text trims to empty and so takes the default path like a missing node.
  const QString text = nodeText ? TrimSpaces(*nodeText) : QString();
  if (!text.isEmpty()) {
    switch (kind) {
      case kXmlInteger:
      case kXmlIntegerOrNull:
        return toInt32(text, element);
      case kXmlText:
        return text;
      case kXmlNumber:
        return toNumber(text, element);
      default:
        // An unknown kind returns the caller's value even when the node has text.
        return value;
    }
  }
  // Only ReadXmlValue passes a key; childValue, OwnInt and the px readers pass an empty one and so
  // never reach the table.
  if (!key.isEmpty()) {
    for (const AltValue& a : kDefaults)
      if (key == QLatin1String(a.key)) return QString::fromLatin1(a.value);
  }
  switch (kind) {
    case kXmlInteger:
    case kXmlNumber:
      return 0;
    case kXmlText:
      return QString();
    case kXmlIntegerOrNull:
      // A null QVariant typed int, so callers can tell "absent" (isNull) from an explicit 0.
      return QVariant(QMetaType::fromType<int>());
    default:
      return value;
  }
}

QVariant childValue(const XmlNode& node, const char* name, int kind) {
  // A null parent is treated like a parent without that child.
  const XmlNode e = node ? node.firstChild(name) : XmlNode();
  // No element name is needed here because an absent node converts nothing and cannot fail.
  if (!e) return valueOf(nullptr, QString(), kind, QVariant(), QString());
  const QString text = e.text();
  return valueOf(&text, QString(), kind, QVariant(), QLatin1String(name));
}

// Returns true for an empty string; XmlDateToDmy checks lengths first, so that case never decides
// a date.
bool allDigits(const QString& s) {
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace

// Parser failures are rethrown as RunError carrying the parser's own text.
xml::Document LoadPackageDocument(const QString& path) {
  try {
    return xml::Document::load(path);
  } catch (const xml::Error& e) {
    throw RunError(e.text());
  }
}

// The value is passed through ClippedValue before it goes into the message, and the problem picks
// the trailing phrase.
ConversionError ElementValueError(const QString& element, const QString& text, ElementValueProblem problem) {
  QString what;
  switch (problem) {
    case ElementValueProblem::NotInteger:
      what = QStringLiteral("не целое число");
      break;
    case ElementValueProblem::NotNumber:
      what = QStringLiteral("не число");
      break;
    case ElementValueProblem::NotAmount:
      what = QStringLiteral("не сумма");
      break;
    case ElementValueProblem::NotDate:
      what = QStringLiteral("не дата");
      break;
  }
  return ConversionError(QStringLiteral("элемент %1 = \"%2\" - %3").arg(element, ClippedValue(text), what));
}

QVariant ReadXmlValue(const std::vector<XmlNode>& nodes, int index, const QString& key, int kind,
                      const QVariant& value) {
  // An index outside the list behaves like a missing node, so defaults apply and no element name
  // is needed.
  if (index < 0 || size_t(index) >= nodes.size()) return valueOf(nullptr, key, kind, value, QString());
  const XmlNode& node = nodes[size_t(index)];
  const QString text = node.text();
  // The node's own name labels any conversion error.
  return valueOf(&text, key, kind, value, node.name());
}

// Example "2017-03-05 10:00": the first separator is '-' at index 4, so head is "2017". Rest
// starts at the first ASCII digit after it, giving "03-05 10:00". Non-digits right after the
// separator are skipped, so "2017- x05" gives rest "05".
void SplitDateToken(const QString& text, QString& rest, QString& head) {
  head.clear();
  rest.clear();
  if (text.isEmpty()) return;
  qsizetype at = -1;
  for (qsizetype i = 0; i < text.size() && at < 0; ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(':')) at = i;
  }
  if (at < 0) {
    head = text;
    return;
  }
  head = text.left(at);
  const QString after = text.mid(at + 1);
  for (qsizetype i = 0; i < after.size(); ++i) {
    // isDigit alone also accepts digits of other scripts; the <= '9' test keeps only ASCII 0-9.
    if (after.at(i).isDigit() && after.at(i) <= QLatin1Char('9')) {
      rest = after.mid(i);
      return;
    }
  }
}

// Five passes take year, month, day and two more tokens from successive rests. "2017-03-05
// 10:00:00" gives "05.03.2017". "2017-3-5" fails the two-character month check, and
// "2017-03-05T10:00" gives a day token "05T10", so both come back unchanged.
QString XmlDateToDmy(const QString& text) {
  QString parts[5];
  QString rest = text;
  for (QString& part : parts) {
    QString next;
    SplitDateToken(rest, next, part);
    rest = next;
  }
  const QString& year = parts[0];
  const QString& month = parts[1];
  const QString& day = parts[2];
  if (year.size() == 4 && month.size() == 2 && day.size() == 2 && allDigits(year) && allDigits(month) &&
      allDigits(day))
    return day + QLatin1Char('.') + month + QLatin1Char('.') + year;
  return text;
}

namespace px {

bool Has(const XmlNode& node, const char* name) { return node && node.firstChild(name); }

QString Text(const XmlNode& node, const char* name) { return childValue(node, name, kXmlText).toString(); }

int Int(const XmlNode& node, const char* name) { return childValue(node, name, kXmlInteger).toInt(); }

QVariant IntOrNull(const XmlNode& node, const char* name) { return childValue(node, name, kXmlIntegerOrNull); }

double Number(const XmlNode& node, const char* name) { return childValue(node, name, kXmlNumber).toDouble(); }

// Reads the element's own text rather than a child's; with no key, an empty text gives 0.
int OwnInt(const XmlNode& element) {
  const QString text = element.text();
  return valueOf(&text, QString(), kXmlInteger, QVariant(), element.name()).toInt();
}

// Unlike Text, a missing element is an error and the text is not trimmed.
QString Direct(const XmlNode& node, const char* name) {
  const XmlNode e = node ? node.firstChild(name) : XmlNode();
  if (!e) throw CaseError(QStringLiteral("Нет элемента ") + QLatin1String(name));
  return e.text();
}

// Trims before converting, so " 12 " gives 12; the child's name labels a conversion error.
int DirectInt(const XmlNode& node, const char* name) {
  return toInt32(TrimSpaces(Direct(node, name)), QLatin1String(name));
}

// Because XmlDateToDmy returns other texts unchanged, a text already written as "5.3.2017" also
// parses here; anything else yields an invalid QDate.
QDate PackageDate(const QString& text) {
  return QDate::fromString(XmlDateToDmy(text), QStringLiteral("d.M.yyyy"));
}

QDate DirectDate(const XmlNode& node, const char* name) {
  const QString text = TrimSpaces(Direct(node, name));
  const QDate d = PackageDate(text);
  if (!d.isValid()) throw ElementValueError(QLatin1String(name), text, ElementValueProblem::NotDate);
  return d;
}

// Text trims, so a missing element, an empty one and a whitespace-only one all give the null
// QDate-typed QVariant.
QVariant DateOrNull(const XmlNode& node, const char* name) {
  const QString text = Text(node, name);
  if (text.isEmpty()) return QVariant(QMetaType::fromType<QDate>());
  const QDate d = PackageDate(text);
  if (!d.isValid()) throw ElementValueError(QLatin1String(name), text, ElementValueProblem::NotDate);
  return d;
}

}  // namespace px
}  // namespace packages
