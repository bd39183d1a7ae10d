#include "reception/ReportSlots.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <memory>
#include <optional>

#include "data/Firebird.h"
#include "data/Statements.h"
#include "reception/CheckRules.h"
#include "run/RunContext.h"

namespace reception {

std::span<const rRepn> UsedSlots(const RunState& st, int population) {
  const auto& list = st.ReportLists[size_t(population)];
  const size_t count = std::min<size_t>(list.size(), size_t(std::max(0, st.ReportCounts[size_t(population)])));
  return std::span<const rRepn>(list.data(), count);
}

std::vector<int> ReportNumbers(const RunState& st, int population) {
  std::vector<int> repns;
  for (const rRepn& slot : UsedSlots(st, population)) repns.push_back(slot.Repn);
  return repns;
}

std::array<int, 4> SlotReports(const RunState& st, int population) {
  std::array<int, 4> r{0, 0, 0, 0};
  const std::vector<int> repns = ReportNumbers(st, population);
  std::copy_n(repns.begin(), std::min<size_t>(repns.size(), r.size()), r.begin());
  return r;
}

void BindReportNumbers(Statement& query, const QString& name, const std::vector<int>& repns, bool repeatLast,
                       int first) {
  for (size_t i = 0; i < 4; ++i) {
    int repn = 0;
    if (i < repns.size()) repn = repns[i];
    else if (repeatLast && !repns.empty()) repn = repns.back();
    query.bind(name + QString::number(first + int(i)), repn);
  }
}

void BindSlotReports(Statement& query, const std::array<int, 4>& repns) {
  BindReportNumbers(query, QStringLiteral(":repn"), {repns.begin(), repns.end()}, false);
}

namespace {

// At least as many records as CHK_ROWS may return: all records of the reports, counted on
// their report's index alone (the procedure's own join and conditions cost five times as much).
// Room reserved for records it leaves out is never touched.
size_t CheckRowsAtMost(const QSqlDatabase& db, const std::array<int, 4>& repns) {
  Statement q(db, QStringLiteral("select count(*) from mtl m where m.repn in (:repn1, :repn2, :repn3, :repn4)"),
              Refusal::DriverText());
  BindSlotReports(q, repns);
  if (!q.first()) q.fail();
  return size_t(std::max(0, q.value(0).toInt()));
}

}  // namespace

std::vector<CheckRow> ReadCheckRows(RunContext& ctx, const std::array<int, 4>& repns, size_t expectedRows,
                                    std::vector<CursorRow>* cursorRows) {
  const bool withCursor = cursorRows != nullptr;
  // Only the columns a row holds: every column fetched is converted to the connection's
  // character set and handed over as a value. The procedure's stay range is left open.
  QString columns = CheckRowColumnList();
  if (withCursor) columns += QStringLiteral(", TAL_D, TAL_P, P_PER, PR_OMS");
  Statement q(ctx.db,
              QStringLiteral("select ") + columns +
                  QStringLiteral(" from CHK_ROWS (:repn1 , :repn2, :repn3, :repn4, :id_from, :id_to)"),
              Refusal::DriverText());
  BindSlotReports(q, repns);
  q.bind(QStringLiteral(":id_from"), QVariant(QMetaType(QMetaType::Int)));
  q.bind(QStringLiteral(":id_to"), QVariant(QMetaType(QMetaType::Int)));
  q.exec();
  const CheckRowReader reader(q.record());
  const int cursorAt = withCursor ? q.record().indexOf(QStringLiteral("TAL_D")) : -1;
  // A row is a kilobyte: room for all of them at once, each read in its place, instead of the
  // vector moving every row on each growth into memory touched for the first time.
  if (expectedRows == 0) expectedRows = CheckRowsAtMost(ctx.db, repns);
  std::vector<CheckRow> rows;
  rows.reserve(expectedRows);
  if (withCursor) cursorRows->reserve(expectedRows);
  while (q.next()) {
    reader.read(q.query(), rows.emplace_back());
    if (!withCursor) continue;
    const CheckRow& row = rows.back();
    CursorRow c;
    c.present = true;
    c.ID_ILL = row.ID_ILL;
    c.NOM_MTL = row.NOMMTL;
    c.tip_stac = row.p_TS;
    c.REPN = row.repn;
    c.date_end = row.date_rep;
    c.TAL_D = q.value(cursorAt).toDate();
    c.TAL_P = q.value(cursorAt + 1).toDate();
    const QVariant pPer = q.value(cursorAt + 2);
    const QVariant prOms = q.value(cursorAt + 3);
    c.P_PER = pPer.isNull() ? QString() : pPer.toString();
    c.PR_OMS = prOms.isNull() ? QString() : prOms.toString();
    cursorRows->push_back(std::move(c));
  }
  q.checkRead();
  return rows;
}

std::function<int(int idIll)> StayAgeMonthsLookup(const QSqlDatabase& db) {
  auto ageMonths = std::make_shared<Statement>(
      db, QStringLiteral("select s.vozrastm from stacion s where s.id_ill=:id"), Refusal::DriverText());
  return [ageMonths](int idIll) {
    ageMonths->bind(QStringLiteral(":id"), idIll);
    ageMonths->exec();
    int months = 0;
    if (ageMonths->next())
      months = ageMonths->value(0).toInt();
    else
      ageMonths->checkRead();
    ageMonths->finish();
    return months;
  };
}

}  // namespace reception
