#include "fixtures/DemoReports.h"
#include "platform/workbook/Workbook.h"
#include "platform/zip/Zip.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

// A forming run over a received dBase report ends with the registries of both insurers and of
// the out-of-region patients in the dated output folder, its reports marked as uploaded.
TEST(FormingRun, EndsWithTheRegistriesOfEveryPayer) {
  QTemporaryDir root;
  fixtures::writeDemoReports(root.path(), 2014, 3,
                             "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
  const QString folder = root.path() + "/" + fixtures::DemoReportFolders().first();
  RunHarness h;
  h.fund.exec(fixtures::DemoInsurersSql());
  h.in.ReportMode = 1;
  h.click(folder);
  ASSERT_EQ(h.op.acts.size(), 1);
  EXPECT_TRUE(h.op.messages.empty()) << h.op.messages.front().text.toStdString();

  QStringList output;
  for (const QString& f : filesBelow(folder))
    if (f.startsWith(QStringLiteral("ОМС_март2014/"))) output << f;
  EXPECT_EQ(output, (QStringList{QStringLiteral("ОМС_март2014/2778/HM450001S45001_1403101.zip"),
                                 QStringLiteral("ОМС_март2014/2779/HM450001S45002_1403101.zip"),
                                 QStringLiteral("ОМС_март2014/Иногородние/HM450001T45_1403101.zip")}));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/temp")));
  EXPECT_EQ(zipfile::entryNames(folder + QStringLiteral("/ОМС_март2014/Иногородние/HM450001T45_1403101.zip")).mid(0, 2),
            (QStringList{QStringLiteral("LM450001T45_1403101.xml"), QStringLiteral("HM450001T45_1403101.xml")}));

  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec(QStringLiteral("select count(*), sum(uploaded) from reports")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
  EXPECT_EQ(q.value(1).toInt(), 2);
  ASSERT_TRUE(q.exec(QStringLiteral("select smo_mcod, num from xml_files order by smo_mcod")));
  QStringList accounts;
  while (q.next()) accounts << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
  EXPECT_EQ(accounts, (QStringList{"45/101", "45001/101", "45002/101"}));
}

// An insurer's desk (work mode 2778) forms the reports accepted earlier: nothing is loaded or
// priced again, and the documents read the listed reports, the one-channel invoice included.
TEST(FormingRun, InsurerWorkModeFormsTheAcceptedReportsWithTheirOneChannelMoney) {
  RunHarness h;
  h.fund.exec(fixtures::DemoInsurersSql());
  QTemporaryDir root;
  fixtures::writeDemoReports(root.path(), 2014, 3, h.app.ReportVersionLine);
  const QString folder = root.path() + "/OKB";
  h.click(folder);  // accepted at the fund's desk
  ASSERT_EQ(h.op.acts.size(), 1);
  h.fund.exec("update reports set see1 = 1, see2 = 1");
  h.fund.exec("update mtl set onech_cost = 12.5 where oplat = 1");
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select repn from reports where inogor = '0'"));
  ASSERT_TRUE(q.next());
  const int accepted = q.value(0).toInt();

  h.app.WhoDetail = 2778;
  h.in.ReportMode = 1;
  h.op.messages.clear();
  h.click(folder);
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();
  const RunState& st = h.ctx().st;
  EXPECT_EQ(st.LocalRepn, accepted);
  EXPECT_EQ(st.SavedLocalRepn, accepted);

  QStringList output;
  for (const QString& f : filesBelow(folder))
    if (f.startsWith(QStringLiteral("ОМС_март2014/"))) output << f;
  ASSERT_TRUE(output.contains(QStringLiteral("ОМС_март2014/Sfakt(ОМС)_ON.xlsx"))) << output.join(' ').toStdString();
  // Eight local records of 12.50 each.
  const auto invoice = workbook::openBook(folder + QStringLiteral("/ОМС_март2014/Sfakt(ОМС)_ON.xlsx"));
  EXPECT_DOUBLE_EQ(invoice->activeSheet().number(17, 8), 100.0);
}
