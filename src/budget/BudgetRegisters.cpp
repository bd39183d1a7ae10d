#include "budget/BudgetRun.h"

#include "common/AppState.h"
#include "common/ConversionError.h"
#include "common/ExcelHelpers.h"
#include "common/Money.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "reception/ActTables.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <cmath>
#include <vector>

using namespace budget;

namespace {

QString DateText(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

QString HospitalTypePhrase(int n) {
  switch (n) {
    case 1: return QStringLiteral("стационарная медицинская помощь");
    case 2: return QStringLiteral("дневной стационар при поликлинике");
    case 3: return QStringLiteral("дневной стационар на дому");
    case 4: return QStringLiteral("дневной стационар при стационаре");
    default: return {};
  }
}

// "Иванов Иван Петрович" -> "Иванов И.П."; a name that has a point already is kept.
QString ShortName(const QString& fullName) {
  const QString t = TrimSpaces(fullName);
  if (t.contains(QLatin1Char('.'))) return t;
  const QStringList w = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString s = w.value(0) + QStringLiteral(" ");
  if (w.size() > 1) s += w[1].left(1) + QStringLiteral(".");
  if (w.size() > 2) s += w[2].left(1) + QStringLiteral(".");
  return s;
}

QString PatientName(const QString& family, const QString& name, const QString& father, int familyChars = -1) {
  const QString f = familyChars > 0 ? TrimSpaces(family.left(familyChars)) : TrimSpaces(family);
  return f + QStringLiteral(" ") + TrimSpaces(name).left(1) + QStringLiteral(".") + TrimSpaces(father).left(1) +
         QStringLiteral(".");
}

// Whole kopecks of an amount, halves away from zero.
Money KopecksOf(double roubles) { return Money::fromKopecks(std::llround(roubles * 100)); }

double NumberOf(const QString& text) {
  bool ok = false;
  const double v = TrimSpaces(text).toDouble(&ok);
  if (!ok) throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

// Deletes a workbook of the report folder in both forms (name.xls and name.xlsx).
void DeleteOutput(const QString& folder, const QString& baseName) {
  for (const QString& ext : {QStringLiteral(".xls"), QStringLiteral(".xlsx")}) {
    const QString path = fs::findInFolder(folder, baseName + ext);
    if (!path.isEmpty() && !QFile::remove(path)) throw RunError(QStringLiteral("Не удалось удалить файл ") + path);
  }
}

}  // namespace

void BudgetRun::CompareSums() {
  RunState& st = ctx.st;
  {
    QSqlQuery q = Prepare(ctx.db, QStringLiteral("select SUM_SF from REPORTS where REPN=:repn"));
    q.bindValue(QStringLiteral(":repn"), st.CurRepn);
    b.ReportInvoiceSum = std::llround(Scalar(q).toDouble() * 10000.0);
  }
  b.ComputedSum = HalfUpToKopecks(b.PricedCostTotal);
  const double D = RoundKop(static_cast<double>(
      (static_cast<long double>(b.ReportInvoiceSum) - b.ComputedSum -
       static_cast<long double>(b.BudgetBlockingErrorSum) * 10000) / 10000));
  act.line(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: ") + GeneralFloat(D));
  if (D != 0) b.BudgetReportAcceptable = false;

  const QString producer = TrimSpaces(st.ProducerVersionText);
  if (producer != ctx.app.ReportVersionLine)
    act.line(QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (") +
             ctx.app.ShortVersionLine + QStringLiteral(")."));
  if (producer != ctx.app.ReportVersionLine || D == 0 || b.ReportInvoiceSum <= 0) return;

  act.line(QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных, предоставленного ЛПУ и"));
  act.line(QStringLiteral("сформированного в МИАЦ."));
  act.line(QStringLiteral("Получены следующие результаты:"));
  reception::WriteDifferenceHead(act, QStringLiteral("Сумма в МИАЦ"));

  struct Patient {
    QString family, name, father, nomib;
    QDate dr;
    double cost;
    int kol;
  };
  std::vector<Patient> patients;
  {
    QSqlQuery q = Prepare(ctx.db, QStringLiteral("select * from sp_analiz (:repn1, :repn2, :repn3, :repn4)"));
    q.bindValue(QStringLiteral(":repn1"), st.CurRepn);
    q.bindValue(QStringLiteral(":repn2"), 0);
    q.bindValue(QStringLiteral(":repn3"), 0);
    q.bindValue(QStringLiteral(":repn4"), 0);
    Exec(q);
    const QSqlRecord rec = q.record();
    const auto col = [&](const char* n) { return rec.indexOf(QString::fromLatin1(n)); };
    while (q.next())
      patients.push_back({q.value(col("FAMILY")).toString(), q.value(col("NAME")).toString(),
                          q.value(col("FATHER")).toString(), q.value(col("NOMIB")).toString(),
                          q.value(col("DR")).toDate(), q.value(col("MTLCOSTMTL")).toDouble(), q.value(col("KOL")).toInt()});
  }
  Gauge gauge(ctx.op);
  gauge.start(QStringLiteral("Поиск разницы в суммах... "), int(patients.size()));

  // The register's rows from row 7 to its total row.
  struct RegRow {
    QString c2, c3, c4, c14;
  };
  std::vector<RegRow> reg;
  if (const workbook::SheetReader* sheet = RegisterSheet()) {
    const workbook::Range used = sheet->usedRange();
    for (int r = 7; !used.isEmpty() && r <= used.row2; ++r) {
      const QString c3 = sheet->text(r, 3);
      if (TrimSpaces(c3).toUpper().contains(QStringLiteral("ИТОГО"))) break;
      reg.push_back({sheet->text(r, 2), c3, sheet->text(r, 4), sheet->text(r, 14)});
    }
  }

  double total = 0;
  const QString itogo = QStringLiteral("ИТОГО");
  for (const Patient& p : patients) {
    const QString family = TrimSpaces(p.family);
    const QString dr = DateText(p.dr);
    for (const RegRow& r : reg) {
      if (TrimSpaces(r.c2).isEmpty()) continue;
      const bool match = p.kol == 1 ? !r.c2.contains(itogo) && r.c2 == p.nomib && r.c3.contains(family) && r.c4.contains(dr)
                                    : r.c2.contains(itogo) && r.c3.contains(family) && r.c4.contains(dr);
      if (!match) continue;
      const double inst = NumberOf(r.c14);
      const Money computed = KopecksOf(p.cost);
      if (computed != KopecksOf(inst)) {
        reception::WriteDifferenceRow(act, {p.nomib, p.family, p.name, p.father, TrimSpaces(r.c14), computed,
                                            Money::fromDouble(RoundKop(inst - p.cost))});
        total += inst - p.cost;
      }
      break;
    }
    gauge.step();
  }
  reception::WriteDifferenceTotal(act, Money::fromDouble(RoundKop(total)));
}

void BudgetRun::ReadComputedBedDays() {
  QSqlQuery q = Prepare(ctx.db, QStringLiteral(
      "select sum(KDOMS) from MTL where (repn=:p_repn1) or (repn=:p_repn2) or (repn=:p_repn3) or (repn=:p_repn4)"));
  q.bindValue(QStringLiteral(":p_repn1"), ctx.st.CurRepn);
  q.bindValue(QStringLiteral(":p_repn2"), 0);
  q.bindValue(QStringLiteral(":p_repn3"), 0);
  q.bindValue(QStringLiteral(":p_repn4"), 0);
  b.ComputedBedDays = Scalar(q).toLongLong();
}

void BudgetRun::WriteRegisters() {
  RunState& st = ctx.st;
  const QString folder = ctx.in.ReportFolder;
  const QString templates = ctx.app.ExcelTemplateDir;
  const QString phrase = HospitalTypePhrase(N);
  const QString period = DateText(st.PeriodBeg) + QStringLiteral(" по ") + DateText(st.PeriodEnd);
  const int repn = st.CurRepn;

  // The institution and the payer.
  QSqlQuery lpuQ = Prepare(ctx.db, QStringLiteral(
      "select FNAME, NAME, ADR, PHONE_GLV, P_C, BANK, INN, KPP, BIKBANK, GL_VR, GL_BX from LPU where ID=:id"));
  lpuQ.bindValue(QStringLiteral(":id"), st.CurLpuId);
  Exec(lpuQ);
  QStringList lpu(11);
  if (lpuQ.next())
    for (int i = 0; i < 11; ++i) lpu[i] = TrimSpaces(lpuQ.value(i).toString());
  lpuQ.finish();
  const auto templateOf = [&](const QString& name) {
    return templates.isEmpty() ? QString() : workbook::findWorkbook(templates, name);
  };
  Gauge gauge(ctx.op);

  // Summary register.
  gauge.start(QStringLiteral("Формирование сводного реестра..."), 1);
  DeleteOutput(folder, QStringLiteral("Sfakt%1").arg(N));
  if (const QString path = templateOf(QStringLiteral("sfakt.xls")); !path.isEmpty()) {
    QStringList payer(4);
    QSqlQuery t = Prepare(ctx.db, QStringLiteral("select ADDRESS, PHONE, P_C, BANK, INN, KPP, BIKBANK from TFOMS where ID=4"));
    Exec(t);
    if (t.next()) {
      const auto v = [&](int i) { return TrimSpaces(t.value(i).toString()); };
      payer = {v(0) + QStringLiteral(", тел. ") + v(1), v(2) + QStringLiteral(" ") + v(3), v(4) + QStringLiteral("/") + v(5), v(6)};
    }
    t.finish();
    QSqlQuery sums = Prepare(ctx.db, QStringLiteral(
        "select SUM(m.kdoms) AS KD, SUM(m.ocncost) AS COST, SUM(m.dopcost) AS DOP from mtl m "
        "where m.repn=:p_REPN and m.oplat=2"));
    sums.bindValue(QStringLiteral(":p_REPN"), repn);
    Exec(sums);
    qint64 kd = 0;
    double sum = 0;
    if (sums.next()) {
      kd = sums.value(0).toLongLong();
      sum = double(std::llround((sums.value(2).toDouble() + sums.value(1).toDouble()) * 10000.0)) / 10000.0;
    }
    sums.finish();
    auto book = workbook::Workbook::open(path);
    workbook::Sheet& s = book->active();
    s.setText(1, 1, QStringLiteral("Сводный реестр № _____ от  ___________"));
    s.setText(3, 2, lpu[0] + QStringLiteral(" (") + phrase + QStringLiteral(")"));
    s.setText(4, 2, lpu[2] + QStringLiteral(", тел. ") + lpu[3]);
    s.setText(5, 2, lpu[4] + QStringLiteral(" ") + lpu[5]);
    s.setText(6, 2, lpu[6] + QStringLiteral("/") + lpu[7]);
    s.setText(7, 2, lpu[8]);
    s.setText(9, 2, QStringLiteral("ГУЗО Тормалской области"));
    for (int i = 0; i < 4; ++i) s.setText(10 + i, 2, payer[i]);
    s.setText(16, 1, QStringLiteral("Оказанная медицинская помощь с ") + period);
    s.setNumber(16, 3, double(kd));
    s.setNumber(17, 3, double(kd));
    s.setNumber(16, 5, 18);
    s.setText(16, 9, GeneralFloat(sum));
    s.setText(17, 9, GeneralFloat(sum));
    s.setText(17, 1, QStringLiteral("ВСЕГО"));
    s.setText(19, 1, QStringLiteral("Руководитель"));
    s.setText(19, 5, QStringLiteral("Главный бухгалтер"));
    s.setText(21, 1, QStringLiteral("М.П."));
    s.setText(19, 2, ShortName(lpu[9]));
    s.setText(19, 9, ShortName(lpu[10]));
    GridRange(s, QStringLiteral("A16"), QStringLiteral("I17"));
    book->saveAs(QDir(folder).filePath(QStringLiteral("Sfakt%1.xlsx").arg(N)));
  }

  // Register of bed profiles.
  gauge.start(QStringLiteral("Формирование реестра профилей коек..."), 1);
  DeleteOutput(folder, QStringLiteral("Profils%1").arg(N));
  if (const QString path = templateOf(QStringLiteral("Profils.xls")); !path.isEmpty()) {
    struct Profile {
      QVariant code;
      QString name;
    };
    std::vector<Profile> profiles;
    QSqlQuery p1 = Prepare(ctx.db, QStringLiteral(
        "select distinct m.pr_oms, p.name from mtl m left join profil p on p.tip_prof=m.pr_oms "
        "where m.repn=:repn and m.oplat=2 order by m.pr_oms"));
    p1.bindValue(QStringLiteral(":repn"), repn);
    Exec(p1);
    while (p1.next()) profiles.push_back({p1.value(0), p1.value(1).toString()});
    p1.finish();
    QSqlQuery p2 = Prepare(ctx.db, QStringLiteral(
        "select m.kd, m.kdoms, m.ocncost, m.dopcost, s.socium from mtl m left join stacion s on m.id_ill=s.id_ill "
        "where m.repn=:repn and m.pr_oms=:pr_oms and m.oplat=2"));
    auto book = workbook::Workbook::open(path);
    workbook::Sheet& s = book->active();
    s.setText(1, 1, QStringLiteral("Реестр коек по профилю с ") + period);
    s.setText(3, 1, lpu[1] + QStringLiteral(" (") + phrase + QStringLiteral(")"));
    struct Sums {
      qint64 kd = 0, kdoms = 0, count = 0, social = 0;
      qint64 ocn = 0, dop = 0;  // x 10000
    } grand;
    const auto writeRow = [&](int row, const QString& label, const Sums& x) {
      s.setText(row, 1, label);
      s.setNumber(row, 2, double(x.kd));
      s.setNumber(row, 3, double(x.kdoms));
      s.setText(row, 4, FormatMoney(Money::fromRaw(x.ocn + x.dop)));
      s.setText(row, 5, FormatMoney(Money::fromRaw(x.ocn)));
      s.setText(row, 6, FormatMoney(Money::fromRaw(x.dop)));
      s.setNumber(row, 7, double(x.count));
      s.setNumber(row, 8, double(x.social));
      s.setNumberFormat(workbook::Range(row, 4, row, 6), QStringLiteral("0.00"));
    };
    static const QStringList kSocial = {QStringLiteral("00"), QStringLiteral("05"), QStringLiteral("06"),
                                        QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09"),
                                        QStringLiteral("10")};
    gauge.start(QStringLiteral("Формирование реестра профилей коек..."), int(profiles.size()));
    int row = 7;
    for (const Profile& p : profiles) {
      Sums x;
      p2.bindValue(QStringLiteral(":repn"), repn);
      p2.bindValue(QStringLiteral(":pr_oms"), p.code);
      Exec(p2);
      while (p2.next()) {
        x.kd += p2.value(0).toLongLong();
        x.kdoms += p2.value(1).toLongLong();
        x.ocn += std::llround(p2.value(2).toDouble() * 10000.0);
        x.dop += std::llround(p2.value(3).toDouble() * 10000.0);
        ++x.count;
        if (kSocial.contains(TrimSpaces(p2.value(4).toString()))) ++x.social;
      }
      p2.finish();
      writeRow(row++, TrimSpaces(p.name), x);
      grand.kd += x.kd;
      grand.kdoms += x.kdoms;
      grand.ocn += x.ocn;
      grand.dop += x.dop;
      grand.count += x.count;
      grand.social += x.social;
      gauge.step();
    }
    writeRow(row, QStringLiteral("Итого:"), grand);
    GridRange(s, QStringLiteral("A7"), QStringLiteral("H%1").arg(row));
    book->saveAs(QDir(folder).filePath(QStringLiteral("Profils%1.xlsx").arg(N)));
  }

  // Register of treated patients.
  gauge.start(QStringLiteral("Формирование реестра пролеченных больных..."), 1);
  DeleteOutput(folder, QStringLiteral("Sreestr%1").arg(N));
  if (const QString path = templateOf(QStringLiteral("sreestr.xls")); !path.isEmpty()) {
    struct Stay {
      int idIll;
      QString family, name, father, nomib, seria, number, dSeria, dNomber;
      QDate dr;
    };
    std::vector<Stay> stays;
    QSqlQuery q2 = Prepare(ctx.db, QStringLiteral(
        "select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NOMIB, s.NUM_KARTA, s.SERIA, s.NUMBER, s.D_SERIA, "
        "s.D_NOMBER from stacion s where s.REPN=:repn "
        "and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=2) "
        "order by s.FAMILY, s.NAME, s.FATHER, s.ID_ILL"));
    q2.bindValue(QStringLiteral(":repn"), repn);
    Exec(q2);
    while (q2.next())
      stays.push_back({q2.value(0).toInt(), q2.value(1).toString(), q2.value(2).toString(), q2.value(3).toString(),
                       q2.value(5).toString(), q2.value(7).toString(), q2.value(8).toString(), q2.value(9).toString(),
                       q2.value(10).toString(), q2.value(4).toDate()});
    q2.finish();
    QSqlQuery q3 = Prepare(ctx.db, QStringLiteral(
        "select m.STAC_DIAG, m.KOD_MES, m.KD, m.KDOMS, m.KDMES, m.KDSVMES, m.KDNOT, p.NAME as P_NAME, r.NAME as R_NAME, "
        "m.ACCOMP1, m.ACCOMP2, m.ACCOMP3, m.MES_ACC1, m.MES_ACC2, m.MES_ACC3, m.ACCOMP_L1, m.ACCOMP_L2, m.ACCOMP_L3, "
        "m.COP1COST, m.COP2COST, m.COP3COST, m.DOPCOST, m.OCNCOST, m.OCNCOSTPOMES, m.OCNCOSTSVMES, m.NOM_MTL "
        "from mtl m left join profil p on p.tip_prof=m.pr_oms left join res_lecen r on r.mykey=m.res_lechen "
        "where m.id_ill=:id_ill and m.repn=:repn and m.oplat=2 order by m.NOM_MTL"));

    auto book = workbook::Workbook::open(path);
    workbook::Sheet& s = book->active();
    s.setText(1, 1, QStringLiteral("Реестр пролеченных больных с ") + period);
    s.setText(3, 1, lpu[1] + QStringLiteral(" (") + phrase + QStringLiteral(")"));
    const auto text = [&](int row, int col, const QString& v) { s.setText(row, col, TrimSpaces(v)); };
    const auto number = [&](int row, int col, double v) { s.setText(row, col, GeneralFloat(v)); };
    struct Totals {
      double kd = 0, kdoms = 0, kdmes = 0, kdsv = 0, kdnot = 0, ocn = 0, dop = 0, pomes = 0, svmes = 0;
    } grand;
    gauge.start(QStringLiteral("Формирование реестра пролеченных больных..."), int(stays.size()));
    int r = 8;
    for (size_t si = 0; si < stays.size(); ++si) {
      const Stay& st8 = stays[si];
      q3.bindValue(QStringLiteral(":id_ill"), st8.idIll);
      q3.bindValue(QStringLiteral(":repn"), repn);
      Exec(q3);
      std::vector<QVariantList> recs;
      while (q3.next()) {
        QVariantList v;
        for (int i = 0; i < 26; ++i) v << q3.value(i);
        recs.push_back(v);
      }
      q3.finish();
      if (recs.empty()) {
        gauge.step();
        continue;
      }
      const QString name = PatientName(st8.family, st8.name, st8.father, 15);
      Totals stay;
      for (size_t i = 0; i < recs.size(); ++i) {
        const QVariantList& m = recs[i];
        if (i > 0) {
          r += 6;
          CopyRangeToCell(s, QStringLiteral("A7:P12"), r, 1);
        }
        const double ocn = m[22].toDouble(), dop = m[21].toDouble();
        text(r, 1, st8.seria);
        text(r, 2, st8.nomib);
        text(r, 3, name);
        text(r, 4, DateText(st8.dr));
        number(r, 14, ocn + dop);
        text(r + 1, 1, st8.number);
        text(r + 1, 5, m[0].toString());
        text(r + 1, 6, m[1].toString());
        for (int c = 0; c < 5; ++c) number(r + 1, 7 + c, m[2 + c].toDouble());
        text(r + 1, 12, TrimSpaces(m[7].toString()).left(8));
        text(r + 1, 13, TrimSpaces(m[8].toString()).left(8));
        number(r + 1, 14, ocn);
        number(r + 1, 15, m[23].toDouble());
        number(r + 1, 16, m[24].toDouble());
        text(r + 2, 1, st8.dSeria);
        number(r + 2, 14, dop);
        text(r + 3, 1, st8.dNomber);
        for (int a = 0; a < 3; ++a) {
          const QString accomp = TrimSpaces(m[9 + a].toString());
          const QString mes = TrimSpaces(m[12 + a].toString());
          const QString level = m[15 + a].isNull() ? QString() : AccompLevelText(m[15 + a].toString());
          const int row = r + 3 + a;
          if (accomp.isEmpty() || mes.isEmpty() || level.isEmpty() || mes == QLatin1String("0")) {
            text(row, 5, QString());
            text(row, 6, QString());
            text(row, 14, QString());
          } else {
            text(row, 5, accomp);
            text(row, 6, mes + level);
            number(row, 14, m[18 + a].toDouble());
          }
        }
        stay.kd += m[2].toDouble();
        stay.kdoms += m[3].toDouble();
        stay.kdmes += m[4].toDouble();
        stay.kdsv += m[5].toDouble();
        stay.kdnot += m[6].toDouble();
        stay.ocn += ocn;
        stay.dop += dop;
        stay.pomes += m[23].toDouble();
        stay.svmes += m[24].toDouble();
      }
      if (recs.size() > 1) {
        text(r + 6, 2, QStringLiteral("ИТОГО"));
        text(r + 6, 3, name);
        number(r + 6, 7, stay.kd);
        number(r + 6, 8, stay.kdoms);
        number(r + 6, 9, stay.kdmes);
        number(r + 6, 10, stay.kdsv);
        number(r + 6, 11, stay.kdnot);
        number(r + 6, 14, stay.ocn + stay.dop);
        text(r + 7, 3, QStringLiteral("в т.ч. по основн."));
        number(r + 7, 14, stay.ocn);
        number(r + 7, 15, stay.pomes);
        number(r + 7, 16, stay.svmes);
        text(r + 8, 3, QStringLiteral("в т.ч. по сопутств."));
        number(r + 8, 14, stay.dop);
        const workbook::Range sub(r + 6, 1, r + 8, 19);
        s.setFontSize(sub, 8);
        s.setItalic(sub, true);
        GridCells(s, r + 6, 1, r + 8, 19);
      }
      grand.kd += stay.kd;
      grand.kdoms += stay.kdoms;
      grand.kdmes += stay.kdmes;
      grand.kdsv += stay.kdsv;
      grand.kdnot += stay.kdnot;
      grand.ocn += stay.ocn;
      grand.dop += stay.dop;
      grand.pomes += stay.pomes;
      grand.svmes += stay.svmes;
      r += recs.size() > 1 ? 9 : 6;
      if (si + 1 < stays.size()) CopyRangeToCell(s, QStringLiteral("A8:S13"), r, 1);
      gauge.step();
    }
    text(r + 1, 3, QStringLiteral("Итого:"));
    number(r + 1, 7, grand.kd);
    number(r + 1, 8, grand.kdoms);
    number(r + 1, 9, grand.kdmes);
    number(r + 1, 10, grand.kdsv);
    number(r + 1, 11, grand.kdnot);
    number(r + 1, 14, grand.ocn + grand.dop);
    text(r + 2, 3, QStringLiteral("в т.ч. по основн."));
    number(r + 2, 14, grand.ocn);
    number(r + 2, 15, grand.pomes);
    number(r + 2, 16, grand.svmes);
    s.setText(r + 3, 3, QStringLiteral(" в т.ч. по сопутств."));
    number(r + 3, 14, grand.dop);
    OutlineRange(s, QStringLiteral("A%1").arg(r + 1), QStringLiteral("P%1").arg(r + 3));
    s.setText(r + 6, 2, ctx.app.ReportVersionLine);
    book->saveAs(QDir(folder).filePath(QStringLiteral("Sreestr%1.xlsx").arg(N)));
  }
}
