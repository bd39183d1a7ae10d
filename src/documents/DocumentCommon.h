#pragma once

// What the institution's and the payers' workbooks of a forming run share: the institution's and
// the fund's requisites, the invoice header, period, one-channel and signature rows, care texts,
// report-number parameters, file places and the template, delete and save steps.

#include "common/Money.h"
#include "platform/workbook/Workbook.h"
#include "run/Gauge.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <map>
#include <set>
#include <vector>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct RunContext;
struct RunState;
class Operator;

namespace documents {

// The institution's row of the list: table LPU with its registry code from LPU_MCOD.
struct Institution {
  QString Name, Fname, Adr, PhoneGlv, PC, Bank, Inn, Kpp, BikBank, GlVr, GlBx, Mcod;
  QString ModPc, ModRecPay, ModBank, ModBikBank, ModKbk;
  int Attach = 0;
};
Institution LoadInstitution(const QSqlDatabase& db, int lpuId);

// The fund's own requisites: row 1 of TFOMS (empty texts when the row is missing).
struct FundRequisites {
  QString Address, Phone, PC, Bank, Inn, Kpp, BikBank;
};
FundRequisites LoadFundRequisites(const QSqlDatabase& db);

// "Иванов Иван Иванович" -> "Иванов И.И."; a name with a point stays as it is.
QString SignatureName(const QString& fullName);
// Rounded to kopecks (halves to even), two decimals, a point.
QString Fmt2(Money amount);
QString DateText(const QDate& d);  // DD.MM.YYYY
// "Оказанная медицинская помощь с DD.MM.YYYY по DD.MM.YYYY"
QString PeriodLine(const QDate& beg, const QDate& end);

// Care text of a hospital type 1-4 ("стационарная медицинская помощь", ...); empty otherwise.
QString HospitalCareText(int hospitalType);
// The text of the care types chosen for the registries, on the registry-package route only;
// otherwise the text given.
QString RegistryCareText(const RunState& st, const QString& text);
// Day unit of a hospital type: "к/дн." for round-the-clock care, "п/дн." for the day types.
QString DayUnitOf(int hospitalType);

int SlotCount(const RunState& st, int list);

// The reports a statement reads: every slot of a list, however many, or one report. A statement
// names them with the mark ":repns" ("m.repn in (:repns)"), which becomes one parameter per
// report, ":repn1, :repn2, ...".
class ReportSet {
 public:
  // Every slot of a list; report 0 (none) when the list is empty.
  static ReportSet Slots(const RunState& st, int list);
  static ReportSet Single(int repn);
  // The reports of this set and of another.
  ReportSet with(const ReportSet& other) const;

  const std::vector<int>& repns() const { return repns_; }
  // The statement with its marks replaced by the parameters.
  QString sql(const QString& text) const;
  void bind(QSqlQuery& q) const;

 private:
  explicit ReportSet(std::vector<int> repns) : repns_(std::move(repns)) {}
  QString param(size_t i) const { return QStringLiteral(":repn") + QString::number(i + 1); }
  std::vector<int> repns_;
};

// The ordinal of slot i of a list among the slots of its hospital type: 1 for the first report
// of a type, 2 for the next ...
int SlotTypeOrdinal(const RunState& st, int list, int i);
// The file name of the ordinal-th document of one name: the first keeps the name, the next get
// "_2", "_3" ... before the extension.
QString NumberedFileName(const QString& name, int ordinal);

// Invoice header rows B3-B13 (supplier and payer).
void WriteInvoiceHeader(workbook::Sheet& s, const Institution& lpu, const FundRequisites& fund,
                        const QString& careText);
// "Руководитель" /head/ in A and B of row r, "Главный бухгалтер" and /accountant/ in the two
// columns given, "М.П." in A of row r + 2.
void WriteSignatureRows(workbook::Sheet& s, int row, int titleCol, int nameCol, const QString& head,
                        const QString& accountant);
// The federal additional-tariff invoice's line, up to "За период с ": round-the-clock care or
// the day types.
QString FederalTariffText(int hospitalType);
// A one-channel invoice of one line: the day unit, the bed days and the one-channel amount in
// row 16, then the total row 17 (WriteOneChannelTotal) with the bed days.
void WriteOneChannelLine(workbook::Sheet& s, const QString& dayUnit, int kdoms, Money onech, const QString& head,
                         const QString& accountant);
// The total row of a one-channel invoice: "Всего" and the amount, the grid from A16, the
// signature rows two rows below.
void WriteOneChannelTotal(workbook::Sheet& s, int row, Money onech, const QString& head, const QString& accountant);

// Values of database fields as the documents read them: null gives 0 or an empty text.
int IntOf(const QVariant& v);
double DoubleOf(const QVariant& v);
Money MoneyOf(const QVariant& v);  // a float taken to 1/10000, halves to even
// A field's own text: a float in general notation (15 significant digits), an integer in
// digits, a date DD.MM.YYYY, a text as it stands; null gives an empty text.
QString FieldText(const QVariant& v);
QString FloatText(double v);  // general notation, 15 significant digits

// A prepared statement of the fund's database; failures end the run with the driver's text.
class Query {
 public:
  Query(const QSqlDatabase& db, const QString& sql);
  Query& bind(const QString& name, const QVariant& value);
  // Binds the reports of a statement prepared from reports.sql(...).
  Query& bindReports(const ReportSet& reports);
  void exec();
  bool next() { return q_.next(); }
  QVariant value(const QString& field) const { return q_.value(field); }
  QVariant value(int index) const { return q_.value(index); }
  // Executes, moves to the single row of an aggregate and returns true when there is one.
  bool first();
  // The statement itself: a loop over many rows finds its columns once (value by name looks
  // them up on every call).
  const QSqlQuery& statement() const { return q_; }

 private:
  QSqlQuery q_;
};

// Bed-days, amounts and counts of one row of a bed-profile register.
struct ProfileSums {
  qint64 kd = 0, kdoms = 0;
  Money ocncost, dopcost;
  int records = 0, social = 0;
  void add(const ProfileSums& o);
};
// The patient's social group counts in the register's column of socially unprotected patients.
bool SocialGroup(const QString& socium);
// One row of a bed-profile register: name, bed-days, amounts and counts in columns 1 to 8.
void WriteProfileRow(workbook::Sheet& s, int row, const QString& name, const ProfileSums& v);
// The records of a bed-profile register summed by reserve pass and profile, from one run of a
// statement giving PR_OMS, PASS (0 or 1), KD, KDOMS, OCNCOST, DOPCOST, SOCIUM and SUMMED: a
// statement per pass and profile read the report's records once per profile. Every record's
// profile is listed; only the records with SUMMED = 1 are summed.
class ProfileRecordSums {
 public:
  // Executes the statement and sums its rows; records without a profile are left out of the sums.
  explicit ProfileRecordSums(Query& records);
  // The records of reports with a payment kind joined to their stays, SUMMED being `summed` (SQL
  // over the stay s, its parameters bound by bindSummed). The records and the stays of the reports
  // are read apart and matched in memory, which fetches a third of the pages the join does; when a
  // record's stay is not among them, the join is read instead.
  static ProfileRecordSums Read(const QSqlDatabase& db, const ReportSet& reports, int oplat, const QString& summed,
                                const std::function<void(Query&)>& bindSummed = {});
  // The sums of a pass and profile; zero for a null profile, as an equality never holds for it.
  ProfileSums of(int pass, const QVariant& profile) const;
  // The distinct profiles of a pass's records in ascending order, a null profile (null variant)
  // first.
  std::vector<QVariant> profiles(int pass) const;

 private:
  ProfileRecordSums() = default;
  void add(const QVariant& profile, int pass, const QVariant& kd, const QVariant& kdoms, const QVariant& ocncost,
           const QVariant& dopcost, bool social, bool summed);

  std::map<std::pair<int, qint64>, ProfileSums> sums_;
  std::map<int, std::set<qint64>> listed_;  // by pass
  std::set<int> nullListed_;                // passes with a record without a profile
};
// The names of a reference table by code: the bed profiles (PROFIL) or the treatment results
// (RES_LECEN).
class CodeNames {
 public:
  enum class Table { Profiles, Results };
  CodeNames(const QSqlDatabase& db, Table table);
  // The name of a code; empty for a null or unknown one.
  QString of(const QVariant& code) const;

 private:
  QHash<qint64, QString> names_;
};

// One stay of a register of treated patients, as its stay query returns it: ID_ILL, FAMILY, NAME,
// FATHER, DR, NOMIB, SERIA, NUMBER, D_SERIA, D_NOMBER, DOPFOND in this order.
struct RegisterStay {
  QVariant idIll;
  QString family, name, father;
  QVariant dr;
  QString nomib, seria, number, dSeria, dNomber;
  bool reserve = false;  // DOPFOND = 1: paid from the reserve
};
// Executes the stay query and reads its rows.
std::vector<RegisterStay> ReadRegisterStays(Query& q);

// One treatment record of a register of treated patients, as its record query returns it (by
// column name): STAC_DIAG, KOD_MES, KD, KDOMS, KDMES, KDSVMES, KDNOT, RES_LECHEN, PR_OMS,
// ACCOMP1-3, MES_ACC1-3, ACCOMP_L1-3, COP1COST-COP3COST, DOPCOST, OCNCOST, OCNCOSTPOMES,
// OCNCOSTSVMES, MODERN and FFOMS. The result and the profile are given by name; the reserve
// share costNcz is OCNCOST for a stay paid from the reserve, 0 otherwise.
struct RegisterRecord {
  QVariant stacDiag, kodMes;
  std::array<QVariant, 5> days;  // KD, KDOMS, KDMES, KDSVMES, KDNOT
  QVariant result, profile;
  std::array<QVariant, 3> accomp, mesAcc, accompLevel, cost;
  QVariant dopcost, ocncost, pomes, svmes, modern, ffoms, costNcz;
};
// The order of a register's stays (stacion s): by name, namesakes by birth date, then as stored.
// That is the order of the person index, but read by a sort of the report's stays instead of a
// walk of the index over every stay of the database.
inline constexpr char kStaysByName[] = "order by s.FAMILY, s.NAME, s.FATHER, s.DR, s.RDB$DB_KEY";

// The record query of a register, given without its condition (select ... from mtl m; the
// columns above and m.ID_ILL): the records of a stay of a payment kind in NOM_MTL order. The
// records of a batch of the stays that follow are read with those of the stay asked for: one
// query for many stays, in bounded memory. The names come from the reference tables read once,
// not from a join per record.
class RegisterRecords {
 public:
  RegisterRecords(const QSqlDatabase& db, const QString& select);
  // The records of stays[i]; asked in list order, each batch is read once.
  const std::vector<RegisterRecord>& of(const std::vector<RegisterStay>& stays, size_t i, int oplat);

  static constexpr int kBatch = 64;

 private:
  void read(const std::vector<RegisterStay>& stays, size_t from, int oplat);

  Query q_;
  CodeNames results_, profiles_;
  int oplat_ = 0;
  QHash<qint64, std::vector<RegisterRecord>> batch_;  // by ID_ILL: the stays read last
  std::vector<int> columns_;                        // found after the first run
};
// The three rows of accompanying diagnoses from row on: code in column 5, standard and level in
// 6 (all empty unless code, standard and level are given), cost in 14.
void WriteAccompanyingRows(workbook::Sheet& s, int row, const RegisterRecord& r);

// The last row a document's list may take on a sheet: the sheet's own last row unless a test sets
// a smaller one (0 restores it).
int SheetRowLimit();
void SetSheetRowLimit(int rows);

// A list that goes on over the sheets of one workbook: when its next rows do not fit the sheet, a
// sheet named after the first with " (2)", " (3)" ... follows, with the first sheet's rows from 1
// to copiedRows and columns from 1 to copiedCols (headings and the list's first block) copied to it.
class SheetRun {
 public:
  SheetRun(workbook::Sheet& first, int copiedRows, int copiedCols);
  workbook::Sheet& first() const { return first_; }
  workbook::Sheet& sheet() const { return *current_; }
  // Whether rows [row, row + count) fit the current sheet.
  bool fits(int row, int count) const { return row + count - 1 <= SheetRowLimit(); }
  // Opens the next sheet and makes it the current one.
  workbook::Sheet& next();
  // Goes on after the list's sheets written before: `last`, the last of them, is the current
  // sheet, and the next one is numbered sheets + 1.
  void resume(workbook::Sheet& last, int sheets);

 private:
  workbook::Sheet& first_;
  workbook::Sheet* current_;
  workbook::Range copied_;
  int count_ = 1;
};

// The stays of a register of treated patients over the sheets of a SheetRun, from row 8 on: a
// block of six rows per treatment record and three total lines for a stay of several, every stay
// whole on one sheet, and the rows that follow the stays (the tail) on the sheet of the last one.
// A new sheet has the first sheet's headings and record block (rows 1 to 13).
class StaySheets {
 public:
  static constexpr int kFirstRow = 8, kBlockEnd = 13;
  StaySheets(SheetRun& run, int tailRows) : tail(tailRows), run_(run) {}

  // The row of the next stay.
  int P = kFirstRow;
  // The rows from the row after the last stay of the list to the register's last row.
  int tail;
  // Called on every new sheet, before its first stay.
  std::function<void(workbook::Sheet&)> onNewSheet;

  workbook::Sheet& sheet() const { return run_.sheet(); }
  // The rows a stay of that many records takes; the last stay of the list takes the tail too.
  int stayRows(int records, bool last) const { return 6 * records + (records > 1 ? 3 : 0) + (last ? tail : 0); }
  // Starts the next sheet when that many rows (none: nothing to place) do not fit below P on a
  // sheet that has stays. True when it did; its record block stands at row 8.
  bool startSheet(std::optional<int> rows);
  // The tail: on the next sheet, its record block cleared, when it does not fit below P.
  void reserveTail();

 private:
  void nextSheet();
  SheetRun& run_;
};

// The sheets of a list written by SheetRun, in order: the active sheet and its " (2)", " (3)" ...
// sheets as far as they follow without a gap.
std::vector<const workbook::SheetReader*> SheetsOfRun(const workbook::BookReader& book);
// The last of them; the active sheet when it has none.
const workbook::SheetReader& LastSheetOfRun(const workbook::BookReader& book);

// Output paths: the run's report folder, the scratch folder base + "temp" and its out-of-region
// folder "Иногородние".
QString WorkFolderFile(const RunContext& ctx, const QString& name);
QString TempFile(const RunContext& ctx, const QString& name);
QString OutOfRegionFile(const RunContext& ctx, const QString& name);

// Deletes an earlier output of exactly that name (never an institution's own workbook whose
// name differs only in letter case); a failure is ignored.
void RemoveOutput(const QString& path);

// The template file of the template folder; empty when the folder is not set or the file is
// missing. templateShownPath gives the path a message names.
QString FindTemplate(const RunContext& ctx, const QString& name);
QString TemplateShownPath(const RunContext& ctx, const QString& name);
// "Не найден файл-шаблон ...", naming the key ExcelPath and the file it is read from.
QString MissingTemplateText(const RunContext& ctx, const QString& name);
// The message of a missing template, with the progress window closed and the main window
// restored; the caller ends the run.
void ReportMissingTemplate(RunContext& ctx, const QString& name);
// The template file; empty after the missing template's message (ReportMissingTemplate).
QString RequireTemplate(RunContext& ctx, const QString& name);
// Opens a template as a new workbook; nothing (after "Выгрузка в Excel не возможна!") when it
// cannot be opened.
std::unique_ptr<workbook::Workbook> StartWorkbook(RunContext& ctx, const QString& templatePath);
// Saves the workbook, creating its folder first, and counts it among the run's written documents.
// Throws workbook::Error.
void SaveWorkbook(RunContext& ctx, workbook::Workbook& book, const QString& path);

}  // namespace documents
