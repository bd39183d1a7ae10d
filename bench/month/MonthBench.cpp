// A large month, end to end: a generated report of 1,000 / 5,000 / 20,000 stays formed
// ("Сформировать") and then accepted ("Принять") on the demo fund database, with the seconds and
// the CPU seconds of every phase, the peak memory of each run and, in the same process, two
// floors: the bare insert of the rows the run loaded (one prepared statement per table bound by
// position, one transaction; the median of three inserts into empty databases), and the same rows
// inserted through the client library many rows to a statement execution.
//
//   build/bench/vornak_month_bench                    all three sizes
//   build/bench/vornak_month_bench --stays 1000,5000  some sizes
//   build/bench/vornak_month_bench --stays 60000      a largest hospital's month
//   build/bench/vornak_month_bench --month            a fund's month: 30 reports of 3,000 stays
//                                                     accepted one after another into one
//                                                     database (--month 10x1000: other counts)
//   build/bench/vornak_month_bench --rounds 3         each size run three times by turns: the
//                                                     medians of each phase, total and floor
//   build/bench/vornak_month_bench --keep DIR         keeps the folders, acts, row dumps and
//                                                     document digests in DIR for comparison
//   build/bench/vornak_month_bench --server           each size also through a private Firebird
//                                                     server on 127.0.0.1, against the same run
//                                                     embedded; the server's CPU added to each
//   build/bench/vornak_month_bench --desks 4          four institutions' reports of 5,000 stays
//                                                     accepted, then formed, at once on that
//                                                     server, against each alone (4x1000: other
//                                                     stays)
//   build/bench/vornak_month_bench --packages         the month as the registry packages its
//                                                     institution sends, accepted at 5,000 and
//                                                     20,000 cases (--packages 1000,2000: other)
//
// Every run is a child process of its own, so that its peak memory and its CPU are its own.
// One file for the runs (generating, timing, dumping, the floors, the report); the batched floor
// is in BatchedInsert.cpp.
#include "common/AppState.h"
#include "common/Dates.h"
#include "data/DataModule.h"
#include "data/Firebird.h"
#include "data/ScriptRunner.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"
#include "fixtures/MonthStays.h"
#include "fixtures/ReportFolder.h"
#include "packages/RegistryPackages.h"
#include "platform/codepage/Codepage.h"
#include "reception/LoadDbfCases.h"
#include "run/RunContext.h"
#include "reception/RunStart.h"
#include "BatchedInsert.h"
#include "MonthPackages.h"
#include "ReferenceLists.h"
#include "support/ScriptedOperator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using bench::TableRows;

constexpr int kYear = fixtures::kMonthStaysYear, kMonth = fixtures::kMonthStaysMonth;

QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Time and CPU.

qint64 statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}
qint64 peakKb() { return statusKb("VmHWM:"); }

// The CPU time (user + system, every thread) of this process so far, in ns.
qint64 processCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The CPU seconds (user + system, every thread) another process has used so far; 0 when it
// cannot be read. In clock ticks: a hundredth of a second.
double processCpuSeconds(qint64 pid) {
  if (pid <= 0) return 0;
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // "pid (name) state ppid ...": the name may hold spaces; utime and stime are fields 14 and 15.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The processors this process may run on (taskset).
int allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return int(sysconf(_SC_NPROCESSORS_ONLN));
  return CPU_COUNT(&set);
}

// The private server a child's databases are on, from the parent (the password in the
// environment, never on the command line); off for an embedded run.
struct ServerLink {
  QString address;  // "127.0.0.1/<port>"
  QString dir;      // the server's folder, which holds its databases
  qint64 pid = 0;
  firebird::Credentials cred;

  bool on() const { return !address.isEmpty(); }
  QString name(const QString& file) const { return address + QLatin1Char(':') + QDir(dir).filePath(file); }
  double cpu() const { return processCpuSeconds(pid); }
};

const char* const kServerVariables[] = {"VORNAK_BENCH_SERVER", "VORNAK_BENCH_SERVER_DIR", "VORNAK_BENCH_SERVER_PID",
                                        "VORNAK_BENCH_USER", "VORNAK_BENCH_PASSWORD"};

const ServerLink& serverLink() {
  static const ServerLink link = [] {
    ServerLink l;
    l.address = qEnvironmentVariable("VORNAK_BENCH_SERVER");
    l.dir = qEnvironmentVariable("VORNAK_BENCH_SERVER_DIR");
    l.pid = qEnvironmentVariable("VORNAK_BENCH_SERVER_PID").toLongLong();
    l.cred = {qEnvironmentVariable("VORNAK_BENCH_USER"), qEnvironmentVariable("VORNAK_BENCH_PASSWORD")};
    return l;
  }();
  return link;
}

// Seconds of wall time, of this process's CPU and of the server's CPU (0 when embedded).
struct Cost {
  double wall = 0, cpu = 0, server = 0;
};

class Stopwatch {
 public:
  Stopwatch() {
    wall_.start();
    cpu_ = processCpuNs();
    server_ = serverLink().cpu();
  }
  Cost elapsed() const {
    return {double(wall_.nsecsElapsed()) / 1e9, double(processCpuNs() - cpu_) / 1e9,
            serverLink().on() ? serverLink().cpu() - server_ : 0};
  }

 private:
  QElapsedTimer wall_;
  qint64 cpu_ = 0;
  double server_ = 0;
};

// The median of each figure apart.
Cost medianCost(std::vector<Cost> costs) {
  auto median = [&](double Cost::*of) {
    std::vector<double> v;
    for (const Cost& c : costs) v.push_back(c.*of);
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  return {median(&Cost::wall), median(&Cost::cpu), median(&Cost::server)};
}

// ---------------------------------------------------------------------------------------------
// One run in this process.

// The scripted operator that also notes when the progress text changes: the phases of a run.
class TimingOperator : public ScriptedOperator {
 public:
  struct Mark {
    qint64 ns;
    qint64 cpuNs;         // the process's CPU since the start
    double serverCpu;     // the server's CPU since the start, seconds
    QString phase;
    qint64 peakKbBefore;  // the process's peak when the phase began
    qint64 rssKbBefore;   // its resident memory then
    qint64 heapKbBefore;  // of which allocated and not freed
  };
  QElapsedTimer clock;
  std::vector<Mark> marks;
  qint64 endNs = 0, endCpuNs = 0;
  double endServerCpu = 0;

  void start() {
    clock.start();
    cpuStart_ = processCpuNs();
    serverStart_ = serverLink().cpu();
  }
  void stop() {
    endNs = now();
    endCpuNs = cpuNow();
    endServerCpu = serverNow();
  }

  // The run's time and CPU so far, without what the marks spent measuring memory (the heap's
  // figure walks every arena, some 0.1 s at a time in a large run).
  qint64 now() const { return clock.nsecsElapsed() - measuring_; }
  qint64 cpuNow() const { return processCpuNs() - cpuStart_ - cpuMeasuring_; }
  double serverNow() const { return serverLink().on() ? serverLink().cpu() - serverStart_ : 0; }

  void progressShow(const QString& text) override {
    ScriptedOperator::progressShow(text);
    mark(text);
  }
  void progress(const QString& text, int percent) override {
    ScriptedOperator::progress(text, percent);
    mark(text);
  }
  void progressClose() override {
    ScriptedOperator::progressClose();
    mark(QStringLiteral("завершение"));
  }
  void mark(const QString& text) {
    if (text == lastText_) return;  // the same phase: no time spent on its name
    lastText_ = text;
    const QString phase = phaseOf(text);
    if (!marks.empty() && marks.back().phase == phase) return;
    const qint64 at = now(), cpuAt = cpuNow();
    const double serverAt = serverNow();
    const struct mallinfo2 m = mallinfo2();
    marks.push_back({at, cpuAt, serverAt, phase, peakKb(), statusKb("VmRSS:"), qint64((m.uordblks + m.hblkhd) / 1024)});
    measuring_ = clock.nsecsElapsed() - at;
    cpuMeasuring_ = processCpuNs() - cpuStart_ - cpuAt;
    // For slicing a profile by phase (perf record -k CLOCK_MONOTONIC, perf report --time).
    if (qEnvironmentVariableIsSet("VORNAK_BENCH_MARKS")) {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      std::fprintf(stderr, "mark %ld.%06ld %s\n", long(t.tv_sec), long(t.tv_nsec / 1000), qPrintable(phase));
    }
  }
  QString lastText_;
  qint64 measuring_ = 0, cpuStart_ = 0, cpuMeasuring_ = 0;
  double serverStart_ = 0;
  // The text without what changes within a phase (counts, percents, names of insurers).
  static QString phaseOf(QString text) {
    static const QRegularExpression tail(QStringLiteral("[\\s.:0-9%/]+$"));
    text.remove(tail);
    return text.simplified();
  }
};

// The server's copies of the fund databases every run and floor start from, made by the parent.
const QString kServerFundTemplate = QStringLiteral("fund-template.fdb");
const QString kServerSchemaTemplate = QStringLiteral("schema-template.fdb");
const QString kDesksTemplate = QStringLiteral("desks-template.fdb");

// A database of a run or a floor: the demo fund or the bare schema. Embedded, a copy of the
// build's template in a temporary folder; through the server, a copy of the server's template in
// its folder, removed at the end, or a fund the parent made there.
class BenchDb {
 public:
  BenchDb(FundDb::Data data, const QString& connection) : connection_(connection) {
    if (!serverLink().on()) {
      local_ = std::make_unique<FundDb>(data, connection);
      if (!local_->ok()) qFatal("database: %s", qPrintable(local_->error()));
      return;
    }
    static int made = 0;
    file_ = QStringLiteral("scratch-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(++made);
    const QDir dir(serverLink().dir);
    if (!QFile::copy(dir.filePath(data == FundDb::Data::Demo ? kServerFundTemplate : kServerSchemaTemplate),
                     dir.filePath(file_)))
      qFatal("cannot copy the server's template to %s", qPrintable(file_));
    remove_ = true;
    open();
  }
  // The fund the parent made on the server.
  BenchDb(const QString& serverFile, const QString& connection) : connection_(connection), file_(serverFile) {
    if (!serverLink().on()) qFatal("no server for %s", qPrintable(serverFile));
    open();
  }
  ~BenchDb() {
    if (local_) return;
    close();
    QSqlDatabase::removeDatabase(connection_);
    if (remove_) QFile::remove(path());
  }
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;

  QSqlDatabase db() const { return QSqlDatabase::database(connection_, false); }
  QString path() const { return local_ ? local_->path() : QDir(serverLink().dir).filePath(file_); }
  void close() {
    QSqlDatabase d = db();
    if (d.isOpen()) d.close();
  }

 private:
  void open() {
    QSqlDatabase d = firebird::addConnection(connection_, serverLink().name(file_), serverLink().cred);
    QString error;
    if (!firebird::open(d, &error)) qFatal("%s: %s", qPrintable(file_), qPrintable(error));
  }

  std::unique_ptr<FundDb> local_;
  QString connection_, file_;
  bool remove_ = false;
};

// The rows the load wrote, read back by table in the order of their keys.
std::vector<TableRows> loadedRows(const QSqlDatabase& db) {
  std::vector<TableRows> all;
  for (const reception::LoadedTable& t : reception::LoadedTables()) {
    TableRows r{t.name, t.columns, bench::ColumnTypes(db, t.name, t.columns), {}};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select %1 from %2").arg(t.columns.join(QStringLiteral(", ")), t.name)))
      qFatal("%s", qPrintable(q.lastError().text()));
    while (q.next()) {
      QVariantList v;
      v.reserve(t.columns.size());
      for (int i = 0; i < t.columns.size(); ++i) v << q.value(i);
      r.rows.push_back(std::move(v));
    }
    all.push_back(std::move(r));
  }
  return all;
}

// The floor: the same rows into an empty fund database, one prepared insert per table, one
// transaction.
Cost bareInsert(const std::vector<TableRows>& rows, qint64* count) {
  BenchDb floor(FundDb::Data::Schema, QStringLiteral("bench_floor"));
  QSqlDatabase db = floor.db();
  Stopwatch clock;
  db.transaction();  // the statements are prepared in the transaction that runs them
  std::vector<std::unique_ptr<QSqlQuery>> inserts;
  for (const TableRows& t : rows) {
    QStringList holders;
    for (const QString& c : t.columns) holders << QStringLiteral(":") + c;
    auto q = std::make_unique<QSqlQuery>(db);
    if (!q->prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                        .arg(t.table, t.columns.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")))))
      qFatal("%s", qPrintable(q->lastError().text()));
    inserts.push_back(std::move(q));
  }
  *count = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    QSqlQuery& q = *inserts[i];
    for (const QVariantList& row : rows[i].rows) {
      for (int c = 0; c < row.size(); ++c) q.bindValue(c, row[c]);
      if (!q.exec()) qFatal("%s", qPrintable(q.lastError().text()));
      ++*count;
    }
  }
  db.commit();
  const Cost cost = clock.elapsed();
  inserts.clear();
  return cost;
}

// The second floor: the same rows through the client library, many to a statement execution.
struct Batched {
  Cost cost;
  int most = 0, fewest = 0;  // rows per statement
  qint64 executions = 0;
};

Batched batchedInsert(const std::vector<TableRows>& rows, qint64* count) {
  BenchDb floor(FundDb::Data::Schema, QStringLiteral("bench_floor_batched"));
  const QSqlDatabase db = floor.db();
  const QString name = db.databaseName(), user = db.userName(), password = db.password();
  floor.close();  // the insert's own attachment only
  Batched b;
  bench::BatchedInsert insert(name, user, password);
  if (!insert.error().isEmpty()) qFatal("batched floor: %s", qPrintable(insert.error()));
  Stopwatch clock;
  if (!insert.insert(rows, count)) qFatal("batched floor: %s", qPrintable(insert.error()));
  b.cost = clock.elapsed();
  b.most = insert.mostRowsPerStatement();
  b.fewest = insert.fewestRowsPerStatement();
  b.executions = insert.executions();
  return b;
}

// The floor of the rows loaded so far: the median of three bare inserts into empty databases
// (one insert disturbed by the machine's other work does not decide).
Cost floorOf(const std::vector<TableRows>& rows, qint64* count) {
  std::vector<Cost> floors;
  for (int i = 0; i < 3; ++i) floors.push_back(bareInsert(rows, count));
  return medianCost(floors);
}

// Every row of every table of the database as text, sorted; the moments of the run (today's
// timestamps) and the report folder's path masked.
void dumpDatabase(const QSqlDatabase& db, const QString& folder, const QString& path) {
  QSqlQuery tables(db);
  tables.exec(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                             "and rdb$view_blr is null order by 1"));
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QTextStream s(&f);
  while (tables.next()) {
    const QString table = tables.value(0).toString();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from ") + table)) continue;
    QStringList lines;
    // The driver describes each column with a query of its own: the record is taken once.
    const QSqlRecord r = q.record();
    while (q.next()) {
      QStringList cells;
      for (int i = 0; i < r.count(); ++i) {
        const QVariant v = q.value(i);
        QString text = v.isNull() ? QStringLiteral("<null>") : v.toString();
        if (v.typeId() == QMetaType::QDateTime && v.toDateTime().date() == QDate::currentDate()) text = QStringLiteral("<now>");
        text.replace(folder, QStringLiteral("<folder>"));
        cells << r.fieldName(i) + QLatin1Char('=') + text;
      }
      lines << cells.join(QLatin1Char('|'));
    }
    lines.sort();
    s << "## " << table << " (" << lines.size() << ")\n";
    for (const QString& l : lines) s << l << '\n';
  }
}

// Digests of zip bytes by entry (an entry that is a zip itself, an xlsx in a registry archive,
// by its own entries): the entries' times differ from run to run.
void zipDigests(const QByteArray& bytes, const QString& name, QStringList& lines) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!z) {
    if (src) zip_source_free(src);
    lines << name + QStringLiteral(" (not a zip) ") +
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    QByteArray data(qsizetype(st.size), '\0');
    if (zip_file_t* e = zip_fopen_index(z, zip_uint64_t(i), 0)) {
      zip_fread(e, data.data(), st.size);
      zip_fclose(e);
    }
    const QString entry = name + QLatin1Char(':') + QString::fromLocal8Bit(st.name);
    if (data.startsWith("PK\x03\x04")) zipDigests(data, entry, lines);
    else lines << entry + QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
  }
  zip_close(z);
}

// Digests of the files a run wrote below a folder: a zip (an xlsx) by its entries, a dBase table
// without the day of writing in its header, any other file whole.
void dumpDocuments(const QString& folder, const QString& path) {
  QStringList lines;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString rel = QDir(folder).relativeFilePath(file);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QByteArray content = f.readAll();
    if (content.startsWith("PK\x03\x04")) {
      zipDigests(content, rel, lines);
      continue;
    }
    if (rel.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive) && content.size() > 4) content.replace(1, 3, "\0\0\0");
    lines << rel + QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
  }
  lines.sort();
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

// The line of the version that made a report, as the run's institution writes it.
QString reportVersionLine() {
  return QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.%1 от 01.12.2026")
      .arg(QStringLiteral(VORNAK_VERSION_TEXT));
}

// One run of an institution on a report folder in this process, timed by op from its start;
// returns when it ended (ns of op's clock) and gives the act's path.
qint64 runReport(const QSqlDatabase& fund, int lpu, bool forming, const QString& folder, TimingOperator& op,
                 QString* actPath) {
  AppState app;
  app.VersionText = QStringLiteral(VORNAK_VERSION_TEXT);
  app.ShortVersionLine = QStringLiteral("Vornak v.%1 от 01.12.2026").arg(app.VersionText);
  app.ReportVersionLine = reportVersionLine();
  app.WhoDetail = 1;
  app.CurOplat = 1;
  app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  TDM dm;
  RegistryPackages packages;
  RunContext ctx(app, dm, op, fund);
  {
    QSqlQuery q(fund);
    q.prepare(QStringLiteral("select fname, attach from lpu where id = ?"));
    q.addBindValue(lpu);
    if (!q.exec() || !q.next()) qFatal("no institution %d", lpu);
    ctx.in.LpuFname = q.value(0).toString();
    ctx.in.LpuAttach = q.value(1).toInt();
  }
  ctx.in.LpuId = lpu;
  ctx.in.MonthIndex = kMonth - 1;
  ctx.in.YearText = QString::number(kYear);
  ctx.in.PaymentKindIndex = 0;
  ctx.in.ReportMode = forming ? 1 : 0;
  ctx.in.HospitalType = 1;
  ctx.in.ReportFolder = folder;
  ctx.in.ReceptionDate = QDate(2026, 12, 3);
  ctx.in.StartTime = QDateTime(ctx.in.ReceptionDate, QTime(9, 5, 7));
  ctx.in.FundDbName = QStringLiteral("fund.fdb");
  ctx.in.WhoDetail = 1;
  ctx.packages = &packages;

  op.start();
  op.mark(QStringLiteral("начало: предварительные проверки, регистрация"));
  bbVornakClick(ctx);
  op.stop();
  *actPath = ctx.st.ActFilePath;
  return op.endNs;
}

// What a child run is told: --child <forming|accepting> <folder> [--keep DIR] [--lpu ID]
// [--server-fund FILE] [--no-floor]. With --server-fund the run goes to that fund on the server
// of the environment and the floors to copies of its schema there; --no-floor: the run alone.
struct ChildOptions {
  bool forming = false;
  QString folder, keep, serverFund;
  int lpu = 1;
  bool floors = true;
};

ChildOptions childOptions(const QStringList& args) {
  ChildOptions o;
  o.forming = args.value(0) == QStringLiteral("forming");
  o.folder = args.value(1);
  for (int i = 2; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--keep")) o.keep = args.value(++i);
    else if (args[i] == QStringLiteral("--lpu")) o.lpu = args.value(++i).toInt();
    else if (args[i] == QStringLiteral("--server-fund")) o.serverFund = args.value(++i);
    else if (args[i] == QStringLiteral("--no-floor")) o.floors = false;
  }
  return o;
}

// Runs one run on a report folder and prints its figures, one "key value" per line.
int childRun(const ChildOptions& o) {
  std::unique_ptr<BenchDb> fund;
  if (o.serverFund.isEmpty()) {
    fund = std::make_unique<BenchDb>(FundDb::Data::Demo, QStringLiteral("bench_fund"));
    bench::AddFundSizeReferenceLists(fund->db());
  } else {
    fund = std::make_unique<BenchDb>(o.serverFund, QStringLiteral("bench_fund"));  // made with the lists
  }
  TimingOperator op;
  QString actPath;
  const qint64 end = runReport(fund->db(), o.lpu, o.forming, o.folder, op, &actPath);
  const qint64 peak = peakKb();

  for (const auto& m : op.messages) out() << "message " << QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
  for (size_t i = 0; i < op.marks.size(); ++i) {
    const TimingOperator::Mark& m = op.marks[i];
    const bool last = i + 1 == op.marks.size();
    const qint64 to = last ? end : op.marks[i + 1].ns, cpuTo = last ? op.endCpuNs : op.marks[i + 1].cpuNs;
    const double serverTo = last ? op.endServerCpu : op.marks[i + 1].serverCpu;
    out() << "phase " << double(to - m.ns) / 1e9 << ' ' << m.phase << '\n';
    out() << "phase_cpu " << double(cpuTo - m.cpuNs) / 1e9 << ' ' << m.phase << '\n';
    if (serverLink().on()) out() << "phase_server " << serverTo - m.serverCpu << ' ' << m.phase << '\n';
    out() << "memory " << m.rssKbBefore / 1024 << ' ' << m.peakKbBefore / 1024 << ' ' << m.heapKbBefore / 1024 << ' '
          << m.phase << '\n';
  }
  out() << "total " << double(end) / 1e9 << '\n';
  out() << "total_cpu " << double(op.endCpuNs) / 1e9 << '\n';
  if (serverLink().on()) out() << "total_server " << op.endServerCpu << '\n';
  out() << "peak_mb " << double(peak) / 1024 << '\n';
  // The phase in which the process reached its peak.
  for (size_t i = op.marks.size(); i-- > 0;)
    if (op.marks[i].peakKbBefore < peak) {
      out() << "peak_phase " << op.marks[i].phase << '\n';
      break;
    }
  if (!o.keep.isEmpty()) {
    QDir().mkpath(o.keep);
    QFile::copy(actPath, o.keep + QStringLiteral("/act.txt"));
    dumpDatabase(fund->db(), o.folder, o.keep + QStringLiteral("/rows.txt"));
    dumpDocuments(o.folder, o.keep + QStringLiteral("/documents.txt"));
  }
  out().flush();
  if (!o.floors) return 0;

  const std::vector<TableRows> rows = loadedRows(fund->db());
  if (!o.keep.isEmpty()) {
    fund->close();
    QFile::copy(fund->path(), o.keep + QStringLiteral("/fund.fdb"));
  }
  // The two floors by turns, the median of three of each.
  std::vector<Cost> plain;
  std::vector<Batched> batched;
  qint64 count = 0, batchedCount = 0;
  for (int i = 0; i < 3; ++i) {
    plain.push_back(bareInsert(rows, &count));
    batched.push_back(batchedInsert(rows, &batchedCount));
    if (batchedCount != count) qFatal("batched floor: %lld rows of %lld", batchedCount, count);
  }
  const Cost floor = medianCost(plain);
  std::vector<Cost> batchedCosts;
  for (const Batched& b : batched) batchedCosts.push_back(b.cost);
  const Cost batchedFloor = medianCost(batchedCosts);
  out() << "floor " << floor.wall << '\n' << "floor_cpu " << floor.cpu << '\n';
  if (serverLink().on()) out() << "floor_server " << floor.server << '\n';
  out() << "batched " << batchedFloor.wall << '\n' << "batched_cpu " << batchedFloor.cpu << '\n';
  if (serverLink().on()) out() << "batched_server " << batchedFloor.server << '\n';
  out() << "batched_shape " << batched.front().fewest << ' ' << batched.front().most << ' ' << batched.front().executions
        << '\n';
  out() << "rows " << count << '\n';
  out().flush();
  return 0;
}

// A fund's month: the reports of the folders accepted one after another into one database, the
// seconds of each; the floor is that of the first report's rows.
int monthChild(const QStringList& folders) {
  BenchDb fund(FundDb::Data::Demo, QStringLiteral("bench_month"));
  bench::AddFundSizeReferenceLists(fund.db());
  for (int k = 0; k < folders.size(); ++k) {
    TimingOperator op;
    QString actPath;
    const qint64 end = runReport(fund.db(), 1, false, folders[k], op, &actPath);
    for (const auto& m : op.messages)
      out() << "message " << k + 1 << ": " << QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    out() << "report " << k + 1 << ' ' << double(end) / 1e9 << '\n';
    out() << "report_cpu " << k + 1 << ' ' << double(op.endCpuNs) / 1e9 << '\n';
    if (k == 0) {
      qint64 count = 0;
      const Cost floor = floorOf(loadedRows(fund.db()), &count);
      out() << "floor " << floor.wall << '\n' << "floor_cpu " << floor.cpu << '\n' << "rows " << count << '\n';
    }
    out().flush();
  }
  out() << "peak_mb " << double(peakKb()) / 1024 << '\n';
  QSqlQuery q(fund.db());
  q.exec(QStringLiteral("select count(*) from stacion"));
  q.next();
  out() << "stays_in_database " << q.value(0).toLongLong() << '\n';
  out().flush();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The parent: prepares the folders and the server, starts the runs, prints the tables.

QProcessEnvironment embeddedEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : kServerVariables) env.remove(QString::fromLatin1(name));
  return env;
}

// The private server of the benchmark, with the templates every database through it is copied
// from: the bare schema, and the demo fund with the fund-size lists. Databases are made the way
// the fund makes its own on a server (forced writes on, the server's page cache).
class BenchServer {
 public:
  BenchServer() {
    if (!server_.ok()) {
      error_ = server_.error();
      return;
    }
    address_ = QStringLiteral("127.0.0.1/%1").arg(server_.port());
    QElapsedTimer clock;
    clock.start();
    ok_ = makeTemplate(kServerSchemaTemplate, false) && makeTemplate(kServerFundTemplate, true);
    templateSeconds_ = double(clock.elapsed()) / 1000;
  }

  bool ok() const { return ok_; }
  const QString& error() const { return error_; }
  qint64 pid() const { return server_.processId(); }
  double cpu() const { return processCpuSeconds(pid()); }
  const QString& address() const { return address_; }
  QString dir() const { return server_.dir(); }
  double templateSeconds() const { return templateSeconds_; }
  // The demo fund's institutions: id and registry code, by id.
  const std::vector<std::pair<int, QString>>& institutions() const { return institutions_; }

  // The environment of a child whose databases are on this server.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = embeddedEnvironment();
    env.insert(QStringLiteral("VORNAK_BENCH_SERVER"), address_);
    env.insert(QStringLiteral("VORNAK_BENCH_SERVER_DIR"), dir());
    env.insert(QStringLiteral("VORNAK_BENCH_SERVER_PID"), QString::number(pid()));
    env.insert(QStringLiteral("VORNAK_BENCH_USER"), server_.credentials().user);
    env.insert(QStringLiteral("VORNAK_BENCH_PASSWORD"), server_.credentials().password);
    return env;
  }

  // A fund database made anew from the template (or the desks' one) under the file name; returns
  // the name.
  QString freshFund(const QString& file, bool desks = false) const {
    remove(file);
    if (!QFile::copy(QDir(dir()).filePath(desks ? kDesksTemplate : kServerFundTemplate), QDir(dir()).filePath(file)))
      qFatal("cannot copy the fund template to %s", qPrintable(file));
    return file;
  }

  // The desks' template: the fund's, with every institution licensed and planned as the first
  // one is (the demo's other institutions have other profiles than the generated report's), so
  // that each desk's report is checked, priced and written as the first one's.
  void makeDesksTemplate() {
    freshFund(kDesksTemplate);
    const QString connection = QStringLiteral("bench_template");
    {
      QSqlDatabase db = firebird::addConnection(
          connection, address_ + QLatin1Char(':') + QDir(dir()).filePath(kDesksTemplate), server_.credentials());
      QString error;
      if (!firebird::open(db, &error) || !db.transaction()) qFatal("%s", qPrintable(error));
      QSqlQuery q(db);
      if (!q.prepare(QStringLiteral(R"(
execute block (lpu integer = ?) as
declare n integer;
declare plan_id integer;
declare ts integer;
declare prof integer;
declare mz smallint;
declare b date;
declare e date;
declare age smallint;
declare ur smallint;
declare opl integer;
begin
  select coalesce(max(id), 0) from pass_lpu into :n;
  for select tip_stac, prof_code, mz, date_beg, date_end, vozrast, ur_b from pass_lpu where lpu_code = 1
      into :ts, :prof, :mz, :b, :e, :age, :ur do begin
    n = n + 1;
    insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, vozrast, ur_b)
    values (:n, :lpu, :ts, :prof, :mz, :b, :e, :age, :ur);
  end
  select coalesce(max(id), 0) from planindex into :n;
  for select id, oplat, ts, profile from planindex where lpu = 1 into :plan_id, :opl, :ts, :prof do begin
    n = n + 1;
    insert into planindex (id, lpu, oplat, ts, profile) values (:n, :lpu, :opl, :ts, :prof);
    insert into plan2month (plan_idx, n_month, pgk_m, pgg_m, ky_m, gy_m, ry_m)
    select :n, n_month, pgk_m, pgg_m, ky_m, gy_m, ry_m from plan2month where plan_idx = :plan_id;
  end
end)")))
        qFatal("%s", qPrintable(q.lastError().text()));
      for (const auto& [lpu, mcod] : institutions_) {
        if (lpu == 1) continue;
        q.addBindValue(lpu);
        if (!q.exec()) qFatal("%s", qPrintable(q.lastError().text()));
      }
      q.finish();
      if (!db.commit()) qFatal("%s", qPrintable(db.lastError().text()));
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
  }
  void remove(const QString& file) const { QFile::remove(QDir(dir()).filePath(file)); }

 private:
  bool makeTemplate(const QString& file, bool demo) {
    const QString name = address_ + QLatin1Char(':') + QDir(dir()).filePath(file);
    const QString connection = QStringLiteral("bench_template");
    QString error;
    bool ok = firebird::createDatabase(name, server_.credentials(), &error);
    if (ok) {
      QSqlDatabase db = firebird::addConnection(connection, name, server_.credentials());
      ok = firebird::open(db, &error) &&
           scripts::runScriptFolder(db, FundDb::sourceDir() + QStringLiteral("/db/fund"), &error) &&
           (!demo || scripts::runScriptFolder(db, FundDb::sourceDir() + QStringLiteral("/db/fund/demo"), &error));
      if (ok && demo) {
        bench::AddFundSizeReferenceLists(db);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select lpu_id, min(trim(mcod)) from lpu_mcod group by lpu_id order by lpu_id")))
          qFatal("%s", qPrintable(q.lastError().text()));
        while (q.next()) institutions_.emplace_back(q.value(0).toInt(), q.value(1).toString());
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok) error_ = file + QStringLiteral(": ") + error;
    return ok;
  }

  fixtures::FirebirdServer server_;
  QString address_, error_;
  bool ok_ = false;
  double templateSeconds_ = 0;
  std::vector<std::pair<int, QString>> institutions_;
};

// Seconds of one part of a run: wall, the process's CPU, the server's CPU (0 when embedded).
struct Figures {
  double wall = 0, cpu = 0, server = 0;
  double cpuAll() const { return cpu + server; }
};

struct RunFigures {
  std::vector<std::pair<QString, Figures>> phases;  // in order of first appearance, summed
  Figures total, floor, batched;
  int batchedFewest = 0, batchedMost = 0;  // rows per statement of the batched floor
  qint64 batchedExecutions = 0;
  double peakMb = 0;
  QString peakPhase;
  qint64 rows = 0;
  QStringList messages;
  bool ok = false, server = false;

  Figures phase(const QString& name) const {
    for (const auto& [n, s] : phases)
      if (n == name) return s;
    return {};
  }
  Figures& phaseAt(const QString& name) {
    for (auto& [n, s] : phases)
      if (n == name) return s;
    return phases.emplace_back(name, Figures{}).second;
  }
};

RunFigures parseRun(const QString& output, bool ok) {
  RunFigures f;
  f.ok = ok;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    const QString key = line.section(QLatin1Char(' '), 0, 0), rest = line.section(QLatin1Char(' '), 1);
    const double value = rest.toDouble();
    auto phase = [&](double Figures::*of) {
      f.phaseAt(rest.section(QLatin1Char(' '), 1)).*of += rest.section(QLatin1Char(' '), 0, 0).toDouble();
    };
    if (key == QStringLiteral("phase")) phase(&Figures::wall);
    else if (key == QStringLiteral("phase_cpu")) phase(&Figures::cpu);
    else if (key == QStringLiteral("phase_server")) phase(&Figures::server);
    else if (key == QStringLiteral("total")) f.total.wall = value;
    else if (key == QStringLiteral("total_cpu")) f.total.cpu = value;
    else if (key == QStringLiteral("total_server")) {
      f.total.server = value;
      f.server = true;
    } else if (key == QStringLiteral("floor")) f.floor.wall = value;
    else if (key == QStringLiteral("floor_cpu")) f.floor.cpu = value;
    else if (key == QStringLiteral("floor_server")) f.floor.server = value;
    else if (key == QStringLiteral("batched")) f.batched.wall = value;
    else if (key == QStringLiteral("batched_cpu")) f.batched.cpu = value;
    else if (key == QStringLiteral("batched_server")) f.batched.server = value;
    else if (key == QStringLiteral("batched_shape")) {
      f.batchedFewest = rest.section(QLatin1Char(' '), 0, 0).toInt();
      f.batchedMost = rest.section(QLatin1Char(' '), 1, 1).toInt();
      f.batchedExecutions = rest.section(QLatin1Char(' '), 2, 2).toLongLong();
    } else if (key == QStringLiteral("peak_mb")) f.peakMb = value;
    else if (key == QStringLiteral("peak_phase")) f.peakPhase = rest;
    else if (key == QStringLiteral("rows")) f.rows = rest.toLongLong();
    else if (key == QStringLiteral("message")) f.messages << rest;
  }
  return f;
}

std::unique_ptr<QProcess> startChild(const QStringList& args, const QProcessEnvironment& env) {
  auto p = std::make_unique<QProcess>();
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
  return p;
}

RunFigures finishChild(QProcess& p) {
  p.waitForFinished(-1);
  return parseRun(QString::fromUtf8(p.readAllStandardOutput()),
                  p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
}

RunFigures runChild(const QStringList& args, const QProcessEnvironment& env) { return finishChild(*startChild(args, env)); }

void copyTables(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& name : QDir(from).entryList(QDir::Files)) QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// The institution's workbooks the forming run wrote for the fund ("Sfakt(ОМС).xlsx",
// "Иногородние/Sreestri1(ОМС).xlsx", ...), copied under the names the accepting run looks for
// ("sfakt1.xlsx", "sreestri1.xlsx", ...).
void copyInstitutionBooks(const QString& formed, const QString& to) {
  const QRegularExpression names(QStringLiteral("^(sfakt|sreestr|profils)(i?)1?\\(ОМС\\)\\.xlsx$"),
                                 QRegularExpression::CaseInsensitiveOption);
  QDirIterator it(formed, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QRegularExpressionMatch m = names.match(it.fileName());
    if (m.hasMatch()) QFile::copy(file, to + QLatin1Char('/') + (m.captured(1) + m.captured(2)).toLower() + QStringLiteral("1.xlsx"));
  }
}

QString fixed(double v, int width, int decimals = 1) { return QString::number(v, 'f', decimals).rightJustified(width); }
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
QString verdict(bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT met"); }

// A row of a table of runs by size: its name and its value in a run.
struct Row {
  QString name;
  std::function<double(const RunFigures&)> value;
  int decimals = 2;
  bool growth = true;  // with the growth from 5,000 to 20,000 stays
};

std::vector<QString> phaseNames(const std::vector<const RunFigures*>& runs) {
  std::vector<QString> phases;
  for (const RunFigures* f : runs)
    for (const auto& [name, s] : f->phases)
      if (std::find(phases.begin(), phases.end(), name) == phases.end()) phases.push_back(name);
  return phases;
}

void printTable(const QString& title, const std::map<int, RunFigures>& bySize, const std::vector<Row>& rows) {
  out() << "\n" << title << "\n";
  out() << QStringLiteral("phase").leftJustified(58);
  for (const auto& [n, f] : bySize) out() << QString::number(n).rightJustified(9);
  const bool growth = bySize.count(5000) && bySize.count(20000);
  if (growth) out() << QStringLiteral("5k→20k").rightJustified(9);
  out() << "\n";
  for (const Row& row : rows) {
    out() << row.name.left(57).leftJustified(58);
    for (const auto& [n, f] : bySize) out() << fixed(row.value(f), 9, row.decimals);
    if (growth && row.growth) {
      const double a = row.value(bySize.at(5000)), b = row.value(bySize.at(20000));
      out() << (a > 0.05 ? fixed(b / a, 8, 2) + QLatin1Char('x') : QStringLiteral("-").rightJustified(9));
    }
    out() << "\n";
  }
}

// The tables of one kind of run by size: wall seconds, CPU seconds and, through the server, the
// server's part of the CPU.
void printRun(const QString& title, const std::map<int, RunFigures>& bySize) {
  std::vector<const RunFigures*> runs;
  bool server = false;
  for (const auto& [n, f] : bySize) {
    runs.push_back(&f);
    server = server || f.server;
  }
  const std::vector<QString> phases = phaseNames(runs);

  std::vector<Row> wall;
  for (const QString& name : phases) wall.push_back({name, [name](const RunFigures& f) { return f.phase(name).wall; }});
  wall.push_back({QStringLiteral("= whole run, s"), [](const RunFigures& f) { return f.total.wall; }});
  wall.push_back({QStringLiteral("floor: bare insert of the loaded rows, s"), [](const RunFigures& f) { return f.floor.wall; }});
  wall.push_back({QStringLiteral("whole run / floor"), [](const RunFigures& f) { return ratio(f.total.wall, f.floor.wall); }});
  wall.push_back({QStringLiteral("floor 2: the rows batched through the client API, s"),
                  [](const RunFigures& f) { return f.batched.wall; }});
  wall.push_back({QStringLiteral("whole run / floor 2"), [](const RunFigures& f) { return ratio(f.total.wall, f.batched.wall); }});
  wall.push_back({QStringLiteral("peak memory, MB"), [](const RunFigures& f) { return f.peakMb; }});
  wall.push_back({QStringLiteral("rows loaded"), [](const RunFigures& f) { return double(f.rows); }, 0, false});
  printTable(title + QStringLiteral(", seconds"), bySize, wall);
  for (const auto& [n, f] : bySize) {
    out() << "  " << n << ": peak reached in \"" << f.peakPhase << "\"\n";
    out() << "  " << n << ": floor 2 put " << f.batchedFewest << " to " << f.batchedMost << " rows in a statement, "
          << f.batchedExecutions << " executions\n";
    if (!f.ok) out() << "  " << n << ": the run's process failed\n";
    for (const QString& m : f.messages) out() << "  " << n << ": message: " << m << "\n";
  }

  std::vector<Row> cpu;
  for (const QString& name : phases) cpu.push_back({name, [name](const RunFigures& f) { return f.phase(name).cpuAll(); }});
  cpu.push_back({QStringLiteral("= whole run, CPU s"), [](const RunFigures& f) { return f.total.cpuAll(); }});
  cpu.push_back({QStringLiteral("whole run: CPU / wall"), [](const RunFigures& f) { return ratio(f.total.cpuAll(), f.total.wall); }});
  cpu.push_back({QStringLiteral("floor: bare insert, CPU s"), [](const RunFigures& f) { return f.floor.cpuAll(); }});
  cpu.push_back({QStringLiteral("whole run / floor, CPU"), [](const RunFigures& f) { return ratio(f.total.cpuAll(), f.floor.cpuAll()); }});
  cpu.push_back({QStringLiteral("floor 2: batched, CPU s"), [](const RunFigures& f) { return f.batched.cpuAll(); }});
  cpu.push_back({QStringLiteral("whole run / floor 2, CPU"),
                 [](const RunFigures& f) { return ratio(f.total.cpuAll(), f.batched.cpuAll()); }});
  printTable(title + (server ? QStringLiteral(", CPU seconds (user + system) of the process and of the server")
                             : QStringLiteral(", CPU seconds (user + system)")),
             bySize, cpu);

  if (!server) return;
  std::vector<Row> apart;
  for (const QString& name : phases) apart.push_back({name, [name](const RunFigures& f) { return f.phase(name).server; }});
  apart.push_back({QStringLiteral("= whole run, CPU s"), [](const RunFigures& f) { return f.total.server; }});
  apart.push_back({QStringLiteral("floor: bare insert, CPU s"), [](const RunFigures& f) { return f.floor.server; }});
  apart.push_back({QStringLiteral("floor 2: batched, CPU s"), [](const RunFigures& f) { return f.batched.server; }});
  printTable(title + QStringLiteral(", of which the server's CPU seconds"), bySize, apart);
}

// The same runs through the server and embedded, side by side, at each size both measured.
void printAgainstEmbedded(const QString& title, const std::map<int, RunFigures>& embedded,
                          const std::map<int, RunFigures>& server) {
  for (const auto& [n, s] : server) {
    if (!embedded.count(n)) continue;
    const RunFigures& e = embedded.at(n);
    out() << "\n" << title << " at " << n << " stays: through the server against embedded\n";
    out() << QStringLiteral("phase").leftJustified(58);
    for (const char* h : {"emb s", "server s", "ratio", "emb CPU", "srv CPU", "ratio"})
      out() << QString::fromLatin1(h).rightJustified(9);
    out() << "\n";
    auto row = [&](const QString& name, const Figures& a, const Figures& b) {
      out() << name.left(57).leftJustified(58) << fixed(a.wall, 9, 2) << fixed(b.wall, 9, 2)
            << fixed(ratio(b.wall, a.wall), 9, 2) << fixed(a.cpuAll(), 9, 2) << fixed(b.cpuAll(), 9, 2)
            << fixed(ratio(b.cpuAll(), a.cpuAll()), 9, 2) << "\n";
    };
    for (const QString& name : phaseNames({&e, &s})) row(name, e.phase(name), s.phase(name));
    row(QStringLiteral("= whole run"), e.total, s.total);
    row(QStringLiteral("floor: bare insert"), e.floor, s.floor);
    row(QStringLiteral("floor 2: batched"), e.batched, s.batched);
  }
}

// The package month's whole run against the floor of its rows, in wall time and in CPU.
constexpr double kPackageMostPerFloor = 3.3;

// The wall-time targets that apply on the processors this process may run on.
struct WallTargets {
  int processors = 0;
  QString which;
  double forming = 0, accepting = 0;  // 0: none applies
};

WallTargets wallTargets() {
  WallTargets t;
  t.processors = allowedProcessors();
  if (t.processors >= 8) {
    t.which = QStringLiteral("those of eight processors");
    t.forming = 5.0;
    t.accepting = 4.0;
  } else if (t.processors == 2) {
    t.which = QStringLiteral("those of two processors (taskset -c 0,1)");
    t.forming = 6.0;
    t.accepting = 4.5;
  } else {
    t.which = QStringLiteral("none (they are set for eight processors and for two)");
  }
  return t;
}

// The targets of a kind of run, each said met or not: the whole run against its floor in wall
// time and in CPU at 20,000 stays, the growth of every phase (those of more than 0.05 s at the
// smaller size) from 5,000 to 20,000 and from 20,000 to 60,000 stays, the peak memory and, when
// measured, the same run through the server against embedded.
void printTargets(const QString& kind, const std::map<int, RunFigures>& bySize, double mostPerFloor,
                  double mostCpuPerFloor, const std::map<int, RunFigures>* server) {
  out() << "Targets (" << kind << ")\n";
  if (!bySize.count(20000) && !bySize.count(60000)) out() << "  none measured at these sizes (they are set at 20000 and 60000 stays)\n";
  if (bySize.count(20000)) {
    const RunFigures& f = bySize.at(20000);
    const double wall = ratio(f.total.wall, f.floor.wall), cpu = ratio(f.total.cpuAll(), f.floor.cpuAll());
    if (mostPerFloor > 0)
      out() << "  whole run / floor at 20000 stays: " << fixed(wall, 0, 2) << " (at most " << fixed(mostPerFloor, 0, 2)
            << "): " << verdict(f.ok && wall > 0 && wall <= mostPerFloor) << "\n";
    else
      out() << "  whole run / floor at 20000 stays: " << fixed(wall, 0, 2) << " (no target on these processors)\n";
    out() << "  whole run / floor in CPU at 20000 stays: " << fixed(cpu, 0, 2) << " (at most "
          << fixed(mostCpuPerFloor, 0, 2) << "): " << verdict(f.ok && cpu > 0 && cpu <= mostCpuPerFloor) << "\n";
  }
  auto growth = [&](int from, int to, double most) {
    if (!bySize.count(from) || !bySize.count(to)) return;
    const RunFigures &a = bySize.at(from), &b = bySize.at(to);
    double largest = 0;
    QString which;
    for (const auto& [name, s] : a.phases) {
      const double before = a.phase(name).wall, after = b.phase(name).wall;
      if (before <= 0.05 || after / before <= largest) continue;
      largest = after / before;
      which = name;
    }
    out() << "  largest phase growth " << from << " -> " << to << " stays: " << fixed(largest, 0, 2) << "x \"" << which
          << "\" (at most " << fixed(most, 0, 2) << "x): " << verdict(a.ok && b.ok && !which.isEmpty() && largest <= most)
          << "\n";
  };
  growth(5000, 20000, 4.6);
  growth(20000, 60000, 3.3);
  for (const auto& [n, most] : std::vector<std::pair<int, double>>{{20000, 400}, {60000, 1024}})
    if (bySize.count(n))
      out() << "  peak memory at " << n << " stays: " << fixed(bySize.at(n).peakMb, 0, 0) << " MB (at most "
            << fixed(most, 0, 0) << "): " << verdict(bySize.at(n).ok && bySize.at(n).peakMb <= most) << "\n";
  if (server && server->count(20000) && bySize.count(20000)) {
    const RunFigures &e = bySize.at(20000), &s = server->at(20000);
    const double r = ratio(s.total.wall, e.total.wall);
    out() << "  through the server / embedded at 20000 stays: " << fixed(s.total.wall, 0, 1) << " s / "
          << fixed(e.total.wall, 0, 1) << " s = " << fixed(r, 0, 2) << " (at most 1.30"
          << (allowedProcessors() >= 8 ? QString() : QStringLiteral(", set for eight processors"))
          << "): " << verdict(e.ok && s.ok && r > 0 && r <= 1.3) << "\n";
  }
  out().flush();
}

// The median run of several: each figure of each phase, the totals and the floors their
// medians, the peak memory the highest; the messages and the outcome of every run.
RunFigures medianOf(const std::vector<RunFigures>& runs) {
  if (runs.size() == 1) return runs.front();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  auto over = [&](const std::function<double(const RunFigures&)>& of) {
    std::vector<double> v;
    for (const RunFigures& f : runs) v.push_back(of(f));
    return median(v);
  };
  auto figures = [&](const std::function<Figures(const RunFigures&)>& of) {
    return Figures{over([&](const RunFigures& f) { return of(f).wall; }), over([&](const RunFigures& f) { return of(f).cpu; }),
                   over([&](const RunFigures& f) { return of(f).server; })};
  };
  RunFigures m = runs.front();
  for (auto& [name, s] : m.phases) s = figures([&name](const RunFigures& f) { return f.phase(name); });
  m.total = figures([](const RunFigures& f) { return f.total; });
  m.floor = figures([](const RunFigures& f) { return f.floor; });
  m.batched = figures([](const RunFigures& f) { return f.batched; });
  m.messages.clear();
  for (const RunFigures& f : runs) {
    m.ok = m.ok && f.ok;
    m.messages << f.messages;
    if (f.peakMb > m.peakMb) {
      m.peakMb = f.peakMb;
      m.peakPhase = f.peakPhase;
    }
  }
  return m;
}

// One run of a kind on a folder in a child process: embedded, or through the server on a fresh
// fund (removed after); the folders, act, row dumps and digests kept in keepDir when given.
RunFigures runOne(const QString& kind, const QString& folder, const QString& keepDir, const BenchServer* server,
                  int round) {
  QStringList args{kind, folder};
  if (!keepDir.isEmpty()) args << QStringLiteral("--keep") << keepDir;
  if (!server) return runChild(args, embeddedEnvironment());
  const QString fund = server->freshFund(QStringLiteral("run-%1-%2.fdb").arg(kind).arg(round + 1));
  RunFigures figures = runChild(args << QStringLiteral("--server-fund") << fund, server->environment());
  server->remove(fund);
  return figures;
}

int parentRun(const QList<int>& sizes, const QString& keep, int rounds, const BenchServer* server) {
  QTemporaryDir tmp;
  const QString root = keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath();
  std::map<int, RunFigures> forming, accepting, formingServer, acceptingServer;
  for (int n : sizes) {
    const QString base = QStringLiteral("%1/%2").arg(root).arg(n);
    const QString tables = base + QStringLiteral("/tables");
    QDir(base).removeRecursively();
    QDir().mkpath(tables);
    fixtures::writeReport(tables, fixtures::MonthStays(n));

    // Forming and accepting by turns, embedded and then through the server, each round in fresh
    // folders; only the first round is kept.
    std::vector<RunFigures> formed, accepted, formedServer, acceptedServer;
    for (int r = 0; r < rounds; ++r) {
      const QString suffix = r == 0 ? QString() : QStringLiteral("-%1").arg(r + 1);
      const bool keepOut = !keep.isEmpty() && r == 0;
      auto pair = [&](const QString& mode, std::vector<RunFigures>& f, std::vector<RunFigures>& a) {
        const QString formFolder = base + QStringLiteral("/forming") + mode + suffix,
                      acceptFolder = base + QStringLiteral("/accepting") + mode + suffix;
        auto run = [&](const QString& kind, const QString& folder) {
          return runOne(kind, folder, keepOut ? base + QLatin1Char('/') + kind + mode + QStringLiteral("-out") : QString(),
                        mode.isEmpty() ? nullptr : server, r);
        };
        out() << "stays " << n << (rounds > 1 ? QStringLiteral(", round %1").arg(r + 1) : QString())
              << (mode.isEmpty() ? QString() : QStringLiteral(", through the server")) << ": forming..." << Qt::endl;
        copyTables(tables, formFolder);
        f.push_back(run(QStringLiteral("forming"), formFolder));
        out() << "  " << fixed(f.back().total.wall, 0, 1) << " s, accepting..." << Qt::endl;
        copyTables(tables, acceptFolder);
        copyInstitutionBooks(formFolder, acceptFolder);
        a.push_back(run(QStringLiteral("accepting"), acceptFolder));
        out() << "  " << fixed(a.back().total.wall, 0, 1) << " s" << Qt::endl;
        if (r > 0) {
          QDir(formFolder).removeRecursively();
          QDir(acceptFolder).removeRecursively();
        }
      };
      pair(QString(), formed, accepted);
      if (server) pair(QStringLiteral("-server"), formedServer, acceptedServer);
    }
    forming[n] = medianOf(formed);
    accepting[n] = medianOf(accepted);
    if (server) {
      formingServer[n] = medianOf(formedServer);
      acceptingServer[n] = medianOf(acceptedServer);
    }
  }
  if (rounds > 1) out() << "\nMedians of " << rounds << " rounds (peak memory: the highest)\n";
  const QString formTitle = QStringLiteral("Forming (\"Сформировать\")"), acceptTitle = QStringLiteral("Accepting (\"Принять\")");
  const QString embedded = server ? QStringLiteral(", embedded") : QString();
  printRun(formTitle + embedded, forming);
  printRun(acceptTitle + embedded, accepting);
  if (server) {
    printRun(formTitle + QStringLiteral(", through the server"), formingServer);
    printRun(acceptTitle + QStringLiteral(", through the server"), acceptingServer);
    printAgainstEmbedded(formTitle, forming, formingServer);
    printAgainstEmbedded(acceptTitle, accepting, acceptingServer);
  }
  const WallTargets wall = wallTargets();
  out() << "\nProcessors this process may run on: " << wall.processors << "; wall-time targets: " << wall.which << "\n";
  printTargets(QStringLiteral("forming"), forming, wall.forming, 6.0, server ? &formingServer : nullptr);
  printTargets(QStringLiteral("accepting"), accepting, wall.accepting, 4.0, server ? &acceptingServer : nullptr);
  return 0;
}

// Several desks at once on one server: the reports of `desks` institutions of the demo fund,
// `stays` stays each (other people in each), each run alone on a fund of its own, then all
// accepted at once on one fund and all formed at once on another; each run is a process of its own.
int desksRun(int desks, int stays, const QString& keep, BenchServer& server) {
  QTemporaryDir tmp;
  const QString root = (keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath()) + QStringLiteral("/desks");
  QDir(root).removeRecursively();
  const auto& institutions = server.institutions();
  if (desks > int(institutions.size())) {
    out() << "the demo fund has " << institutions.size() << " institutions: " << institutions.size() << " desks\n";
    desks = int(institutions.size());
  }
  if (desks <= 0) return 1;
  server.makeDesksTemplate();
  auto folder = [&](int k, const QString& what) { return QStringLiteral("%1/%2/%3").arg(root).arg(k + 1).arg(what); };
  for (int k = 0; k < desks; ++k) {
    QDir().mkpath(folder(k, QStringLiteral("tables")));
    fixtures::writeReport(folder(k, QStringLiteral("tables")), fixtures::MonthStays(stays, k * stays, institutions[size_t(k)].second));
  }
  auto args = [&](bool forming, int k, const QString& runFolder, const QString& fund) {
    return QStringList{forming ? QStringLiteral("forming") : QStringLiteral("accepting"), runFolder, QStringLiteral("--lpu"),
                       QString::number(institutions[size_t(k)].first), QStringLiteral("--server-fund"), fund,
                       QStringLiteral("--no-floor")};
  };
  // A run's folder: the report, and for accepting the workbooks its forming alone wrote.
  auto prepare = [&](bool forming, int k, const QString& what) {
    const QString f = folder(k, what);
    copyTables(folder(k, QStringLiteral("tables")), f);
    if (!forming) copyInstitutionBooks(folder(k, QStringLiteral("forming-alone")), f);
    return f;
  };

  struct Kind {
    bool forming;
    std::vector<RunFigures> alone, together;
    std::vector<double> aloneServer;  // the server's CPU during each run alone
    double togetherServer = 0;
  };
  Kind formingKind{true, {}, {}, {}, 0}, acceptingKind{false, {}, {}, {}, 0};
  out() << desks << " desks of " << stays << " stays on one server: each run alone..." << Qt::endl;
  for (int k = 0; k < desks; ++k)
    for (Kind* kind : {&formingKind, &acceptingKind}) {
      const QString what = kind->forming ? QStringLiteral("forming-alone") : QStringLiteral("accepting-alone");
      const QString runFolder = prepare(kind->forming, k, what);
      const QString fund = server.freshFund(QStringLiteral("desk-alone.fdb"), true);
      const double before = server.cpu();
      kind->alone.push_back(runChild(args(kind->forming, k, runFolder, fund), server.environment()));
      kind->aloneServer.push_back(server.cpu() - before);
      server.remove(fund);
      out() << "  desk " << k + 1 << ", " << what << ": " << fixed(kind->alone.back().total.wall, 0, 1) << " s"
            << Qt::endl;
    }
  for (Kind* kind : {&acceptingKind, &formingKind}) {
    const QString what = kind->forming ? QStringLiteral("forming-together") : QStringLiteral("accepting-together");
    out() << "  " << desks << " desks at once, " << what << "..." << Qt::endl;
    const QString fund = server.freshFund(QStringLiteral("desks-together.fdb"), true);
    std::vector<QString> folders;
    for (int k = 0; k < desks; ++k) folders.push_back(prepare(kind->forming, k, what));
    const double before = server.cpu();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int k = 0; k < desks; ++k) runs.push_back(startChild(args(kind->forming, k, folders[size_t(k)], fund), server.environment()));
    for (auto& p : runs) kind->together.push_back(finishChild(*p));
    kind->togetherServer = server.cpu() - before;
    server.remove(fund);
  }

  out() << "\nDesks: " << desks << " institutions' reports of " << stays
        << " stays on one server, each run alone and then all at once, each in a process of its own\n";
  out() << "(the desks' targets are set for four desks of 5000 stays on eight processors; here " << desks << " of "
        << stays << " on " << allowedProcessors() << ")\n";
  QStringList targets;
  for (const Kind* kind : {&acceptingKind, &formingKind}) {
    const QString title = kind->forming ? QStringLiteral("Forming (\"Сформировать\")") : QStringLiteral("Accepting (\"Принять\")");
    out() << "\n" << title << "\n";
    out() << QStringLiteral("desk").leftJustified(6) << QStringLiteral("institution").leftJustified(16);
    for (const char* h : {"alone s", "together s", "ratio", "alone CPU", "together CPU"})
      out() << QString::fromLatin1(h).rightJustified(13);
    out() << "\n";
    double largest = 0, aloneServer = 0;
    bool ok = true;
    for (int k = 0; k < desks; ++k) {
      const RunFigures &a = kind->alone[size_t(k)], &t = kind->together[size_t(k)];
      const double r = ratio(t.total.wall, a.total.wall);
      largest = std::max(largest, r);
      aloneServer += kind->aloneServer[size_t(k)];
      ok = ok && a.ok && t.ok;
      out() << QString::number(k + 1).leftJustified(6)
            << QStringLiteral("%1 (id %2)").arg(institutions[size_t(k)].second).arg(institutions[size_t(k)].first).leftJustified(16)
            << fixed(a.total.wall, 13, 2) << fixed(t.total.wall, 13, 2) << fixed(r, 13, 2) << fixed(a.total.cpu, 13, 2)
            << fixed(t.total.cpu, 13, 2) << "\n";
    }
    const double serverRatio = ratio(kind->togetherServer, aloneServer);
    out() << "the server's CPU, s: the runs alone " << fixed(aloneServer, 0, 2) << " (";
    for (int k = 0; k < desks; ++k) out() << (k ? " + " : "") << fixed(kind->aloneServer[size_t(k)], 0, 2);
    out() << "), all at once " << fixed(kind->togetherServer, 0, 2) << ", at once / alone " << fixed(serverRatio, 0, 2) << "\n";
    // Where the runs at once lose their time: each phase's wall time, summed over the desks.
    out() << QStringLiteral("phase, summed over the desks").leftJustified(62) << QStringLiteral("alone s").rightJustified(9)
          << QStringLiteral("at once s").rightJustified(11) << QStringLiteral("ratio").rightJustified(8) << "\n";
    QStringList names;  // in order of first appearance in any run
    for (const auto* runs : {&kind->alone, &kind->together})
      for (const RunFigures& f : *runs)
        for (const auto& [name, ignored] : f.phases)
          if (!names.contains(name)) names << name;
    for (const QString& name : names) {
      double alone = 0, together = 0;
      for (int k = 0; k < desks; ++k) {
        alone += kind->alone[size_t(k)].phase(name).wall;
        together += kind->together[size_t(k)].phase(name).wall;
      }
      if (alone < 0.05 * desks && together < 0.05 * desks) continue;
      out() << name.leftJustified(62) << fixed(alone, 9, 2) << fixed(together, 11, 2)
            << (alone > 0 ? fixed(ratio(together, alone), 8, 2) : QStringLiteral("-").rightJustified(8)) << "\n";
    }
    for (int k = 0; k < desks; ++k)
      for (const auto& [when, f] : {std::pair<const char*, const RunFigures*>{"alone", &kind->alone[size_t(k)]},
                                    {"at once", &kind->together[size_t(k)]}}) {
        if (!f->ok) out() << "  desk " << k + 1 << " " << when << ": the run's process failed\n";
        for (const QString& m : f->messages) out() << "  desk " << k + 1 << " " << when << ": message: " << m << "\n";
      }
    const QString kindName = kind->forming ? QStringLiteral("forming") : QStringLiteral("accepting");
    targets << QStringLiteral("  %1: the slowest run at once / alone: %2 (at most 1.50): %3")
                   .arg(kindName, fixed(largest, 0, 2), verdict(ok && largest > 0 && largest <= 1.5));
    targets << QStringLiteral("  %1: the server's CPU at once / the sum alone: %2 (at most 1.20): %3")
                   .arg(kindName, fixed(serverRatio, 0, 2), verdict(ok && serverRatio > 0 && serverRatio <= 1.2));
  }
  out() << "\nTargets (desks)\n" << targets.join(QLatin1Char('\n')) << "\n";
  out().flush();
  return 0;
}

// The package month: the generated month of each size as the registry packages its institution
// sends, accepted embedded and, with a server, through it; each round in a fresh folder, only the
// first kept.
int packagesRun(const QList<int>& sizes, const QString& keep, int rounds, const BenchServer* server) {
  QTemporaryDir tmp;
  const QString root = (keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath()) + QStringLiteral("/packages");
  std::map<int, RunFigures> embedded, through;
  for (int n : sizes) {
    const QString base = QStringLiteral("%1/%2").arg(root).arg(n), zips = base + QStringLiteral("/package");
    QDir(base).removeRecursively();
    QDir().mkpath(zips);
    const int cases = bench::WriteMonthPackages(zips, fixtures::MonthStays(n), QStringLiteral("370001"), reportVersionLine());
    std::vector<RunFigures> e, t;
    for (int r = 0; r < rounds; ++r) {
      const QString suffix = r == 0 ? QString() : QStringLiteral("-%1").arg(r + 1);
      for (const QString& mode : {QString(), QStringLiteral("-server")}) {
        if (!mode.isEmpty() && !server) continue;
        const QString folder = base + QStringLiteral("/accepting") + mode + suffix;
        out() << "package month of " << cases << " cases" << (rounds > 1 ? QStringLiteral(", round %1").arg(r + 1) : QString())
              << (mode.isEmpty() ? QString() : QStringLiteral(", through the server")) << ": accepting..." << Qt::endl;
        copyTables(zips, folder);
        const QString keepDir = !keep.isEmpty() && r == 0 ? base + QStringLiteral("/accepting") + mode + QStringLiteral("-out")
                                                          : QString();
        (mode.isEmpty() ? e : t).push_back(runOne(QStringLiteral("accepting"), folder, keepDir, mode.isEmpty() ? nullptr : server, r));
        out() << "  " << fixed((mode.isEmpty() ? e : t).back().total.wall, 0, 1) << " s" << Qt::endl;
        if (r > 0) QDir(folder).removeRecursively();
      }
    }
    embedded[n] = medianOf(e);
    if (server) through[n] = medianOf(t);
  }
  if (rounds > 1) out() << "\nMedians of " << rounds << " rounds (peak memory: the highest)\n";
  const QString title = QStringLiteral("Package month accepted (\"Принять\")");
  printRun(title + (server ? QStringLiteral(", embedded") : QString()), embedded);
  if (server) {
    printRun(title + QStringLiteral(", through the server"), through);
    printAgainstEmbedded(title, embedded, through);
  }
  // The package month's target: the whole run within 3.3 times the floor of its rows, in wall
  // time (on eight processors or two) and in CPU, embedded and through the server.
  const WallTargets wall = wallTargets();
  const double mostWall = wall.forming > 0 ? kPackageMostPerFloor : 0;
  out() << "\nProcessors this process may run on: " << wall.processors << "; wall-time targets: " << wall.which << "\n";
  printTargets(QStringLiteral("package month"), embedded, mostWall, kPackageMostPerFloor, server ? &through : nullptr);
  if (server) printTargets(QStringLiteral("package month, through the server"), through, mostWall, kPackageMostPerFloor, nullptr);
  return 0;
}

// A fund's month: `reports` reports of `stays` stays each (other people in every report), each
// formed in a database of its own for the institution's workbooks, then all accepted one after
// another into one database.
int monthRun(int reports, int stays, const QString& keep) {
  QTemporaryDir tmp;
  const QString root = (keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath()) + QStringLiteral("/month");
  QDir(root).removeRecursively();
  QStringList folders;
  out() << "month of " << reports << " reports of " << stays << " stays: forming each..." << Qt::endl;
  for (int k = 0; k < reports; ++k) {
    const QString base = QStringLiteral("%1/%2").arg(root).arg(k + 1, 2, 10, QLatin1Char('0'));
    const QString tables = base + QStringLiteral("/tables"), formFolder = base + QStringLiteral("/forming"),
                  acceptFolder = base + QStringLiteral("/accepting");
    QDir().mkpath(tables);
    fixtures::writeReport(tables, fixtures::MonthStays(stays, k * stays));
    copyTables(tables, formFolder);
    if (!runChild({QStringLiteral("forming"), formFolder}, embeddedEnvironment()).ok)
      out() << "  report " << k + 1 << ": forming failed\n";
    copyTables(tables, acceptFolder);
    copyInstitutionBooks(formFolder, acceptFolder);
    folders << acceptFolder;
  }
  out() << "accepting all into one database..." << Qt::endl;
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setProcessEnvironment(embeddedEnvironment());
  p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--month-child")} + folders);
  p.waitForFinished(-1);
  std::map<int, double> seconds, cpu;
  double floor = 0, floorCpu = 0, peak = 0;
  qint64 rows = 0, inDatabase = 0;
  QStringList messages;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString key = line.section(QLatin1Char(' '), 0, 0), rest = line.section(QLatin1Char(' '), 1);
    if (key == QStringLiteral("report")) seconds[rest.section(QLatin1Char(' '), 0, 0).toInt()] = rest.section(QLatin1Char(' '), 1).toDouble();
    else if (key == QStringLiteral("report_cpu")) cpu[rest.section(QLatin1Char(' '), 0, 0).toInt()] = rest.section(QLatin1Char(' '), 1).toDouble();
    else if (key == QStringLiteral("floor")) floor = rest.toDouble();
    else if (key == QStringLiteral("floor_cpu")) floorCpu = rest.toDouble();
    else if (key == QStringLiteral("rows")) rows = rest.toLongLong();
    else if (key == QStringLiteral("peak_mb")) peak = rest.toDouble();
    else if (key == QStringLiteral("stays_in_database")) inDatabase = rest.toLongLong();
    else if (key == QStringLiteral("message")) messages << rest;
  }
  out() << "\nA fund's month: " << reports << " reports of " << stays << " stays accepted into one database, seconds\n";
  out() << QStringLiteral("report").leftJustified(12) << QStringLiteral("seconds").rightJustified(9)
        << QStringLiteral("/ floor").rightJustified(9) << QStringLiteral("/ first").rightJustified(9)
        << QStringLiteral("CPU s").rightJustified(9) << QStringLiteral("/ floor").rightJustified(9) << "\n";
  const double first = seconds.count(1) ? seconds.at(1) : 0;
  for (const auto& [k, s] : seconds) {
    if (k != 1 && k != 10 && k != reports && k % 5 != 0) continue;
    const double c = cpu.count(k) ? cpu.at(k) : 0;
    out() << QString::number(k).leftJustified(12) << fixed(s, 9, 2) << fixed(ratio(s, floor), 9, 2)
          << fixed(ratio(s, first), 9, 2) << fixed(c, 9, 2) << fixed(ratio(c, floorCpu), 9, 2) << "\n";
  }
  out() << "floor (bare insert of one report's " << rows << " rows): " << fixed(floor, 0, 2) << " s, "
        << fixed(floorCpu, 0, 2) << " CPU s\n";
  const double last = seconds.count(reports) ? seconds.at(reports) : 0;
  const double growth = first > 0 ? last / first : 0;
  out() << "last / first: " << fixed(growth, 0, 2) << " (target at most 1.20): "
        << (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && growth > 0 && growth <= 1.2 ? "met" : "NOT met")
        << "\n";
  out() << "stays in the database at the end: " << inDatabase << "; peak memory " << fixed(peak, 0, 0) << " MB\n";
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) out() << "the month's process failed\n";
  for (const QString& m : messages) out() << "  message: " << m << "\n";
  out().flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KeepLocalZoneFile();
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == QStringLiteral("--child")) return childRun(childOptions(args.mid(2)));
  if (args.value(1) == QStringLiteral("--month-child")) return monthChild(args.mid(2));
  QList<int> sizes{1000, 5000, 20000};
  QString keep;
  int rounds = 1;
  QList<int> packageSizes{5000, 20000};
  bool sizesGiven = false, month = false, server = false, packages = false, packageSizesGiven = false;
  int reports = 30, reportStays = 3000, desks = 0, deskStays = 5000;
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--stays") && i + 1 < args.size()) {
      sizes.clear();
      sizesGiven = true;
      for (const QString& s : args[++i].split(QLatin1Char(','))) sizes << s.toInt();
    } else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size()) {
      keep = args[++i];
    } else if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size()) {
      rounds = std::max(1, args[++i].toInt());
    } else if (args[i] == QStringLiteral("--month")) {
      month = true;
      // "--month 30x3000": reports x stays
      if (i + 1 < args.size() && args[i + 1].contains(QLatin1Char('x'))) {
        const QStringList rs = args[++i].split(QLatin1Char('x'));
        reports = std::max(1, rs.value(0).toInt());
        reportStays = std::max(1, rs.value(1).toInt());
      }
    } else if (args[i] == QStringLiteral("--packages")) {
      packages = true;
      // "--packages 5000,20000": its own sizes
      if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) {
        packageSizes.clear();
        packageSizesGiven = true;
        for (const QString& s : args[++i].split(QLatin1Char(','))) packageSizes << s.toInt();
      }
    } else if (args[i] == QStringLiteral("--server")) {
      server = true;
    } else if (args[i] == QStringLiteral("--desks") && i + 1 < args.size()) {
      // "--desks 4" or "--desks 4x5000": desks x stays
      const QStringList ds = args[++i].split(QLatin1Char('x'));
      desks = std::max(1, ds.value(0).toInt());
      if (ds.size() > 1) deskStays = std::max(1, ds.value(1).toInt());
      server = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--stays 1000,5000,20000] [--rounds N] [--server] [--desks N[xSTAYS]] [--month [30x3000]] "
                   "[--packages [5000,20000]] [--keep DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  std::unique_ptr<BenchServer> fundServer;
  if (server) {
    fundServer = std::make_unique<BenchServer>();
    if (!fundServer->ok()) {
      std::fprintf(stderr, "the private Firebird server: %s\n", qPrintable(fundServer->error()));
      return 1;
    }
    out() << "a private Firebird server at " << fundServer->address() << " (process " << fundServer->pid()
          << "), its databases in " << fundServer->dir() << "; templates made in " << fixed(fundServer->templateSeconds(), 0, 1)
          << " s" << Qt::endl;
  }
  if ((!month && desks == 0 && !packages) || sizesGiven) parentRun(sizes, keep, rounds, fundServer.get());
  if (packages) packagesRun(packageSizesGiven || !sizesGiven ? packageSizes : sizes, keep, rounds, fundServer.get());
  if (desks > 0) desksRun(desks, deskStays, keep, *fundServer);
  if (month) monthRun(reports, reportStays, keep);
  return 0;
}
