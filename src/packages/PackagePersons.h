#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace xml {
class Document;
}

namespace packages {

// One person of a personal-data file (a PERS element).
struct rPers {
  QString ID_PAC;
  QString FAM, IM, OT;
  quint8 W = 0;
  QDate DR;  // 01.01.1900 when the file gives none
  QString MR;
  QString DOST;
  QString FAM_P, IM_P, OT_P;
  quint8 W_P = 0;
  QDate DR_P;  // 01.01.1900 when the file gives none
  QString DOST_P;
  QString SNILS, DOCTYPE, DOCSER, DOCNUM, OKATOG, KLADRG, OKATOP;
};

// The identity-document series of type "14" as the program keeps it: "4506" becomes "45 06",
// two blanks after the second digit become one; other types keep the series as read.
QString NormalizedDocSeries(const QString& docType, const QString& series);

// What the load takes from the header (the first ZGLV) of a personal-data file; a value is
// empty when its element is missing.
struct PersHeader {
  bool Found = false;
  std::optional<QString> DataFormat, VornakVer, FileName1;
};

// Reads the PERS elements of a personal-data file (wherever they stand), in document order, in
// one pass that holds one PERS at a time, and the header when asked. A file that is missing or
// does not parse, or a PERS without ID_PAC, raises RunError.
std::vector<rPers> ReadPersonalDataFile(const QString& path, PersHeader* header = nullptr);
// The same for a loaded document (path names it in messages).
std::vector<rPers> ReadPersons(const xml::Document& doc, const QString& path);

}  // namespace packages
