/*
 * Builds, for one population, the acceptable-error and program-error tables of the reception act
 * from the check rows the error check kept, then closes the phase. RunAcceptableErrorChecks opens
 * a transaction and calls writeTables when accepting or in work mode 1. It then frees the register
 * and the cached rows in RunState, may switch the run to the registry-package route, and commits.
 * writeTables walks the rows twice: first through AcceptableErrorRules, where RuleWalk applies
 * each rule group in act order and Findings gathers texts and flags into an AcceptableOutcome,
 * then through ProgramErrorText. FindingsTable writes each table only once it has a row, and sums
 * its rows' register amounts into RunState.
 */
#include "reception/AcceptableErrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "checks/DbChecks.h"
#include "common/ConversionError.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "data/Statements.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/workbook/Workbook.h"
#include "reception/ActTables.h"
#include "reception/CheckRules.h"
#include "reception/ErrorChecks.h"
#include "reception/RegisterSums.h"
#include "reception/ReportSlots.h"
#include "run/Gauge.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "documents/DocumentCommon.h"

using reception::RegisterSheets;

namespace {

// Collects one record's texts into an AcceptableOutcome. Every kind appends to the same text, so
// the order of calls is the order the act shows. error marks a finding that keeps the record out
// of the acceptable table, warning marks one that puts it in, and note adds text without touching
// either flag.
class Findings {
 public:
  explicit Findings(reception::AcceptableOutcome& out) : out_(out) {}
  void error(const QString& text) {
    out_.RowErrorFlag = true;
    out_.mek.MekErrorText += text;
  }
  void warning(const QString& text) {
    out_.RowWarningFlag = true;
    out_.mek.MekErrorText += text;
  }
  void note(const QString& text) { out_.mek.MekErrorText += text; }

 private:
  // Held by reference, so the outcome must outlive the Findings; in RuleWalk both are members
  // bound to the caller's outcome.
  reception::AcceptableOutcome& out_;
};



// One table of the act, opened by its first row.
class FindingsTable {
 public:
  // registerSheets may be null: then no register amount is looked up, every row's sum stays empty
  // and the table's total stays zero.
  FindingsTable(RunContext& ctx, QString heading, const RegisterSheets* registerSheets, int population)
      : ctx_(ctx), heading_(std::move(heading)), register_(registerSheets), population_(population) {}

  // Writes one row. The heading and the column head go out only before the first row, so a table
  // that never gets a row prints neither, and close writes the not-found line instead.
  void add(const CheckRow& row, const QString& text) {
    ActWriter& act = ctx_.act;
    if (!opened_) {
      opened_ = true;
      act.line(heading_);
      reception::WriteErrorTableHead(act);
    }
    RunState& st = ctx_.st;
    // The register sums are built once, at the first row, and only when a register was given;
    // later rows of the table reuse the same object.
    if (register_ && !registerSums_) registerSums_ = reception::RunRegisterSums(st);
    // The amount is also left in RunState::RegisterCaseSum. An empty string means the record was
    // not found in the register and adds nothing to the total.
    st.RegisterCaseSum = registerSums_ ? registerSums_->acceptableSum(row, population_) : QString();
    if (!st.RegisterCaseSum.isEmpty()) total_ += reception::RegisterAmount(st.RegisterCaseSum);
    reception::WriteErrorTableRow(act, row.NOMIB, row.FAMILY.trimmed(), st.RegisterCaseSum.trimmed(), text);
  }

  // The closing lines, or the line that nothing was found; returns the table's total.
  Money close(const QString& notFound) {
    ActWriter& act = ctx_.act;
    if (!opened_) {
      // No row was added: returns zero Money, so the population's stored sum becomes zero.
      act.line(notFound);
      return Money();
    }
    reception::WriteErrorTableTotal(act, total_);
    return total_;
  }

 private:
  RunContext& ctx_;
  QString heading_;
  const RegisterSheets* register_;
  int population_;
  // Set by the first add; close uses it to choose between the totals line and the not-found line.
  bool opened_ = false;
  Money total_;
  std::shared_ptr<const reception::RegisterSums> registerSums_;  // read at the first amount looked up
};

// Writes both tables of one population (0 local, any other value out-of-region) and, when
// accepting, that population's total of incorrect data.
void writeTables(RunContext& ctx, int population) {
  RunState& st = ctx.st;
  const bool local = population == 0;
  const QString people = local ? QStringLiteral("местному") : QStringLiteral("иногороднему");
  const QString progressText = QStringLiteral("Проверка допустимых ошибок (%1)...")
                                   .arg(local ? QStringLiteral("мест.") : QStringLiteral("иног."));

  // The population's four slot report numbers; they key the database reads of the rows, facts and
  // namesakes.
  const std::array<int, 4> repns = reception::SlotReports(st, population);
  // Rows are reread only when the cache holds another population. RunAcceptableErrorChecks sets it
  // to -1 after each pass, so only the rows the error check left for this same population are
  // reused.
  if (st.CheckRowsPopulation != population) {
    st.CheckRows = reception::ReadCheckRows(ctx, repns);
    st.CheckStayFacts = reception::ReadStayFacts(ctx, repns);
    st.CheckNamesakes = DbChecks(ctx).StaysWithNamesakes(repns);
    st.CheckRowsPopulation = population;
  }
  const std::vector<CheckRow>& rows = st.CheckRows;
  const std::unordered_map<int, StayFacts>& facts = st.CheckStayFacts;
  // A row is checked only when its stay has facts with HasRecordsOfKind set; other rows are
  // skipped in both tables, though the gauge still steps for them.
  auto stayFacts = [&](int idIll) -> const StayFacts* {
    const auto f = facts.find(idIll);
    return f != facts.end() && f->second.HasRecordsOfKind ? &f->second : nullptr;
  };
  // Runs before every row, so no text or flag of one row leaks into the next row's findings.
  auto reset = [&] {
    st.mek.Clear();
    st.RowErrorFlag = st.RowWarningFlag = st.RowNumberingFlag = false;
  };

  // The amounts come from the register that the error check opened when accepting a dBase report.
  const bool lookup = ctx.in.Accepting() && !st.XmlPackagesFound && st.RegistrySource == 0 && st.RegisterBook;
  // Without the lookup both tables get a null register, so every amount stays empty and both
  // totals are zero.
  const RegisterSheets registerSheets = lookup ? documents::SheetsOfRun(*st.RegisterBook) : RegisterSheets();
  const RegisterSheets* registerSheet = lookup ? &registerSheets : nullptr;

  // Copied once from the run; the rules read this environment and the lookups, not RunState.
  reception::AcceptableEnv env;
  env.Population = population;
  env.Accepting = ctx.in.Accepting();
  env.WhoDetail = ctx.in.WhoDetail;
  env.MonthIndex = ctx.in.MonthIndex;
  env.XmlPackagesFound = st.XmlPackagesFound;
  env.RegistrySource = st.RegistrySource;
  env.LicenceDuplicatesFound = st.LicenceDuplicatesFound;
  env.CurLpuId = st.CurLpuId;

  DbChecks dbChecks(ctx);
  reception::AcceptableLookups lookups;
  // The overlaps depend on the stay alone: looked up at its first record, repeated for the others.
  // A stay with a birth date and no namesake overlaps none.
  struct StayOverlaps {
    // Slot -1 matches no real slot, so the first row always takes the lookup path.
    int slot = -1, idIll = 0;
    QString text;
    bool found = false;
  } overlaps;
  // A new lookup happens whenever the slot or stay differs from the last one seen; rows of one
  // stay that arrive split by other stays are looked up again.
  lookups.Overlaps = [&](int slot, const CheckRow& r, MekState& mek, bool& rowError) {
    if (slot != overlaps.slot || r.ID_ILL != overlaps.idIll) {
      // A stay with a valid birth date and no namesake caches an empty result and returns at once.
      // Later rows of that stay take the cached path, append the empty text and set no error.
      if (r.DR.isValid() && !st.CheckNamesakes.contains(r.ID_ILL)) {
        overlaps = StayOverlaps{slot, r.ID_ILL, QString(), false};
        return;
      }
      MekState stay;
      bool found = false;
      // The lookup fills a scratch MekState; only its text and the found flag are kept, to be
      // repeated for every row of the stay.
      dbChecks.FindOverlapsInDatabase(slot, r.ID_ILL, r.FAMILY, r.NAME, r.FATHER, r.DR, r.DIN_STAC, r.DOUT_STAC, stay,
                                      found);
      overlaps = StayOverlaps{slot, r.ID_ILL, stay.MekErrorText, found};
    }
    mek.MekErrorText += overlaps.text;
    // rowError is only ever raised here, never cleared.
    if (overlaps.found) rowError = true;
  };
  lookups.StayAgeMonths = reception::StayAgeMonthsLookup(ctx.db);

  // Acceptable errors.
  {
    FindingsTable table(ctx,
                        QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных "
                                       "по %1 населению:")
                            .arg(people),
                        registerSheet, population);
    Gauge gauge(ctx.op, progressText, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const CheckRow& row = rows[i];
      reset();
      if (const StayFacts* stay = stayFacts(row.ID_ILL)) {
        // Each row gets a fresh outcome; its text and flags are moved into RunState, where the
        // row's state is kept.
        reception::AcceptableOutcome out = reception::AcceptableErrorRules(row, stay->HasVidMtl1, env, lookups);
        st.mek = std::move(out.mek);
        st.RowErrorFlag = out.RowErrorFlag;
        st.RowWarningFlag = out.RowWarningFlag;
        // Lists a row that warns and has no error, the same test as AcceptableOutcome::Listed; a
        // row with any error finding stays out even when it also warns.
        if (!st.RowErrorFlag && st.RowWarningFlag) table.add(row, st.mek.MekErrorText);
      }
      gauge.step();
    }
    // For example, rows with register amounts 120.50 and 30.00 give a total of 150.50, stored as a
    // double in the population's field.
    const Money total = table.close(
        QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по %1 населению не обнаружены.")
            .arg(people));
    (local ? st.AcceptableErrorSumLocal : st.AcceptableErrorSumInog) = total.toDouble();
  }

  // Program errors.
  {
    FindingsTable table(ctx,
                        QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по %1 "
                                       "населению по программе \"Кельмар\":")
                            .arg(people),
                        registerSheet, population);
    Gauge gauge(ctx.op, progressText, rows.size());
    for (const CheckRow& row : rows) {
      reset();
      if (stayFacts(row.ID_ILL)) {
        // ProgramErrorText gives at most one text, and OSH1 takes precedence over OSH37.
        st.mek.MekErrorText = reception::ProgramErrorText(row);
        st.RowNumberingFlag = !st.mek.MekErrorText.isEmpty();
        if (st.RowNumberingFlag) table.add(row, st.mek.MekErrorText);
      }
      gauge.step();
    }
    const Money total = table.close(QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по "
                                                   "%1 населению по программе \"Кельмар\" не обнаружены.")
                                        .arg(people));
    (local ? st.ProgramErrorSumLocal : st.ProgramErrorSumInog) = total.toDouble();
  }

  if (ctx.in.Accepting()) {
    // Adds the error check's own sum to the two sums just stored; for example, 1000 + 150.50 + 0
    // prints 1150.50 in short form.
    const double sum = local ? st.ErrorSumLocal + st.AcceptableErrorSumLocal + st.ProgramErrorSumLocal
                             : st.ErrorSumInog + st.AcceptableErrorSumInog + st.ProgramErrorSumInog;
    ctx.act.line(QStringLiteral("Всего по некорректным данным по %1 населению: ").arg(people) +
                 Money::fromDouble(sum).shortText());
  }
}

// One record's rules, in the order their findings reach the act.
struct RuleWalk {
  // References to the caller's data; a RuleWalk lives only within one AcceptableErrorRules call.
  const CheckRow& row;
  bool hasVidMtl1;
  const reception::AcceptableEnv& env;
  const reception::AcceptableLookups& lookups;
  reception::AcceptableOutcome& out;
  // Declared after out and so initialised with it, because members are initialised in declaration
  // order.
  Findings f{out};
  bool local = env.Population == 0;
  // Trimmed once; an empty code means the record has no standard, which turns several checks off.
  QString mes = row.KOD_MES.trimmed();

  // The tariff, overlaps and the coded and required fields of the record.
  void fieldsAndTariff() {
    if (IsSet(row.RANKIN_ERR))
      f.error(QStringLiteral("Включение в реестр счетов случаев оказания медицинской помощи по тарифам на оплату "
                             "медицинской помощи, не соответствующим утвержденным в тарифном соглашении."));
    // Overlaps are looked up only for rows whose SUM_MEK is exactly -1 rouble, when the hook is
    // set, and in work modes below 2 or when accepting. The hook appends to out.mek directly, not
    // through Findings, and may raise RowErrorFlag.
    if ((env.WhoDetail < 2 || env.Accepting) && row.SUM_MEK == Money::fromRoubles(-1) && lookups.Overlaps)
      lookups.Overlaps(env.Population, row, out.mek, out.RowErrorFlag);

    // Coded fields of a record with a standard.
    if (!mes.isEmpty()) {
      // Checked only for records with a standard code; the array order is the order of the texts.
      const std::pair<const Flag*, const char*> coded[] = {
          {&row.OSH2, "Невозм.зн.поля STAN_OBSL."}, {&row.OSH3, "Невозм.зн.поля STAN_LECEN."},
          {&row.OSH4, "Невозм.зн.поля KASH_MES."},  {&row.OSH7, "Невозм.зн.поля KURACIA."},
          {&row.OSH8, "Невозм.зн.поля EXTREN."},    {&row.OSH10, "Невозм.зн.поля INTERRUPT."}};
      for (const auto& [flag, text] : coded)
        if (IsSet(*flag)) f.error(QString::fromUtf8(text));
    }
    if (IsSet(row.OSH5)) f.error(QStringLiteral("Невозм.зн.поля \"Результат лечения\"."));
    if (IsSet(row.OSH6))
      f.error(QStringLiteral("Невозм.зн.поля \"Исход лечения\".(Исход лечения \"продолжает лечение в отделении\" может "
                             "заполняться только на на койках фтизиатрического, психиатрического и наркологического "
                             "профиля)"));
    // Checked for every record that reaches this group, whether or not it has a standard.
    const std::pair<const Flag*, const char*> fields[] = {
        {&row.OSH11, "Отс.проф.в МТЛ."},          {&row.OSH12, "Отс.диаг.в МТЛ."},
        {&row.OSH14, "Отс.зак.сл.в МТЛ."},        {&row.OSH15, "Отс.рез.леч.в МТЛ."},
        {&row.OSH16, "Отс.исх.леч.в МТЛ."},       {&row.OSH17, "Невозм.зн.поля DOKUMENT."},
        {&row.OSH18, "Невозм.зн.поля POL."},      {&row.OSH19, "Отс.дата рожд."},
        {&row.OSH27, "Не зап.ни один док."},      {&row.OSH20, "Несоот.стр.комп. и обл.стр.комп."}};
    for (const auto& [flag, text] : fields)
      if (IsSet(*flag)) f.error(QString::fromUtf8(text));
  }

  // The main and the three accompanying diagnoses against the directory.
  void diagnoses() {
    struct Diag {
      const Flag *unknown, *notPaid, *sex, *age;
      const char* place;
    };
    const Diag diags[] = {
        {&row.OSH21_1, &row.OSH21_2, &row.OSH21_3, &row.OSH21_4, "по осн.заб."},
        {&row.OSH22_1, &row.OSH22_2, &row.OSH22_3, &row.OSH22_4, "по соп.заб.№1."},
        {&row.OSH23_1, &row.OSH23_2, &row.OSH23_3, &row.OSH23_4, "по соп.заб.№2."},
        {&row.OSH24_1, &row.OSH24_2, &row.OSH24_3, &row.OSH24_4, "по соп.заб.№3."},
    };
    for (const Diag& d : diags) {
      const auto place = [&d] { return QString::fromUtf8(d.place); };
      // When the unknown-code flag is set, the other three checks of that diagnosis are skipped by
      // the next line.
      if (IsSet(*d.unknown)) f.error(QStringLiteral("Несущ.шифр МКБ ") + place());
      // The other three checks run only when the unknown flag is zero.
      if (!IsZero(*d.unknown)) continue;
      if (IsSet(*d.notPaid)) f.error(QStringLiteral("Не оплач.диаг.по ОМС ") + place());
      if (IsSet(*d.sex)) f.error(QStringLiteral("Несоот.нозол. и пола ") + place());
      if (IsSet(*d.age)) f.error(QStringLiteral("Несоот.нозол. и возр.") + place());
    }

    // MES_ERR holds the stay type at position 0 and the code from position 2; "1 ABC" reads as
    // code "ABC" against type "1". A local record needs a standard code for this check; an
    // out-of-region record does not.
    if ((!local || !mes.isEmpty()) && !row.MES_ERR.isEmpty())
      f.error(QStringLiteral("Несоот.кода МЭС(") + row.MES_ERR.mid(2) + QStringLiteral(" типу стац.(") +
              row.MES_ERR.left(1) + QStringLiteral(")"));
    if (IsSet(row.OSH32)) f.error(QStringLiteral("Отс.лиц."));
    if (IsSet(row.OSH33)) f.error(QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней"));
    if (!local && IsSet(row.OSH25)) f.warning(QStringLiteral("Не зап.пасп. у иног.больн."));
  }

  // The standards of the main and the accompanying diseases, with the age group of the main one.
  void standards() {
    // WalkMesRules sends each of its findings to error, warning or note, and calls ageGroup at its
    // own point in the order, so the age warning lands among the standard's findings.
    WalkMesRules(row, !mes.isEmpty(), mes, env.LicenceDuplicatesFound,
                 {[this](const QString& text) { f.error(text); }, [this](const QString& text) { f.warning(text); },
                  [this](const QString& text) { f.note(text); }, [this] { ageGroup(); }});
  }

  // The age group of the standard; out of region the code is taken as returned.
  void ageGroup() {
    // Local records use the trimmed code, out-of-region ones the code as stored.
    const QString& age = local ? mes : row.KOD_MES;
    const QString voz = row.VOZ.trimmed();
    auto differs = [&](int at) { return QString(age.at(at)) != voz; };
    // The age digit's position depends on the code length: 7 gives index 3, 5 gives index 1, and
    // 16 or more gives index 9, where a '3' never mismatches. Any other length never mismatches.
    // For example, "AB12CDE" with VOZ "1" compares '2' with "1" and mismatches.
    const bool ageMismatch = (age.size() == 7 && differs(3)) || (age.size() == 5 && differs(1)) ||
                             (age.size() >= 16 && differs(9) && age.at(9) != u'3');
    if (!row.NOZOLOG.trimmed().isEmpty() && (local || !env.LicenceDuplicatesFound) && ageMismatch)
      f.warning(QStringLiteral("Несоот.возр.МЭСу по осн.заб.(") + mes + QStringLiteral(", ") + row.STAC_DIAG.trimmed() +
                QStringLiteral(")."));
  }

  // Results against the stay card, district, years, policy, names.
  void resultsAndPatient() {
    if (IsSet(row.OSH34) && !hasVidMtl1) f.error(QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
    if (IsSet(row.OSH35) && !hasVidMtl1) f.error(QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
    if (IsSet(row.OSH39)) f.warning(QStringLiteral("Нет кода МЭС по реанимации"));
    if (IsSet(row.OSH40)) f.warning(QStringLiteral("Срок интенсивной терапии > срока по МЭС интенсивной терапии"));
    if (local && !env.XmlPackagesFound && env.RegistrySource == 0 && row.RAION.trimmed().isEmpty())
      f.error(QStringLiteral("Не зап.поле RAION."));

    // Birth, admission and discharge years.
    for (const QString& text : YearFindings(row)) f.error(text);

    // Policy.
    if (row.COMP_NAME.contains(kUninsured) && !row.SERIA.trimmed().isEmpty() && !row.NUMBER.trimmed().isEmpty())
      f.error(QStringLiteral("Запол.полис у не застр.бол."));
    if (!local) {
      // Institutions other than 29 and 33 are always checked; for those two, only stays older than
      // 2 months are checked, and never when the age lookup is unset.
      const bool checked = (env.CurLpuId != 29 && env.CurLpuId != 33) ||
                           (lookups.StayAgeMonths && lookups.StayAgeMonths(row.ID_ILL) > 2);
      const QString number = row.NUMBER.trimmed();
      // A number of "0" counts as missing, the same as an empty one.
      if (checked && !row.COMP_NAME.contains(kUninsured) && (number.isEmpty() || number == QLatin1String("0")))
        f.error(QStringLiteral("Не запол.полис у застр.бол."));
      if (row.COMP_NAME.contains(QStringLiteral("ДРУГИЕ ГОСУДАРСТВА")))
        f.error(QStringLiteral("Население из \"Других государств\" не принимается к оплате по ОМС."));
    }

    // Names.
    for (const QString& text : NameFindings(row)) f.warning(text);
  }

  // Also for budget records.
  void everyKind() {
    // Only local records, and only from the second month on (MonthIndex 0 is January).
    if (local && row.osh_povtor == 1 && env.MonthIndex > 0)
      f.error(QStringLiteral("Повторно предъявленный случай не предъявлялся в прошлом месяце!"));
    if ((!local || env.WhoDetail != 2) && IsSet(row.OSH36)) f.error(QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
    if (row.STARTD.isValid() && row.FINISH.isValid() && row.STARTD > row.FINISH)
      f.error(QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
    if (IsSet(row.OSH38) && (!local || !hasVidMtl1))
      f.error(QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));

    // Personal data of out-of-region patients.
    if (!local && row.OPLAT != 2) {
      // Each flag set adds its own warning; the texts begin with a space, so they read apart once
      // appended.
      const std::pair<const Flag*, const char*> personal[] = {
          {&row.MTRERR4, " У иногороднего больного не заполнен статус ребенка."},
          {&row.MTRERR5, " У иногороднего больного не указан тип паспорта."},
          {&row.MTRERR7, " У иногороднего больного не указана специальность врача"},
          {&row.MTRERR10, " У иногороднего больного дата начала действ.полиса превышает дату оконч."}};
      for (const auto& [flag, text] : personal)
        if (IsSet(*flag)) f.warning(QString::fromUtf8(text));
    }
  }
};

}  // namespace

namespace reception {

// Records with OPLAT 2 get only everyKind's checks. Every other record goes through all five
// groups in this order, which is the order of its texts.
AcceptableOutcome AcceptableErrorRules(const CheckRow& row, bool hasVidMtl1, const AcceptableEnv& env,
                                       const AcceptableLookups& lookups) {
  AcceptableOutcome out;
  RuleWalk w{row, hasVidMtl1, env, lookups, out};
  if (row.OPLAT != 2) {
    w.fieldsAndTariff();
    w.diagnoses();
    w.standards();
    w.resultsAndPatient();
  }
  w.everyKind();
  return out;
}

QString ProgramErrorText(const CheckRow& row) {
  if (row.OSH1.trimmed() == QLatin1String("1")) return QStringLiteral("Невозм.ном.МТЛ.");
  if (row.OSH37.trimmed() == QLatin1String("1")) return QStringLiteral("Наруш.нумер.МТЛов.");
  return {};
}

// Builds a RegisterSums over the single sheet on every call, while writeTables keeps one per
// table.
QString AcceptableRegisterSum(const workbook::SheetReader& sheet, const CheckRow& row, int population) {
  return RegisterSums(RegisterSheets{&sheet}).acceptableSum(row, population);
}

}  // namespace reception

// Runs the phase for one population; ordered after that population's error check, whose cached
// rows it reuses and then frees.
void RunAcceptableErrorChecks(RunContext& ctx, int population) {
  RunState& st = ctx.st;
  const bool accepting = ctx.in.Accepting();
  // The run works inside one transaction; a previous phase may have committed without going on.
  ctx.tx.begin();
  // Forming in any work mode other than 1 skips the tables but still clears the state and commits.
  if (accepting || ctx.in.WhoDetail == 1) writeTables(ctx, population);

  // Done with: freed (clear() would keep the storage).
  st.RegisterBook.reset();
  st.RegisterSums.reset();
  st.CheckRows = std::vector<CheckRow>();
  st.CheckStayFacts = std::unordered_map<int, StayFacts>();
  st.CheckNamesakes = std::unordered_set<qint32>();
  // -1 matches no population, so the next pass rereads its own rows.
  st.CheckRowsPopulation = -1;
  // From the out-of-region pass on, and for a package of dBase origin, the registry-package route.
  if (population != 0 || (accepting && st.RegistrySource == 1)) st.XmlPackagesFound = true;
  // The commit comes after the cleanup and the route switch, so both are part of what it saves.
  reception::CommitRun(ctx);
}
