#pragma once

#include "data/Statements.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Operator;
namespace workbook {
class Sheet;
}

// The combined act: the latest act of every hospital type of one institution and month, parsed
// back by the texts of its lines and copied one after another into a workbook made from the
// template "act.xlsx". Cell operations go to the sheet being filled; no widgets.

// Which header lines are already in the workbook (each is written once per workbook).
struct TDoubleRec {
  bool Lpu = false;     // "ЛПУ:"
  bool Oplat = false;   // "Вид оплаты:"
  bool Period = false;  // "Отчет за период"
  bool Base = false;    // "База данных"
};

// The lines of an act file (Windows-1251), split at CR LF, LF or CR; a final line break gives no
// empty last line. *ok is false when the file cannot be read.
QStringList ReadActLines(const QString& path, bool* ok = nullptr);

// Copies one act from its "ЛПУ:" line on into column 1 from row `row` on; row is left at the next
// free row. An act without a "ЛПУ:" line copies nothing.
void AppendActFileToSheet(workbook::Sheet& sheet, const QStringList& lines, TDoubleRec& flags, int& row);

// Table writers. index stands on the table's heading line and is left on the last line the table
// used; row is the next free row before and after.
void WriteErrorTableToSheet(workbook::Sheet& sheet, const QStringList& lines, int& index, int& row);
void WriteInsurerTableToSheet(workbook::Sheet& sheet, const QStringList& lines, int& index, int& row);
void WritePlanTableToSheet(workbook::Sheet& sheet, const QStringList& lines, int& index, int& row);
// The out-of-region block into column 6 from the local block's row down, beside that block;
// index is left on the last line written.
void WriteNonResidentColumn(workbook::Sheet& sheet, const QStringList& lines, int& index, int row);

// The data module's query file_osh: the act path (REPORTS.FILE_OSH, trimmed) of the latest local
// report row of an institution, month start, payment kind and hospital type. Prepared once.
class FileOshQuery {
 public:
  explicit FileOshQuery(const QSqlDatabase& db);
  // No report row: nullopt; a row without a path gives an empty text. Throws RunError.
  std::optional<QString> find(int lpu, const QDate& monthFirstDay, int oplat, int hospitalType);

 private:
  Statement q_;
  QString prepareError_;  // the driver's text when the statement did not prepare
};

// The act path of a hospital type 1..4; nullopt when the type has no report row.
using ActPathLookup = std::function<std::optional<QString>(int hospitalType)>;

struct CombinedActResult {
  enum Status {
    NoActs,      // no report row for any hospital type: nothing shown
    Opened,      // saved and handed to the desktop's spreadsheet program
    MissingAct,  // an act named by a report row is not on disk: "Файл не найден"
    NoTemplate,  // the template cannot be opened: silent stop
    Failed,      // a database or workbook error, shown in an error box
  } status = NoActs;
  QString workbookPath;  // where the workbook was saved (Opened)
};

// File name of the combined act of a month, saved beside the first act copied.
QString CombinedActFileName(const QDate& monthFirstDay);

// The button's whole work: the acts of hospital types 1 to 4 in order, each after an empty row,
// then "Подпись экономиста:"; the workbook is saved beside the first act and opened.
CombinedActResult BuildCombinedAct(Operator& op, const ActPathLookup& lookup, const QString& templateDir,
                                   const QDate& monthFirstDay);
