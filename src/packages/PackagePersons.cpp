/*
 * Reads PERS person records of a personal-data XML file into rPers values. It can stream a file
 * through xml::readRecords or walk an already loaded document. readPers converts one element
 * through the px readers. It puts a fixed fallback date where a birth date is absent, joins
 * repeated DOST texts and normalises type-14 document series. Its errors are rethrown as RunError
 * naming the file and either the patient id or the record's position. The streaming reader also
 * fills the caller's PersHeader from the first ZGLV when one is given.
 */
#include "packages/PackagePersons.h"

#include "common/ConversionError.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PackageLoaderRows.h"
#include "packages/PackageLoaderXml.h"
#include "platform/xml/XmlRecords.h"

namespace packages {

namespace {

QDate personDate(const XmlNode& pers, const char* name) {
  const QString text = px::Text(pers, name);
  // A missing, empty or whitespace-only date gives the fallback date; a non-empty text that is no
  // date raises NotDate.
  if (text.isEmpty()) return QDate(1900, 1, 1);
  const QDate d = px::PackageDate(text);
  if (!d.isValid()) throw ElementValueError(QLatin1String(name), text, ElementValueProblem::NotDate);
  return d;
}

// Texts are trimmed and joined with no separator: two DOST elements "1" and "3" give "13".
QString joinedTexts(const XmlNode& pers, const char* name) {
  QString s;
  for (const XmlNode& e : pers.children(name)) s += TrimSpaces(e.text());
  return s;
}

}  // namespace

QString NormalizedDocSeries(const QString& docType, const QString& series) {
  if (docType != QLatin1String("14")) return series;
  QString s = series;
  // "4506" becomes "45 06"; a four-character series that already has a blank at index 2 is kept.
  if (s.size() == 4 && s.at(2) != QLatin1Char(' ')) s.insert(2, QLatin1Char(' '));
  // "45  06" has a blank at index 3 and loses it, giving "45 06"; a five-character "45 06" is left
  // alone.
  if (s.size() >= 6 && s.at(3) == QLatin1Char(' ')) s.remove(3, 1);
  return s;
}

namespace {

// One PERS; number counts it from 1 in messages.
rPers readPers(const XmlNode& e, const QString& path, size_t number) {
  rPers p;
  try {
    // Checked here because px::Text would turn a missing ID_PAC into an empty string.
    if (!e.firstChild("ID_PAC")) throw RunError(QStringLiteral("Нет элемента ID_PAC"));
    p.ID_PAC = TrimSpaces(e.firstChild("ID_PAC").text());
    p.FAM = px::Text(e, "FAM");
    p.IM = px::Text(e, "IM");
    p.OT = px::Text(e, "OT");
    p.W = quint8(px::Int(e, "W"));
    p.DR = personDate(e, "DR");
    p.MR = TrimSpaces(px::Text(e, "MR"));
    p.DOST = joinedTexts(e, "DOST");
    p.FAM_P = px::Text(e, "FAM_P");
    p.IM_P = px::Text(e, "IM_P");
    p.OT_P = px::Text(e, "OT_P");
    p.W_P = quint8(px::Int(e, "W_P"));
    p.DR_P = personDate(e, "DR_P");
    p.DOST_P = joinedTexts(e, "DOST_P");
    p.SNILS = px::Text(e, "SNILS");
    p.DOCTYPE = px::Text(e, "DOCTYPE");
    p.DOCSER = NormalizedDocSeries(p.DOCTYPE, px::Text(e, "DOCSER"));
    p.DOCNUM = px::Text(e, "DOCNUM");
    p.OKATOG = px::Text(e, "OKATOG");
    p.KLADRG = px::Text(e, "KLADRG");
    p.OKATOP = px::Text(e, "OKATOP");
  } catch (const ConversionError& err) {
    // ID_PAC is read before any conversion, so a later conversion error can name the patient.
    throw RunError(QStringLiteral("Файл %1, пациент %2: %3").arg(path, ClippedValue(p.ID_PAC), err.message()));
  } catch (const RunError& err) {
    // Without ID_PAC there is no patient id, so the record's position from 1 names it instead.
    throw RunError(QStringLiteral("Файл %1, запись %2: %3").arg(path).arg(number).arg(err.text()));
  }
  return p;
}

std::optional<QString> childTextIfAny(const XmlNode& e, const char* name) {
  const XmlNode c = e.firstChild(name);
  return c ? std::optional<QString>(c.text()) : std::nullopt;
}

}  // namespace

std::vector<rPers> ReadPersonalDataFile(const QString& path, PersHeader* header) {
  std::vector<rPers> list;
  try {
    xml::readRecords(path, {"ZGLV", "PERS"}, [&](const XmlNode& e) {
      if (e.name() == QLatin1String("PERS")) {
        // list.size() + 1 is the 1-based position of this PERS among the PERS read so far.
        list.push_back(readPers(e, path, list.size() + 1));
      } else if (header && !header->Found) {
        header->Found = true;
        header->DataFormat = childTextIfAny(e, "DATA_FORMAT");
        header->VornakVer = childTextIfAny(e, "VORNAK_VER");
        header->FileName1 = childTextIfAny(e, "FILENAME1");
      }
    });
  } catch (const xml::Error& e) {
    // Only xml::Error is rethrown here; RunError from readPers passes through unchanged.
    throw RunError(e.text());
  }
  return list;
}

std::vector<rPers> ReadPersons(const xml::Document& doc, const QString& path) {
  std::vector<rPers> list;
  // Same per-record reading and numbering as the streaming reader, but no header is read.
  for (const XmlNode& e : doc.elements("PERS")) list.push_back(readPers(e, path, list.size() + 1));
  return list;
}

}  // namespace packages
