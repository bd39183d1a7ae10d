#include "reception/ReportSlots.h"

#include "platform/threads/JobThread.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "data/Firebird.h"
#include "data/ReadAside.h"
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

void BindReportNumbers(QSqlQuery& query, const QString& name, const std::vector<int>& repns, bool repeatLast,
                       int first) {
  for (size_t i = 0; i < 4; ++i) {
    int repn = 0;
    if (i < repns.size()) repn = repns[i];
    else if (repeatLast && !repns.empty()) repn = repns.back();
    query.bindValue(name + QString::number(first + int(i)), repn);
  }
}

void BindSlotReports(QSqlQuery& query, const std::array<int, 4>& repns) {
  BindReportNumbers(query, QStringLiteral(":repn"), {repns.begin(), repns.end()}, false);
}

namespace {

int partStays = 1000;

// The rows of one part of the slot's stays (ids from `from` up to `to`, an end open when unset).
struct CheckRowPart {
  std::optional<int> from, to;
  std::vector<CheckRow> rows;
  std::vector<CursorRow> cursor;
};

QVariant idBound(const std::optional<int>& id) { return id ? QVariant(*id) : QVariant(QMetaType(QMetaType::Int)); }

void readCheckRowPart(const QSqlDatabase& db, const std::array<int, 4>& repns, bool withCursor, size_t expectedRows,
                      CheckRowPart& part) {
  // Only the columns a row holds: every column fetched is converted to the connection's
  // character set and handed over as a value.
  QString columns = CheckRowColumnList();
  if (withCursor) columns += QStringLiteral(", TAL_D, TAL_P, P_PER, PR_OMS");
  QSqlQuery q = PrepareForward(db, QStringLiteral("select ") + columns +
                                       QStringLiteral(" from CHK_ROWS (:repn1 , :repn2, :repn3, :repn4, :id_from, :id_to)"));
  BindSlotReports(q, repns);
  q.bindValue(QStringLiteral(":id_from"), idBound(part.from));
  q.bindValue(QStringLiteral(":id_to"), idBound(part.to));
  if (!q.exec()) ThrowQueryError(q);
  const CheckRowReader reader(q.record());
  const int cursorAt = withCursor ? q.record().indexOf(QStringLiteral("TAL_D")) : -1;
  std::vector<CheckRow>& rows = part.rows;
  rows.reserve(expectedRows);
  if (withCursor) part.cursor.reserve(expectedRows);
  while (q.next()) {
    rows.push_back(reader.read(q));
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
    part.cursor.push_back(std::move(c));
  }
  if (q.lastError().isValid()) ThrowQueryError(q);
}

// At most eight readers, one a processor: each reader's statement takes some megabytes of the
// engine's memory while it runs, well within what the check procedure's time is worth. Parts of
// the same number of stays take unequal times, so there are two parts a reader, each reader taking
// the next part left; more parts took more memory than they gained.
constexpr size_t kMostReaders = 8, kPartsPerReader = 2;

}  // namespace

std::vector<StayIdRange> SplitStaysById(const QSqlDatabase& db, const std::vector<int>& repns, size_t& readers) {
  std::vector<StayIdRange> parts(1);
  readers = 1;
  const size_t most = std::min(kMostReaders, std::max<size_t>(1, ProcessorsOfProcess()));
  if (most < 2) return parts;
  QSqlQuery q = PrepareForward(
      db, QStringLiteral("select s.id_ill from stacion s where s.repn in (:repn1, :repn2, :repn3, :repn4) order by s.id_ill"));
  BindReportNumbers(q, QStringLiteral(":repn"), repns, false);
  if (!q.exec()) ThrowQueryError(q);
  std::vector<int> ids;
  while (q.next()) ids.push_back(q.value(0).toInt());
  if (q.lastError().isValid()) ThrowQueryError(q);
  readers = std::max<size_t>(1, std::min(most, ids.size() / size_t(std::max(1, partStays))));
  if (readers < 2) return parts;
  const size_t count = std::min(readers * kPartsPerReader, ids.size());
  for (size_t k = 1; k < count; ++k) {
    const int bound = ids[k * ids.size() / count];
    if (bound == parts.back().from) continue;
    parts.back().to = bound;
    parts.emplace_back().from = bound;
  }
  readers = std::min(readers, parts.size());
  return parts;
}

namespace {

// The report of the procedure's outer loop a row comes from, in the loop's order: hospital type,
// report number. An institution has one code, so each report is one pass of the loop.
using ReportKey = std::pair<int, int>;
ReportKey reportOf(const CheckRow& r) { return {r.p_TS, r.repn}; }

// The parts' rows in the order one reading of all stays gives: report by report, each report's
// rows part by part. A part is freed as soon as it is taken whole. False, with nothing taken, when
// a part's rows do not come in the order of their reports.
bool mergeParts(std::vector<CheckRowPart>& parts, bool withCursor, std::vector<CheckRow>& rows,
                std::vector<CursorRow>* cursor) {
  std::vector<ReportKey> reports;
  size_t total = 0;
  for (const CheckRowPart& part : parts) {
    for (size_t i = 0; i < part.rows.size(); ++i) {
      const ReportKey k = reportOf(part.rows[i]);
      if (i > 0 && k < reportOf(part.rows[i - 1])) return false;
      if (i == 0 || k != reportOf(part.rows[i - 1])) reports.push_back(k);
    }
    total += part.rows.size();
  }
  std::sort(reports.begin(), reports.end());
  reports.erase(std::unique(reports.begin(), reports.end()), reports.end());
  rows.reserve(total);
  if (withCursor) cursor->reserve(total);
  std::vector<size_t> at(parts.size(), 0);
  for (const ReportKey& k : reports)
    for (size_t p = 0; p < parts.size(); ++p) {
      CheckRowPart& part = parts[p];
      if (part.rows.empty()) continue;
      for (size_t& i = at[p]; i < part.rows.size() && reportOf(part.rows[i]) == k; ++i) {
        rows.push_back(std::move(part.rows[i]));
        if (withCursor) cursor->push_back(std::move(part.cursor[i]));
      }
      if (at[p] == part.rows.size()) part = CheckRowPart();
    }
  return true;
}

}  // namespace

void SetCheckRowPartStays(int stays) { partStays = stays > 0 ? stays : 1000; }

std::vector<CheckRow> ReadCheckRows(RunContext& ctx, const std::array<int, 4>& repns, size_t expectedRows,
                                    std::vector<CursorRow>* cursorRows, bool inParts) {
  const bool withCursor = cursorRows != nullptr;
  size_t readers = 1;
  std::vector<CheckRowPart> parts(1);
  if (inParts) {
    const std::vector<StayIdRange> ranges = SplitStaysById(ctx.db, {repns.begin(), repns.end()}, readers);
    parts.resize(ranges.size());
    for (size_t p = 0; p < ranges.size(); ++p) parts[p].from = ranges[p].from, parts[p].to = ranges[p].to;
  }
  if (parts.size() == 1) {
    readCheckRowPart(ctx.db, repns, withCursor, expectedRows, parts.front());
    if (withCursor) *cursorRows = std::move(parts.front().cursor);
    return std::move(parts.front().rows);
  }

  const size_t share = expectedRows / parts.size() + expectedRows / (parts.size() * 8);
  firebird::ReadPartsAside(ctx.db, readers, parts.size(), [&](const QSqlDatabase& db, size_t p) {
    parts[p] = CheckRowPart{parts[p].from, parts[p].to, {}, {}};
    readCheckRowPart(db, repns, withCursor, share, parts[p]);
  });

  std::vector<CheckRow> rows;
  std::vector<CursorRow> cursor;
  if (!mergeParts(parts, withCursor, rows, &cursor)) {
    // Rows out of the order of their reports: the stays are read at once.
    parts.clear();
    return ReadCheckRows(ctx, repns, expectedRows, cursorRows, false);
  }
  if (withCursor) *cursorRows = std::move(cursor);
  // The parts were read into the readers' allocator arenas: what they held goes back to the system.
  malloc_trim(0);
  return rows;
}

std::function<int(int idIll)> StayAgeMonthsLookup(const QSqlDatabase& db) {
  auto ageMonths =
      std::make_shared<QSqlQuery>(PrepareForward(db, QStringLiteral("select s.vozrastm from stacion s where s.id_ill=:id")));
  return [ageMonths](int idIll) {
    ageMonths->bindValue(QStringLiteral(":id"), idIll);
    if (!ageMonths->exec()) ThrowQueryError(*ageMonths);
    int months = 0;
    if (ageMonths->next())
      months = ageMonths->value(0).toInt();
    else if (ageMonths->lastError().isValid())
      ThrowQueryError(*ageMonths);
    ageMonths->finish();
    return months;
  };
}

}  // namespace reception
