/*
 * Builds the combined act. For each hospital type 1 to 4 in turn, BuildCombinedAct asks the lookup
 * for an act path, reads the Windows-1251 text with ReadActLines and passes the lines to
 * AppendActFileToSheet, which copies them into column 1 of the template's active sheet, starting
 * from the act's "ЛПУ:" line. Lines are recognised by the texts they contain. A recognised table
 * heading hands the line index and the sheet row, both by reference, to a table writer; the writer
 * consumes the table's lines and turns its fields into gridded cells. TDoubleRec carries across
 * acts so that shared header lines appear once, and row carries across acts so that each act
 * follows the one before.
 */
#include "documents/CombinedAct.h"

#include "documents/ExcelHelpers.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "platform/codepage/Codepage.h"
#include "platform/workbook/Workbook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QVariant>

#include <memory>

using workbook::Range;
using workbook::Sheet;

namespace {

bool has(const QString& line, const QString& text) { return line.contains(text); }

// The fields of a table line: the trimmed line without its first character, cut at "|".
QStringList fieldsOf(const QString& line) { return line.trimmed().mid(1).split(QLatin1Char('|')); }

// Fields past the end give an empty text, so a short row leaves its cells empty; e.g. "| a | b |"
// gives the fields " a ", " b " and "", so field 1 is "b" and field 5 is empty.
QString field(const QStringList& fields, int i) { return i < fields.size() ? fields[i].trimmed() : QString(); }

// A table row: a line of the act that begins with "|" (an empty line or the act's end ends a table).
bool tableRow(const QStringList& lines, int i) { return i >= 0 && i < lines.size() && lines[i].startsWith(QLatin1Char('|')); }

// Each written line takes the current row and leaves row on the row after it, which callers treat
// as the next free row.
void writeLine(Sheet& sheet, int& row, const QString& line) {
  sheet.setText(row, 1, line);
  ++row;
}

// Same as writeLine, with column 1 of that row set bold.
void writeBoldLine(Sheet& sheet, int& row, const QString& line) {
  sheet.setText(row, 1, line);
  sheet.setBold(Range(row, 1, row, 1), true);
  ++row;
}

// A heading line the combined act shows once: the first act's is written, the later ones' skipped.
void writeLineOnce(Sheet& sheet, int& row, const QString& line, bool& written) {
  // The flag is shared by every act of the workbook, so a later act's line of the same kind is
  // dropped even when its text after the matched words differs.
  if (written) return;
  written = true;
  writeLine(sheet, row, line);
}

// Table rows whose first field fills the merged columns 1-2 and whose other fields fill
// columns 3 to lastCol.
void writeNamedRows(Sheet& sheet, const QStringList& lines, int& index, int& row, int lastCol) {
  // row is stepped before each write, so it ends on the last row written rather than on the next
  // free one; the table writers grid up to it and then step past it. E.g. with lastCol 6, fields 1
  // to 4 fill columns 3 to 6 and any field from 5 on is ignored.
  while (tableRow(lines, index)) {
    ++row;
    const QStringList f = fieldsOf(lines[index]);
    sheet.merge(Range(row, 1, row, 2));
    sheet.setText(row, 1, field(f, 0));
    for (int c = 3; c <= lastCol; ++c) sheet.setText(row, c, field(f, c - 2));
    ++index;
  }
}

// These texts are matched anywhere in a line with contains(), so when a line holds more than one
// of them, the order of AppendActFileToSheet's if-chain decides which branch takes it.
const QString kEconomist = QStringLiteral("экономиста");
const QString kLocal = QStringLiteral("По местным:");
const QString kLpu = QStringLiteral("ЛПУ:");
const QString kOplat = QStringLiteral("Вид оплаты:");
const QString kPeriod = QStringLiteral("Отчет за период");
const QString kHospitalType = QStringLiteral("Тип стационара:");
const QString kBase = QStringLiteral("База данных");
const QString kErrors = QStringLiteral("Обнаружены ошибки");
const QString kInog = QStringLiteral("По иногородним:");
// Keeps the leading "|" and spaces, so only a line carrying this exact prefix, as the table's
// header row does, starts the insurer table.
const QString kInsurerHeading = QStringLiteral("|    Наименование СМО");
const QString kPlan = QStringLiteral("Исполнение МЗ и сметы");
const QString kBedDayDifference = QStringLiteral("Разница в койко-днях:");
// Cap on the lines one out-of-region block puts into column 6, its heading line included.
constexpr int kNonResidentLines = 11;

}  // namespace

// ok tells only whether the file could be read; a readable empty file gives ok true and no lines.
QStringList ReadActLines(const QString& path, bool* ok) {
  bool read = false;
  const QString text = codepage::readCp1251File(path, &read);
  if (ok) *ok = read;
  if (!read || text.isEmpty()) return {};
  // The alternation tries "\r\n" first, so a Windows line break counts as one break, not two
  // breaks with an empty line between them. E.g. "a\r\nb\r\n" splits into "a", "b" and "", and the
  // trailing "" is dropped below.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(breaks);
  if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) lines.removeLast();
  return lines;
}

// The header row is the caller's next free row, and the data rows follow under it. Fields 0 to 2
// go to columns 1 to 3, and the error text (field 3) fills columns 4 to 8, merged on each row.
void WriteErrorTableToSheet(Sheet& sheet, const QStringList& lines, int& index, int& row) {
  const int start = row;
  sheet.merge(Range(start, 4, start, 8));
  sheet.setText(start, 1, QStringLiteral("Ист.бол."));
  sheet.setText(start, 2, QStringLiteral("Фамилия"));
  sheet.setText(start, 3, QStringLiteral("Сумма"));
  sheet.setText(start, 4, QStringLiteral("Ошибка:"));
  index += 4;  // the heading and the act's rule, column header and rule
  while (tableRow(lines, index)) {
    ++row;
    const QStringList f = fieldsOf(lines[index]);
    sheet.setText(row, 1, field(f, 0));
    sheet.setText(row, 2, field(f, 1));
    sheet.setText(row, 3, field(f, 2));
    sheet.merge(Range(row, 4, row, 8));
    sheet.setText(row, 4, field(f, 3));
    ++index;
  }
  index += 2;  // with the caller's step: the rule, the total line and its dashes
  // The grid covers the header row and every data row; the step after it leaves row on the row
  // below the table.
  GridCells(sheet, start, 1, row, 8);
  ++row;
}

// The act's two-line header is replaced by one wrapped, centred header row; the data rows go
// through writeNamedRows, with fields 1 to 4 in columns 3 to 6.
void WriteInsurerTableToSheet(Sheet& sheet, const QStringList& lines, int& index, int& row) {
  const int start = row;
  sheet.merge(Range(start, 1, start, 2));
  sheet.setText(start, 1, QStringLiteral("Наименование СМО"));
  sheet.setText(start, 3, QStringLiteral("За счет терр. прогр."));
  sheet.setText(start, 4, QStringLiteral("ФФ ОМС"));
  sheet.setText(start, 5, QStringLiteral("ТФ ОМС"));
  sheet.setText(start, 6, QStringLiteral("Перепо дготовка"));
  const Range head(start, 1, start, 6);
  sheet.setWrap(head, true);
  sheet.setVerticalAlignment(head, workbook::xlCenter);
  sheet.setHorizontalAlignment(head, workbook::xlCenter);
  index += 3;  // the second header line and the rule
  writeNamedRows(sheet, lines, index, row, 6);
  index += 1;  // with the caller's step: the closing rule and the empty line
  GridCells(sheet, start, 1, row, 6);
  // Leaves one empty row between the table and the next line.
  row += 2;
}

// Follows the same pattern as the error table, but with seven columns and four lines skipped from
// the heading on; no empty row is left after it.
void WritePlanTableToSheet(Sheet& sheet, const QStringList& lines, int& index, int& row) {
  const int start = row;
  sheet.merge(Range(start, 1, start, 2));
  sheet.setText(start, 1, QStringLiteral("Показатели"));
  sheet.setText(start, 3, QStringLiteral("МЗ"));
  sheet.setText(start, 4, QStringLiteral("Смета (ОМС)"));
  sheet.setText(start, 5, QStringLiteral("Предъявлено"));
  sheet.setText(start, 6, QStringLiteral("%исп. МЗ"));
  sheet.setText(start, 7, QStringLiteral("%исп. сметы"));
  index += 4;
  writeNamedRows(sheet, lines, index, row, 7);
  index += 2;
  GridCells(sheet, start, 1, row, 7);
  ++row;
}

// row is taken by value, so the caller's row does not change, and the block is written beside
// lines already placed in column 1. E.g. with the heading on row 20, followed by four lines and
// then an empty line, rows 20 to 24 of column 6 are filled and index ends on the fifth line.
void WriteNonResidentColumn(Sheet& sheet, const QStringList& lines, int& index, int row) {
  int written = 0;
  while (index < lines.size()) {
    const QString& line = lines[index];
    sheet.setText(row, 6, line);
    ++row;
    ++written;
    // The block also ends on its bed-day difference line, which is still written, or after
    // kNonResidentLines lines.
    if (line.contains(kBedDayDifference) || written == kNonResidentLines) break;
    // The block ends at the empty line before the next one; going on would carry the next
    // heading into this column and let the next out-of-region block overwrite this one.
    if (index + 1 >= lines.size() || lines[index + 1].trimmed().isEmpty()) break;
    ++index;
  }
}

// Only lines from the first "ЛПУ:" line to the end of the act are scanned, so nothing before that
// line is ever copied.
void AppendActFileToSheet(Sheet& sheet, const QStringList& lines, TDoubleRec& flags, int& row) {
  int first = -1;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().contains(kLpu)) {
      first = i;
      break;
    }
  }
  if (first < 0) return;

  int localRow = 0;  // row of the latest "По местным:" line of this act
  for (int i = first; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (has(line, kEconomist)) {
      ++i;  // the signature and the line after it
      continue;
    }
    // Recorded before the line is written, so localRow is the row that the local block's heading
    // takes; a later out-of-region block starts in column 6 on that same row.
    if (has(line, kLocal)) localRow = row;

    if (has(line, kLpu)) {
      // Only the first act's institution line reaches the workbook, in bold.
      if (!flags.Lpu) {
        flags.Lpu = true;
        writeBoldLine(sheet, row, line);
      }
    } else if (has(line, kOplat)) {
      writeLineOnce(sheet, row, line, flags.Oplat);
    } else if (has(line, kPeriod)) {
      writeLineOnce(sheet, row, line, flags.Period);
    } else if (has(line, kHospitalType)) {
      // An empty row goes before each hospital type's bold heading.
      ++row;
      writeBoldLine(sheet, row, line);
    } else if (has(line, kBase)) {
      writeLineOnce(sheet, row, line, flags.Base);
    } else if (has(line, kErrors)) {
      writeLine(sheet, row, line);
      // The heading goes to column 1 first, so the table's header row falls on the row after it.
      WriteErrorTableToSheet(sheet, lines, i, row);
    } else if (has(line, kInog)) {
      // Without a local block before it, the heading line is dropped, and the block's remaining
      // lines then pass through this chain one by one as ordinary lines of column 1.
      if (localRow > 0) {
        WriteNonResidentColumn(sheet, lines, i, localRow);
        // The column write leaves row unchanged; stepping back makes the next column-1 line
        // overwrite the row written just before the block.
        --row;
      }
    } else if (has(line, kInsurerHeading)) {
      --row;  // the heading takes the row of the rule above it
      WriteInsurerTableToSheet(sheet, lines, i, row);
    } else if (has(line, kPlan)) {
      writeLine(sheet, row, line);
      WritePlanTableToSheet(sheet, lines, i, row);
    } else {
      // Every other line, rules and empty lines included, is copied as it stands.
      writeLine(sheet, row, line);
    }
  }
}

// Construction never throws for a failed prepare; the driver's text is kept, and find throws it on
// every call.
FileOshQuery::FileOshQuery(const QSqlDatabase& db) : q_(db, Refusal::DriverText()) {
  q_.tryPrepare(QStringLiteral("select first 1 r.file_osh from reports r\n"
                               "  where r.lpu=:lpu and r.date_beg=:db and r.oplat=:oplat and r.tip_stac=:ts and "
                               "r.inogor='0'\n"
                               "order by r.date_pr desc"),
                &prepareError_);
}

std::optional<QString> FileOshQuery::find(int lpu, const QDate& monthFirstDay, int oplat, int hospitalType) {
  if (!prepareError_.isEmpty()) throw RunError(prepareError_);
  q_.bind(QStringLiteral(":lpu"), lpu);
  // date_beg is compared as a timestamp at midnight of the month's first day.
  q_.bind(QStringLiteral(":db"), QDateTime(monthFirstDay, QTime(0, 0)));
  q_.bind(QStringLiteral(":oplat"), oplat);
  q_.bind(QStringLiteral(":ts"), hospitalType);
  // "first 1" with "order by date_pr desc" picks the row with the latest date_pr; rows whose
  // inogor is not '0' are left out.
  q_.exec();
  std::optional<QString> path;
  if (q_.next()) path = q_.value(QStringLiteral("FILE_OSH")).toString().trimmed();
  // Ends this execution's result before the next find reuses the same prepared statement.
  q_.finish();
  return path;
}

// E.g. a month start in March gives "Объединенный_акт_03_", then the four-digit year, then
// ".xlsx".
QString CombinedActFileName(const QDate& monthFirstDay) {
  return QStringLiteral("Объединенный_акт_") + monthFirstDay.toString(QStringLiteral("MM_yyyy")) +
         QStringLiteral(".xlsx");
}

CombinedActResult BuildCombinedAct(Operator& op, const ActPathLookup& lookup, const QString& templateDir,
                                   const QDate& monthFirstDay) {
  CombinedActResult result;
  std::unique_ptr<workbook::Workbook> book;
  QString firstAct;
  TDoubleRec flags;
  int row = 0;
  try {
    // Types are taken in order 1 to 4, so the first act copied, whose folder receives the
    // workbook, belongs to the lowest type that has a report row.
    for (int ts = 1; ts <= 4; ++ts) {
      const std::optional<QString> found = lookup(ts);
      if (!found) continue;
      const QString path = found->trimmed();
      // One missing act stops the whole build, even after earlier acts were copied, and nothing is
      // saved.
      if (path.isEmpty() || !QFileInfo(path).isFile()) {
        op.message(QStringLiteral("Файл не найден %1").arg(path), QStringLiteral("Ошибка"), MsgIcon::Error);
        result.status = CombinedActResult::MissingAct;
        return result;
      }
      // The template is opened only once an act exists, so a month without acts returns NoActs
      // without needing the template.
      if (!book) {
        const QString templatePath = workbook::findWorkbook(templateDir, QStringLiteral("act.xlsx"));
        try {
          // A template that cannot be found is turned into the same workbook::Error as a failed
          // open, so both end in NoTemplate with no message.
          if (templatePath.isEmpty()) throw workbook::Error(QStringLiteral("act.xlsx"));
          book = workbook::Workbook::open(templatePath);
        } catch (const workbook::Error&) {
          result.status = CombinedActResult::NoTemplate;
          return result;
        }
        // The first act starts on row 3 of the template's active sheet.
        row = 3;
        firstAct = path;
      }
      bool ok = false;
      const QStringList lines = ReadActLines(path, &ok);
      if (!ok) {
        op.message(path, QStringLiteral("Ошибка открытия файла."), MsgIcon::Error);
        result.status = CombinedActResult::Failed;
        return result;
      }
      AppendActFileToSheet(book->active(), lines, flags, row);
      ++row;  // an empty row between acts
    }
    // result.status is still NoActs here.
    if (!book) return result;  // no act for any hospital type

    book->active().setText(row, 1, QStringLiteral("Подпись экономиста:"));
    result.workbookPath = QFileInfo(firstAct).absoluteDir().filePath(CombinedActFileName(monthFirstDay));
    book->saveAs(result.workbookPath);
  } catch (const workbook::Error& e) {
    op.message(e.text(), QStringLiteral("Ошибка"), MsgIcon::Error);
    result.status = CombinedActResult::Failed;
    return result;
  } catch (const RunError& e) {
    op.message(e.text(), QStringLiteral("Ошибка"), MsgIcon::Error);
    result.status = CombinedActResult::Failed;
    return result;
  }
  // The status is Opened once the workbook is saved, whether or not the desktop opened the file;
  // when it did not, the saved path is shown instead.
  result.status = CombinedActResult::Opened;
  if (!op.openDocument(result.workbookPath))
    op.message(QStringLiteral("Объединенный акт сохранён в файле ") + result.workbookPath, QStringLiteral("Информация"),
               MsgIcon::Information);
  return result;
}
