#pragma once

#include "common/ConversionError.h"
#include "platform/xml/Xml.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>

namespace packages {

using XmlNode = xml::Element;

// A package's XML file; RunError with the parser's text when it cannot be read.
xml::Document LoadPackageDocument(const QString& path);

// What is wrong with an element's value.
enum class ElementValueProblem { NotInteger, NotNumber, NotAmount, NotDate };
// The conversion error of an element's value: "элемент NAME = "value" - не число" (the value
// clipped as messages show it).
ConversionError ElementValueError(const QString& element, const QString& text, ElementValueProblem problem);

// Value kinds of ReadXmlValue.
enum XmlValueKind : int {
  kXmlInteger = 1,        // 32-bit integer, 0 by default
  kXmlText = 2,           // trimmed text, "" by default
  kXmlIntegerOrNull = 3,  // 32-bit integer, null by default
  kXmlNumber = 4,         // floating value after every "," became ".", 0 by default
};

// The value of the node at position index (from 0) of a list, by kind, from its trimmed text.
// A missing node or an empty text gives the default: for a key of the default table ("RSLT" 104,
// "ISHOD" 102, "SPEC_CODE" null, "NOVOR" 0) that entry's text, else the kind's default. A text that
// is not a number where the kind needs one (a value that is not finite is none) raises
// ConversionError naming the element. Another kind gives value back.
QVariant ReadXmlValue(const std::vector<XmlNode>& nodes, int index, const QString& key, int kind,
                      const QVariant& value = QVariant());

// Splits a date text at its first blank, "-" or ":": head before it, rest after it from its first
// digit on (empty when it holds none). A text without such a character is all head.
void SplitDateToken(const QString& text, QString& rest, QString& head);

// YYYY-MM-DD (a time may follow after a blank) as DD.MM.YYYY; any other text comes back unchanged.
QString XmlDateToDmy(const QString& text);

// Element reads of the loader: the first child element of that name of a node (a null node has
// none), trimmed, by ReadXmlValue's kinds without a key.
namespace px {

bool Has(const XmlNode& node, const char* name);
QString Text(const XmlNode& node, const char* name);
int Int(const XmlNode& node, const char* name);
QVariant IntOrNull(const XmlNode& node, const char* name);
double Number(const XmlNode& node, const char* name);
// An element's own trimmed text as an integer, 0 when empty (a text that is not a number raises).
int OwnInt(const XmlNode& element);
// The element's own text, not trimmed; the element is required (CaseError when it is missing).
QString Direct(const XmlNode& node, const char* name);
// Direct, trimmed, as an integer; CaseError when it is missing, ConversionError when not a number.
int DirectInt(const XmlNode& node, const char* name);
// Direct, trimmed, through XmlDateToDmy as a date; CaseError when missing, ConversionError when
// not a date.
QDate DirectDate(const XmlNode& node, const char* name);
// A date element: null when missing or empty; ConversionError when it is not a date.
QVariant DateOrNull(const XmlNode& node, const char* name);
// A package date text through XmlDateToDmy as a date (D.M.YYYY); invalid for any other text.
QDate PackageDate(const QString& text);

}  // namespace px
}  // namespace packages
