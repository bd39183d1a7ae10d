/*
 * Finds stays in the report folder that were entered twice and stays of one person whose dates
 * overlap, and writes both into the act as tables. Both checks read stacion.dbf over the period
 * with its first and last day excluded and for every hospital type. A finding is listed only when
 * one of its stays is of the run's type N, and it then marks the report not acceptable. Duplicates
 * are found by counting each distinct stay among all stays through a text key. Overlaps are found
 * by walking the stays sorted by person and admission and grouping the flagged ones by person.
 */
#include "budget/BudgetDuplicates.h"

#include "platform/codepage/Oem.h"
#include "common/Text.h"

#include <QHash>
#include <vector>

using namespace budget;

namespace {

// The duplicate and overlapping stays of the report folder.
class DuplicateSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  bool ReportDuplicateStaysBudget();
  void ReportOverlappingStaysBudget();
};

// Stays of the period, the first and last day of the period excluded.
const char* const kStrictPeriod =
    "(((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or "
    "((dz>:ps) and (dz<:pp) and (res_lecen=6)))";

// No :tip_stac is bound: kStrictPeriod takes stays of all hospital types, which the two reports
// then compare with N.
dbf::Params StrictPeriodParams(const RunState& st) {
  return {{QStringLiteral("ps"), st.PeriodBeg}, {QStringLiteral("pp"), st.PeriodEnd}};
}

// Dates become text through the global DateText; the keys and the person test compare that text.
QString DateText(const dbf::RowSet::Row& r, const char* column) { return ::DateText(r.toDate(column)); }

struct DupEntry {
  QString FAMILY, NAME, FATHER;
  qint32 DOKUMENT = 0;
  QString SERIA, NUMBER, IN_STAC, OUT_STAC;
  int count = 0;
  bool chosenType = false;
};

// The 0x1F separator keeps fields apart, so "AB"+"C" and "A"+"BC" give different keys; names and
// document fields compare case-insensitively, and dates compare as text.
QString DupKey(const QString& family, const QString& name, const QString& father, qint32 dokument,
               const QString& seria, const QString& number, const QString& in, const QString& out) {
  const QChar sep(0x1F);
  return family.toUpper() + sep + name.toUpper() + sep + father.toUpper() + sep + QString::number(dokument) + sep +
         seria.toUpper() + sep + number.toUpper() + sep + in + sep + out;
}

struct OverlapEntry {
  QString NOMIB, NUM_KARTA, FAMILY, NAME, FATHER, DR;
  qint32 TIP_STAC = 0;
  QString IN_STAC, OUT_STAC;
  QDate outDate;
  bool listed = false;
};

// Exact, case-sensitive comparison of the names and the birth-date text, with no trimming.
bool SamePerson(const OverlapEntry& a, const OverlapEntry& b) {
  return a.FAMILY == b.FAMILY && a.NAME == b.NAME && a.FATHER == b.FATHER && a.DR == b.DR;
}

// The distinct stays (dub2) with a surname, each counted in all stays (dub1); an entry of the
// chosen hospital type is marked.
std::vector<DupEntry> CountDuplicates(const dbf::RowSet& dub1, const dbf::RowSet& dub2, int hospitalType) {
  std::vector<DupEntry> entries;
  QHash<QString, int> first;  // key -> first entry with it
  for (const auto r : dub2) {
    DupEntry e;
    e.FAMILY = r.toText("FAMILY");
    // Stays with a blank surname get no entry, so their rows in dub1 find no key and are not
    // counted.
    if (TrimSpaces(e.FAMILY).isEmpty()) continue;
    e.NAME = r.toText("NAME");
    e.FATHER = r.toText("FATHER");
    e.DOKUMENT = qint32(r.toInt("DOKUMENT"));
    e.SERIA = r.toText("SERIA");
    e.NUMBER = r.toText("NUMBER");
    e.IN_STAC = DateText(r, "IN_STAC");
    e.OUT_STAC = DateText(r, "OUT_STAC");
    const QString key = DupKey(e.FAMILY, e.NAME, e.FATHER, e.DOKUMENT, e.SERIA, e.NUMBER, e.IN_STAC, e.OUT_STAC);
    // Only the first entry with a key collects the counts; a later entry with the same key keeps
    // count 0. This can happen because dub2 is distinct over NUM_KARTA too, which the key leaves
    // out.
    if (!first.contains(key)) first.insert(key, int(entries.size()));
    entries.push_back(e);
  }
  for (const auto r : dub1) {
    const auto it = first.constFind(DupKey(r.toText("FAMILY"), r.toText("NAME"), r.toText("FATHER"),
                                           qint32(r.toInt("DOKUMENT")), r.toText("SERIA"), r.toText("NUMBER"),
                                           DateText(r, "IN_STAC"), DateText(r, "OUT_STAC")));
    if (it == first.constEnd()) continue;
    DupEntry& e = entries[*it];
    // Example: a stay present twice in stacion.dbf, once of type N, ends with count 2 and
    // chosenType true, and is listed.
    ++e.count;
    if (r.toInt("TIP_STAC") == hospitalType) e.chosenType = true;
  }
  return entries;
}

OverlapEntry OverlapEntryOf(const dbf::RowSet::Row& r) {
  OverlapEntry e;
  e.NOMIB = r.toText("NOMIB");
  e.NUM_KARTA = r.toText("NUM_KARTA");
  e.FAMILY = r.toText("FAMILY");
  e.NAME = r.toText("NAME");
  e.FATHER = r.toText("FATHER");
  e.DR = DateText(r, "DR");
  e.TIP_STAC = qint32(r.toInt("TIP_STAC"));
  e.IN_STAC = DateText(r, "IN_STAC");
  e.OUT_STAC = DateText(r, "OUT_STAC");
  e.outDate = r.toDate("OUT_STAC");
  return e;
}

// Every stay that overlaps its neighbour before or after it in the sort order.
std::vector<OverlapEntry> OverlappingStays(const dbf::RowSet& rows) {
  std::vector<OverlapEntry> table;
  if (rows.isEmpty()) return table;
  OverlapEntry prev = OverlapEntryOf(rows[0]);
  bool prevInRun = false;
  for (int i = 1; i < rows.size(); ++i) {
    OverlapEntry cur = OverlapEntryOf(rows[i]);
    // Overlap means the same person and an admission strictly before the previous discharge, so an
    // admission on the discharge day is not an overlap.
    const bool overlaps = SamePerson(cur, prev) && rows[i].toDate("IN_STAC") < prev.outDate;
    // prevInRun keeps the later stay of an overlapping pair. Example: one person with A 1–10, B
    // 5–12 and C 20–25. At B, A is kept and prevInRun is set; at C, B is kept and prevInRun is
    // cleared; C is not kept.
    if (overlaps || prevInRun) table.push_back(prev);
    prevInRun = overlaps;
    prev = std::move(cur);
  }
  // The last stay has no successor, so it is kept only when it overlaps the one before it.
  if (prevInRun) table.push_back(prev);
  return table;
}

// A person's entries are listed together when one of them is of the chosen hospital type;
// true when any is.
bool MarkListed(std::vector<OverlapEntry>& table, int hospitalType) {
  bool any = false;
  // Relies on a person's entries being adjacent, which the select's order by gives; each pass
  // takes one run of the same person, from g up to e.
  for (size_t g = 0; g < table.size();) {
    size_t e = g + 1;
    while (e < table.size() && SamePerson(table[g], table[e])) ++e;
    bool chosen = false;
    for (size_t i = g; i < e; ++i) chosen = chosen || table[i].TIP_STAC == hospitalType;
    // All of a person's entries are listed when any one is of type N, so stays of other types are
    // shown beside it.
    if (chosen) {
      for (size_t i = g; i < e; ++i) table[i].listed = true;
      any = true;
    }
    g = e;
  }
  return any;
}

}  // namespace

bool DuplicateSteps::ReportDuplicateStaysBudget() {
  const dbf::Params period = StrictPeriodParams(ctx.st);
  const dbf::RowSet dub1 = bc.SelectDbf(
      QStringLiteral("select NOMIB, NUM_KARTA, ID, FAMILY, NAME, FATHER, DOKUMENT, SERIA, NUMBER, IN_STAC, OUT_STAC, "
                     "TIP_STAC from Stacion.dbf where ") + QLatin1String(kStrictPeriod),
      period);
  const dbf::RowSet dub2 = bc.SelectDbf(
      QStringLiteral("select distinct NUM_KARTA, FAMILY, NAME, FATHER, DOKUMENT, SERIA, NUMBER, IN_STAC, OUT_STAC "
                     "from Stacion.dbf where ") + QLatin1String(kStrictPeriod),
      period);

  bool written = false;
  // Equal row counts mean that no stay repeats over the distinct columns, so the counting is
  // skipped.
  if (dub1.size() != dub2.size()) {
    const std::vector<DupEntry> entries = CountDuplicates(dub1, dub2, N);
    for (const DupEntry& e : entries) {
      // A stay is listed only when it occurs more than once and at least one occurrence is of type
      // N.
      if (e.count <= 1 || !e.chosenType) continue;
      // The heading, the not-acceptable mark and the table header are written with the first
      // listed stay only.
      if (!written) {
        act.line(QStringLiteral("Обнаружены двойные записи в базе:"));
        b.BudgetReportAcceptable = false;
        act.rule(109);
        act.row({{QStringLiteral("Фамилия"), 20},
                 {QStringLiteral("Имя"), 15},
                 {QStringLiteral("Отчество"), 15},
                 {QStringLiteral("Вид документа"), 15},
                 {QStringLiteral("Серия"), 5},
                 {QStringLiteral("Номер док."), 10},
                 {QStringLiteral("Дата пост."), 10},
                 {QStringLiteral("Дата вып."), 10}});
        act.rule(109);
        written = true;
      }
      act.row({{e.FAMILY, 20},
               {e.NAME, 15},
               {e.FATHER, 15},
               {QString::number(e.DOKUMENT), 15},
               {e.SERIA, 5},
               {e.NUMBER, 10},
               {e.IN_STAC, 10},
               {e.OUT_STAC, 10}});
    }
    if (written) act.rule(109);
  }
  if (!written) act.line(QStringLiteral("Двойных записей в базе не обнаружено."));
  return written;
}

void DuplicateSteps::ReportOverlappingStaysBudget() {
  const dbf::Params period = StrictPeriodParams(ctx.st);
  // The order by puts each person's stays together by admission, which OverlappingStays and
  // MarkListed need.
  const dbf::RowSet rows = bc.SelectDbf(
      QStringLiteral("select NOMIB, NUM_KARTA, FAMILY, NAME, FATHER, DR, TIP_STAC, IN_STAC, OUT_STAC from Stacion.dbf "
                     "where ") + QLatin1String(kStrictPeriod) +
          QStringLiteral(" order by family, name, father, dr, in_stac, out_stac"),
      period);
  std::vector<OverlapEntry> table = OverlappingStays(rows);
  const bool any = MarkListed(table, N);
  if (!any) {
    act.line(QStringLiteral(
        "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара."));
    return;
  }
  act.line(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков лечения:"));
  b.BudgetReportAcceptable = false;
  act.rule(107);
  act.row({{QStringLiteral("Ист.бол."), 15},
           {QStringLiteral("Фамилия"), 20},
           {QStringLiteral("Имя"), 15},
           {QStringLiteral("Отчество"), 15},
           {QStringLiteral("Дата рожд."), 10},
           {QStringLiteral("ТС"), 3},
           {QStringLiteral("Дата пост."), 10},
           {QStringLiteral("Дата вып."), 10}});
  for (const OverlapEntry& e : table) {
    // Entries of persons without a stay of type N stay in the table but are not written.
    if (!e.listed) continue;
    act.rule(107);
    act.row({{e.NOMIB + QStringLiteral("/") + e.NUM_KARTA, 15},
             {OemToAnsiIfNeeded(e.FAMILY), 20},
             {OemToAnsiIfNeeded(e.NAME), 15},
             {OemToAnsiIfNeeded(e.FATHER), 15},
             {e.DR, 10},
             {QString::number(e.TIP_STAC), 3},
             {e.IN_STAC, 10},
             {e.OUT_STAC, 10}});
  }
  act.rule(107);
}

bool budget::ReportDuplicateStaysBudget(BudgetContext& c) { return DuplicateSteps(c).ReportDuplicateStaysBudget(); }
void budget::ReportOverlappingStaysBudget(BudgetContext& c) { DuplicateSteps(c).ReportOverlappingStaysBudget(); }
