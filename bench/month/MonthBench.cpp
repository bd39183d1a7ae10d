// A large month, end to end: a generated report of 1,000 / 5,000 / 20,000 stays formed
// ("Сформировать") and then accepted ("Принять") on the demo fund database, with the seconds of
// every phase, the peak memory of each run and, in the same process, the floor: the bare insert
// of the rows the run loaded (one prepared statement per table bound by position, one
// transaction; the median of three inserts into empty databases).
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
//
// Every run is a child process of its own, so that its peak memory is its own.
// One file: the parts (generating, timing, dumping, the floor, the report) serve only this
// program and run only together, in a parent and its child processes.
#include "common/AppState.h"
#include "common/Dates.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "fixtures/ReportFolder.h"
#include "packages/RegistryPackages.h"
#include "platform/codepage/Codepage.h"
#include "platform/threads/LargeBlocks.h"
#include "reception/LoadDbfCases.h"
#include "run/RunContext.h"
#include "reception/RunStart.h"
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

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kYear = 2026, kMonth = 11;  // a month the demo's tariffs and calendar cover

QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The report: n stays of the demo's regional hospital, three treatment records each (the first
// with an accompanying diagnosis and its standard), an operation and a service per stay, a
// representative for every tenth, and every tenth patient out of region.

// The stays from `from` on are other people, with other ids and case-history numbers: the reports
// of one month accepted one after another into one database.
QList<fixtures::Stay> monthStays(int n, int from = 0) {
  static const char* const families[] = {"ПЕТРОВ", "СИДОРОВА", "КУЗНЕЦОВ", "СМИРНОВА",
                                         "ВОЛКОВ", "ЗАЙЦЕВА",  "ОРЛОВ",    "ЛЕБЕДЕВА"};
  static const char* const names[] = {"ПЕТР", "АННА", "СЕРГЕЙ", "ОЛЬГА", "ИГОРЬ", "МАРИЯ", "ОЛЕГ", "ЕЛЕНА"};
  static const char* const fathers[] = {"ИВАНОВИЧ", "ПЕТРОВНА", "НИКОЛАЕВИЧ", "СЕРГЕЕВНА",
                                        "ПАВЛОВИЧ", "ОЛЕГОВНА", "ЮРЬЕВИЧ",    "ИГОРЕВНА"};
  const QDate first(kYear, kMonth, 1);
  QList<fixtures::Stay> stays;
  stays.reserve(n);
  for (int k = 0; k < n; ++k) {
    const int i = from + k;
    fixtures::Stay s;
    s.id = 100001 + i;
    s.nomib = QString::number(500001 + i);
    s.family = QString::fromUtf8(families[i % 8]);
    s.name = QString::fromUtf8(names[i % 8]);
    s.father = QString::fromUtf8(fathers[i % 8]);
    s.pol = i % 2 ? 2 : 1;
    // One person per stay, every one of age (born by 2002, so that no report size brings the
    // age checks of minors): stays 23,001 apart differ in their names.
    s.dr = QDate(1940, 1, 1).addDays(i % 23001);
    s.inStac = first.addDays(i % 20);
    s.outStac = s.inStac.addDays(3 + i % 7);
    s.polis = i % 2 ? QStringLiteral("2779") : QStringLiteral("2778");
    s.mcod = QStringLiteral("370001");
    if (i % 10 == 0) {
      s.polObl = QStringLiteral("4501");
      s.polis = QString();
    }
    const QDate mid = s.inStac.addDays(1), mid2 = s.inStac.addDays(2);
    s.treatments = {
        {.end = mid, .kodMes = QStringLiteral("3011001"), .set = {{"ACCOMP1", "I11"}, {"MES_ACC1", "3011001"}}},
        {.start = mid, .end = mid2, .kodMes = QStringLiteral("3011001")},
        {.start = mid2, .kodMes = QStringLiteral("3011001")}};
    s.operations = {{{"DATA_OPER", mid}}};
    s.services = {{}};
    // A representative of their own, born before 2025.
    if (i % 10 == 5) s.parents = {{{"DR", QDate(1970, 1, 1).addDays(i % 19999)}}};
    stays << s;
  }
  return stays;
}

// ---------------------------------------------------------------------------------------------
// One run in this process.

qint64 statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}
qint64 peakKb() { return statusKb("VmHWM:"); }

// The scripted operator that also notes when the progress text changes: the phases of a run.
class TimingOperator : public ScriptedOperator {
 public:
  struct Mark {
    qint64 ns;
    QString phase;
    qint64 peakKbBefore;  // the process's peak when the phase began
    qint64 rssKbBefore;   // its resident memory then
    qint64 heapKbBefore;  // of which allocated and not freed
  };
  QElapsedTimer clock;
  std::vector<Mark> marks;

  // The run's time so far, without the time the marks spent measuring memory (the heap's figure
  // walks every arena, some 0.1 s at a time in a large run).
  qint64 now() const { return clock.nsecsElapsed() - measuring_; }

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
    const qint64 at = now();
    const struct mallinfo2 m = mallinfo2();
    marks.push_back({at, phase, peakKb(), statusKb("VmRSS:"), qint64((m.uordblks + m.hblkhd) / 1024)});
    measuring_ = clock.nsecsElapsed() - at;
    // For slicing a profile by phase (perf record -k CLOCK_MONOTONIC, perf report --time).
    if (qEnvironmentVariableIsSet("VORNAK_BENCH_MARKS")) {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      std::fprintf(stderr, "mark %ld.%06ld %s\n", long(t.tv_sec), long(t.tv_nsec / 1000), qPrintable(phase));
    }
  }
  QString lastText_;
  qint64 measuring_ = 0;
  // The text without what changes within a phase (counts, percents, names of insurers).
  static QString phaseOf(QString text) {
    static const QRegularExpression tail(QStringLiteral("[\\s.:0-9%/]+$"));
    text.remove(tail);
    return text.simplified();
  }
};


// The rows the load wrote, read back by table in the order of their keys.
struct TableRows {
  QString table;
  QStringList columns;
  std::vector<QVariantList> rows;
};

std::vector<TableRows> loadedRows(const QSqlDatabase& db) {
  std::vector<TableRows> all;
  for (const reception::LoadedTable& t : reception::LoadedTables()) {
    TableRows r{t.name, t.columns, {}};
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
// transaction. Returns seconds.
double bareInsert(const std::vector<TableRows>& rows, qint64* count) {
  FundDb floor(FundDb::Data::Schema, QStringLiteral("bench_floor"));
  if (!floor.ok()) qFatal("floor database: %s", qPrintable(floor.error()));
  QSqlDatabase db = floor.db();
  QElapsedTimer clock;
  clock.start();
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
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  inserts.clear();
  return seconds;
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
    while (q.next()) {
      const QSqlRecord r = q.record();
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

// The demo fund database as every run of the benchmark starts from.
void prepareFund(FundDb& fund) {
  if (!fund.ok()) qFatal("fund database: %s", qPrintable(fund.error()));
  bench::AddFundSizeReferenceLists(fund.db());
}

// One run on a report folder in this process, timed by op from its start; returns when it ended
// (ns of op's clock) and gives the act's path.
qint64 runReport(FundDb& fund, bool forming, const QString& folder, TimingOperator& op, QString* actPath) {
  AppState app;
  app.VersionText = QStringLiteral(VORNAK_VERSION_TEXT);
  app.ShortVersionLine = QStringLiteral("Vornak v.%1 от 01.12.2026").arg(app.VersionText);
  app.ReportVersionLine =
      QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.%1 от 01.12.2026").arg(app.VersionText);
  app.WhoDetail = 1;
  app.CurOplat = 1;
  app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  TDM dm;
  RegistryPackages packages;
  RunContext ctx(app, dm, op, fund.db());
  {
    QSqlQuery q(fund.db());
    q.exec(QStringLiteral("select fname, attach from lpu where id = 1"));
    q.next();
    ctx.in.LpuFname = q.value(0).toString();
    ctx.in.LpuAttach = q.value(1).toInt();
  }
  ctx.in.LpuId = 1;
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

  op.clock.start();
  op.mark(QStringLiteral("начало: предварительные проверки, регистрация"));
  bbVornakClick(ctx);
  *actPath = ctx.st.ActFilePath;
  return op.now();
}

// The floor of the rows loaded so far: the median of three bare inserts into empty databases
// (one insert disturbed by the machine's other work does not decide).
double floorOf(const std::vector<TableRows>& rows, qint64* count) {
  std::vector<double> floors;
  for (int i = 0; i < 3; ++i) floors.push_back(bareInsert(rows, count));
  std::sort(floors.begin(), floors.end());
  return floors[1];
}

// Runs one run on a report folder and prints its figures, one "key value" per line.
int childRun(const QString& kind, const QString& folder, const QString& keep) {
  const bool forming = kind == QStringLiteral("forming");
  FundDb fund(FundDb::Data::Demo, QStringLiteral("bench_fund"));
  prepareFund(fund);
  TimingOperator op;
  QString actPath;
  const qint64 end = runReport(fund, forming, folder, op, &actPath);
  const qint64 peak = peakKb();

  for (const auto& m : op.messages) out() << "message " << QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
  for (size_t i = 0; i < op.marks.size(); ++i) {
    const qint64 to = i + 1 < op.marks.size() ? op.marks[i + 1].ns : end;
    out() << "phase " << double(to - op.marks[i].ns) / 1e9 << ' ' << op.marks[i].phase << '\n';
    out() << "memory " << op.marks[i].rssKbBefore / 1024 << ' ' << op.marks[i].peakKbBefore / 1024 << ' '
          << op.marks[i].heapKbBefore / 1024 << ' ' << op.marks[i].phase << '\n';
  }
  out() << "total " << double(end) / 1e9 << '\n';
  out() << "peak_mb " << double(peak) / 1024 << '\n';
  // The phase in which the process reached its peak.
  for (size_t i = op.marks.size(); i-- > 0;)
    if (op.marks[i].peakKbBefore < peak) {
      out() << "peak_phase " << op.marks[i].phase << '\n';
      break;
    }
  if (!keep.isEmpty()) {
    QDir().mkpath(keep);
    QFile::copy(actPath, keep + QStringLiteral("/act.txt"));
    dumpDatabase(fund.db(), folder, keep + QStringLiteral("/rows.txt"));
    dumpDocuments(folder, keep + QStringLiteral("/documents.txt"));
  }
  out().flush();

  const std::vector<TableRows> rows = loadedRows(fund.db());
  if (!keep.isEmpty()) {
    fund.db().close();
    QFile::copy(fund.path(), keep + QStringLiteral("/fund.fdb"));
  }
  qint64 count = 0;
  const double floor = floorOf(rows, &count);
  out() << "floor " << floor << '\n' << "rows " << count << '\n';
  out().flush();
  return 0;
}

// A fund's month: the reports of the folders accepted one after another into one database, the
// seconds of each; the floor is that of the first report's rows.
int monthChild(const QStringList& folders) {
  FundDb fund(FundDb::Data::Demo, QStringLiteral("bench_month"));
  prepareFund(fund);
  for (int k = 0; k < folders.size(); ++k) {
    TimingOperator op;
    QString actPath;
    const qint64 end = runReport(fund, false, folders[k], op, &actPath);
    for (const auto& m : op.messages)
      out() << "message " << k + 1 << ": " << QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    out() << "report " << k + 1 << ' ' << double(end) / 1e9 << '\n';
    if (k == 0) {
      qint64 count = 0;
      out() << "floor " << floorOf(loadedRows(fund.db()), &count) << '\n' << "rows " << count << '\n';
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
// The parent: prepares the folders, starts the runs, prints the tables.

struct RunFigures {
  std::vector<std::pair<QString, double>> phases;  // in order of first appearance, summed
  double total = 0, peakMb = 0, floor = 0;
  QString peakPhase;
  qint64 rows = 0;
  QStringList messages;
  bool ok = false;

  double phase(const QString& name) const {
    for (const auto& [n, s] : phases)
      if (n == name) return s;
    return 0;
  }
};

RunFigures runChild(const QString& kind, const QString& folder, const QString& keep) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args{QStringLiteral("--child"), kind, folder};
  if (!keep.isEmpty()) args << keep;
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(-1);
  RunFigures f;
  f.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString key = line.section(QLatin1Char(' '), 0, 0), rest = line.section(QLatin1Char(' '), 1);
    if (key == QStringLiteral("phase")) {
      const double s = rest.section(QLatin1Char(' '), 0, 0).toDouble();
      const QString name = rest.section(QLatin1Char(' '), 1);
      bool found = false;
      for (auto& [n, v] : f.phases)
        if (n == name) {
          v += s;
          found = true;
        }
      if (!found) f.phases.emplace_back(name, s);
    } else if (key == QStringLiteral("total")) {
      f.total = rest.toDouble();
    } else if (key == QStringLiteral("peak_mb")) {
      f.peakMb = rest.toDouble();
    } else if (key == QStringLiteral("peak_phase")) {
      f.peakPhase = rest;
    } else if (key == QStringLiteral("floor")) {
      f.floor = rest.toDouble();
    } else if (key == QStringLiteral("rows")) {
      f.rows = rest.toLongLong();
    } else if (key == QStringLiteral("message")) {
      f.messages << rest;
    }
  }
  return f;
}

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

void printRun(const QString& title, const std::map<int, RunFigures>& bySize) {
  out() << "\n" << title << "\n";
  std::vector<QString> phases;
  for (const auto& [n, f] : bySize)
    for (const auto& [name, s] : f.phases)
      if (std::find(phases.begin(), phases.end(), name) == phases.end()) phases.push_back(name);
  out() << QStringLiteral("phase").leftJustified(58);
  for (const auto& [n, f] : bySize) out() << QString::number(n).rightJustified(9);
  const bool growth = bySize.count(5000) && bySize.count(20000);
  if (growth) out() << QStringLiteral("5k→20k").rightJustified(9);
  out() << "\n";
  auto row = [&](const QString& name, auto value) {
    out() << name.left(57).leftJustified(58);
    for (const auto& [n, f] : bySize) out() << fixed(value(f), 9, 2);
    if (growth) {
      const double a = value(bySize.at(5000)), b = value(bySize.at(20000));
      out() << (a > 0.05 ? fixed(b / a, 8, 2) + QLatin1Char('x') : QStringLiteral("-").rightJustified(9));
    }
    out() << "\n";
  };
  for (const QString& name : phases) row(name, [&](const RunFigures& f) { return f.phase(name); });
  row(QStringLiteral("= whole run, s"), [](const RunFigures& f) { return f.total; });
  row(QStringLiteral("floor: bare insert of the loaded rows, s"), [](const RunFigures& f) { return f.floor; });
  row(QStringLiteral("whole run / floor"), [](const RunFigures& f) { return f.floor > 0 ? f.total / f.floor : 0; });
  row(QStringLiteral("peak memory, MB"), [](const RunFigures& f) { return f.peakMb; });
  out() << QStringLiteral("rows loaded").leftJustified(58);
  for (const auto& [n, f] : bySize) out() << QString::number(f.rows).rightJustified(9);
  out() << "\n";
  for (const auto& [n, f] : bySize) {
    out() << "  " << n << ": peak reached in \"" << f.peakPhase << "\"\n";
    if (!f.ok) out() << "  " << n << ": the run's process failed\n";
    for (const QString& m : f.messages) out() << "  " << n << ": message: " << m << "\n";
  }
  out().flush();
}

// The targets of a kind of run, each said met or not: the whole run against its floor at 20,000
// stays, the growth of every phase (those of more than 0.05 s at the smaller size) from 5,000 to
// 20,000 and from 20,000 to 60,000 stays, and the peak memory.
void printTargets(const QString& kind, const std::map<int, RunFigures>& bySize, double mostPerFloor) {
  out() << "Targets (" << kind << ")\n";
  auto verdict = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT met"); };
  if (bySize.count(20000)) {
    const RunFigures& f = bySize.at(20000);
    const double ratio = f.floor > 0 ? f.total / f.floor : 0;
    out() << "  whole run / floor at 20000 stays: " << fixed(ratio, 0, 2) << " (at most " << fixed(mostPerFloor, 0, 2)
          << "): " << verdict(f.ok && ratio > 0 && ratio <= mostPerFloor) << "\n";
  }
  auto growth = [&](int from, int to, double most) {
    if (!bySize.count(from) || !bySize.count(to)) return;
    const RunFigures &a = bySize.at(from), &b = bySize.at(to);
    double largest = 0;
    QString which;
    for (const auto& [name, s] : a.phases) {
      const double before = a.phase(name), after = b.phase(name);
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
  out().flush();
}

// The median run of several: each phase, the total and the floor their medians, the peak memory
// the highest; the messages and the outcome of every run.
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
  RunFigures m = runs.front();
  for (auto& [name, s] : m.phases) s = over([&name](const RunFigures& f) { return f.phase(name); });
  m.total = over([](const RunFigures& f) { return f.total; });
  m.floor = over([](const RunFigures& f) { return f.floor; });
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

int parentRun(const QList<int>& sizes, const QString& keep, int rounds) {
  QTemporaryDir tmp;
  const QString root = keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath();
  std::map<int, RunFigures> forming, accepting;
  for (int n : sizes) {
    const QString base = QStringLiteral("%1/%2").arg(root).arg(n);
    const QString tables = base + QStringLiteral("/tables");
    QDir(base).removeRecursively();
    QDir().mkpath(tables);
    fixtures::writeReport(tables, monthStays(n));

    // Forming and accepting by turns, each round in fresh folders; only the first round is kept.
    const QString formFolder = base + QStringLiteral("/forming"), acceptFolder = base + QStringLiteral("/accepting");
    std::vector<RunFigures> formed, accepted;
    for (int r = 0; r < rounds; ++r) {
      const QString suffix = r == 0 ? QString() : QStringLiteral("-%1").arg(r + 1);
      copyTables(tables, formFolder + suffix);
      out() << "stays " << n << (rounds > 1 ? QStringLiteral(", round %1").arg(r + 1) : QString()) << ": forming..."
            << Qt::endl;
      formed.push_back(runChild(QStringLiteral("forming"), formFolder + suffix,
                                keep.isEmpty() || r > 0 ? QString() : base + QStringLiteral("/forming-out")));
      out() << "  " << fixed(formed.back().total, 0, 1) << " s, accepting..." << Qt::endl;
      copyTables(tables, acceptFolder + suffix);
      copyInstitutionBooks(formFolder + suffix, acceptFolder + suffix);
      accepted.push_back(runChild(QStringLiteral("accepting"), acceptFolder + suffix,
                                  keep.isEmpty() || r > 0 ? QString() : base + QStringLiteral("/accepting-out")));
      out() << "  " << fixed(accepted.back().total, 0, 1) << " s" << Qt::endl;
      if (r > 0) {
        QDir(formFolder + suffix).removeRecursively();
        QDir(acceptFolder + suffix).removeRecursively();
      }
    }
    forming[n] = medianOf(formed);
    accepting[n] = medianOf(accepted);
  }
  if (rounds > 1) out() << "\nMedians of " << rounds << " rounds (peak memory: the highest)\n";
  printRun(QStringLiteral("Forming (\"Сформировать\"), seconds"), forming);
  printRun(QStringLiteral("Accepting (\"Принять\"), seconds"), accepting);
  out() << "\n";
  printTargets(QStringLiteral("forming"), forming, 5.0);
  printTargets(QStringLiteral("accepting"), accepting, 4.0);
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
    fixtures::writeReport(tables, monthStays(stays, k * stays));
    copyTables(tables, formFolder);
    if (!runChild(QStringLiteral("forming"), formFolder, QString()).ok) out() << "  report " << k + 1 << ": forming failed\n";
    copyTables(tables, acceptFolder);
    copyInstitutionBooks(formFolder, acceptFolder);
    folders << acceptFolder;
  }
  out() << "accepting all into one database..." << Qt::endl;
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--month-child")} + folders);
  p.waitForFinished(-1);
  std::map<int, double> seconds;
  double floor = 0, peak = 0;
  qint64 rows = 0, inDatabase = 0;
  QStringList messages;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString key = line.section(QLatin1Char(' '), 0, 0), rest = line.section(QLatin1Char(' '), 1);
    if (key == QStringLiteral("report")) seconds[rest.section(QLatin1Char(' '), 0, 0).toInt()] = rest.section(QLatin1Char(' '), 1).toDouble();
    else if (key == QStringLiteral("floor")) floor = rest.toDouble();
    else if (key == QStringLiteral("rows")) rows = rest.toLongLong();
    else if (key == QStringLiteral("peak_mb")) peak = rest.toDouble();
    else if (key == QStringLiteral("stays_in_database")) inDatabase = rest.toLongLong();
    else if (key == QStringLiteral("message")) messages << rest;
  }
  out() << "\nA fund's month: " << reports << " reports of " << stays << " stays accepted into one database, seconds\n";
  out() << QStringLiteral("report").leftJustified(12) << QStringLiteral("seconds").rightJustified(9)
        << QStringLiteral("/ floor").rightJustified(9) << QStringLiteral("/ first").rightJustified(9) << "\n";
  const double first = seconds.count(1) ? seconds.at(1) : 0;
  for (const auto& [k, s] : seconds) {
    if (k != 1 && k != 10 && k != reports && k % 5 != 0) continue;
    out() << QString::number(k).leftJustified(12) << fixed(s, 9, 2) << fixed(floor > 0 ? s / floor : 0, 9, 2)
          << fixed(first > 0 ? s / first : 0, 9, 2) << "\n";
  }
  out() << "floor (bare insert of one report's " << rows << " rows): " << fixed(floor, 0, 2) << " s\n";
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
  platform::MapLargeBlocks();
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == QStringLiteral("--child")) return childRun(args.value(2), args.value(3), args.value(4));
  if (args.value(1) == QStringLiteral("--month-child")) return monthChild(args.mid(2));
  QList<int> sizes{1000, 5000, 20000};
  QString keep;
  int rounds = 1;
  bool sizesGiven = false, month = false;
  int reports = 30, reportStays = 3000;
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
    } else {
      std::fprintf(stderr, "usage: %s [--stays 1000,5000,20000] [--rounds N] [--month [30x3000]] [--keep DIR]\n", argv[0]);
      return 2;
    }
  }
  if (!month || sizesGiven) parentRun(sizes, keep, rounds);
  if (month) monthRun(reports, reportStays, keep);
  return 0;
}
