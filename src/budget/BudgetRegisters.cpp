/*
 * Writes the budget registers of a forming run as workbooks in the report folder: the summary
 * register and the bed-profile register here, then WriteTreatedRegister. WriteRegisters builds one
 * RegisterFrame holding the context, gauge, hospital type, report number, institution data, type
 * phrase and period text, and each writer gets it. Each writer calls start first, which resets the
 * gauge, deletes old outputs and finds the template. An empty template path skips that register.
 * Figures come from the mtl rows that the pricing pass wrote for oplat 2.
 */
#include "budget/BudgetRegisters.h"

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"

#include <QDir>
#include <QFile>
#include <vector>

using namespace budget;

namespace {

// The three registers of a forming run.
class RegisterSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void WriteRegisters();
};

// Hospital types 1 to 4 have a phrase; any other gives an empty phrase in the headers.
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
  // A single word yields the surname followed by a space, and an empty name yields one space.
  if (w.size() > 1) s += w[1].left(1) + QStringLiteral(".");
  if (w.size() > 2) s += w[2].left(1) + QStringLiteral(".");
  return s;
}

Institution ReadInstitution(const QSqlDatabase& db, int lpuId) {
  Statement q(db, QStringLiteral(
      "select FNAME, NAME, ADR, PHONE_GLV, P_C, BANK, INN, KPP, BIKBANK, GL_VR, GL_BX from LPU where ID=:id"));
  q.bind(QStringLiteral(":id"), lpuId);
  q.exec();
  Institution lpu;
  // A missing institution row leaves every field empty.
  if (q.next()) {
    const data::Fields f(q, "LPU");
    const auto v = [&f](const char* name) { return TrimSpaces(f.text(name)); };
    lpu = {v("FNAME"), v("NAME"), v("ADR"),     v("PHONE_GLV"), v("P_C"),  v("BANK"),
           v("INN"),   v("KPP"),  v("BIKBANK"), v("GL_VR"),     v("GL_BX")};
  }
  return lpu;
}

// The payer's four lines of the summary register (the fund's row 4 of TFOMS): address and
// phone, account and bank, INN/KPP, BIK; empty lines without the row.
QStringList ReadPayerLines(const QSqlDatabase& db) {
  // Four empty strings up front, so the sheet loop can index all four lines even when the TFOMS
  // row is missing.
  QStringList payer(4);
  Statement q(db, QStringLiteral("select ADDRESS, PHONE, P_C, BANK, INN, KPP, BIKBANK from TFOMS where ID=4"));
  q.exec();
  if (q.next()) {
    const data::Fields f(q, "TFOMS");
    const auto v = [&f](const char* name) { return TrimSpaces(f.text(name)); };
    payer = {v("ADDRESS") + QStringLiteral(", тел. ") + v("PHONE"), v("P_C") + QStringLiteral(" ") + v("BANK"),
             v("INN") + QStringLiteral("/") + v("KPP"), v("BIKBANK")};
  }
  return payer;
}

// Deletes a workbook of the report folder in both forms (name.xls and name.xlsx).
void DeleteOutput(const QString& folder, const QString& baseName) {
  for (const QString& ext : {QStringLiteral(".xls"), QStringLiteral(".xlsx")}) {
    const QString path = fs::findInFolder(folder, baseName + ext);
    // A file that is absent is skipped; one that exists but cannot be removed stops the run.
    if (!path.isEmpty() && !QFile::remove(path)) throw RunError(QStringLiteral("Не удалось удалить файл ") + path);
  }
}

}  // namespace

namespace budget {

// Deletes both file forms of the output (output with N filled in) and returns the template path.
// The path is empty when no template folder is set, and the caller then skips the register.
QString RegisterFrame::start(const QString& progress, const QString& output, const QString& templateName) const {
  gauge.start(progress, 1);
  DeleteOutput(ctx.in.ReportFolder, output.arg(N));
  const QString templates = ctx.app.ExcelTemplateDir;
  return templates.isEmpty() ? QString() : workbook::findWorkbook(templates, templateName);
}

void RegisterFrame::save(workbook::Workbook& book, const QString& output) const {
  // The register is always saved as .xlsx, whatever the template's own format.
  book.saveAs(QDir(ctx.in.ReportFolder).filePath(output.arg(N) + QStringLiteral(".xlsx")));
}

// The summary register (SfaktN): the institution, the payer and the bed-days and sum of the
// report's budget records. Its template is its own (the ОМС invoice's has other columns).
void WriteSummaryRegister(const RegisterFrame& f) {
  const QString output = QStringLiteral("Sfakt%1");
  const QString path =
      f.start(QStringLiteral("Формирование сводного реестра..."), output, QStringLiteral("sfakt_budget.xlsx"));
  if (path.isEmpty()) return;
  const QStringList payer = ReadPayerLines(f.ctx.db);
  Statement sums(f.ctx.db, QStringLiteral(
      "select SUM(m.kdoms) AS KD, SUM(m.ocncost) AS COST, SUM(m.dopcost) AS DOP from mtl m "
      "where m.repn=:p_REPN and m.oplat=2"));
  sums.bind(QStringLiteral(":p_REPN"), f.repn);
  sums.exec();
  qint64 kd = 0;
  Money sum;
  if (sums.next()) {
    const data::Fields s(sums, "MTL");
    kd = s.toLongLong("KD");
    // The two sums are added as doubles before one conversion to Money.
    sum = MoneyOf(s.toDouble("DOP") + s.toDouble("COST"));
  }
  sums.finish();

  auto book = workbook::Workbook::open(path);
  workbook::Sheet& s = book->active();
  const Institution& lpu = f.lpu;
  s.setText(1, 1, QStringLiteral("Сводный реестр № _____ от  ___________"));
  s.setText(3, 2, lpu.FNAME + QStringLiteral(" (") + f.phrase + QStringLiteral(")"));
  s.setText(4, 2, lpu.ADR + QStringLiteral(", тел. ") + lpu.PHONE_GLV);
  s.setText(5, 2, lpu.P_C + QStringLiteral(" ") + lpu.BANK);
  s.setText(6, 2, lpu.INN + QStringLiteral("/") + lpu.KPP);
  s.setText(7, 2, lpu.BIKBANK);
  s.setText(9, 2, QStringLiteral("ГУЗО Тормалской области"));
  for (int i = 0; i < 4; ++i) s.setText(10 + i, 2, payer[i]);
  s.setText(16, 1, QStringLiteral("Оказанная медицинская помощь с ") + f.period);
  // Rows 16 and 17 carry the same figures: one line of care and its total.
  s.setNumber(16, 3, double(kd));
  s.setNumber(17, 3, double(kd));
  s.setNumber(16, 5, 18);
  s.setText(16, 9, sum.shortText());
  s.setText(17, 9, sum.shortText());
  s.setText(17, 1, QStringLiteral("ВСЕГО"));
  s.setText(19, 1, QStringLiteral("Руководитель"));
  s.setText(19, 5, QStringLiteral("Главный бухгалтер"));
  s.setText(21, 1, QStringLiteral("М.П."));
  s.setText(19, 2, ShortName(lpu.GL_VR));
  s.setText(19, 9, ShortName(lpu.GL_BX));
  // Borders go round the data block A16:I17.
  GridRange(s, QStringLiteral("A16"), QStringLiteral("I17"));
  f.save(*book, output);
}

// The bed-days, costs, records and records of a social status of the list of one bed profile.
struct ProfileSums {
  qint64 kd = 0, kdoms = 0, count = 0, social = 0;
  Money ocn, dop;

  // Adds one profile's sums into the grand total.
  void add(const ProfileSums& x) {
    kd += x.kd;
    kdoms += x.kdoms;
    ocn += x.ocn;
    dop += x.dop;
    count += x.count;
    social += x.social;
  }
};

void WriteProfileRow(workbook::Sheet& s, int row, const QString& label, const ProfileSums& x) {
  s.setText(row, 1, label);
  s.setNumber(row, 2, double(x.kd));
  s.setNumber(row, 3, double(x.kdoms));
  // Column 4 is the sum of the estimated and additional costs, then each apart; the number format
  // covers these three money columns.
  s.setText(row, 4, FormatMoney(x.ocn + x.dop));
  s.setText(row, 5, FormatMoney(x.ocn));
  s.setText(row, 6, FormatMoney(x.dop));
  s.setNumber(row, 7, double(x.count));
  s.setNumber(row, 8, double(x.social));
  s.setNumberFormat(workbook::Range(row, 4, row, 6), QStringLiteral("0.00"));
}

// The register of bed profiles (ProfilsN): one row per ОМС profile of the budget records and
// the total row.
void WriteProfileRegister(const RegisterFrame& f) {
  const QString output = QStringLiteral("Profils%1");
  const QString progress = QStringLiteral("Формирование реестра профилей коек...");
  const QString path = f.start(progress, output, QStringLiteral("Profils.xls"));
  if (path.isEmpty()) return;
  struct Profile {
    QVariant code;
    QString name;
  };
  std::vector<Profile> profiles;
  // The distinct OMS profile codes present among the report's budget records; each becomes one
  // row.
  Statement p1(f.ctx.db, QStringLiteral(
      "select distinct m.pr_oms, p.name from mtl m left join profil p on p.tip_prof=m.pr_oms "
      "where m.repn=:repn and m.oplat=2 order by m.pr_oms"));
  p1.bind(QStringLiteral(":repn"), f.repn);
  p1.exec();
  {
    const data::Fields p(p1, "MTL");
    while (p1.next()) profiles.push_back({p.value("PR_OMS"), p.text("NAME")});
  }
  p1.finish();
  // Prepared once and rebound for each profile in the loop.
  Statement p2(f.ctx.db, QStringLiteral(
      "select m.kd, m.kdoms, m.ocncost, m.dopcost, s.socium from mtl m left join stacion s on m.id_ill=s.id_ill "
      "where m.repn=:repn and m.pr_oms=:pr_oms and m.oplat=2"));
  auto book = workbook::Workbook::open(path);
  workbook::Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("Реестр коек по профилю с ") + f.period);
  s.setText(3, 1, f.lpu.NAME + QStringLiteral(" (") + f.phrase + QStringLiteral(")"));
  static const QStringList kSocial = {QStringLiteral("00"), QStringLiteral("05"), QStringLiteral("06"),
                                      QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09"),
                                      QStringLiteral("10")};
  f.gauge.start(progress, int(profiles.size()));
  ProfileSums grand;
  int row = 7;
  for (const Profile& p : profiles) {
    ProfileSums x;
    p2.bind(QStringLiteral(":repn"), f.repn);
    p2.bind(QStringLiteral(":pr_oms"), p.code);
    p2.exec();
    const data::Fields r(p2, "MTL");
    while (p2.next()) {
      x.kd += r.toLongLong("KD");
      x.kdoms += r.toLongLong("KDOMS");
      x.ocn += MoneyOf(r.toDouble("OCNCOST"));
      x.dop += MoneyOf(r.toDouble("DOPCOST"));
      ++x.count;
      // A record counts as social when its trimmed socium matches one of the listed codes exactly.
      if (kSocial.contains(TrimSpaces(r.text("SOCIUM")))) ++x.social;
    }
    p2.finish();
    WriteProfileRow(s, row++, TrimSpaces(p.name), x);
    grand.add(x);
    f.gauge.step();
  }
  // The total row follows the last profile: with three profiles in rows 7 to 9 it lands in row 10,
  // and the grid spans A7:H10.
  WriteProfileRow(s, row, QStringLiteral("Итого:"), grand);
  GridRange(s, QStringLiteral("A7"), QStringLiteral("H%1").arg(row));
  f.save(*book, output);
}

}  // namespace budget

void RegisterSteps::WriteRegisters() {
  const RunState& st = ctx.st;
  Gauge gauge(ctx.op, kWindowEveryStep);
  // The period reads as "<first day> по <last day>", after the "с" each register writes before it.
  const RegisterFrame frame{ctx,
                            gauge,
                            N,
                            st.CurRepn,
                            ReadInstitution(ctx.db, st.CurLpuId),
                            HospitalTypePhrase(N),
                            DateText(st.PeriodBeg) + QStringLiteral(" по ") + DateText(st.PeriodEnd)};
  WriteSummaryRegister(frame);
  WriteProfileRegister(frame);
  WriteTreatedRegister(frame);
}

void budget::WriteRegisters(BudgetContext& c) { RegisterSteps(c).WriteRegisters(); }
