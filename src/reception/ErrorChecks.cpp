#include "reception/ErrorChecks.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checks/DbChecks.h"
#include "checks/MekErrors.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "data/Statements.h"
#include "documents/DocumentCommon.h"
#include "common/ReportPeriod.h"
#include "pricing/PricingCursor.h"
#include "platform/workbook/Workbook.h"
#include "reception/ActTables.h"
#include "reception/CheckRules.h"
#include "reception/Identification.h"
#include "reception/RegisterSums.h"
#include "reception/ReportSlots.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

namespace reception {

QString RegisterCaseSumFor(const workbook::SheetReader& sheet, const CheckRow& row) {
  return RegisterSums(RegisterSheets{&sheet}).caseSum(row);
}

Money RegisterAmount(const QString& text) {
  if (auto m = Money::parse(text.trimmed())) return *m;
  QString t = text;
  t.remove(QLatin1Char(' '));
  t.remove(QChar(0x00A0));
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  if (auto m = Money::parse(t)) return *m;
  throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

}  // namespace reception

using reception::RegisterSheets;

namespace {


// The pricing cursor's rows by stay and record number, in cursor order within each, handed out
// one at a time.
class CursorRows {
 public:
  void add(const CursorRow& row) { rows_.push_back(row); }
  size_t size() const { return rows_.size(); }
  void sort() {
    std::stable_sort(rows_.begin(), rows_.end(), less);
    taken_.assign(rows_.size(), 0);
  }
  // The record's next row not handed out yet; one that is not present when none is left.
  CursorRow take(int idIll, int nomMtl) {
    CursorRow key;
    key.ID_ILL = idIll;
    key.NOM_MTL = nomMtl;
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), key, less);
    if (first == rows_.end() || less(key, *first)) return {};
    const size_t at = size_t(first - rows_.begin());
    uint32_t& taken = taken_[at];
    const size_t next = at + taken;
    if (next >= rows_.size() || less(key, rows_[next])) return {};
    ++taken;
    return rows_[next];
  }

 private:
  static bool less(const CursorRow& a, const CursorRow& b) {
    return std::pair(a.ID_ILL, a.NOM_MTL) < std::pair(b.ID_ILL, b.NOM_MTL);
  }
  std::vector<CursorRow> rows_;
  std::vector<uint32_t> taken_;  // at the first row of each record: how many of its rows are out
};

// Unordered: the rows are sorted here by stay and record number, and the stay decides the
// hospital type and report that the statement's order began with; the engine sorts whole joined
// records, hundreds of megabytes for a large report.
CursorRows readCursorRows(RunContext& ctx, const std::array<int, 4>& repns) {
  Statement q(
      ctx.db,
      QStringLiteral("select r.tip_stac, r.repn, s.id_ill, m.nom_mtl, r.date_end, s.tal_d, s.tal_p, s.p_per, m.pr_oms\r"
                     "from STACION s\r"
                     "left join parents pr on pr.id_ill=s.id_ill\r"
                     "join reports r on r.repn=s.repn\r"
                     "join lpu_mcod lm on lm.lpu_id=r.lpu\r"
                     "left JOIN MTL m on s.id_ill=m.id_ill\r"
                     "left JOIN LST_KOIKI lk on lk.tip=m.profile\r"
                     "left JOIN MES mes on mes.kod=m.kod_mes and mes.datefrom<=s.out_stac and (mes.dateto>=s.out_stac "
                     "or mes.dateto is null) \r"
                     "left join ") + QLatin1String(kMesItJoin) + QStringLiteral("\r"
                     "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat) "
                     "and (m.vidmtl=0) and\r"
                     " (\r"
                     "  ( ((1=:oplat) or (7=:oplat)) and\r"
                     "   (((trim(m.kod_mes)<>'') and ( ((mes.datefrom<=:deps) and ((mes.dateto>=:depp) or (mes.dateto "
                     "is null)) and (char_length(trim(m.kod_mes))>=7)) or \r"
                     "       ((mi.datefrom<=:deps) and ((mi.dateto>=:depp) or (mi.dateto is null)) and "
                     "(char_length(trim(m.kod_mes))<7)) ) ) or \r"
                     "    (trim(m.kod_mes)='')) ) or\r"
                     "   ( (6=:oplat) and (trim(m.kod_mes)<>'') ) \r"
                     " )"),
      Refusal::DriverText());
  reception::BindSlotReports(q, repns);
  const ReportPeriod period{ctx.st.PeriodBeg, ctx.st.PeriodEnd};
  q.bind(QStringLiteral(":oplat"), ctx.st.CurOplat);
  q.bind(QStringLiteral(":deps"), ReportMonthFirstDay(period));
  q.bind(QStringLiteral(":depp"), ReportMonthLastDay(period));
  q.exec();
  CursorRows rows;
  while (q.next()) {
    CursorRow c;
    c.present = true;
    c.tip_stac = q.value(0).toInt();
    c.REPN = q.value(1).toInt();
    c.ID_ILL = q.value(2).toInt();
    c.NOM_MTL = q.value(3).toInt();
    c.date_end = q.value(4).toDate();
    c.TAL_D = q.value(5).toDate();
    c.TAL_P = q.value(6).toDate();
    c.P_PER = q.value(7).isNull() ? QString() : q.value(7).toString();
    c.PR_OMS = q.value(8).isNull() ? QString() : q.value(8).toString();
    rows.add(c);
  }
  q.checkRead();
  rows.sort();
  return rows;
}

// Do the slot's reports carry the run's payment kind and month, which the cursor's conditions
// take and the check procedure reads from each report's row?
bool reportsAreTheRuns(RunContext& ctx, const std::array<int, 4>& repns) {
  const ReportPeriod period{ctx.st.PeriodBeg, ctx.st.PeriodEnd};
  const QDate first = ReportMonthFirstDay(period), last = ReportMonthLastDay(period);
  if (!first.isValid() || !last.isValid()) return false;
  Statement q(ctx.db,
              QStringLiteral("select count(*) from reports r where r.repn in (:repn1, :repn2, :repn3, :repn4) and "
                             "(r.oplat is distinct from :oplat or cast(r.date_beg as date) is distinct from :deps or "
                             "cast(r.date_end as date) is distinct from :depp)"),
              Refusal::DriverText());
  reception::BindSlotReports(q, repns);
  q.bind(QStringLiteral(":oplat"), ctx.st.CurOplat);
  q.bind(QStringLiteral(":deps"), first);
  q.bind(QStringLiteral(":depp"), last);
  if (!q.first()) q.fail();
  return q.value(0).toInt() == 0;
}

// The act's table of errors of one pass.
class ErrorTable {
 public:
  ErrorTable(RunContext& ctx, bool local) : ctx_(ctx), act_(ctx.act), local_(local) {}

  // A record with error text.
  void add(const CheckRow& row, const RegisterSheets* registerSheets) {
    RunState& st = ctx_.st;
    if (row.ID_ILL == lastStay_ && lastBlocked_) st.RowErrorFlag = true;
    // Locally a record is listed when its stay has not been through МЭК or in work modes other than 2.
    const bool listedLocally = row.SUM_MEK == Money::fromRoubles(-1) || ctx_.in.WhoDetail != 2;
    if (!started_) {
      started_ = true;
      if (local_) {
        if (row.OSH41.trimmed() == QLatin1String("1"))
          act_.line(QStringLiteral("В базе присутствуют СМО, не действующие на территории Тормалской области"));
        if (st.RowErrorFlag)
          act_.line(blockingHeading());
        else if (listedLocally)
          act_.line(mekHeading());
        if (listedLocally || st.RowErrorFlag)
          header();
        else
          started_ = false;
      } else {
        act_.line(st.RowErrorFlag ? blockingHeading() : mekHeading());
        header();
      }
    }
    const bool listed = !local_ || listedLocally;
    const QString& text = st.mek.MekErrorText;
    if (row.ID_ILL != lastStay_) {
      if (registerSheets && !registerSums_) registerSums_ = reception::RunRegisterSums(st);
      st.RegisterCaseSum = registerSums_ ? registerSums_->caseSum(row) : QString();
      if (listed)
        reception::WriteErrorTableRow(act_, row.NOMIB, row.FAMILY.trimmed(), st.RegisterCaseSum.trimmed(), text);
      if (!st.RegisterCaseSum.trimmed().isEmpty()) total_ += reception::RegisterAmount(st.RegisterCaseSum);
      lastStay_ = row.ID_ILL;
      lastBlocked_ = st.RowErrorFlag;
    } else {
      // A later record of a listed stay: under "Следующий МТЛ:", its amount already counted; it
      // blocks the stay when the stay is blocked or it has a blocking finding of its own.
      if (listed) reception::WriteErrorTableNextRecord(act_, text);
      if (st.RowErrorFlag) lastBlocked_ = true;
    }
  }

  // After the last record: the package errors, the total or the line that nothing was found.
  void finish() {
    RunState& st = ctx_.st;
    if (st.XmlLoadErrorsFound) {
      if (!started_) {
        started_ = true;
        act_.line(st.RowErrorFlag ? blockingHeading()
                  : local_        ? mekHeading()
                           : QStringLiteral("Обнаружены ошибки по иногороднему населению:"));
        header();
      }
      for (const rOsh& e : st.XmlLoadErrors)
        act_.row({{e.Nomib, 15}, {e.Family, 20}, {QString(), 10}, {e.Message, 65}});
      st.XmlLoadErrorsFound = false;
    }
    if (started_) {
      reception::WriteErrorTableTotal(act_, total_);
      (local_ ? st.ErrorSumLocal : st.ErrorSumInog) = total_.toDouble();
    } else {
      act_.line(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по ") + population() +
                QStringLiteral(" населению не возможен не обнаружены."));
    }
    total_ = Money();
    started_ = false;
  }

 private:
  QString population() const { return local_ ? QStringLiteral("местному") : QStringLiteral("иногороднему"); }
  QString blockingHeading() const {
    return QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по ") + population() +
           QStringLiteral(" населению не возможен:");
  }
  QString mekHeading() const {
    return QStringLiteral("Обнаружены ошибки по ") + population() +
           QStringLiteral(" населению, на которые были наложены санкции МЭК:");
  }
  void header() { reception::WriteErrorTableHead(act_); }

  RunContext& ctx_;
  ActWriter& act_;
  bool local_;
  bool started_ = false;
  int lastStay_ = 0;
  bool lastBlocked_ = false;
  Money total_;
  std::shared_ptr<const reception::RegisterSums> registerSums_;  // read at the first amount looked up
};

}  // namespace

namespace reception {

// Per stay of the slot: records of the run's payment kind, a record of kind 1.
std::unordered_map<int, StayFacts> ReadStayFacts(const QSqlDatabase& db, int oplat, const std::array<int, 4>& repns) {
  // From the reports' stays (an outer join keeps that order): grouped straight on the records'
  // index the engine read the records of every report in the database.
  Statement q(db,
              QStringLiteral("select m.id_ill, max(iif(m.oplat=:oplat, 1, 0)), max(iif(m.vidmtl=1, 1, 0))\r"
                             "from stacion s left join mtl m on m.id_ill=s.id_ill\r"
                             "where s.repn in (:repn1, :repn2, :repn3, :repn4) and m.id_ill is not null\r"
                             "group by m.id_ill"),
              Refusal::DriverText());
  reception::BindSlotReports(q, repns);
  q.bind(QStringLiteral(":oplat"), oplat);
  q.exec();
  std::unordered_map<int, StayFacts> facts;
  while (q.next()) facts[q.value(0).toInt()] = StayFacts{q.value(1).toInt() == 1, q.value(2).toInt() == 1};
  q.checkRead();
  return facts;
}

std::unordered_map<int, StayFacts> ReadStayFacts(RunContext& ctx, const std::array<int, 4>& repns) {
  return ReadStayFacts(ctx.db, ctx.st.CurOplat, repns);
}

}  // namespace reception

bool RunErrorChecks(RunContext& ctx, int population) {
  RunState& st = ctx.st;
  const bool local = population == 0;
  const QString part = local ? QStringLiteral("мест.") : QStringLiteral("иног.");
  ctx.op.progress(QStringLiteral("Проверка ошибок (%1). Подготовка").arg(part), 0);
  st.mek.Clear();
  st.RowErrorFlag = st.RowWarningFlag = false;
  const QString progressText = QStringLiteral("Проверка ошибок (%1)...").arg(part);
  ctx.op.progress(progressText, 0);
  if (ctx.in.WhoDetail != 1 && !ctx.in.Accepting()) return false;

  {
    const std::array<int, 4> repns = reception::SlotReports(st, population);
    // The procedure returns the cursor's rows, with the cursor's columns, when its conditions,
    // taken from each report's row, are the run's; otherwise the cursor is read on its own and
    // its rows are paired with the procedure's.
    std::vector<CursorRow> procedureCursor;
    const bool cursorFromProcedure = reportsAreTheRuns(ctx, repns);
    CursorRows cursor = cursorFromProcedure ? CursorRows() : readCursorRows(ctx, repns);
    std::vector<CheckRow> rows =
        reception::ReadCheckRows(ctx, repns, cursor.size(), cursorFromProcedure ? &procedureCursor : nullptr);
    std::unordered_map<int, StayFacts> facts = reception::ReadStayFacts(ctx.db, st.CurOplat, repns);
    st.CurrentCaseId = 0;

    const bool dbfRoute = !st.XmlPackagesFound && st.RegistrySource == 0;
    RegisterSheets registerSheets;
    if (ctx.in.Accepting() && dbfRoute) {
      const QString name = (local ? QStringLiteral("sreestr") : QStringLiteral("sreestri")) +
                           QString::number(ctx.in.HospitalType) + QStringLiteral(".xls");
      const QString path = workbook::findWorkbook(ctx.in.ReportFolder, name);
      if (path.isEmpty()) throw workbook::Error(QStringLiteral("Файл не найден: ") + workbook::workbookNamesLookedFor(name));
      // The pre-tests have read the local register already.
      if (!st.RegisterBook || st.RegisterBook->path() != path) st.RegisterBook = workbook::openBookValues(path, reception::kRegisterColumns);
      registerSheets = documents::SheetsOfRun(*st.RegisterBook);
    } else {
      st.RegisterBook.reset();
    }

    CheckEnv env;
    env.Population = population;
    env.XmlPackagesFound = st.XmlPackagesFound;
    env.RegistrySource = st.RegistrySource;
    env.CurOplat = st.CurOplat;
    env.WhoDetail = ctx.in.WhoDetail;
    env.ReportMode = ctx.in.ReportMode;
    env.Month = ctx.in.Month();
    env.Year = ctx.in.Year();
    env.LicenceDuplicatesFound = st.LicenceDuplicatesFound;
    for (const QString& id : st.DocumentErrorCases) env.DocumentErrorCases.insert(id.trimmed());

    DbChecks dbChecks(ctx);
    Statement services(ctx.db, QStringLiteral("select err, uslug from CHECK_MTLUSL(:id_ill, :nom_mtl)"),
                       Refusal::DriverText());
    CheckLookups lookups;
    std::unordered_set<qint32> namesakes = DbChecks::StaysWithNamesakes(ctx.db, repns);
    lookups.RepeatCases = [&](int slot, const CheckRow& r, MekState& mek) {
      if (r.DR.isValid() && !namesakes.contains(r.ID_ILL)) return;
      dbChecks.FindRepeatCasesInDatabase(slot, r.NOMMTL, r.ID_ILL, r.FAMILY, r.NAME, r.FATHER, r.DR, r.DIN_STAC,
                                         r.DOUT_STAC, mek);
    };
    lookups.FirstService = [&](int idIll, int nomMtl) -> std::optional<ServiceCheck> {
      services.bind(QStringLiteral(":id_ill"), idIll);
      services.bind(QStringLiteral(":nom_mtl"), nomMtl);
      services.exec();
      std::optional<ServiceCheck> first;
      if (services.next())
        first = ServiceCheck{services.value(0).toInt(), services.value(1).toString()};
      else
        services.checkRead();
      services.finish();
      return first;
    };
    lookups.StayAgeMonths = reception::StayAgeMonthsLookup(ctx.db);
    if (!local) lookups.Identify = MakeIdentification(ctx);

    Statement deleteRecords(ctx.db, QStringLiteral("delete from mtl where id_ill=:id_ill"), Refusal::DriverText());
    Statement deleteStay(ctx.db, QStringLiteral("delete from stacion where id_ill=:id_ill"), Refusal::DriverText());
    std::set<int> deleted;
    MekPosting posting(ctx);
    const bool posts = MekPostingAdmitted(ctx.in.WhoDetail, ctx.in.ReportMode);
    ErrorTable table(ctx, local);

    const size_t count = rows.size();
    for (size_t i = 0; i < count; ++i) {
      const CheckRow& row = rows[i];
      const CursorRow cur = cursorFromProcedure ? procedureCursor[i] : cursor.take(row.ID_ILL, row.NOMMTL);
      const int cursorStay = cur.present ? cur.ID_ILL : row.ID_ILL;
      if (cursorStay != st.CurrentCaseId) st.CurrentCaseId = cursorStay;
      if (local) st.CurrentSurname = row.FAMILY.trimmed();
      env.CurrentCaseId = st.CurrentCaseId;
      const auto f = facts.find(row.ID_ILL);
      const StayFacts stay = f != facts.end() ? f->second : StayFacts{false, false};

      CheckOutcome outcome = ApplyCheckRules(row, cur, stay, env, lookups);
      st.mek = std::move(outcome.mek);
      st.RowErrorFlag = outcome.RowErrorFlag;
      st.RowWarningFlag = outcome.RowWarningFlag;

      if (!outcome.PassedOver) {
        if (!st.mek.MekErrorText.isEmpty()) table.add(row, registerSheets.empty() ? nullptr : &registerSheets);
        if (st.RowErrorFlag && deleted.insert(row.ID_ILL).second) {
          for (Statement* q : {&deleteRecords, &deleteStay}) {
            q->bind(QStringLiteral(":id_ill"), row.ID_ILL);
            q->exec();
          }
        }
        if (!st.mek.MekErrors.empty() && posts) {
          const Money sum = row.ID_ILL != st.CurrentCaseId ? row.cost_sf : Money();
          if (local) st.CurrentCaseId = row.ID_ILL;
          posting.PostMekSanctions(st.mek, row.h_smocod, row.repn, row.lpu_mcod, row.date_rep, row.p_TS, sum);
        }
      }
      ctx.op.progress(progressText, static_cast<int>((i + 1) * 100 / count));
    }
    table.finish();
    // The acceptable-error tables read the same rows.
    st.CheckRows = std::move(rows);
    st.CheckRowsPopulation = population;
    // A deleted stay has no records left; nothing else here changes a stay's records.
    for (int idIll : deleted) facts.erase(idIll);
    st.CheckStayFacts = std::move(facts);
    st.CheckNamesakes = std::move(namesakes);
  }
  reception::CommitRun(ctx);
  return true;
}
