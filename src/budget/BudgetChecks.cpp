#include "budget/BudgetChecks.h"

#include "budget/BudgetRun.h"
#include "common/ConversionError.h"
#include "common/RunError.h"
#include "common/Money.h"
#include "common/Text.h"
#include "reception/ActTables.h"

#include <QSqlRecord>
#include <QSet>
#include <vector>

using namespace budget;

namespace {

bool On(const QString& flag) { return flag == QLatin1String("1"); }

QString DateText(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }

void Add(BudgetRuleResult& r, bool blocking, const QString& text) {
  (blocking ? r.blocking : r.acceptable) = true;
  r.text += text;
}

bool OutsideTypeRange(int code, int hospitalType) {
  switch (hospitalType) {
    case 1: return !(code > 2999999 && code < 6000000);
    case 2: return !(code > 6999999 && code < 8000000);
    case 3: return !(code > 5999999 && code < 7000000);
    case 4: return !(code > 7999999 && code < 9000000);
    default: return false;
  }
}

// Rules 25-30 of one standard: the main disease (which = empty) or accompanying disease 1-3.
void StandardRules(BudgetRuleResult& r, const BudgetCheckRow::Mes& mes, const QString& osh32, int which) {
  const QString m = QString::number(mes.code);
  const QString n = TrimSpaces(mes.NOZOLOG);
  const QString diag = TrimSpaces(mes.diagnosis);
  const QString place = which == 0 ? QStringLiteral("по осн.заб.") : QStringLiteral("по соп.заб.№%1").arg(which);
  if (n.isEmpty()) Add(r, true, QStringLiteral("Несущ.МЭС.") + place + QStringLiteral("(") + m + QStringLiteral(")."));
  const QString level = QStringLiteral("Несоот.ур.проф.койки МЭСу ") + place + QStringLiteral("(") + m + QStringLiteral(").");
  const QChar first = m.at(0);
  if (osh32 == QLatin1String("0") && !n.isEmpty()) {
    if (first == QLatin1Char('3') && mes.UR_R == QLatin1String("-")) Add(r, false, level);
    if (first == QLatin1Char('4') && mes.UR_G == QLatin1String("-")) Add(r, false, level);
    if (first == QLatin1Char('5') && mes.UR_K == QLatin1String("-")) Add(r, false, level);
  }
  const QString subject = QStringLiteral("(") + m + QStringLiteral(", ") + diag + QStringLiteral(").");
  if (m.mid(3, 1) != mes.VOZ && !n.isEmpty())
    Add(r, false, QStringLiteral("Несоот.возр.МЭСу ") + place + subject);
  if (!n.isEmpty() && !DiagnosisInCodeList(diag, n))
    Add(r, true, QStringLiteral("Несоот.диаг.МЭСу ") + place + subject);
}

void GroupA(BudgetRuleResult& r, const BudgetCheckRow& row, BudgetCheckPass pass, const BudgetRuleContext& c) {
  const bool mes = row.main.code != 0;
  struct Flag {
    bool needsMes;
    const QString* flag;
    const char* text;
  };
  const Flag flags[] = {
      {true, &row.OSH2, "Невозм.зн.поля STAN_OBSL."},     {true, &row.OSH3, "Невозм.зн.поля STAN_LECEN."},
      {true, &row.OSH4, "Невозм.зн.поля KASH_MES."},      {true, &row.OSH7, "Невозм.зн.поля KURACIA."},
      {true, &row.OSH8, "Невозм.зн.поля EXTREN."},        {true, &row.OSH10, "Невозм.зн.поля INTERRUPT."},
      {false, &row.OSH5, "Невозм.зн.поля RES_LECHEN."},   {false, &row.OSH6, "Невозм.зн.поля ISHOD_LECE."},
      {false, &row.OSH11, "Отс.проф.в МТЛ."},             {false, &row.OSH12, "Отс.диаг.в МТЛ."},
      {false, &row.OSH13, "Отс.интен.тер.в МТЛ."},        {false, &row.OSH14, "Отс.зак.сл.в МТЛ."},
      {false, &row.OSH15, "Отс.рез.леч.в МТЛ."},          {false, &row.OSH16, "Отс.исх.леч.в МТЛ."},
      {false, &row.OSH17, "Невозм.зн.поля DOKUMENT."},    {false, &row.OSH18, "Невозм.зн.поля POL."},
      {false, &row.OSH19, "Отс.дата рожд."},
  };
  for (const Flag& f : flags)
    if ((!f.needsMes || mes) && On(*f.flag)) Add(r, true, QString::fromUtf8(f.text));
  if (pass == BudgetCheckPass::Acceptable && On(row.OSH27)) Add(r, true, QStringLiteral("Не зап.ни один док."));
  if (On(row.OSH22_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№1."));
  if (On(row.OSH23_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№2."));
  if (On(row.OSH24_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№3."));
  if (row.main.code > 0 && OutsideTypeRange(row.main.code, c.hospitalType))
    Add(r, true, QStringLiteral("Несоот.кода МЭСа типу стац.(") + QString::number(row.main.code) + QStringLiteral(")"));
  if (!c.licenceDuplicatesFound && On(row.OSH32)) Add(r, true, QStringLiteral("Отс.лиц."));
  if (On(row.OSH33)) Add(r, true, QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во."));
  if (mes) StandardRules(r, row.main, row.OSH32, 0);
  for (int i = 0; i < 3; ++i)
    if (row.acc[i].code != 0 && !TrimSpaces(row.acc[i].diagnosis).isEmpty()) StandardRules(r, row.acc[i], row.OSH32, i + 1);
  if (On(row.OSH34) && !c.stayHasServicesRecord) Add(r, true, QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
  if (On(row.OSH35) && !c.stayHasServicesRecord) Add(r, true, QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
  if (On(row.OSH39)) Add(r, false, QStringLiteral("Нет кода МЭС по реанимации"));
  if (On(row.OSH40)) Add(r, false, QStringLiteral("Срок интенсивной терапии > срока по МЭС интенсивной терапии"));
  if (TrimSpaces(row.RAION).isEmpty()) Add(r, true, QStringLiteral("Не зап.поле RAION."));
  const QString dr = TrimSpaces(DateText(row.DR));
  const QString century = dr.mid(6, 2);
  if (dr.isEmpty() || century == QLatin1String("18"))
    Add(r, true, QStringLiteral("Не введена или не корректная дата рождения."));
  if (century != QLatin1String("19") && century != QLatin1String("20"))
    Add(r, true, QStringLiteral("Год рожд.долж.нач.на 19 или 20."));
  if (!DischargeYearValid(DateText(row.DOUT_STAC)))
    Add(r, true, QStringLiteral("Год даты вып.из стац.дол.быть текущ.или предыд."));
  struct Name {
    const QString* value;
    const char* separators;
    const char* single;
  };
  const Name names[] = {
      {&row.FAMILY, "В фамилии бол.есть недоп.символы(", "Фамилия не может состоять из одного символа("},
      {&row.NAME, "В имени бол.есть недоп.символы(", "Имя не может состоять из одного символа("},
      {&row.FATHER, "В отчестве бол.есть недоп.символы(", "Отчество не может состоять из одного символа("},
  };
  for (const Name& n : names) {
    const QString found = FindSeparators(TrimSpaces(*n.value));
    if (!found.isEmpty()) Add(r, false, QString::fromUtf8(n.separators) + found + QStringLiteral(")."));
  }
  for (const Name& n : names) {
    const QString v = TrimSpaces(*n.value);
    if (v.size() == 1) Add(r, false, QString::fromUtf8(n.single) + v + QStringLiteral(")."));
  }
}

void GroupB(BudgetRuleResult& r, const BudgetCheckRow& row, const BudgetRuleContext& c) {
  if (On(row.OSH36) && !c.servicesKindStay) Add(r, true, QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
  if (row.STARTD > row.FINISH) Add(r, true, QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
  if (On(row.OSH38) && !c.servicesKindStay)
    Add(r, true, QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));
}

void GroupC(BudgetRuleResult& r, const BudgetCheckRow& row, const BudgetRuleContext& c) {
  const std::pair<int, const char*> errs[] = {
      {row.ERR1, "Невозм.зн.поля NUM_KARTA"},          {row.ERR2, "Невозм.зн.поля NOM_MTL"},
      {row.ERR3, "Отсут.дата нач.леч.отпуска"},        {row.ERR4, "Отсут.дата оконч.леч.отпуска"},
      {row.ERR5, "Несоот.дат по МТЛ и леч.отпуску"},   {row.ERR7, "Несущ.шифр МКБ по осн.забол."},
      {row.ERR8, "Не оплач.по бюдж.диаг по осн. забол."}, {row.ERR9, "Несоот.нозол. и возр.по осн.заб.по бюд."},
  };
  for (const auto& e : errs)
    if (e.first == 1) Add(r, true, QString::fromUtf8(e.second));
  if (c.leavesOverlap && c.leavesOverlap()) Add(r, true, QStringLiteral("Перекрытие сроков леч.отпуска."));
}

}  // namespace

bool DischargeYearValid(const QString& dateText) {
  const QString t = dateText;
  bool ok = false;
  const int yy = t.mid(8, 2).toInt(&ok);
  if (!ok) throw ConversionError::notInteger(t.mid(8, 2));
  const QString current = QStringLiteral("20") + t.mid(8, 2);
  const QString previous = t.mid(6, 2) + (yy <= 10 ? QStringLiteral("0") : QString()) + QString::number(yy - 1);
  const QString year = TrimSpaces(t).mid(6, 4);
  return year == current || year == previous;
}

BudgetRuleResult ApplyBudgetRules(const BudgetCheckRow& row, BudgetCheckPass pass, const BudgetRuleContext& ctx) {
  BudgetRuleResult r;
  if (pass == BudgetCheckPass::Formation) {
    if (On(row.OSH1)) {
      r.formation = true;
      r.text += QStringLiteral("Невозм.ном.МТЛ.");
    } else if (On(row.OSH37)) {
      r.formation = true;
      r.text += QStringLiteral("Наруш.нумер.МТЛов.");
    }
    return r;
  }
  if (row.OPLAT == 2) GroupA(r, row, pass, ctx);
  GroupB(r, row, ctx);
  if (pass == BudgetCheckPass::Blocking) GroupC(r, row, ctx);
  return r;
}

namespace {

QString Text(const QSqlQuery& q, const QSqlRecord& rec, const char* name) {
  const int i = rec.indexOf(QString::fromLatin1(name));
  if (i < 0) throw RunError(QStringLiteral("SP_PROVERKI_B: нет поля ") + QString::fromLatin1(name));
  return TrimSpaces(q.value(i).toString());
}
int Int(const QSqlQuery& q, const QSqlRecord& rec, const char* name) {
  const int i = rec.indexOf(QString::fromLatin1(name));
  if (i < 0) throw RunError(QStringLiteral("SP_PROVERKI_B: нет поля ") + QString::fromLatin1(name));
  return q.value(i).toInt();
}
QDate Date(const QSqlQuery& q, const QSqlRecord& rec, const char* name) {
  const int i = rec.indexOf(QString::fromLatin1(name));
  if (i < 0) throw RunError(QStringLiteral("SP_PROVERKI_B: нет поля ") + QString::fromLatin1(name));
  return q.value(i).isNull() ? QDate() : q.value(i).toDate();
}

std::vector<BudgetCheckRow> ReadCheckRows(QSqlQuery& q) {
  std::vector<BudgetCheckRow> rows;
  const QSqlRecord rec = q.record();
  while (q.next()) {
    BudgetCheckRow r;
    r.FAMILY = q.value(rec.indexOf(QStringLiteral("FAMILY"))).toString();
    r.NAME = q.value(rec.indexOf(QStringLiteral("NAME"))).toString();
    r.FATHER = q.value(rec.indexOf(QStringLiteral("FATHER"))).toString();
    r.ID_ILL = Int(q, rec, "ID_ILL");
#define FLAG(x) r.x = Text(q, rec, #x)
    FLAG(OSH1); FLAG(OSH2); FLAG(OSH3); FLAG(OSH4); FLAG(OSH5); FLAG(OSH6); FLAG(OSH7); FLAG(OSH8); FLAG(OSH10);
    FLAG(OSH11); FLAG(OSH12); FLAG(OSH13); FLAG(OSH14); FLAG(OSH15); FLAG(OSH16); FLAG(OSH17); FLAG(OSH18);
    FLAG(OSH19); FLAG(OSH22_3); FLAG(OSH23_3); FLAG(OSH24_3); FLAG(OSH27); FLAG(OSH32); FLAG(OSH33); FLAG(OSH34);
    FLAG(OSH35); FLAG(OSH36); FLAG(OSH37); FLAG(OSH38); FLAG(OSH39); FLAG(OSH40); FLAG(RAION);
#undef FLAG
    r.KOL = Int(q, rec, "KOL");
    r.main = {Text(q, rec, "NOZOLOG"), Text(q, rec, "VOZ"), Text(q, rec, "UR_G"), Text(q, rec, "UR_R"),
              Text(q, rec, "UR_K"), Int(q, rec, "KOD_MES"), Text(q, rec, "STAC_DIAG")};
    r.acc[0] = {Text(q, rec, "NOZOLOG1"), Text(q, rec, "VOZ1"), Text(q, rec, "UR_G1"), Text(q, rec, "UR_R1"),
                Text(q, rec, "UR_K1"), Int(q, rec, "MES_ACC1"), Text(q, rec, "ACCOMP1")};
    r.acc[1] = {Text(q, rec, "NOZOLOG2"), Text(q, rec, "VOZ2"), Text(q, rec, "UR_G2"), Text(q, rec, "UR_R2"),
                Text(q, rec, "UR_K2"), Int(q, rec, "MES_ACC2"), Text(q, rec, "ACCOMP2")};
    r.acc[2] = {Text(q, rec, "NOZOLOG3"), Text(q, rec, "VOZ3"), Text(q, rec, "UR_G3"), Text(q, rec, "UR_R3"),
                Text(q, rec, "UR_K3"), Int(q, rec, "MES_ACC3"), Text(q, rec, "ACCOMP3")};
    r.DOUT_STAC = Date(q, rec, "DOUT_STAC");
    r.DR = Date(q, rec, "DR");
    r.STARTD = Date(q, rec, "STARTD");
    r.FINISH = Date(q, rec, "FINISH");
    r.OPLAT = Int(q, rec, "OPLAT");
    r.ERR1 = Int(q, rec, "ERR1");
    r.ERR2 = Int(q, rec, "ERR2");
    r.ERR3 = Int(q, rec, "ERR3");
    r.ERR4 = Int(q, rec, "ERR4");
    r.ERR5 = Int(q, rec, "ERR5");
    r.ERR7 = Int(q, rec, "ERR7");
    r.ERR8 = Int(q, rec, "ERR8");
    r.ERR9 = Int(q, rec, "ERR9");
    r.N_MTL = Int(q, rec, "N_MTL");
    r.NOMIB = q.value(rec.indexOf(QStringLiteral("NOMIB"))).toString();
    r.VMTL = Int(q, rec, "VMTL");
    rows.push_back(std::move(r));
  }
  return rows;
}

// The rows of the institution's register from row 7 to its total row.
struct RegisterRow {
  QString c2, c3, c14;
};

std::vector<RegisterRow> ReadRegister(const workbook::SheetReader* sheet) {
  std::vector<RegisterRow> rows;
  if (!sheet) return rows;
  const workbook::Range used = sheet->usedRange();
  for (int r = 7; !used.isEmpty() && r <= used.row2; ++r) {
    const QString c3 = sheet->text(r, 3);
    if (TrimSpaces(c3).toUpper().contains(QStringLiteral("ИТОГО"))) break;
    rows.push_back({sheet->text(r, 2), c3, sheet->text(r, 14)});
  }
  return rows;
}

// The amount of a record in the register: first-pass variant (by KOL) or the common one.
QString FindAmount(const std::vector<RegisterRow>& reg, bool firstPass, const BudgetCheckRow& row) {
  const QString family = TrimSpaces(row.FAMILY);
  for (const RegisterRow& r : reg) {
    const QString c2 = TrimSpaces(r.c2);
    if (c2.isEmpty()) continue;
    bool match = false;
    if (!firstPass || row.KOL == 1)
      match = c2 == row.NOMIB && r.c3.contains(family);
    else if (row.KOL > 1)
      match = r.c2.contains(QStringLiteral("ИТОГО")) && r.c3.contains(family);
    if (match && !r.c14.isEmpty()) return r.c14;
  }
  return {};
}

double AmountValue(const QString& amount) {
  bool ok = false;
  const double v = TrimSpaces(amount).toDouble(&ok);
  if (!ok) throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(amount));
  return v;
}

// One of the three error tables of the act.
class ErrorTable {
 public:
  explicit ErrorTable(ActWriter& act) : act_(act) {}

  bool started() const { return head_; }
  Money sum;

  void start(const QString& title) {
    act_.line(title);
    reception::WriteErrorTableHead(act_);
    head_ = true;
  }
  void record(const QString& nomib, const QString& family, const QString& amount, const QString& text) {
    reception::WriteErrorTableRow(act_, nomib, TrimSpaces(family), TrimSpaces(amount), text);
  }
  void nextRecord(const QString& text) { reception::WriteErrorTableNextRecord(act_, text); }
  void close() { reception::WriteErrorTableTotal(act_, sum); }

 private:
  ActWriter& act_;
  bool head_ = false;
};

}  // namespace

void BudgetRun::RunChecks() {
  RunState& st = ctx.st;
  const bool accepting = ctx.in.Accepting();
  const int repn = st.CurRepn;

  QSqlQuery proc = Prepare(ctx.db, QStringLiteral("select * from SP_PROVERKI_B (:repn, :tip_stac, :lpu)"));
  proc.bindValue(QStringLiteral(":repn"), repn);
  proc.bindValue(QStringLiteral(":tip_stac"), N);
  proc.bindValue(QStringLiteral(":lpu"), st.CurLpuId);
  Exec(proc);
  const std::vector<BudgetCheckRow> rows = ReadCheckRows(proc);
  proc.finish();
  QSet<int> staysWithServicesRecord;
  for (const BudgetCheckRow& r : rows)
    if (r.VMTL == 1) staysWithServicesRecord.insert(r.ID_ILL);

  QSqlQuery mtl1 = Prepare(ctx.db, QStringLiteral("select VIDMTL from MTL where REPN=:repn and ID_ILL=:id_ill"));
  QSqlQuery budgetRecs = Prepare(ctx.db, QStringLiteral("select first 1 1 from mtl where (id_ill=:p_id_ill) and (oplat=2)"));
  QSqlQuery kindRecs = Prepare(ctx.db, QStringLiteral("select first 1 1 from mtl where (id_ill=:p_id_ill) and (oplat=:oplat)"));
  QSqlQuery cross = Prepare(ctx.db, QStringLiteral("select SUM(ERR) from CROSS_OTPUSK(:p_id_ill, :p_num_mtl)"));
  QSqlQuery delStay = Prepare(ctx.db, QStringLiteral("delete from stacion where id_ill=:id_ill"));
  QSqlQuery delRecs = Prepare(ctx.db, QStringLiteral("delete from mtl where id_ill=:id_ill"));
  QSqlQuery count = Prepare(ctx.db, QStringLiteral("SELECT COUNT(*) as CNT FROM mtl WHERE repn in (:repn)"));
  count.bindValue(QStringLiteral(":repn"), repn);
  const int total = Scalar(count).toInt();

  const auto servicesKind = [&](int idIll) {
    mtl1.bindValue(QStringLiteral(":repn"), repn);
    mtl1.bindValue(QStringLiteral(":id_ill"), idIll);
    const QVariant v = Scalar(mtl1);
    return v.isValid() && v.toInt() == 1;
  };
  const auto hasBudgetRecord = [&](int idIll) {
    budgetRecs.bindValue(QStringLiteral(":p_id_ill"), idIll);
    return Scalar(budgetRecs).isValid();
  };
  const auto hasKindRecord = [&](int idIll) {
    kindRecs.bindValue(QStringLiteral(":p_id_ill"), idIll);
    kindRecs.bindValue(QStringLiteral(":oplat"), st.CurOplat);
    return Scalar(kindRecs).isValid();
  };
  const auto context = [&](const BudgetCheckRow& r) {
    BudgetRuleContext c;
    c.hospitalType = N;
    c.licenceDuplicatesFound = st.LicenceDuplicatesFound;
    c.servicesKindStay = servicesKind(r.ID_ILL);
    c.stayHasServicesRecord = staysWithServicesRecord.contains(r.ID_ILL);
    return c;
  };

  const std::vector<RegisterRow> reg = accepting ? ReadRegister(RegisterSheet()) : std::vector<RegisterRow>{};
  Gauge gauge(ctx.op);

  // Blocking errors: the stays are deleted.
  gauge.start(QStringLiteral("Проверка ошибок..."), total);
  ErrorTable blocking(act);
  int lastStay = 0;
  bool lastListed = false;
  // A stay's facts are read at its first record, before a blocked record deletes it: the
  // further records of a deleted stay are still examined.
  int factsOf = 0;
  bool examined = false;
  BudgetRuleContext stayContext;
  // The pass stops at the first error (a register amount that is not a number, a failing
  // statement): the record it stopped at and the ones after it are neither listed nor deleted,
  // and the act says so. A listed stay is always a deleted one.
  const BudgetCheckRow* stoppedAt = nullptr;
  QString stopReason;
  for (const BudgetCheckRow& row : rows) {
    try {
      if (row.ID_ILL != factsOf) {
        factsOf = row.ID_ILL;
        examined = hasBudgetRecord(row.ID_ILL);
        stayContext = context(row);
      }
      if (examined) {
        BudgetRuleContext c = stayContext;
        c.leavesOverlap = [&]() {
          cross.bindValue(QStringLiteral(":p_id_ill"), row.ID_ILL);
          cross.bindValue(QStringLiteral(":p_num_mtl"), row.N_MTL);
          return Scalar(cross).toDouble() > 0;
        };
        BudgetRuleResult res = ApplyBudgetRules(row, BudgetCheckPass::Blocking, c);
        const bool sameStay = lastListed && row.ID_ILL == lastStay;
        if (sameStay) res.blocking = true;
        const bool listed = res.blocking && !res.text.isEmpty();
        // a later record of a listed stay shows no amount
        const QString amount = listed && accepting && !sameStay ? FindAmount(reg, true, row) : QString();
        const Money value = amount.isEmpty() ? Money() : Money::fromDouble(AmountValue(amount));
        if (res.blocking) {
          delStay.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
          Exec(delStay);
          delRecs.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
          Exec(delRecs);
        }
        if (listed) {
          if (!blocking.started()) {
            b.BudgetReportAcceptable = false;
            blocking.start(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:"));
          }
          if (sameStay) {
            blocking.nextRecord(res.text);
          } else {
            blocking.record(row.NOMIB, row.FAMILY, amount, res.text);
            blocking.sum += value;
            lastStay = row.ID_ILL;
            lastListed = true;
          }
        }
      }
    } catch (const std::exception& e) {
      stoppedAt = &row;
      stopReason = QString::fromUtf8(e.what());
      break;
    }
    gauge.step();
  }
  if (blocking.started()) {
    blocking.close();
    b.BudgetBlockingErrorSum = blocking.sum.toDouble();
  } else if (!stoppedAt) {
    act.line(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены."));
  }
  if (stoppedAt) {
    // the report was not checked to its end: it cannot be accepted as it stands
    b.BudgetReportAcceptable = false;
    act.line(QStringLiteral("Проверка ошибок прервана ошибкой на ист.бол. ") + TrimSpaces(stoppedAt->NOMIB) +
             QStringLiteral(" (") + TrimSpaces(stoppedAt->FAMILY) + QStringLiteral("): ") +
             TrimSpaces(stopReason.section(QLatin1Char('\n'), 0, 0)));
    act.line(QStringLiteral("Эта и следующие записи не проверены на ошибки, по которым прием не возможен, "
                            "и не удалены из базы."));
  }

  // Acceptable errors and errors of the institution's database.
  const auto pass = [&](BudgetCheckPass kind, const QString& title, const QString& none, double& result) {
    ErrorTable table(act);
    for (const BudgetCheckRow& row : rows) {
      if (hasKindRecord(row.ID_ILL)) {
        const BudgetRuleContext c = kind == BudgetCheckPass::Acceptable ? context(row) : BudgetRuleContext{};
        const BudgetRuleResult res = ApplyBudgetRules(row, kind, c);
        const bool listed = kind == BudgetCheckPass::Acceptable ? !res.blocking && res.acceptable : res.formation;
        if (listed) {
          if (!table.started()) table.start(title);
          const QString amount = accepting ? FindAmount(reg, false, row) : QString();
          if (!amount.isEmpty()) table.sum += Money::fromDouble(AmountValue(amount));
          table.record(row.NOMIB, row.FAMILY, amount, res.text);
        }
      }
      gauge.step();
    }
    if (table.started()) {
      table.close();
      result = table.sum.toDouble();
    } else {
      act.line(none);
    }
  };
  gauge.start(QStringLiteral("Проверка допустимых ошибок..."), int(rows.size()));
  pass(BudgetCheckPass::Acceptable,
       QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:"),
       QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены."),
       b.BudgetAcceptableErrorSum);
  gauge.start(QStringLiteral("Проверка допустимых ошибок..."), int(rows.size()));
  pass(BudgetCheckPass::Formation,
       QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\":"),
       QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по программе \"Кельмар\" не обнаружены."),
       b.BudgetFormationErrorSum);

  if (accepting)
    act.line(QStringLiteral("Всего по некорректным данным : ") +
             GeneralFloat(b.BudgetBlockingErrorSum + b.BudgetAcceptableErrorSum + b.BudgetFormationErrorSum));
  CommitRetaining();
}
