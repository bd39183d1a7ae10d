/*
 * Builds reception runs for tests. The constructor seeds the fund database with one institution
 * and fills the harness's app state and inputs with defaults. newRun then copies those inputs into
 * a fresh RunContext that uses the harness's data module, scripted operator, packages and fund
 * database. click runs the accept action on such a context, and actText and actLines read back the
 * act file it wrote. Because newRun copies the inputs each time, changes a test makes to app, in
 * or curOplat beforehand apply to the next run.
 */
#include "support/RunHarness.h"

#include "platform/codepage/Codepage.h"
#include "reception/RunStart.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

RunHarness::RunHarness() {
  fund.exec(institutionSql());
  setDefaults(app, in);
}

QString RunHarness::institutionSql() {
  return QStringLiteral(
      "insert into lpu (id, name, fname, dir, attach) values (1, 'Больница 1', "
      "'ГБУЗ \"Областная больница\"  ', 'B1', 0);\n"
      "insert into lpu_mcod (lpu_id, mcod) values (1, '450001');\n");
}

void RunHarness::setDefaults(AppState& app, RunInputs& in) {
  app.VersionText = QStringLiteral("7.8.18");
  app.ShortVersionLine = QStringLiteral("Vornak v.7.8.18 от 01.02.2017");
  app.ReportVersionLine = QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
  app.WhoDetail = 1;
  app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  in.LpuId = 1;
  // Matches the fname inserted by institutionSql, trailing spaces included.
  in.LpuFname = QStringLiteral("ГБУЗ \"Областная больница\"  ");
  in.MonthIndex = 2;
  in.YearText = QStringLiteral("2014");
  in.PaymentKindIndex = 0;
  in.ReportMode = 0;
  in.HospitalType = 1;
  in.ReceptionDate = QDate(2017, 2, 3);
  in.StartTime = QDateTime(QDate(2017, 2, 3), QTime(9, 5, 7));
  in.FundDbName = QStringLiteral("fund.fdb");
  in.WhoDetail = 1;
}

RunContext& RunHarness::newRun(const QString& reportFolder) {
  ctx_.reset();  // the run before ends (what it left uncommitted rolled back) before the next starts
  ctx_ = std::make_unique<RunContext>(app, dm, op, fund.db());
  ctx_->in = in;
  ctx_->in.ReportFolder = reportFolder;
  // The copy of in is overridden by app.WhoDetail, so a test changes it through app.
  ctx_->in.WhoDetail = app.WhoDetail;
  ctx_->packages = &packages;
  app.CurOplat = curOplat;
  return *ctx_;
}

bool RunHarness::click(const QString& reportFolder) { return bbVornakClick(newRun(reportFolder)); }

QString RunHarness::actText() const {
  // With no run yet, this gives empty text and reads no file.
  if (!ctx_) return {};
  bool ok = false;
  const QString text = codepage::readCp1251File(ctx_->st.ActFilePath, &ok);
  EXPECT_TRUE(ok) << "act not found: " << ctx_->st.ActFilePath.toStdString();
  return text;
}

QStringList RunHarness::actLines() const {
  QString t = actText();
  EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("[^\\r]\\n")))) << "line ends must be CR LF";
  // Dropping the final CR LF keeps split from adding an empty last line.
  if (t.endsWith(QStringLiteral("\r\n"))) t.chop(2);
  return t.split(QStringLiteral("\r\n"));
}
