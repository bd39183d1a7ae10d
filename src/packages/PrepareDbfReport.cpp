#include "packages/PrepareDbfReport.h"

#include "reception/RunContext.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

void run(QSqlQuery& q, const QString& what) {
  if (!q.exec()) throw RunError(what + QStringLiteral(": ") + q.lastError().text());
}

}  // namespace

namespace {

struct Record {
  int idIll;
  QVariant nom;
  QDate start, finish;
  int oplat;
  QVariant maxNom;
};

struct Operation {
  int id;
  QDate date;
};

bool sameNumber(const QVariant& a, const QVariant& b) { return !a.isNull() && !b.isNull() && a.toInt() == b.toInt(); }

// Whether the operation falls into the record's period: after its first day (on it unless the
// previous record took an operation on its own last day), before its last day (on it for the
// stay's last record or a record of payment kind 6). Blank dates never match.
bool inRecord(const Record& r, const Operation& o, int selected) {
  if (!o.date.isValid()) return false;
  const bool afterStart = r.start.isValid() && (o.date > r.start || (o.date == r.start && selected != 1));
  const bool beforeEnd =
      r.finish.isValid() && (o.date < r.finish || (o.date == r.finish && (sameNumber(r.maxNom, r.nom) || r.oplat == 6)));
  return afterStart && beforeEnd;
}

}  // namespace

void AssignOperationsToRecords(RunContext& ctx, int repn) {
  // The report's treatment records of stays with operations, by stay and number, and the
  // operations of those stays by date; the assignment is worked out in one pass.
  QSqlQuery q(ctx.db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral(
      "select m.id_ill, m.nom_mtl, m.startd, m.finish, m.oplat,\n"
      "  (select max(m2.nom_mtl) from mtl m2 where m2.id_ill=m.id_ill) max_nom from mtl m\n"
      "join reports r on r.repn=m.repn\n"
      "where r.repn=:repn and exists (select 1 from operat o where o.id_ill=m.id_ill)\n"
      "order by m.id_ill, m.nom_mtl"));
  q.bindValue(QStringLiteral(":repn"), repn);
  run(q, QStringLiteral("Ошибка выбора операций отчета"));
  std::vector<Record> records;
  while (q.next())
    records.push_back({q.value(0).toInt(), q.value(1), q.value(2).toDate(), q.value(3).toDate(), q.value(4).toInt(),
                       q.value(5)});
  q.finish();

  q.prepare(QStringLiteral(
      "select o.id_ill, o.id, o.date_oper from operat o\n"
      "join stacion s on s.id_ill=o.id_ill\n"
      "where s.repn=:repn\n"
      "order by o.id_ill, o.date_oper, o.id"));
  q.bindValue(QStringLiteral(":repn"), repn);
  run(q, QStringLiteral("Ошибка выбора операций отчета"));
  std::unordered_map<int, std::vector<Operation>> operations;
  while (q.next()) operations[q.value(0).toInt()].push_back({q.value(1).toInt(), q.value(2).toDate()});
  q.finish();

  // For each record (each number of a stay, taken as often as the number occurs), the operations
  // of its period in date order; the last of them tells whether the next record of the stay may
  // take the operations of its first day.
  std::map<int, int> assigned;  // operation id -> record number
  static const std::vector<Operation> none;
  size_t i = 0;
  while (i < records.size()) {
    const int idIll = records[i].idIll;
    size_t end = i;
    while (end < records.size() && records[end].idIll == idIll) ++end;
    const auto found = operations.find(idIll);
    const std::vector<Operation>& ops = found == operations.end() ? none : found->second;
    int selected = 0;
    for (size_t k = i; k < end; ++k) {
      const QVariant& nom = records[k].nom;
      if (nom.isNull()) continue;
      struct Row {
        const Operation* op;
        QDate finish;
      };
      std::vector<Row> rows;
      for (size_t j = i; j < end; ++j) {
        if (!sameNumber(records[j].nom, nom)) continue;
        const size_t before = rows.size();
        for (const Operation& o : ops)
          if (inRecord(records[j], o, selected)) rows.push_back({&o, records[j].finish});
        if (rows.size() == before) rows.push_back({nullptr, records[j].finish});
      }
      std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (!a.op || !b.op) return !a.op && b.op;
        return a.op->date != b.op->date ? a.op->date < b.op->date : a.op->id < b.op->id;
      });
      for (const Row& r : rows) {
        if (r.op) assigned[r.op->id] = nom.toInt();
        selected = r.op && r.finish.isValid() && r.op->date == r.finish ? 1 : 0;
      }
    }
    i = end;
  }

  QSqlQuery update(ctx.db);
  update.prepare(QStringLiteral("update operat o set o.nom_mtl=:nom_mtl where o.id=:id"));
  for (const auto& [id, nom] : assigned) {
    update.bindValue(QStringLiteral(":nom_mtl"), nom);
    update.bindValue(QStringLiteral(":id"), id);
    run(update, QStringLiteral("Ошибка записи номера МТЛ операции"));
  }
}

void PrepareDbfReportForXml(RunContext& ctx, int repn, int part) {
  RunState& st = ctx.st;
  const size_t p = part == 0 ? 0 : 1;
  rRepn slot;
  slot.Repn = repn;
  slot.Tip = quint8(ctx.in.HospitalType);
  st.ReportLists[p] = {slot};
  st.ReportCounts[p] = 1;

  QSqlQuery q(ctx.db);
  q.prepare(QStringLiteral("update stacion s set s.novor=0 where s.novor is null and s.repn=:repn"));
  q.bindValue(QStringLiteral(":repn"), repn);
  run(q, QStringLiteral("Ошибка записи NOVOR"));
  q.prepare(QStringLiteral("execute procedure sp_conv_dbftoxml(:repn)"));
  q.bindValue(QStringLiteral(":repn"), repn);
  run(q, QStringLiteral("Ошибка процедуры SP_CONV_DBFTOXML"));
  AssignOperationsToRecords(ctx, repn);
}
