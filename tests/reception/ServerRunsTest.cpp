// Runs of several desks at once on one fund database on a Firebird server, and runs that are
// killed: each run is a process of its own (vornak_run_child) with its own connection.
#include "data/Firebird.h"
#include "data/ScriptRunner.h"
#include "fixtures/DemoReports.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"
#include "fixtures/MonthStays.h"
#include "fixtures/ReportFolder.h"
#include "platform/codepage/Codepage.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace {

const char* const kVersionLine = "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017";

QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// A fund database on a private server with the run harness's institution and the demo's insurers.
class ServerFund {
 public:
  // demo: the demo fund's data (fixtures/MonthStays.h's institutions); else the run harness's
  // institution and the demo's insurers.
  explicit ServerFund(const QString& fileName, bool demo = false) : name_(server_.databaseName(fileName)) {
    if (!server_.ok()) {
      ADD_FAILURE() << server_.error().toStdString();
      return;
    }
    const QString ini = server_.writeIni(work_.path(), fileName);
    QString out;
    if (fixtures::runDbinit({QStringLiteral("--ini"), ini, name_, FundDb::sourceDir() + QStringLiteral("/db/fund")},
                            work_.path(), &out) != 0) {
      ADD_FAILURE() << out.toStdString();
      return;
    }
    db_ = firebird::addConnection(QStringLiteral("server_runs"), name_, server_.credentials());
    QString error;
    if (!firebird::open(db_, &error) ||
        !(demo ? scripts::runScriptFolder(db_, FundDb::sourceDir() + QStringLiteral("/db/fund/demo"), &error)
               : scripts::runScript(db_, RunHarness::institutionSql() + fixtures::DemoInsurersSql(), &error))) {
      ADD_FAILURE() << error.toStdString();
      return;
    }
    ok_ = true;
  }
  ~ServerFund() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("server_runs"));
  }

  bool ok() const { return ok_; }
  QSqlDatabase db() const { return db_; }
  QString name() const { return name_; }
  firebird::Credentials credentials() const { return server_.credentials(); }

  // A copy of the fund's database under another file name on the server (the fund's connection
  // is closed meanwhile); its database name.
  QString copy(const QString& fileName) {
    db_.close();
    const QDir dir(server_.dir());
    const bool copied = QFile::copy(dir.filePath(QFileInfo(name_.section(QLatin1Char(':'), 1)).fileName()),
                                    dir.filePath(fileName));
    QString error;
    if (!copied || !firebird::open(db_, &error)) ADD_FAILURE() << "copy " << fileName.toStdString() << error.toStdString();
    return server_.databaseName(fileName);
  }

  // A child run, started (on another database of the server when one is named); the run is an
  // institution's of the demo fund for the generated month when monthLpu is given.
  std::unique_ptr<QProcess> start(const QString& folder, bool forming, const QString& killAt = {},
                                  const QString& database = {}, int monthLpu = 0, int lockTimeout = 0) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (lockTimeout > 0) env.insert(QStringLiteral("VORNAK_TEST_LOCK_TIMEOUT"), QString::number(lockTimeout));
    env.insert(QStringLiteral("VORNAK_TEST_USER"), server_.credentials().user);
    env.insert(QStringLiteral("VORNAK_TEST_PASSWORD"), server_.credentials().password);
    if (monthLpu > 0) env.insert(QStringLiteral("VORNAK_TEST_MONTH_LPU"), QString::number(monthLpu));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{database.isEmpty() ? name_ : database, folder,
                     forming ? QStringLiteral("form") : QStringLiteral("accept")};
    if (!killAt.isEmpty()) args << killAt;
    p->start(QStringLiteral(VORNAK_RUN_CHILD), args);
    return p;
  }

  // Lines of a query's rows, columns joined by "/" (on another database of the server when one
  // is named, each query in a transaction of its own).
  QStringList rows(const QString& sql, const QString& database = {}) const {
    if (!database.isEmpty()) {
      QStringList out;
      {
        QSqlDatabase other = firebird::addConnection(QStringLiteral("server_runs_other"), database, server_.credentials());
        QString error;
        if (!firebird::open(other, &error)) ADD_FAILURE() << error.toStdString();
        else out = rowsOn(other, sql);
        other.close();
      }
      QSqlDatabase::removeDatabase(QStringLiteral("server_runs_other"));
      return out;
    }
    return rowsOn(db_, sql);
  }

 private:
  static QStringList rowsOn(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    QStringList out;
    if (!q.exec(sql)) {
      ADD_FAILURE() << sql.toStdString();
      return out;
    }
    while (q.next()) {
      QStringList cols;
      for (int i = 0; i < q.record().count(); ++i) cols << q.value(i).toString().trimmed();
      out << cols.join(QLatin1Char('/'));
    }
    return out;
  }

  fixtures::FirebirdServer server_;
  QTemporaryDir work_;
  QString name_;
  QSqlDatabase db_;
  bool ok_ = false;
};

// The demo's passing report of March 2014 in a folder of its own.
QString demoFolder(const QTemporaryDir& root, int n) {
  const QString month = root.filePath(QStringLiteral("m%1").arg(n));
  fixtures::writeDemoReports(month, 2014, 3, QString::fromUtf8(kVersionLine));
  return month + QLatin1Char('/') + fixtures::DemoReportFolders().first();
}

// Waits for a child run; its output on failure.
std::pair<bool, QString> finish(QProcess& p) {
  const bool ended = p.waitForFinished(600000);
  const QString out = QString::fromUtf8(p.readAll());
  return {ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out};
}

// Another desk's transaction that holds a table for its own writes (others may read it, and their
// writes wait for it) until it ends.
class HeldTable {
 public:
  HeldTable(const ServerFund& fund, const char* table) {
    const QByteArray name = fund.name().toUtf8(), user = fund.credentials().user.toUtf8(),
                     password = fund.credentials().password.toUtf8();
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
    dpb.append(char(isc_dpb_password)).append(char(password.size())).append(password);
    QByteArray tpb;
    tpb.append(char(isc_tpb_version3)).append(char(isc_tpb_write)).append(char(isc_tpb_concurrency));
    tpb.append(char(isc_tpb_wait)).append(char(isc_tpb_lock_write)).append(char(qstrlen(table))).append(table);
    tpb.append(char(isc_tpb_protected));
    ISC_STATUS_ARRAY status{};
    held_ = isc_attach_database(status, 0, name.constData(), &db_, short(dpb.size()), dpb.constData()) == 0 &&
            isc_start_transaction(status, &tr_, 1, &db_, short(tpb.size()), tpb.constData()) == 0;
  }
  ~HeldTable() {
    release();
    ISC_STATUS_ARRAY status{};
    if (db_) isc_detach_database(status, &db_);
  }
  bool held() const { return held_; }
  void release() {
    ISC_STATUS_ARRAY status{};
    if (tr_) isc_rollback_transaction(status, &tr_);
  }

 private:
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
  bool held_ = false;
};

}  // namespace

// A run that needs what another desk's run holds waits for it no longer than the lock timeout: it
// fails within the bound, keeps nothing and tells the operator to repeat it when the other run
// ends; the next run goes through.
TEST(FundServer, ARunWaitsForAnotherDesksRowsNoLongerThanTheLockTimeout) {
  ServerFund fund(QStringLiteral("fund.fdb"));
  ASSERT_TRUE(fund.ok());
  QTemporaryDir root;
  const QString folder = demoFolder(root, 0);
  constexpr int kTimeout = 3;
  {
    HeldTable other(fund, "RUN_MARKS");
    ASSERT_TRUE(other.held());
    QElapsedTimer clock;
    clock.start();
    auto run = fund.start(folder, false, {}, {}, 0, kTimeout);
    // The other desk holds on far longer than the bound and a run's start.
    const bool ended = run->waitForFinished(60000);
    const qint64 ms = clock.elapsed();
    const QString out = QString::fromUtf8(run->readAll());
    ASSERT_TRUE(ended) << "the run waited on";
    EXPECT_GE(ms, (kTimeout - 1) * 1000);  // the engine counts the wait in whole seconds
    EXPECT_LT(ms, (kTimeout + 25) * 1000) << out.toStdString();
    EXPECT_NE(run->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("заняты приемом на другом рабочем месте"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Повторите прием, когда тот прием закончится."))) << out.toStdString();
  }
  for (const char* table : {"reports", "stacion", "run_marks", "run_mark_reports"})
    EXPECT_EQ(fund.rows(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), QStringList{"0"}) << table;

  auto next = fund.start(folder, false, {}, {}, 0, kTimeout);
  const auto [ok, out] = finish(*next);
  EXPECT_TRUE(ok) << out.toStdString();
  EXPECT_NE(fund.rows(QStringLiteral("select count(*) from reports")), QStringList{"0"});
  EXPECT_EQ(fund.rows(QStringLiteral("select count(*) from run_marks")), QStringList{"0"});
}

// Eight runs of one institution and month at once, four forming and four accepting: every
// package and account number is taken by one run only, and the numbers run on without a gap.
TEST(FundServer, RunsAtTheSameTimeTakeDistinctPackageAndAccountNumbers) {
  ServerFund fund(QStringLiteral("fund.fdb"));
  ASSERT_TRUE(fund.ok());
  QTemporaryDir root;
  constexpr int kRuns = 8;
  std::vector<QString> folders;
  for (int i = 0; i < kRuns; ++i) folders.push_back(demoFolder(root, i));
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(fund.start(folders[size_t(i)], i % 2 == 0));
  for (auto& p : runs) {
    const auto [ok, out] = finish(*p);
    EXPECT_TRUE(ok) << out.toStdString();
  }

  std::map<QString, QStringList> numbers, accounts;
  for (const QString& row : fund.rows(QStringLiteral("select smo_mcod, num, nschet from xml_files order by num"))) {
    const QStringList f = row.split(QLatin1Char('/'));
    numbers[f[0]].push_back(f[1]);
    accounts[f[0]].push_back(f[2]);
  }
  QStringList expectedNumbers, expectedAccounts;
  for (int i = 1; i <= kRuns; ++i) {
    expectedNumbers.push_back(QString::number(100 + i));
    expectedAccounts.push_back(QString::number(i));
  }
  ASSERT_EQ(numbers.size(), 3u);
  for (auto& [recipient, list] : numbers) {
    SCOPED_TRACE(recipient.toStdString());
    EXPECT_EQ(list, expectedNumbers);
    QStringList a = accounts[recipient];
    std::sort(a.begin(), a.end(), [](const QString& x, const QString& y) { return x.toInt() < y.toInt(); });
    EXPECT_EQ(a, expectedAccounts);
  }

  // The forming runs' packages: no name twice.
  std::set<QString> packages;
  int count = 0;
  for (int i = 0; i < kRuns; i += 2)
    for (const QString& f : filesBelow(folders[size_t(i)]))
      if (f.endsWith(QStringLiteral(".zip"))) {
        ++count;
        packages.insert(QFileInfo(f).fileName());
      }
  EXPECT_EQ(count, 3 * kRuns / 2);
  EXPECT_EQ(int(packages.size()), count);
}

// A forming run works on one attachment of the fund's database from start to end, with one
// transaction at a time: nothing beside it attaches to the server (read from the server's
// monitoring tables all through the run).
TEST(FundServer, AFormingRunHoldsOneAttachmentWithOneTransaction) {
  ServerFund fund(QStringLiteral("fund.fdb"));
  ASSERT_TRUE(fund.ok());
  QTemporaryDir root;
  auto run = fund.start(demoFolder(root, 0), true);
  int samples = 0, mostAttachments = 0, mostTransactions = 0;
  while (!run->waitForFinished(20)) {
    // A monitoring snapshot is taken per transaction: each sample in one of its own.
    QSqlDatabase db = fund.db();
    db.transaction();
    const QStringList a = fund.rows(QStringLiteral(
        "select count(*) from mon$attachments where mon$system_flag=0 and mon$attachment_id<>current_connection"));
    const QStringList t = fund.rows(QStringLiteral(
        "select count(*) from mon$transactions t join mon$attachments a on a.mon$attachment_id=t.mon$attachment_id "
        "where a.mon$system_flag=0 and a.mon$attachment_id<>current_connection"));
    db.commit();
    ++samples;
    mostAttachments = std::max(mostAttachments, a.value(0).toInt());
    mostTransactions = std::max(mostTransactions, t.value(0).toInt());
  }
  ASSERT_TRUE(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0) << run->readAll().toStdString();
  EXPECT_GT(samples, 10);
  EXPECT_EQ(mostAttachments, 1);
  EXPECT_EQ(mostTransactions, 1);
}

// A forming run killed (SIGKILL) after the load's commit, in pricing and in the payer documents:
// the next run of the institution and period removes what the killed one committed and says so
// in its act, the killed run's act is closed as such, holding the lines of the phases the killed
// run went through, and database and folder end as after one run that went through.
TEST(FundServer, ARunKilledIsUndoneByTheNextRun) {
  const QString preTests =
      QStringLiteral("В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.");
  const QString localChecks = QStringLiteral(
      "Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не обнаружены.");
  const QString inogChecks = QStringLiteral(
      "Ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен не обнаружены.");
  const QString summary = QStringLiteral("Общая сумма по отчету: ");
  const struct {
    const char* where;
    const char* killAt;
    bool actPlaced;  // the killed run had put its act in place
    QStringList reached;  // lines of the phases before the kill, in order
    QString notReached;   // the line of the phase it was killed in
  } cases[] = {
      {"load", "Проверка ошибок (мест.). Подготовка", false, {preTests}, localChecks},
      {"pricing", "Расчет стоимости лечения (иног.)...", false, {preTests, localChecks, inogChecks}, summary},
      {"payer documents", "Выборка для Велнор-МЕД МС...", true, {preTests, localChecks, inogChecks, summary}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ServerFund fund(QStringLiteral("fund.fdb"));
    ASSERT_TRUE(fund.ok());
    QTemporaryDir root;
    const QString folder = demoFolder(root, 0);
    auto killed = fund.start(folder, true, QString::fromUtf8(c.killAt));
    ASSERT_TRUE(killed->waitForFinished(600000));
    ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << killed->readAll().toStdString();
    // The server drops the killed run's connection.
    for (int i = 0; i < 300 && fund.rows(QStringLiteral("select count(*) from mon$attachments where "
                                                         "mon$system_flag=0 and mon$attachment_id<>current_connection"))
                                   .value(0) != QStringLiteral("0");
         ++i)
      QThread::msleep(100);
    ASSERT_EQ(fund.rows(QStringLiteral("select count(*) from run_marks")), QStringList{"1"});

    auto next = fund.start(folder, true);
    const auto [ok, out] = finish(*next);
    ASSERT_TRUE(ok) << out.toStdString();

    EXPECT_EQ(fund.rows(QStringLiteral("select smo_mcod, num, nschet, code from xml_files order by smo_mcod")),
              (QStringList{"45/101/1/1", "45001/101/1/1", "45002/101/1/1"}));
    EXPECT_EQ(fund.rows(QStringLiteral("select count(*), min(uploaded) from reports")), QStringList{"2/1"});
    EXPECT_EQ(fund.rows(QStringLiteral("select count(*) from run_marks")), QStringList{"0"});

    QStringList output, acts;
    for (const QString& f : filesBelow(folder)) {
      if (f.startsWith(QStringLiteral("ОМС_март")) && f.endsWith(QStringLiteral(".zip"))) output << f;
      if (f.endsWith(QStringLiteral(".txt")) && !f.contains(QLatin1Char('/'))) acts << f;
      EXPECT_FALSE(f.endsWith(QStringLiteral(".part")) || f.startsWith(QStringLiteral("temp")) ||
                   f.startsWith(QStringLiteral("Отчет по стационару")))
          << f.toStdString();
    }
    EXPECT_EQ(output, (QStringList{QStringLiteral("ОМС_март2014/2778/HM450001S45001_1403101.zip"),
                                   QStringLiteral("ОМС_март2014/2779/HM450001S45002_1403101.zip"),
                                   QStringLiteral("ОМС_март2014/Иногородние/HM450001T45_1403101.zip")}));
    // The killed run's act, closed as such; the next run's act in the name of its minute.
    const QString killedAct = c.actPlaced ? QStringLiteral("Кр0302_0905.txt") : QStringLiteral("Кр0302_0905_прерван.txt");
    const QString nextAct = c.actPlaced ? QStringLiteral("Кр0302_0905_1.txt") : QStringLiteral("Кр0302_0905.txt");
    QStringList expectedActs{killedAct, nextAct};
    expectedActs.sort();
    acts.sort();
    EXPECT_EQ(acts, expectedActs) << acts.join(' ').toStdString();
    bool read = false;
    const QStringList killedLines = codepage::readCp1251File(QDir(folder).filePath(killedAct), &read).trimmed().split("\r\n");
    EXPECT_TRUE(killedLines.last().startsWith(QStringLiteral("Прием прерван: программа была остановлена")))
        << killedLines.last().toStdString();
    EXPECT_EQ(killedLines.value(0), QStringLiteral("Акт первичного технологического контроля"));
    EXPECT_TRUE(killedLines.contains(QStringLiteral("ЛПУ: ГБУЗ \"Областная больница\".")));
    qsizetype at = 0;
    for (const QString& line : c.reached) {
      const qsizetype found = killedLines.indexOf(line, at);
      EXPECT_GE(found, at) << line.toStdString() << "\n" << killedLines.join('\n').toStdString();
      at = found + 1;
    }
    if (!c.notReached.isEmpty()) {
      EXPECT_FALSE(killedLines.contains(c.notReached)) << c.notReached.toStdString();
    }
    const QString nextText = codepage::readCp1251File(QDir(folder).filePath(nextAct), &read);
    EXPECT_TRUE(nextText.contains(QStringLiteral("не был завершен"))) << nextText.toStdString();
    EXPECT_EQ(nextText.contains(QStringLiteral("Сохраненные им данные удалены из базы данных (отчет")), true);
    EXPECT_TRUE(nextText.contains(QStringLiteral("Его незавершенный акт: ") + QDir(folder).filePath(killedAct)));
    EXPECT_FALSE(nextText.contains(QStringLiteral("Прием прерван")));
  }
}

namespace {

// What must be the same after any number of killed runs each followed by a run to its end as after
// one run alone: the rows of every case table, the money of the reports and of the treatment
// records, the package and account numbers, and no run mark.
QStringList fundState(const ServerFund& fund, const QString& database) {
  QStringList state;
  for (const char* t : {"reports", "stacion", "mtl", "diags", "operat", "parents", "mtlusl", "xml_files", "xml_numbers",
                        "run_marks", "run_mark_reports"})
    state << QStringLiteral("%1: ").arg(QLatin1String(t)) +
                 fund.rows(QStringLiteral("select count(*) from %1").arg(QLatin1String(t)), database).join(' ');
  state << "reports money: " +
               fund.rows(QStringLiteral("select cast(sum(summ) as numeric(18,2)), cast(sum(sum_sf) as numeric(18,2)), "
                                        "cast(sum(sum_dbf) as numeric(18,2)) from reports"),
                         database)
                   .join(' ');
  state << "records money: " +
               fund.rows(QStringLiteral("select cast(sum(ocncost) as numeric(18,2)), cast(sum(cost_sf) as numeric(18,2)), "
                                        "cast(sum(dopcost) as numeric(18,2)), cast(sum(app_cost) as numeric(18,2)) from mtl"),
                         database)
                   .join(' ');
  state << "packages: " +
           fund.rows(QStringLiteral("select smo_mcod, num, nschet, code from xml_files order by smo_mcod, num"), database)
               .join(' ');
  return state;
}

// Waits until the server has dropped every connection but ours to the database.
void waitForDroppedConnections(const ServerFund& fund, const QString& database) {
  for (int i = 0; i < 300 && fund.rows(QStringLiteral("select count(*) from mon$attachments where mon$system_flag=0 "
                                                       "and mon$attachment_id<>current_connection"),
                                       database)
                                     .value(0) != QStringLiteral("0");
       ++i)
    QThread::msleep(100);
}

// The files of the report folder's subfolders: the output of forming runs (and any scratch or
// working copies left).
QStringList outputBelow(const QString& folder) {
  QStringList out;
  for (const QString& f : filesBelow(folder))
    if (f.contains(QLatin1Char('/'))) out << f;
  return out;
}

int envInt(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : fallback;
}

}  // namespace

// Forming runs of a large report killed (SIGKILL) at random moments of the whole run, each
// followed by the next run to its end: the database ends as after one run alone, and the next
// run's act says how many stays it removed with the killed run's reports. The number of kills is
// VORNAK_KILLS (2 unless set), the report's stays VORNAK_KILL_STAYS (2,000), the random seed
// VORNAK_KILL_SEED (drawn and printed unless set), the moments VORNAK_KILL_SPAN (see below).
TEST(FundServer, RunsKilledAtRandomMomentsLeaveNothingBehind) {
  const int kills = envInt("VORNAK_KILLS", 2), stayCount = envInt("VORNAK_KILL_STAYS", 2000);
  const quint32 seed = quint32(envInt("VORNAK_KILL_SEED", int(QRandomGenerator::global()->bounded(1, 1 << 30))));
  // The moments, in percent of a run alone: VORNAK_KILL_SPAN "from-to" aims at a phase.
  const QStringList span = qEnvironmentVariable("VORNAK_KILL_SPAN", QStringLiteral("0-97")).split(QLatin1Char('-'));
  const int spanFrom = std::clamp(span.value(0).toInt(), 0, 99), spanTo = std::clamp(span.value(1).toInt(), spanFrom + 1, 100);
  std::printf("kills: %d, stays: %d, seed: %u, moments: %d-%d %%\n", kills, stayCount, seed, spanFrom, spanTo);
  QRandomGenerator random(seed);
  ServerFund fund(QStringLiteral("fund.fdb"), true);
  ASSERT_TRUE(fund.ok());
  QTemporaryDir root;
  const QList<fixtures::Stay> stays = fixtures::MonthStays(stayCount);
  const auto reportFolder = [&](const QString& name) {
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    fixtures::writeReport(folder, stays);
    return folder;
  };
  const auto actOf = [](const QString& out) {
    for (const QString& line : out.split(QLatin1Char('\n')))
      if (line.startsWith(QStringLiteral("act: "))) return line.mid(5).trimmed();
    return QString();
  };

  // One run alone, and how long it takes. The demo fund holds reports of its own (with no stays).
  const QString lone = fund.copy(QStringLiteral("lone.fdb"));
  const int demoReports = fund.rows(QStringLiteral("select count(*) from reports"), lone).value(0).toInt();
  const int demoStays = fund.rows(QStringLiteral("select count(*) from stacion"), lone).value(0).toInt();
  QElapsedTimer clock;
  clock.start();
  auto loneRun = fund.start(reportFolder(QStringLiteral("lone")), true, {}, lone, 1);
  const auto [loneOk, loneOut] = finish(*loneRun);
  ASSERT_TRUE(loneOk) << loneOut.toStdString();
  const qint64 loneMs = clock.elapsed();
  const QStringList expected = fundState(fund, lone);
  ASSERT_NE(expected.value(1), QStringLiteral("stacion: 0"));
  const QStringList expectedOutput = outputBelow(root.filePath(QStringLiteral("lone")));
  ASSERT_FALSE(expectedOutput.isEmpty());
  std::printf("a run alone: %lld ms\n", loneMs);
  std::fflush(stdout);

  int removedRuns = 0, finishedRuns = 0;
  for (int k = 1; k <= kills; ++k) {
    const QString database = fund.copy(QStringLiteral("kill%1.fdb").arg(k));
    const QString folder = reportFolder(QStringLiteral("kill%1").arg(k));
    const int delay = int(loneMs * spanFrom / 100 + random.bounded(qint64(loneMs * (spanTo - spanFrom) / 100)));
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms (seed %3)").arg(k).arg(delay).arg(seed).toStdString());
    auto killed = fund.start(folder, true, {}, database, 1);
    if (!killed->waitForFinished(delay)) {
      killed->kill();
      ASSERT_TRUE(killed->waitForFinished(60000));
    }
    waitForDroppedConnections(fund, database);
    const int marks = fund.rows(QStringLiteral("select count(*) from run_marks"), database).value(0).toInt();
    // What the killed run had committed.
    const int reports =
        fund.rows(QStringLiteral("select count(*) from reports"), database).value(0).toInt() - demoReports;
    const int committedStays =
        fund.rows(QStringLiteral("select count(*) from stacion"), database).value(0).toInt() - demoStays;
    std::printf("kill %d after %d ms: marks %d, reports %d, stays %d\n", k, delay, marks, reports, committedStays);
    std::fflush(stdout);
    if (marks == 0 && reports > 0) {
      // Killed after its last commit: its work is whole.
      ++finishedRuns;
      EXPECT_EQ(fundState(fund, database), expected);
      EXPECT_EQ(outputBelow(folder).join(' ').toStdString(), expectedOutput.join(' ').toStdString());
      continue;
    }
    ASSERT_LE(marks, 1);
    auto next = fund.start(folder, true, {}, database, 1);
    const auto [ok, out] = finish(*next);
    ASSERT_TRUE(ok) << out.toStdString();
    EXPECT_EQ(fundState(fund, database), expected);
    // No output of the killed run is left beside the next run's, under its numbers.
    EXPECT_EQ(outputBelow(folder).join(' ').toStdString(), expectedOutput.join(' ').toStdString());
    bool read = false;
    const QString act = codepage::readCp1251File(actOf(out), &read);
    ASSERT_TRUE(read) << out.toStdString();
    EXPECT_EQ(act.contains(QStringLiteral("не был завершен.")), marks == 1) << act.toStdString();
    if (reports > 0) {
      ++removedRuns;
      const QRegularExpression removed(QStringLiteral("Сохраненные им данные удалены из базы данных \\(отчет.* вместе "
                                                      "со случаями[^,]*, всего случаев: (\\d+)\\)\\."));
      const QRegularExpressionMatch m = removed.match(act);
      ASSERT_TRUE(m.hasMatch()) << act.toStdString();
      EXPECT_EQ(m.captured(1).toInt(), committedStays);
    }
  }
  std::printf("%d kills: %d undone by the next run with their reports, %d after their last commit\n", kills,
              removedRuns, finishedRuns);
}

// A forming run killed at each close of its progress window, each followed by the next run: the
// database and the output end as after one run alone, whether the killed run had made its last
// commit or the next one undid it.
TEST(FundServer, AFormingRunKilledAtEachCloseOfItsProgressWindowLeavesNothingBehind) {
  ServerFund fund(QStringLiteral("fund.fdb"));
  ASSERT_TRUE(fund.ok());
  QTemporaryDir root;
  const QString lone = fund.copy(QStringLiteral("lone.fdb"));
  const QString loneFolder = demoFolder(root, 0);
  auto loneRun = fund.start(loneFolder, true, {}, lone);
  const auto [loneOk, loneOut] = finish(*loneRun);
  ASSERT_TRUE(loneOk) << loneOut.toStdString();
  const QRegularExpressionMatch closesLine = QRegularExpression(QStringLiteral("progress closes: (\\d+)")).match(loneOut);
  ASSERT_TRUE(closesLine.hasMatch()) << loneOut.toStdString();
  const int closes = closesLine.captured(1).toInt();
  ASSERT_GE(closes, 3);
  const QStringList expected = fundState(fund, lone);
  const QStringList expectedOutput = outputBelow(loneFolder);
  ASSERT_FALSE(expectedOutput.isEmpty());

  for (int n = 1; n <= closes; ++n) {
    SCOPED_TRACE(QStringLiteral("killed at close %1 of %2").arg(n).arg(closes).toStdString());
    const QString database = fund.copy(QStringLiteral("close%1.fdb").arg(n));
    const int reportsBefore = fund.rows(QStringLiteral("select count(*) from reports"), database).value(0).toInt();
    const QString folder = demoFolder(root, n);
    auto killed = fund.start(folder, true, QStringLiteral("#%1").arg(n), database);
    ASSERT_TRUE(killed->waitForFinished(600000));
    ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << killed->readAll().toStdString();
    waitForDroppedConnections(fund, database);
    const int marks = fund.rows(QStringLiteral("select count(*) from run_marks"), database).value(0).toInt();
    const int reports = fund.rows(QStringLiteral("select count(*) from reports"), database).value(0).toInt();
    std::printf("killed at close %d of %d: marks %d, reports %d\n", n, closes, marks, reports - reportsBefore);
    std::fflush(stdout);
    if (marks == 0 && reports > reportsBefore) {
      // Killed after its last commit: its work is whole.
      EXPECT_EQ(fundState(fund, database), expected);
      EXPECT_EQ(outputBelow(folder).join(' ').toStdString(), expectedOutput.join(' ').toStdString());
      continue;
    }
    auto next = fund.start(folder, true, {}, database);
    const auto [ok, out] = finish(*next);
    ASSERT_TRUE(ok) << out.toStdString();
    EXPECT_EQ(fundState(fund, database), expected);
    EXPECT_EQ(outputBelow(folder).join(' ').toStdString(), expectedOutput.join(' ').toStdString());
  }
}
