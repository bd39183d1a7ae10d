#pragma once

#include <QDate>
#include <QString>
#include <vector>

struct RunContext;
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

// The four dates of a load: the report month's first and last day and those of the month before.
struct LoadDates {
  QDate MonthFirst, MonthLast;
  QDate PrevFirst, PrevLast;
};
// The dates for a report month's first and last day.
LoadDates LoadDatesFor(const QDate& monthFirst, const QDate& monthLast);

// The identity-document series of type "14" as the program keeps it: "4506" becomes "45 06",
// two blanks after the second digit become one; other types keep the series as read.
QString NormalizedDocSeries(const QString& docType, const QString& series);

// Reads the PERS elements of a personal-data file (wherever they stand), in document order.
// A file that is missing or does not parse, or a PERS without ID_PAC, raises RunError.
std::vector<rPers> ReadPersonalDataFile(const QString& path);
// The same for a loaded document (path names it in messages).
std::vector<rPers> ReadPersons(const xml::Document& doc, const QString& path);

// Loads one population of the confirmed registry packages (kind 0 the local part, 1 the
// out-of-region part) into the fund's database, in the run's transaction: a new report number per
// slot of the part, the cases of every recipient of the part, the sender's staff and department
// directories, one XML_FILES row per account and one REPORTS row per slot. Fills XmlLoadErrors
// (a case that cannot be loaded is listed there and leaves no row), XmlPatients,
// UnknownInsurerFound, RegistrySource, ProducerVersionText and the slots; sets DataPresent when
// XmlPatients is not empty. Returns the report number of the part's last slot, 0 when the part
// has no slot (then nothing is read or written). A package that cannot be read raises RunError.
int LoadXmlRegistry(RunContext& ctx, int kind);

// One XML_FILES row per account of every slot of the part and one REPORTS row per slot.
void RegisterPackageReports(RunContext& ctx, int kind);

// The computer's name as REPORTS.WHO_PRIN keeps it: upper case, at most 16 characters.
QString WorkstationNameForReports(const QString& hostName);

}  // namespace packages
