/*
 * Tests of BatchUpload::btnUPLClick, which starts one forming run for each marked institution and
 * payment kind with accepted out-of-region reports and copies the resulting zip into that
 * institution's outbox folder. The Batch fixture seeds a fund database, gives both institutions an
 * upload folder and points scratch and outbox into a temporary folder. It also replaces the
 * forming run with a lambda that records the run state and writes a small zip where a forming run
 * leaves one. The tests then read the recorded runs, the operator's message boxes and the outbox
 * contents; ScriptedActs lets a test decide whether the acts database connects.
 */
#include "common/AppState.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "joint/BatchUpload.h"
#include "packages/RegistryPackages.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// An ActsDatabase whose Connect result is set by the test; its sanction queries return nothing.
class ScriptedActs : public ActsDatabase {
 public:
  bool connects = true;
  bool connected = false;
  // The assignment inside the return makes connected follow connects, so a refused connection also
  // leaves it false.
  bool Connect() override { return connected = connects; }
  void Disconnect() override { connected = false; }
  bool IsConnected() const override { return connected; }
  void SetSank(const SankParams&) override {}
  std::vector<SankRow> CaseSanctions(int, const QDate&, int) override { return {}; }
  std::vector<int> SanctionSources(const QDate&, const std::vector<int>&) override { return {}; }
};

// Reads a file whole; a file that cannot be opened yields an empty array, which then fails the
// byte comparisons.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// A fund database with two institutions whose out-of-region reports of March 2017 were accepted,
// a scratch folder, an outbox and a run that writes the zip where a forming run leaves it.
struct Batch {
  FundDb fund;
  CaseRows rows{fund.db()};
  AppState app;
  TDM dm;
  ScriptedOperator op;
  RegistryPackages packages;
  QTemporaryDir tmp;
  RunInputs in;

  // What each forming run saw at its start: institution, payment kind, the state flags and the
  // entries of its report folder.
  struct Started {
    int lpu, kind;
    bool found, roundClock, dayCare;
    QStringList scratchEntries;
  };
  std::vector<Started> runs;

  Batch() {
    rows.seedReference();
    // One folder ends in a backslash and the other is padded with spaces, so both must be
    // normalised to reach outbox/LPU1 and outbox/LPU2.
    rows.exec("update lpu set upload_dir = ? where id = ?", {"LPU1\\", CaseRows::kLpu});
    rows.exec("update lpu set upload_dir = ? where id = ?", {" LPU2 ", CaseRows::kTownLpu});
    app.WhoDetail = 2;
    app.config.ScratchPath = tmp.filePath("scratch");
    app.config.OutboxPath = tmp.filePath("outbox");
    // The outbox subfolders are made here; the second test removes one to show the batch does not
    // create it.
    QDir().mkpath(tmp.filePath("outbox/LPU1"));
    QDir().mkpath(tmp.filePath("outbox/LPU2"));
    // MonthIndex counts from 0, as MonthName(0) shows, so 2 selects March, matching the
    // "_март2017" folders.
    in.MonthIndex = 2;
    in.YearText = "2017";
    in.ReceptionDate = QDate(2017, 4, 3);
    in.StartTime = QDateTime(QDate(2017, 4, 3), QTime(9, 0));
    in.HospitalType = 1;
  }

  // Adds one report with one stay and one record; the defaults give an out-of-region
  // round-the-clock report with both SEE flags set, and see2 = 0 keeps it from being uploaded.
  void accepted(int lpu, int oplat, int tip = 1, const QString& inogor = "1", int see2 = 1) {
    const int repn = rows.addReport({{"LPU", lpu}, {"OPLAT", oplat}, {"TIP_STAC", tip}, {"INOGOR", inogor},
                                     {"SEE1", 1}, {"SEE2", see2}});
    const int stay = rows.addStay(repn, {{"POL_OBL", "4501"}});
    rows.addRecord(stay);
  }

  // Each click builds a new BatchUpload over the same database and operator, so runs and messages
  // pile up across clicks unless cleared.
  BatchUpload::Result click(const QStringList& marked) {
    BatchUpload batch(app, dm, op, fund.db(), &packages);
    // The lambda names the zip after the first case file of the first sender's first addressee and
    // stores the institution and kind as text, so a test can tell which package reached which
    // outbox.
    batch.setRun([this](RunContext& ctx) {
      const RunState& st = ctx.st;
      runs.push_back({st.CurLpuId, st.CurOplat, st.XmlPackagesFound, st.RoundClockSelected, st.DayCareSelected,
                      QDir(ctx.in.ReportFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)});
      // ASSERT_FALSE leaves only the lambda, so a run without senders is still recorded but writes
      // no zip.
      ASSERT_FALSE(st.Senders.empty());
      const QString name = st.Senders.front().Adresats.front().Files.front().CaseFileName;
      const QString dir = fs::join({ctx.in.ReportFolder, st.OplatName + "_март2017", "Иногородние"});
      QDir().mkpath(dir);
      QFile zip(QDir(dir).filePath(name + ".zip"));
      zip.open(QIODevice::WriteOnly);
      zip.write(QStringLiteral("package %1 %2").arg(st.CurLpuId).arg(st.CurOplat).toUtf8());
    });
    return batch.btnUPLClick(in, marked);
  }

  QStringList outbox(const QString& folder) const { return QDir(tmp.filePath("outbox/" + folder)).entryList(QDir::Files); }
};

}  // namespace

TEST(BatchUpload, PackagesOfEveryMarkedInstitutionAndKindGoToTheOutbox) {
  Batch b;
  b.accepted(CaseRows::kLpu, 1);
  b.accepted(CaseRows::kLpu, 1, 2);  // day care of the same kind: one package
  b.accepted(CaseRows::kLpu, 6);
  b.accepted(CaseRows::kLpu, 7, 1, "1", 0);  // not accepted
  b.accepted(CaseRows::kLpu, 7, 1, "0");     // local residents
  b.accepted(CaseRows::kTownLpu, 6);
  b.accepted(CaseRows::kTownLpu, 1);

  const BatchUpload::Result r = b.click({"1", "2"});

  // Institution 1 gives kinds 1 and 6, institution 2 kinds 6 and 1; kind 7 has no accepted
  // out-of-region report. Runs come ordered by institution, then kind.
  ASSERT_EQ(b.runs.size(), 4u);
  const std::vector<std::pair<int, int>> order = {{1, 1}, {1, 6}, {2, 1}, {2, 6}};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(b.runs[i].lpu, order[i].first) << i;
    EXPECT_EQ(b.runs[i].kind, order[i].second) << i;
    EXPECT_TRUE(b.runs[i].found);
    // emptied before each package, and held by the run (its lock file)
    EXPECT_EQ(b.runs[i].scratchEntries, (QStringList{"temp", "temp.lock"})) << i;
  }
  // The first run covers the round-the-clock and the day-care report of kind 1, so both flags are
  // set; kind 6 had round-the-clock care only.
  EXPECT_TRUE(b.runs[0].roundClock);
  EXPECT_TRUE(b.runs[0].dayCare);
  EXPECT_FALSE(b.runs[1].dayCare);

  // One box per package naming source and target, then the copy.
  ASSERT_EQ(b.op.messages.size(), 4u);
  const QStringList lpu1 = b.outbox("LPU1"), lpu2 = b.outbox("LPU2");
  ASSERT_EQ(lpu1.size(), 2);
  ASSERT_EQ(lpu2.size(), 2);
  for (const auto& m : b.op.messages) {
    const QStringList parts = m.text.split('\r');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].startsWith(b.tmp.filePath("scratch/")));
    EXPECT_TRUE(parts[0].contains("_март2017/Иногородние/"));
    EXPECT_TRUE(QFile::exists(parts[1])) << parts[1].toStdString();
    // A double slash would come from the trailing backslash of upload_dir being joined with
    // another separator.
    EXPECT_FALSE(parts[1].contains("//"));
  }
  EXPECT_TRUE(b.op.messages[0].text.contains("/ОМС_март2017/"));
  EXPECT_TRUE(b.op.messages[1].text.contains("/ВМП_март2017/"));
  // The last message belongs to institution 2, kind 6, so the copied file carries that run's text.
  EXPECT_EQ(bytesOf(b.op.messages[3].text.split('\r')[1]), "package 2 6");

  // The scratch folder is left empty; the window shows forming, the last kind and the scratch folder.
  EXPECT_TRUE(QDir(b.tmp.filePath("scratch")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  // LastKind is 7 although the last run formed kind 6.
  EXPECT_EQ(r.LastKind, 7);
  EXPECT_TRUE(r.Forming);
  EXPECT_EQ(r.Scratch, b.tmp.filePath("scratch"));
}

TEST(BatchUpload, CopiesThatCannotBeMadeAreReported) {
  Batch b;
  b.accepted(CaseRows::kLpu, 1);
  b.accepted(CaseRows::kTownLpu, 1);
  // First click: both packages reach the outbox.
  b.click({"1", "2"});
  ASSERT_EQ(b.outbox("LPU2").size(), 1);
  // Giving the outbox copy other bytes lets the second click show whether an existing file is
  // replaced.
  const QString kept = b.tmp.filePath("outbox/LPU2/" + b.outbox("LPU2").front());
  QFile f(kept);
  f.open(QIODevice::WriteOnly);
  f.write("sent earlier");
  f.close();
  QDir(b.tmp.filePath("outbox/LPU1")).removeRecursively();  // the outbox folder is not created

  b.op.messages.clear();
  b.click({"1", "2"});
  // Two packages give four boxes: each source/target box is followed by one about its copy, an
  // error for the missing LPU1 folder and a warning for the file already in LPU2.
  ASSERT_EQ(b.op.messages.size(), 4u);
  EXPECT_EQ(b.op.messages[1].icon, MsgIcon::Error);
  EXPECT_TRUE(b.op.messages[1].text.startsWith("Пакет не скопирован в папку выгрузки"));
  EXPECT_EQ(b.op.messages[3].icon, MsgIcon::Warning);
  EXPECT_EQ(bytesOf(kept), "sent earlier");

  // An UPLOAD_DIR that leaves the outbox is refused.
  b.rows.exec("update lpu set upload_dir = ? where id = ?", {"..\\..\\etc", CaseRows::kLpu});
  b.op.messages.clear();
  b.click({"1"});
  ASSERT_EQ(b.op.messages.size(), 1u);
  EXPECT_TRUE(b.op.messages[0].text.contains("недопустимая папка выгрузки"));
}

TEST(BatchUpload, NothingMarkedOrNoActsDatabaseEndsAtOnce) {
  Batch b;
  b.accepted(CaseRows::kLpu, 1);
  // An empty marked list ends with the hint box before any run starts.
  b.click({});
  ASSERT_EQ(b.op.messages.size(), 1u);
  EXPECT_EQ(b.op.messages[0].text, "Не выбраны ЛПУ для выгрузки.\rДля выбора нужных ЛПУ используйте DblClick");

  auto acts = std::make_unique<ScriptedActs>();
  ScriptedActs* a = acts.get();
  a->connects = false;
  // With the acts database enabled and its connection refused, the batch warns and starts no run.
  b.dm.SetActs(std::move(acts));
  b.dm.ActsDbEnabled = true;
  b.op.messages.clear();
  b.click({"1"});
  ASSERT_EQ(b.op.messages.size(), 1u);
  EXPECT_EQ(b.op.messages[0].caption, "Ошибка подключения");
  EXPECT_EQ(b.op.messages[0].icon, MsgIcon::Warning);
  EXPECT_TRUE(b.runs.empty());

  // Connected for the batch and disconnected at its end.
  a->connects = true;
  b.click({"1"});
  EXPECT_EQ(b.runs.size(), 1u);
  // connected is false again after the run, so Disconnect was called once the batch ended.
  EXPECT_FALSE(a->connected);
}

// Marked institutions without a report waiting to be uploaded: the operator is told so, and the
// payment kind of the window is left as it was.
TEST(BatchUpload, NothingToUploadIsToldAndKeepsThePaymentKind) {
  Batch b;
  b.accepted(CaseRows::kLpu, 1, 1, "1", 0);  // not yet for uploading
  // Institutions are marked by their ids as strings.
  const BatchUpload::Result r = b.click({QString::number(CaseRows::kLpu), QString::number(CaseRows::kTownLpu)});
  EXPECT_TRUE(b.runs.empty());
  EXPECT_FALSE(r.Forming);
  // Forming stays false and LastKind 0, which the window reads as keeping its payment kind.
  EXPECT_EQ(r.LastKind, 0);
  ASSERT_EQ(b.op.messages.size(), 1u);
  EXPECT_EQ(b.op.messages[0].text, "Выгружать нечего: у отмеченных ЛПУ нет принятых за март 2017 отчетов ОМС, ВМП или "
                                   "реабилитации, ожидающих выгрузки.");
  EXPECT_EQ(b.op.messages[0].icon, MsgIcon::Information);
}

TEST(BatchUpload, OutboxFolderOfAnInstitution) {
  const QString root = "/home/op/VipNet";
  // Backslashes become slashes, padding is trimmed and a slash is appended: "LPU1\\" under the
  // root gives root + "/LPU1/".
  EXPECT_EQ(BatchUpload::OutboxFolder(root, "LPU1\\"), "/home/op/VipNet/LPU1/");
  EXPECT_EQ(BatchUpload::OutboxFolder(root, " ЦРБ\\Стационар "), "/home/op/VipNet/ЦРБ/Стационар/");
  // Empty or blank names, parent steps, absolute paths, network shares and drive letters all give
  // an empty string, as does an empty root.
  for (const char* bad : {"", "  ", "..\\x", "a/../../b", "/etc", "\\\\server\\share", "C:\\x"})
    EXPECT_EQ(BatchUpload::OutboxFolder(root, bad), QString()) << bad;
  EXPECT_EQ(BatchUpload::OutboxFolder("", "LPU1"), QString());
  // MonthName counts from 0, so 0 is January and 11 is December.
  EXPECT_EQ(BatchUpload::MonthName(0), "Январь");
  EXPECT_EQ(BatchUpload::MonthName(11), "Декабрь");
}
