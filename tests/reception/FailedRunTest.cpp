#include "fixtures/DemoReports.h"
#include "fixtures/ReportFolder.h"
#include "platform/codepage/Codepage.h"
#include "platform/zip/Zip.h"
#include "run/RunEnd.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

// A run that fails after it has committed removes what it committed and says so in its act.
// The failures are made at a progress text of the run (the scripted operator throws there).
namespace {

const char* const kFailure = "сбой записи на диск";

int count(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql) || !q.next()) {
    ADD_FAILURE() << sql.toStdString();
    return -1;
  }
  return q.value(0).toInt();
}

using fixtures::filesBelow;

QStringList readLines(const QString& path) {
  bool ok = false;
  QString text = codepage::readCp1251File(path, &ok);
  EXPECT_TRUE(ok) << path.toStdString();
  if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
  return text.split(QStringLiteral("\r\n"));
}

// The demo's passing report (both populations) on a fresh fund database.
struct DemoRun {
  DemoRun() {
    fixtures::writeDemoReports(root.path(), 2014, 3,
                               "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
    folder = root.path() + "/" + fixtures::DemoReportFolders().first();
    h.fund.exec(fixtures::DemoInsurersSql());
  }
  // Runs; the run fails where the progress shows failAt. committed: how many report rows
  // another connection saw committed at that moment.
  void run(const QString& failAt, int* committed = nullptr) {
    h.op.onProgress = [&, failAt, committed](const QString& text, int) {
      if (failAt.isEmpty() || text != failAt) return;
      {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(h.fund.db(), QStringLiteral("observer"));
        const bool open = other.open();
        if (committed) *committed = open ? count(other, QStringLiteral("select count(*) from reports")) : -1;
        committedStays = open ? count(other, QStringLiteral("select count(*) from stacion")) : -1;
        other.close();
      }
      throw RunError(QString::fromUtf8(kFailure));
    };
    h.click(folder);
    h.op.onProgress = nullptr;
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
  }
  // A trigger refuses every delete from the table with the text refusal, until allowDeletes.
  void refuseDeletes(const QString& table, const QString& refusal) {
    h.fund.exec("create exception keep_" + table + " '" + refusal + "';\nSET TERM ^ ;\ncreate trigger " + table +
                "_keep for " + table + " before delete as begin exception keep_" + table + "; end^\nSET TERM ; ^\n");
  }
  void allowDeletes(const QString& table) { h.fund.exec("drop trigger " + table + "_keep;\n"); }
  // Rows of the run's tables left in the fund's database.
  QStringList leftRows() {
    QStringList left;
    for (const char* t : {"reports", "stacion", "mtl", "diags", "operat", "parents", "mtlusl", "xml_files"})
      if (const int n = count(h.fund.db(), QStringLiteral("select count(*) from %1").arg(t)); n != 0)
        left << QStringLiteral("%1: %2").arg(t).arg(n);
    return left;
  }
  // The report folder's entries, sorted; a list of them with the run's act added.
  QStringList entries() const {
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    list.sort();
    return list;
  }
  QStringList withAct(QStringList list) {
    list << QFileInfo(h.ctx().st.ActFilePath).fileName();
    list.sort();
    return list;
  }
  // "(отчет № 1 вместе со случаями и счетами пакетов, всего случаев: 9)." of what the failed
  // run had committed.
  QString removedText() {
    return "(" + reportsText() + " вместе со случаями и счетами пакетов, всего случаев: " +
           QString::number(committedStays) + ").";
  }
  QString reportsText() {
    QStringList numbers;
    for (int repn : h.ctx().st.RegisteredRepns) numbers << QString::number(repn);
    return (numbers.size() == 1 ? "отчет № " : "отчеты № ") + numbers.join(", ");
  }

  QTemporaryDir root;
  QString folder;
  RunHarness h;
  int committedStays = -1;  // stays another connection saw committed when the run failed
};

}  // namespace

TEST(FailedRun, AcceptingRunFailingAfterItsCommitsRemovesItsReports) {
  struct Case {
    const char* failAt;
    int reports;  // registered (and committed) when it fails
  } cases[] = {
      {"Расчет стоимости лечения (мест.)...", 1},
      {"Расчет стоимости лечения (иног.)...", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    DemoRun d;
    int committed = -1;
    d.run(QString::fromUtf8(c.failAt), &committed);
    EXPECT_EQ(committed, c.reports);
    EXPECT_GT(d.committedStays, 0);
    ASSERT_EQ(int(d.h.ctx().st.RegisteredRepns.size()), c.reports);
    EXPECT_EQ(d.leftRows(), QStringList());
    const QStringList lines = d.h.actLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{"", QString("Прием прерван из-за ошибки: ") + kFailure,
                           "Сохраненные до ошибки данные этого приема удалены из базы данных " + d.removedText(),
                           "Изменения этого приема в базе данных отменены."}));
    ASSERT_EQ(d.h.op.messages.size(), 1u);
    EXPECT_EQ(d.h.op.messages[0].text, kFailure);
    EXPECT_EQ(d.h.op.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(QFileInfo::exists(d.folder + "/temp"));  // the scratch folder was left empty
  }
}

// A forming run that fails takes no package or account number: the next run forms the
// packages under the numbers the failed one had taken, and writes its own act beside the
// failed one's (same minute) without touching it.
TEST(FailedRun, FormingRunFailingLeavesItsPackageNumbersFree) {
  struct Case {
    const char* what;
    const char* failAt;     // a progress text to fail at; empty: no template folder
    bool actClosedBefore;   // the act had been closed (and shown) before the failure
  } cases[] = {
      {"documents", "Формирование реестра профилей коек...", false},
      {"no templates", "", false},
      {"payer documents", "Выборка для Велнор-МЕД МС...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoRun d;
    d.h.in.ReportMode = 1;
    QTemporaryDir noTemplates;
    if (!*c.failAt) d.h.app.ExcelTemplateDir = noTemplates.path();
    const QStringList before = filesBelow(d.folder);
    d.run(QString::fromUtf8(c.failAt));
    EXPECT_EQ(d.leftRows(), QStringList());
    const size_t registered = d.h.ctx().st.RegisteredRepns.size();
    const QString failedReports = d.reportsText();
    const QString failedAct = d.h.ctx().st.ActFilePath;
    // Nothing of the run is left but its act, which is shown.
    EXPECT_EQ(filesBelow(d.folder), QStringList(before) << QDir(d.folder).relativeFilePath(failedAct));
    EXPECT_EQ(d.h.op.acts.value(d.h.op.acts.size() - 1), failedAct);
    EXPECT_EQ(QFileInfo(failedAct).fileName(), "Кр0302_0905.txt");
    const QStringList failed = readLines(failedAct);
    ASSERT_GE(failed.size(), 4);
    const QString why = *c.failAt ? QString(kFailure) : QString("документы ЛПУ не сформированы.");
    // Lines of the summary come before the end when the act had been closed already.
    EXPECT_EQ(failed.contains("Общая сумма по отчету: "), c.actClosedBefore);
    EXPECT_EQ(d.h.op.messages.size(), 1u);  // the run's own message, shown once

    // The retry.
    d.h.app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
    d.h.op.messages.clear();
    d.run(QString());
    for (const auto& m : d.h.op.messages) ADD_FAILURE() << m.text.toStdString();
    QSqlQuery q(d.h.fund.db());
    ASSERT_TRUE(q.exec("select smo_mcod, num, nschet, code from xml_files order by smo_mcod"));
    QStringList accounts;
    while (q.next())
      accounts << QStringLiteral("%1/%2/%3/%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                    q.value(2).toString().trimmed(), q.value(3).toString());
    EXPECT_EQ(accounts, (QStringList{"45/101/1/1", "45001/101/1/1", "45002/101/1/1"}));
    // The failed run's removal line counts the stays it had committed: those of the local report
    // alone, or of both.
    const int stays = registered == 1 ? count(d.h.fund.db(), QStringLiteral("select count(*) from stacion where repn=%1")
                                                                 .arg(d.h.ctx().st.LocalRepn))
                                      : count(d.h.fund.db(), "select count(*) from stacion");
    EXPECT_GT(stays, 0);
    if (*c.failAt) {
      EXPECT_EQ(d.committedStays, stays);
    }
    EXPECT_EQ(failed.mid(failed.size() - 4),
              (QStringList{"", "Прием прерван из-за ошибки: " + why,
                           "Сохраненные до ошибки данные этого приема удалены из базы данных (" + failedReports +
                               " вместе со случаями и счетами пакетов, всего случаев: " + QString::number(stays) + ").",
                           "Изменения этого приема в базе данных отменены."}));
    EXPECT_TRUE(QFileInfo::exists(d.folder + "/ОМС_март2014/2778/HM450001S45001_1403101.zip"));
    const QString act = d.h.ctx().st.ActFilePath;
    EXPECT_EQ(QFileInfo(act).fileName(), "Кр0302_0905_1.txt");
    ASSERT_TRUE(q.exec("select distinct file_osh from reports"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), act);
    EXPECT_EQ(readLines(failedAct), failed);
  }
}

// A server lost during a run is told in Russian first: that the connection was lost, what becomes
// of the data the run had saved, and what to do; the server's texts follow.
TEST(FailedRun, ALostServerIsToldWithWhatHappensNext) {
  const QString lost = "connection shutdown Не удалось получить следующий элемент";
  const QString unreachable = "Error writing data to the connection. Не удалось начать транзакцию";
  const QString wait = "Дождитесь, когда сервер базы данных снова будет доступен, и повторите прием.";
  const QString meaning = "Связь с сервером базы данных потеряна: сервер остановлен или недоступен по сети. Прием остановлен.";
  const struct {
    const char* what;
    QString why;
    reception::FailedRunLeft left;
    QString expected;
  } cases[] = {
      {"data left for the next run", lost, {{8}, unreachable, true},
       meaning + "\nСохраненные до ошибки данные этого приема (отчет № 8) остались в базе данных. Их удалит из базы "
                 "данных следующий прием этого ЛПУ за этот период.\n" +
           wait + "\n\nСообщение сервера баз данных: " + lost + "\n" + unreachable},
      {"nothing saved before", lost, {}, meaning + "\n" + wait + "\n\nСообщение сервера баз данных: " + lost},
      {"another failure, its cleanup refused", "отчеты защищены", {{5, 6}, "отчеты защищены", true},
       "отчеты защищены\n\nНе удалось удалить из базы данных сохраненные до ошибки данные этого приема (отчеты № 5, 6): "
       "отчеты защищены\nИх удалит из базы данных следующий прием этого ЛПУ за этот период."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reception::FailedRunMessage(c.why, c.left), c.expected);
  }
}

// When the removal itself fails the act and the message say which reports are left, and that the
// next run of the institution and period removes them: the run's mark stays (its connection lives
// on in the window), and once the fault is gone the next run removes them, says how many stays
// went with them, and the failed act gets a line that they are gone.
TEST(FailedRun, ARemovalThatFailsIsReported) {
  DemoRun d;
  d.refuseDeletes("reports", "отчеты защищены");
  d.run(QStringLiteral("Расчет стоимости лечения (мест.)..."));
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports"), 1);
  const int leftStays = count(d.h.fund.db(), "select count(*) from stacion");
  EXPECT_GT(leftStays, 0);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 1);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_mark_reports"), 1);
  const QString failedAct = d.h.ctx().st.ActFilePath;
  const QString failedReports = d.reportsText();
  const QStringList lines = d.h.actLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[lines.size() - 3], QString("Прием прерван из-за ошибки: ") + kFailure);
  EXPECT_TRUE(lines[lines.size() - 2].startsWith(
      "Не удалось удалить из базы данных сохраненные до ошибки данные этого приема (" + failedReports + "): "))
      << lines[lines.size() - 2].toStdString();
  EXPECT_TRUE(lines[lines.size() - 2].contains("отчеты защищены"));
  EXPECT_EQ(lines.last(), "Их удалит из базы данных следующий прием этого ЛПУ за этот период.");
  ASSERT_EQ(d.h.op.messages.size(), 1u);
  EXPECT_TRUE(d.h.op.messages[0].text.startsWith(kFailure));
  EXPECT_TRUE(d.h.op.messages[0].text.contains(lines[lines.size() - 2]));
  EXPECT_TRUE(d.h.op.messages[0].text.endsWith(lines.last())) << d.h.op.messages[0].text.toStdString();

  // While the fault stays, the next run cannot remove them either: it says so and the mark stays
  // (with its own, as it fails the same way).
  d.h.op.messages.clear();
  d.run(QStringLiteral("Проверка ошибок (мест.). Подготовка"));
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 2);
  const QStringList again = d.h.actLines();
  EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const QString& l) {
    return l.startsWith("Не удалось удалить из базы данных сохраненные им данные (" + failedReports + "): ");
  })) << again.join('\n').toStdString();

  // The fault gone, the next run removes them.
  d.allowDeletes("reports");
  d.h.op.messages.clear();
  d.run(QString());
  for (const auto& m : d.h.op.messages) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports"), 2);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 0);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_mark_reports"), 0);
  const QStringList next = d.h.actLines();
  const QString removed = "Сохраненные им данные удалены из базы данных (" + failedReports +
                          " вместе со случаями и счетами пакетов, всего случаев: " + QString::number(leftStays) + ").";
  const qsizetype at = next.indexOf(removed);
  ASSERT_GT(at, 0) << next.join('\n').toStdString();
  EXPECT_TRUE(next[at - 1].endsWith("не был завершен.")) << next[at - 1].toStdString();
  EXPECT_EQ(next.value(at + 1), "Его акт: " + failedAct);
  // The failed act, closed with the line that its data went.
  const QStringList failed = readLines(failedAct);
  EXPECT_EQ(failed.mid(0, lines.size()), lines);
  EXPECT_TRUE(failed.last().startsWith("Данные этого приема удалены из базы данных при приеме ")) << failed.last().toStdString();
}

// While a run works its act lies under a temporary name only: a run killed at that moment leaves
// no act that looks finished.
TEST(FailedRun, ActIsWrittenUnderATemporaryName) {
  DemoRun d;
  bool seen = false;
  d.h.op.onProgress = [&](const QString& text, int) {
    if (seen || text != "Расчет стоимости лечения (мест.)...") return;
    seen = true;
    const QString act = d.h.ctx().st.ActFilePath;
    EXPECT_FALSE(QFileInfo::exists(act));
    EXPECT_TRUE(QFileInfo::exists(act + ".part"));
  };
  d.h.click(d.folder);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(QFileInfo::exists(d.h.ctx().st.ActFilePath));
  EXPECT_FALSE(QFileInfo::exists(d.h.ctx().st.ActFilePath + ".part"));
  EXPECT_EQ(QDir(d.folder).entryList({"*.part"}), QStringList());
  EXPECT_TRUE(d.h.actText().trimmed().endsWith("Подпись экономиста:"));
}

// A forming run over reports accepted earlier registers none of its own: when it fails those
// reports stay, and its act leaves the scratch folder (which the next run clears) for the
// report folder.
TEST(FailedRun, FormingFromAcceptedReportsKeepsThemAndItsAct) {
  DemoRun d;
  d.run(QString());
  d.h.fund.exec("update reports set see1 = 1, see2 = 1");
  d.h.app.WhoDetail = 2;
  d.h.in.ReportMode = 1;
  d.h.op.messages.clear();
  d.run(QStringLiteral("Выборка для Велнор-МЕД МС..."));
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports"), 2);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports where uploaded = 1"), 0);
  const QString act = d.h.ctx().st.ActFilePath;
  EXPECT_EQ(QDir::cleanPath(act), QDir::cleanPath(d.folder + "/ОМС_0302_0905.txt"));
  EXPECT_FALSE(QFileInfo::exists(d.folder + "/temp/ОМС_0302_0905.txt"));
  const QStringList lines = d.h.actLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"", QString("Прием прерван из-за ошибки: ") + kFailure,
                                                      "Изменения этого приема в базе данных отменены."}));
  ASSERT_EQ(d.h.op.messages.size(), 1u);
  EXPECT_EQ(d.h.op.messages[0].text, kFailure);
}

// Forming at a desk of work mode 2 over reports accepted earlier commits nothing before its end: at
// any moment another connection sees the reports as they were, and a failure, after the pricing
// or after the act's summary rewrote the reports' totals, leaves them as they were.
TEST(FailedRun, FormingInWorkModeTwoCommitsNothingBeforeItsEnd) {
  for (const char* failAt : {"Формирование реестра профилей коек...", "Выборка для Велнор-МЕД МС..."}) {
    SCOPED_TRACE(failAt);
    DemoRun d;
    d.run(QString());
    d.h.fund.exec("update reports set see1 = 1, see2 = 1");
    const auto reports = [](const QSqlDatabase& db) {
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec("select * from reports order by repn"));
      QStringList rows;
      while (q.next()) {
        QStringList cells;
        for (int c = 0; c < q.record().count(); ++c) cells << q.record().fieldName(c) + "=" + q.value(c).toString();
        rows << cells.join('|');
      }
      return rows;
    };
    const QStringList before = reports(d.h.fund.db());
    d.h.app.WhoDetail = 2;
    d.h.in.ReportMode = 1;
    d.h.op.messages.clear();
    bool written = false;
    QStringList seen;
    d.h.op.onProgress = [&](const QString& text, int) {
      if (text != QString::fromUtf8(failAt)) return;
      written = d.h.ctx().tx.written();
      QSqlDatabase other = QSqlDatabase::cloneDatabase(d.h.fund.db(), QStringLiteral("observer"));
      if (other.open()) seen = reports(other);
      other.close();
      throw RunError(QString::fromUtf8(kFailure));
    };
    d.h.click(d.folder);
    d.h.op.onProgress = nullptr;
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
    EXPECT_TRUE(written);  // the run had written in its transaction
    EXPECT_EQ(seen, before);
    EXPECT_EQ(reports(d.h.fund.db()), before);
    ASSERT_FALSE(d.h.op.messages.empty()) << d.h.op.progressTexts.join(" | ").toStdString();
    EXPECT_EQ(d.h.op.messages.back().text, kFailure);
  }
}

// A reception that has finished stays when its act cannot be put in place: the rows are kept, the
// act stays where it was written and the operator is told where.
TEST(FailedRun, FinishedReceptionStaysWhenItsActCannotBePutInPlace) {
  DemoRun d;
  d.h.op.onProgress = [&](const QString& text, int) {
    if (text == "Расчет стоимости лечения (иног.)...") {  // something takes the act's name meanwhile
      QFile taken(d.h.ctx().st.ActFilePath);
      ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
  };
  d.h.click(d.folder);
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports"), 2);
  EXPECT_GT(count(d.h.fund.db(), "select count(*) from stacion"), 0);
  const QString act = d.h.ctx().st.ActFilePath;
  EXPECT_TRUE(act.endsWith(".txt.part")) << act.toStdString();
  const QStringList lines = readLines(act);
  EXPECT_EQ(lines.last(), "Подпись экономиста:");
  EXPECT_FALSE(lines.join('\n').contains("Прием прерван"));
  ASSERT_EQ(d.h.op.messages.size(), 1u);
  EXPECT_EQ(d.h.op.messages[0].icon, MsgIcon::Warning);
  EXPECT_TRUE(d.h.op.messages[0].text.contains(act)) << d.h.op.messages[0].text.toStdString();
  EXPECT_TRUE(d.h.op.messages[0].text.startsWith("Прием завершен, его данные сохранены"));

  // The next run of the folder puts that act in place and says where.
  d.h.op.messages.clear();
  d.run(QString());
  EXPECT_FALSE(QFileInfo::exists(act));
  const QString placedLine = "Акт прошлого приема, не помещенный им на место, помещен на место: ";
  const QStringList next = d.h.actLines();
  const auto placed = std::find_if(next.begin(), next.end(), [&](const QString& l) { return l.startsWith(placedLine); });
  ASSERT_NE(placed, next.end()) << next.join('\n').toStdString();
  const QString placedAct = placed->mid(placedLine.size());
  EXPECT_TRUE(placedAct.endsWith(".txt")) << placedAct.toStdString();
  EXPECT_EQ(readLines(placedAct), lines);
}

// A forming run failing in its out-of-region documents leaves nothing of its own, and no report
// is marked as uploaded.
TEST(FailedRun, FormingRunFailingInItsOutOfRegionDocumentsLeavesNothing) {
  DemoRun d;
  d.h.in.ReportMode = 1;
  const QStringList before = d.entries();
  bool inogPriced = false;
  d.h.op.onProgress = [&](const QString& text, int) {
    inogPriced = inogPriced || text.startsWith("Расчет стоимости лечения (иног.)");
    if (!inogPriced || text != "Формирование реестра пролеченных больных...") return;
    throw RunError(QString::fromUtf8(kFailure));
  };
  d.h.click(d.folder);
  EXPECT_EQ(d.entries(), d.withAct(before));
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from reports where uploaded = 1"), 0);
}

// A forming run that fails removes what it wrote outside its scratch folder: the working dBase
// copies and the workbooks it wrote in the report folder (a 0-byte one of a full disk too); the
// workbooks that were there before stay.
TEST(FailedRun, FormingRunFailingRemovesWhatItWroteOutsideTemp) {
  DemoRun d;
  d.h.in.ReportMode = 1;
  {
    QFile own(d.folder + "/Реестр ЛПУ.xlsx");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("own");
  }
  const QStringList before = QDir(d.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  QStringList written;
  d.h.op.onProgress = [&](const QString& text, int) {
    if (text != "Выборка для Велнор-МЕД МС...") return;
    QFile half(d.folder + "/Счет(ОМС).xlsx");  // a workbook of the run, cut short by a full disk
    EXPECT_TRUE(half.open(QIODevice::WriteOnly));
    half.close();
    for (const QString& f : QDir(d.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (!before.contains(f)) written << f;
    throw RunError(QString::fromUtf8(kFailure));
  };
  d.h.click(d.folder);
  EXPECT_TRUE(written.contains("Отчет по стационару")) << written.join(' ').toStdString();
  EXPECT_EQ(d.entries(), d.withAct(before));
}

namespace {

// The threads of the process that work beside the callers (named "bg ...").
QStringList backgroundThreads() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    if (name.startsWith(QStringLiteral("bg "))) names << name;
  }
  return names;
}

}  // namespace

// A forming run failing while its register is written: when the error box shows, no work beside
// the run is left running and nothing of the run is left.
TEST(FailedRun, NoWorkBesideTheRunOutlivesItsFailure) {
  DemoRun d;
  d.h.in.ReportMode = 1;
  const QStringList before = d.entries();
  QStringList atErrorBox{"(no error box)"};
  d.h.op.onProgress = [&](const QString& text, int percent) {
    if (text != "Формирование реестра пролеченных больных..." || percent == 0) return;
    throw RunError(QString::fromUtf8(kFailure));
  };
  d.h.op.onMessage = [&](const ScriptedOperator::Message& m) {
    if (m.caption == "Ошибка") atErrorBox = backgroundThreads();
  };
  d.h.click(d.folder);
  EXPECT_TRUE(atErrorBox.isEmpty()) << atErrorBox.join(' ').toStdString();
  EXPECT_EQ(d.entries(), d.withAct(before));
  EXPECT_TRUE(d.leftRows().isEmpty()) << d.leftRows().join(' ').toStdString();
}

// Out of memory while the registry pair is zipped, on an archive worker: a failed run with its act
// and its message, nothing of it left, not the end of the program.
TEST(FailedRun, OutOfMemoryOnAnArchiveWorkerFailsTheRun) {
  DemoRun d;
  d.h.in.ReportMode = 1;
  const QStringList before = d.entries();
  zipfile::SetDeflateFault([] { throw std::bad_alloc(); });
  d.h.click(d.folder);
  zipfile::SetDeflateFault(nullptr);
  ASSERT_FALSE(d.h.op.messages.empty());
  EXPECT_EQ(d.h.op.messages.back().caption, "Ошибка");
  const QStringList lines = readLines(d.h.ctx().st.ActFilePath);
  EXPECT_TRUE(lines.join('\n').contains("Прием прерван из-за ошибки: ")) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.last(), "Изменения этого приема в базе данных отменены.");
  EXPECT_EQ(d.entries(), d.withAct(before));
  EXPECT_TRUE(d.leftRows().isEmpty()) << d.leftRows().join(' ').toStdString();
}

// A forming run whose last commit fails (the end of its mark refused) leaves no dated output
// folder, and the next run writes the output under that folder's name and the same numbers, the
// only one of them.
TEST(FailedRun, FormingRunFailingAtItsLastCommitLeavesNoOutputFolder) {
  DemoRun d;
  d.h.in.ReportMode = 1;
  d.refuseDeletes("run_marks", "отметки защищены");
  d.run(QString());
  ASSERT_EQ(d.h.op.messages.size(), 1u);
  EXPECT_TRUE(d.h.op.messages[0].text.startsWith("Не удалось снять отметку приема: ")) << d.h.op.messages[0].text.toStdString();
  QStringList left;
  for (const QString& f : filesBelow(d.folder))
    if (f.contains('/')) left << f;
  EXPECT_EQ(left, QStringList()) << "the failed run's output";

  d.allowDeletes("run_marks");
  d.h.op.messages.clear();
  d.run(QString());
  for (const auto& m : d.h.op.messages) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 0);
  QStringList output;
  for (const QString& f : filesBelow(d.folder))
    if (f.startsWith("ОМС_")) output << f;
  EXPECT_EQ(output, (QStringList{"ОМС_март2014/2778/HM450001S45001_1403101.zip",
                                 "ОМС_март2014/2779/HM450001S45002_1403101.zip",
                                 "ОМС_март2014/Иногородние/HM450001T45_1403101.zip"}));
}

// A failed run whose reports could not be removed, taken up by another process (the program
// started again): its act gets the line that its data went, not that the program was stopped.
TEST(FailedRun, AFailedRunsMarkTakenUpElsewhereClosesItsActAsFailed) {
  DemoRun d;
  d.refuseDeletes("reports", "отчеты защищены");
  d.run(QStringLiteral("Расчет стоимости лечения (мест.)..."));
  ASSERT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 1);
  const QString failedAct = d.h.ctx().st.ActFilePath;
  // Another process: the window's memory of the mark is gone, and so is the mark's connection.
  d.h.app.LeftRunMarks.clear();
  d.h.fund.exec("update run_marks set attachment_id = 999999999;\n");
  d.allowDeletes("reports");
  d.h.op.messages.clear();
  d.run(QString());
  for (const auto& m : d.h.op.messages) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(count(d.h.fund.db(), "select count(*) from run_marks"), 0);
  const QStringList failed = readLines(failedAct);
  EXPECT_TRUE(failed.last().startsWith("Данные этого приема удалены из базы данных при приеме ")) << failed.last().toStdString();
  EXPECT_FALSE(failed.join('\n').contains("программа была остановлена"));
  const QStringList next = d.h.actLines();
  EXPECT_TRUE(next.contains("Его акт: " + failedAct)) << next.join('\n').toStdString();
}

// A failed run whose act cannot be put in place (its name taken meanwhile) names the file that
// holds it, out of the scratch folder where the act was written there; the next run closes that
// act as an unfinished one and says so.
TEST(FailedRun, AFailedRunsUnplacedActIsNamedAndClosedByTheNextRun) {
  const struct {
    const char* where;
    bool fromAccepted;  // forming over reports accepted before: the act lies in the scratch folder
    const char* failAt;
  } cases[] = {
      {"accepting", false, "Расчет стоимости лечения (мест.)..."},
      {"forming from accepted reports", true, "Формирование реестра профилей коек..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    DemoRun d;
    if (c.fromAccepted) {
      d.run(QString());
      d.h.fund.exec("update reports set see1 = 1, see2 = 1");
      d.h.app.WhoDetail = 2;
      d.h.in.ReportMode = 1;
      d.h.op.messages.clear();
    }
    d.h.op.onProgress = [&](const QString& text, int) {
      if (text != QString::fromUtf8(c.failAt)) return;
      QFile taken(d.h.ctx().st.ActFilePath);
      if (taken.open(QIODevice::WriteOnly)) taken.close();
      throw RunError(QString::fromUtf8(kFailure));
    };
    d.h.click(d.folder);
    d.h.op.onProgress = nullptr;
    ASSERT_EQ(d.h.op.messages.size(), 1u);
    const QRegularExpressionMatch named =
        QRegularExpression("\n\nАкт приема не удалось поместить на место, он находится в файле (.*)$")
            .match(d.h.op.messages[0].text);
    ASSERT_TRUE(named.hasMatch()) << d.h.op.messages[0].text.toStdString();
    const QString part = named.captured(1);
    EXPECT_TRUE(part.endsWith(".txt.part") && QFileInfo::exists(part)) << part.toStdString();
    EXPECT_EQ(QFileInfo(part).absolutePath(), QFileInfo(d.folder).absoluteFilePath());

    d.h.op.messages.clear();
    d.run(QString());
    for (const auto& m : d.h.op.messages) ADD_FAILURE() << m.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(part));
    const QString closed = d.folder + "/" + QFileInfo(QFileInfo(part).completeBaseName()).completeBaseName() + "_прерван.txt";
    const QStringList lines = readLines(closed);
    EXPECT_TRUE(lines.contains(QString("Прием прерван из-за ошибки: ") + kFailure)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().startsWith("Прием не был завершен; его акт закрыт при приеме ")) << lines.last().toStdString();
    EXPECT_TRUE(d.h.actLines().contains("Незавершенный акт прошлого приема закрыт: " + QDir::toNativeSeparators(closed)))
        << d.h.actLines().join('\n').toStdString();
  }
}
