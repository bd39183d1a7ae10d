#include "budget/BudgetComparison.h"

#include "common/AppState.h"
#include "common/Text.h"
#include "reception/ActTables.h"

#include <vector>

using namespace budget;

namespace {

// The comparison with the institution and the computed bed-days.
class ComparisonSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void CompareSums();
  void ReadComputedBedDays();
};

// A patient of the report with the cost the run computed (SP_ANALIZ).
struct Patient {
  QString family, name, father, nomib;
  QDate dr;
  double cost;
  int kol;
};

std::vector<Patient> ReadPatients(const QSqlDatabase& db, int repn) {
  Statement q(db, QStringLiteral("select * from sp_analiz (:repn1, :repn2, :repn3, :repn4)"));
  q.bind(QStringLiteral(":repn1"), repn);
  q.bind(QStringLiteral(":repn2"), 0);
  q.bind(QStringLiteral(":repn3"), 0);
  q.bind(QStringLiteral(":repn4"), 0);
  q.exec();
  std::vector<Patient> patients;
  const data::Fields f(q, "SP_ANALIZ");
  while (q.next())
    patients.push_back({f.text("FAMILY"), f.text("NAME"), f.text("FATHER"), f.text("NOMIB"), f.value("DR").toDate(),
                        f.toDouble("MTLCOSTMTL"), f.toInt("KOL")});
  return patients;
}

// The patient's row of the institution's register: the row of the case history for a patient
// of one record, the patient's "ИТОГО" row otherwise; surname and birth date must agree.
const RegisterRow* RegisterRowOf(const std::vector<RegisterRow>& reg, const Patient& p) {
  const QString itogo = QStringLiteral("ИТОГО");
  const QString family = TrimSpaces(p.family);
  const QString dr = DateText(p.dr);
  for (const RegisterRow& r : reg) {
    if (TrimSpaces(r.c2).isEmpty()) continue;
    const bool row = p.kol == 1 ? !r.c2.contains(itogo) && r.c2 == p.nomib : r.c2.contains(itogo);
    if (row && r.c3.contains(family) && r.c4.contains(dr)) return &r;
  }
  return nullptr;
}

}  // namespace

// The difference of the invoice from the computed sum and the blocked amounts; when it is not
// zero and the institution's program is the current one, the patients whose register amount
// differs from the computed cost are listed.
void ComparisonSteps::CompareSums() {
  RunState& st = ctx.st;
  {
    Statement q(ctx.db, QStringLiteral("select SUM_SF from REPORTS where REPN=:repn"));
    q.bind(QStringLiteral(":repn"), st.CurRepn);
    b.ReportInvoiceSum = MoneyOf(q.scalar().toDouble());
  }
  b.ComputedSum = HalfUpToKopecks(b.PricedCostTotal);
  const Money D = HalfUpToKopecks(b.ReportInvoiceSum - b.ComputedSum - MoneyOf(b.BudgetBlockingErrorSum));
  // A blocking pass that stopped has no sum of its own: no difference can be told.
  act.line(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: ") +
           (b.BudgetBlockingStopped ? kNotCounted : D.shortText()));
  if (!D.isZero() || b.BudgetBlockingStopped) b.BudgetReportAcceptable = false;

  const QString producer = TrimSpaces(st.ProducerVersionText);
  if (producer != ctx.app.ReportVersionLine)
    act.line(QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (") +
             ctx.app.ShortVersionLine + QStringLiteral(")."));
  if (producer != ctx.app.ReportVersionLine || D.isZero() || b.ReportInvoiceSum <= Money() || b.BudgetBlockingStopped)
    return;

  act.line(QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных, предоставленного ЛПУ и"));
  act.line(QStringLiteral("сформированного в МИАЦ."));
  act.line(QStringLiteral("Получены следующие результаты:"));
  reception::WriteDifferenceHead(act, QStringLiteral("Сумма в МИАЦ"));

  const std::vector<Patient> patients = ReadPatients(ctx.db, st.CurRepn);
  Gauge gauge(ctx.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Поиск разницы в суммах... "), int(patients.size()));
  const std::vector<RegisterRow> reg = ReadRegisterRows(bc.RegisterSheet());
  double total = 0;
  for (const Patient& p : patients) {
    if (const RegisterRow* r = RegisterRowOf(reg, p)) {
      const double inst = RegisterAmountOf(r->c14, p.nomib, p.family);
      const Money computed = KopecksOf(p.cost);
      if (computed != KopecksOf(inst)) {
        reception::WriteDifferenceRow(act, {p.nomib, p.family, p.name, p.father, TrimSpaces(r->c14), computed,
                                            Money::fromDouble(RoundKop(inst - p.cost))});
        total += inst - p.cost;
      }
    }
    gauge.step();
  }
  reception::WriteDifferenceTotal(act, Money::fromDouble(RoundKop(total)));
}

void ComparisonSteps::ReadComputedBedDays() {
  Statement q(ctx.db, QStringLiteral(
      "select sum(KDOMS) from MTL where (repn=:p_repn1) or (repn=:p_repn2) or (repn=:p_repn3) or (repn=:p_repn4)"));
  q.bind(QStringLiteral(":p_repn1"), ctx.st.CurRepn);
  q.bind(QStringLiteral(":p_repn2"), 0);
  q.bind(QStringLiteral(":p_repn3"), 0);
  q.bind(QStringLiteral(":p_repn4"), 0);
  b.ComputedBedDays = q.scalar().toLongLong();
}

void budget::CompareSums(BudgetContext& c) { ComparisonSteps(c).CompareSums(); }
void budget::ReadComputedBedDays(BudgetContext& c) { ComparisonSteps(c).ReadComputedBedDays(); }
