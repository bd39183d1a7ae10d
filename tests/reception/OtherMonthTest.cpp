// A report accepted or formed with another month chosen than its stays': neither population has a
// patient of the period, and the run fails instead of agreeing on nothing.
#include "fixtures/DemoReports.h"
#include "reception/Registration.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Counts the rows of the reports table. It returns -1 when the query fails or yields no row, so a
// broken count can never pass as the expected zero.
int reports(const QSqlDatabase& db) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("select count(*) from reports")) || !q.next()) return -1;
  return q.value(0).toInt();
}

}  // namespace

// The cases show that the month is taken from the last MM_YYYY segment of the path. Either
// separator and a trailing one are accepted, and an earlier 10_2026 loses to a later 12_2026. A
// path with no such segment, or with month 13, names no month. The period sentence is present in
// every case.
TEST(OtherMonth, TheTextNamesThePeriodAndTheFoldersMonth) {
  const QDate beg(2026, 10, 1), end(2026, 10, 31);
  const QString period = QStringLiteral("за выбранный период с 01.10.2026 по 31.10.2026.");
  const struct {
    QString folder;
    QString month;  // empty: none named
  } cases[] = {
      {QStringLiteral("/srv/reports/2026/11_2026/OKB"), QStringLiteral("11.2026")},
      {QStringLiteral("/srv/reports/2026/11_2026/OKB/"), QStringLiteral("11.2026")},
      {QStringLiteral("C:\\reports\\2026\\09_2026\\OKB"), QStringLiteral("09.2026")},
      {QStringLiteral("/srv/10_2026/2026/12_2026/OKB"), QStringLiteral("12.2026")},
      {QStringLiteral("/home/operator/vornak"), QString()},
      {QStringLiteral("/srv/reports/2026/13_2026/OKB"), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const QString text = reception::NoPatientsOfPeriodText(beg, end, c.folder);
    EXPECT_TRUE(text.contains(period)) << text.toStdString();
    // With an empty month this looks for "месяцу ." and expects it absent. The next check makes
    // sure no folder sentence of any form appears.
    EXPECT_EQ(text.contains(QStringLiteral("Папка отчета относится к месяцу %1.").arg(c.month)), !c.month.isEmpty())
        << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("Папка отчета")), !c.month.isEmpty()) << text.toStdString();
  }
}

// The March report received and formed with February chosen: the act keeps the lines of both
// passes, then fails; nothing stays in the database and no working copy in the folder.
TEST(OtherMonth, AReportWithNoPatientOfTheChosenMonthFails) {
  // Mode 0 accepts and mode 1 forms. Both passes over the same March stays must fail in the same
  // way.
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "accepting" : "forming");
    RunHarness h;
    h.fund.exec(fixtures::DemoInsurersSql());
    QTemporaryDir root;
    const QString month = root.path() + QStringLiteral("/2014/03_2014");
    fixtures::writeDemoReports(month, 2014, 3,
                               QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017"));
    const QString folder = month + QStringLiteral("/") + fixtures::DemoReportFolders().first();
    // MonthIndex is zero-based, so 1 chooses February while the demo stays are of March. Neither
    // the local nor the out-of-region population then has a patient of the period.
    h.in.MonthIndex = 1;  // February
    h.in.ReportMode = mode;
    h.click(folder);

    // The period string is built from the bounds the run computed rather than written out. The
    // month check guards that those bounds are February's.
    const RunState& st = h.ctx().st;
    EXPECT_EQ(st.PeriodBeg.month(), 2);
    const QString period = QStringLiteral("с %1 по %2.").arg(st.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy")),
                                                             st.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy")));
    const QString act = h.actText();
    EXPECT_TRUE(act.contains(QStringLiteral(
        "В базе не найден ни один больной по местному населению, относящийся к выбранному периоду.")))
        << act.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral(
        "В базе не найден ни один больной по иногороднему населению, относящийся к выбранному периоду.")))
        << act.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Прием прерван из-за ошибки: В отчете нет ни одного больного")))
        << act.toStdString();
    EXPECT_TRUE(act.contains(period)) << act.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Папка отчета относится к месяцу 03.2014."))) << act.toStdString();
    // The absence of "сошлись" and of the invoice sum shows the run stopped before any sums were
    // compared.
    EXPECT_FALSE(act.contains(QStringLiteral("сошлись"))) << act.toStdString();
    EXPECT_FALSE(act.contains(QStringLiteral("Сумма по счету"))) << act.toStdString();

    ASSERT_FALSE(h.op.messages.empty());
    EXPECT_EQ(h.op.messages.back().caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(h.op.messages.back().text.contains(period)) << h.op.messages.back().text.toStdString();
    // A count of 0, not -1, proves the table exists and was left empty.
    EXPECT_EQ(reports(h.fund.db()), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Отчет по стационару")));

    // The month of the stays agrees.
    h.in.MonthIndex = 2;
    h.in.ReportMode = 0;
    // Clearing the messages keeps the failed pass's error from being read as this pass's result.
    // With MonthIndex 2 (March) in the same harness and folder, the run agrees and stores reports,
    // so the failed pass left nothing that blocks a later one.
    h.op.messages.clear();
    h.click(folder);
    EXPECT_TRUE(h.actText().contains(QStringLiteral("сошлись"))) << h.actText().toStdString();
    EXPECT_GT(reports(h.fund.db()), 0);
  }
}
