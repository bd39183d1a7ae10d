/*
 * Tests how MEK errors are collected, how care-condition codes and insurer numbers are derived,
 * and how MekPosting turns a MekState into sanctions on the acts database and marks the stay row.
 * RecordingActs stands in for the acts database: it keeps every SankParams it receives and can
 * throw on a chosen call. MekPostingTest seeds two stacion rows under report 501 and opens the run
 * transaction in SetUp. TearDown rolls it back, so every test starts from those rows. The last
 * test posts through a real Firebird acts database and commits.
 */
#include "checks/MekErrors.h"
#include "common/AppState.h"
#include "common/ConversionError.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "fixtures/ActsDb.h"
#include "fixtures/FundDb.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QVariant>

namespace {

// Records the calls; fails the call numbered failAt (1-based) when set.
class RecordingActs : public ActsDatabase {
 public:
  bool Connect() override { return true; }
  void Disconnect() override {}
  bool IsConnected() const override { return true; }
  void SetSank(const SankParams& p) override {
    // The counter is bumped before the check, so failAt 2 throws on the second call after one
    // entry is recorded; failAt 0 never matches because calls is at least 1 here.
    if (++calls == failAt) throw RunError(QStringLiteral("procedure failed"));
    posted.push_back(p);
  }
  // Both queries return nothing here; only the Firebird test reads sanctions back.
  std::vector<SankRow> CaseSanctions(int, const QDate&, int) override { return {}; }
  std::vector<int> SanctionSources(const QDate&, const std::vector<int>&) override { return {}; }

  std::vector<SankParams> posted;
  int calls = 0;
  int failAt = 0;
};

// QVariant keeps a null column distinct from a written 0, which is how an unmarked stay is told
// apart.
struct Stay {
  QVariant sumMek;
  QVariant expert;
};

class MekPostingTest : public ::testing::Test {
 protected:
  // Rows 10 and 11 share repn 501, but threeErrors names only case 10, so row 11 shows that
  // posting touches no other row of the report.
  void SetUp() override {
    ASSERT_TRUE(fund.ok());
    fund.exec("insert into stacion (id_ill, repn, family) values (10, 501, 'Иванов');\n"
              "insert into stacion (id_ill, repn, family) values (11, 501, 'Петров');");
    auto a = std::make_unique<RecordingActs>();
    // The raw pointer stays usable after ownership moves into dm, as long as dm lives.
    acts = a.get();
    dm.SetActs(std::move(a));
    ctx = std::make_unique<RunContext>(app, dm, op, fund.db());
    ctx->st.CurOplat = 1;
    // Posting writes inside this transaction, and TearDown's rollback undoes it.
    ASSERT_TRUE(ctx->tx.begin());
  }
  void TearDown() override {
    if (ctx) ctx->db.rollback();
  }

  Stay stay(int idIll) {
    // Reads through the run's connection, so the query sees writes that are not yet committed.
    QSqlQuery q(ctx->db);
    EXPECT_TRUE(q.exec(QStringLiteral("select sum_mek, expert from stacion where id_ill=%1").arg(idIll)));
    EXPECT_TRUE(q.next());
    return {q.value(0), q.value(1)};
  }

  // All three entries are for case 10, with codes 71, 70 and 57.
  static MekState threeErrors() {
    MekState m;
    AddMekError(m, QStringLiteral("Запись дублируется в ОМС (КС)"), 71, 10);
    AddMekError(m, QStringLiteral("Запись оплачена ранее в ВМП (КС)"), 70, 10);
    AddMekError(m, QStringLiteral("Ошибка третья."), 57, 10);
    return m;
  }

  FundDb fund;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  RecordingActs* acts = nullptr;
  std::unique_ptr<RunContext> ctx;
};

}  // namespace

TEST(MekErrors, AddMekErrorAppendsTextAndEntry) {
  MekState m;
  m.MekErrorText = QStringLiteral("Блок.");
  AddMekError(m, QStringLiteral("Первая."), 5, 42);
  AddMekError(m, QStringLiteral("Вторая"), 70, 43);
  // Texts are joined with no separator, after whatever MekErrorText already held.
  EXPECT_EQ(m.MekErrorText, QStringLiteral("Блок.Первая.Вторая"));
  ASSERT_EQ(m.MekErrors.size(), 2u);
  EXPECT_EQ(m.MekErrors[0].CaseId, 42);
  EXPECT_EQ(m.MekErrors[0].MekCode, 5);
  EXPECT_EQ(m.MekErrors[0].MekText, QStringLiteral("Первая."));
  EXPECT_EQ(m.MekErrors[1].MekText, QStringLiteral("Вторая"));

  // A separate prefix and target.
  QString out;
  // The prefix form writes prefix plus text into out and leaves MekErrorText as it was.
  AddMekError(m, QStringLiteral("X"), QStringLiteral("Y"), 1, 1, out);
  EXPECT_EQ(out, QStringLiteral("XY"));
  EXPECT_EQ(m.MekErrorText, QStringLiteral("Блок.Первая.Вторая"));
  m.Clear();
  EXPECT_TRUE(m.MekErrors.empty());
  EXPECT_TRUE(m.MekErrorText.isEmpty());
}

// As the table shows, tip 1 depends on position: 0 gives 1, 1 to 4 and -1 give 10, 5 gives 11 and
// 6 gives 12. Tips 2, 3 and 4 give 22, 23 and 24 for any position, and tips 0 and 5 give 0.
TEST(MekErrors, CareConditionCodes) {
  struct Case {
    int tip, position, uslOk;
  } cases[] = {
      {1, 0, 1},  {1, 1, 10}, {1, 2, 10}, {1, 4, 10}, {1, 5, 11}, {1, 6, 12}, {1, -1, 10},
      {2, 0, 22}, {2, 5, 22}, {3, 0, 23}, {3, 5, 23}, {3, 6, 23}, {4, 6, 24}, {0, 0, 0},  {5, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UslOkFor(c.tip, c.position), c.uslOk) << c.tip << "/" << c.position;
}

TEST(MekErrors, InsurerNumbers) {
  // An empty or blank code gives 0, trailing spaces are dropped, and any other non-digit throws
  // ConversionError.
  EXPECT_EQ(SmoNumber(QString()), 0);
  EXPECT_EQ(SmoNumber(QStringLiteral("  ")), 0);
  EXPECT_EQ(SmoNumber(QStringLiteral("2778")), 2778);
  EXPECT_EQ(SmoNumber(QStringLiteral("2779 ")), 2779);
  EXPECT_EQ(SmoNumber(QStringLiteral("45001")), 45001);  // beyond 16 bits, kept whole
  EXPECT_EQ(SmoNumber(QStringLiteral("70000")), 70000);
  EXPECT_THROW(SmoNumber(QStringLiteral("27a8")), ConversionError);
  EXPECT_THROW(SmoNumber(QStringLiteral("2,5")), ConversionError);
}

// Who posts: every work mode with both report modes, with and without the acts database.
TEST_F(MekPostingTest, PostsByWorkModeAndReportMode) {
  // In report mode 0, work modes 2, 2778 and 2779 mark the stay, and with acts enabled they post
  // three sanctions: SIst 2 for mode 2 and 1 for 2778 and 2779. Mode 1 neither posts nor marks. In
  // report mode 1 only mode 1 marks the stay, and nothing is ever posted.
  struct Case {
    int whoDetail;
    int reportMode;
    bool actsEnabled;
    size_t calls;
    bool stayUpdated;
    int sIst;
  } cases[] = {
      {2, 0, true, 3, true, 2},      {2778, 0, true, 3, true, 1}, {2779, 0, true, 3, true, 1},
      {2, 0, false, 0, true, 0},     {2778, 0, false, 0, true, 0}, {1, 0, true, 0, false, 0},
      {1, 0, false, 0, false, 0},    {1, 1, false, 0, true, 0},    {1, 1, true, 0, true, 0},
      {2, 1, true, 0, false, 0},     {2778, 1, true, 0, false, 0}, {2779, 1, false, 0, false, 0},
  };
  const MekState mek = threeErrors();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "WhoDetail " << c.whoDetail << ", mode " << c.reportMode << ", acts "
                                    << c.actsEnabled);
    // The cases share one transaction, so the marks and the recorded calls are reset before each
    // one.
    fund.exec("update stacion set sum_mek=null, expert=null");
    acts->posted.clear();
    ctx->in.WhoDetail = c.whoDetail;
    ctx->in.ReportMode = c.reportMode;
    dm.ActsDbEnabled = c.actsEnabled;
    MekPosting posting(*ctx);
    posting.PostMekSanctions(mek, QStringLiteral("2778"), 501, 370012, QDate(2017, 3, 31), 1, Money());
    ASSERT_EQ(acts->posted.size(), c.calls);
    for (const SankParams& p : acts->posted) EXPECT_EQ(p.SIst, c.sIst);
    const Stay s = stay(10);
    if (c.stayUpdated) {
      EXPECT_FALSE(s.sumMek.isNull());
      EXPECT_EQ(s.sumMek.toDouble(), 0.0);  // the pricing reads 0 as the МЭК mark
      // 4 is the expert value written together with the MEK mark.
      EXPECT_EQ(s.expert.toInt(), 4);
    } else {
      EXPECT_TRUE(s.sumMek.isNull());
      EXPECT_TRUE(s.expert.isNull());
    }
    // Row 11 must stay null in every case, since no entry names it.
    EXPECT_TRUE(stay(11).sumMek.isNull());
  }
}

TEST_F(MekPostingTest, EveryEntryBecomesOneSanctionWithTheSumOnlyInTheFirst) {
  ctx->in.WhoDetail = 2;
  ctx->in.ReportMode = 0;
  ctx->st.CurOplat = 6;  // ВМП
  dm.ActsDbEnabled = true;
  MekState mek = threeErrors();
  mek.MekErrors[1].CaseId = 11;  // the stay update takes the first entry's case
  MekPosting posting(*ctx);
  // Raw 15000 reads back as Sumv 1.5, and the five-digit insurer code 45002 must pass through
  // unchanged.
  posting.PostMekSanctions(mek, QStringLiteral("45002"), 501, 370012, QDate(2017, 3, 31), 1, Money::fromRaw(15000));
  ASSERT_EQ(acts->posted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const SankParams& p = acts->posted[i];
    // With hospital type 1 and CurOplat 6, every sanction gets UslOk 11.
    EXPECT_EQ(p.UslOk, 11);
    EXPECT_EQ(p.IdReport, 501);
    EXPECT_EQ(p.DateReport, QDate(2017, 3, 31));
    EXPECT_EQ(p.IdCase, mek.MekErrors[i].CaseId);
    EXPECT_EQ(p.Mcod, 370012);
    EXPECT_EQ(p.Smo, 45002);
    // Only the first sanction carries the sum; the later ones get a zero Money, while Sumv is 1.5
    // in all three.
    EXPECT_EQ(p.SSum, i == 0 ? Money::fromRaw(15000) : Money());
    EXPECT_DOUBLE_EQ(p.Sumv, 1.5);
    EXPECT_EQ(p.SPenalty, Money());
    EXPECT_EQ(p.STip, 1);
    EXPECT_EQ(p.SOsn, mek.MekErrors[i].MekCode);
    EXPECT_EQ(p.SCom, mek.MekErrors[i].MekText);
    EXPECT_EQ(p.SIst, 2);
    EXPECT_EQ(p.IdAkt, -1);
    EXPECT_EQ(p.ParamGroup, 0);
  }
  // The stay of the first entry's case gets the sum as its sum_mek.
  EXPECT_DOUBLE_EQ(stay(10).sumMek.toDouble(), 1.5);
  EXPECT_TRUE(stay(11).sumMek.isNull());

  // An empty insurer code goes as 0; hospital type 3 gives 23 whatever the payment kind.
  acts->posted.clear();
  posting.PostMekSanctions(mek, QString(), 501, 370012, QDate(2017, 3, 31), 3, Money());
  ASSERT_EQ(acts->posted.size(), 3u);
  EXPECT_EQ(acts->posted[0].Smo, 0);
  EXPECT_EQ(acts->posted[0].UslOk, 23);
}

TEST_F(MekPostingTest, NothingForAnEmptyListAndFailuresPropagate) {
  ctx->in.WhoDetail = 2;
  ctx->in.ReportMode = 0;
  dm.ActsDbEnabled = true;
  MekPosting posting(*ctx);
  // An empty MekState posts nothing and leaves the stay untouched.
  posting.PostMekSanctions(MekState{}, QStringLiteral("2778"), 501, 370012, QDate(2017, 3, 31), 1, Money());
  EXPECT_TRUE(acts->posted.empty());
  EXPECT_TRUE(stay(10).sumMek.isNull());

  // An insurer code that is not a number: nothing posted, the stay untouched.
  EXPECT_THROW(posting.PostMekSanctions(threeErrors(), QStringLiteral("S45"), 501, 370012, QDate(2017, 3, 31), 1, Money()),
               ConversionError);
  // The insurer code is converted before any sanction is posted or the stay is marked, so a bad
  // code leaves both untouched.
  EXPECT_TRUE(acts->posted.empty());
  EXPECT_TRUE(stay(10).sumMek.isNull());
  ctx->in.WhoDetail = 1;  // forming in work mode 1 converts it as well
  ctx->in.ReportMode = 1;
  EXPECT_THROW(posting.PostMekSanctions(threeErrors(), QStringLiteral("S45"), 501, 370012, QDate(2017, 3, 31), 1, Money()),
               ConversionError);
  EXPECT_TRUE(stay(10).sumMek.isNull());
  ctx->in.WhoDetail = 2;
  ctx->in.ReportMode = 0;

  // The second call fails: the first sanction stays posted, the stay is not marked.
  acts->failAt = 2;
  EXPECT_THROW(posting.PostMekSanctions(threeErrors(), QStringLiteral("2778"), 501, 370012, QDate(2017, 3, 31), 1, Money()),
               RunError);
  // The stay is marked only after all sanctions are posted, and the sanction already posted is not
  // taken back.
  EXPECT_EQ(acts->posted.size(), 1u);
  EXPECT_TRUE(stay(10).sumMek.isNull());
}

// The whole way into the Firebird acts database.
TEST(MekPosting, PostsIntoTheActsDatabase) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  ActsDb actsDb;
  ASSERT_TRUE(actsDb.ok());
  fund.exec("insert into stacion (id_ill, repn, family) values (10, 501, 'Иванов');");
  AppState app;
  TDM dm;
  ScriptedOperator op;
  // Points the acts module at the fixture's Firebird file through Qt's QIBASE driver;
  // ConnectActsForRun must then succeed before posting.
  dm.ConfigureActs(QStringLiteral("QIBASE"), actsDb.path());
  dm.ActsDbEnabled = true;
  RunContext ctx(app, dm, op, fund.db());
  ctx.in.WhoDetail = 2778;
  ctx.in.ReportMode = 0;
  ctx.st.CurOplat = 1;
  ASSERT_TRUE(ConnectActsForRun(dm, op));
  ASSERT_TRUE(ctx.tx.begin());
  MekState mek;
  AddMekError(mek, QStringLiteral("Запись оплачена ранее в ОМС (Ст.при Пол.)"), 70, 10);
  AddMekError(mek, QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС"), 57, 10);
  MekPosting(ctx).PostMekSanctions(mek, QStringLiteral("2779"), 501, 370012, QDate(2017, 3, 31), 2, Money());
  // Commits the fund transaction; the reads below go to the acts database through dm.Acts() and a
  // direct query.
  ASSERT_TRUE(ctx.db.commit());

  const std::vector<SankRow> rows = dm.Acts().CaseSanctions(10, QDate(2017, 3, 31), 501);
  ASSERT_EQ(rows.size(), 2u);
  // Hospital type 2 gives UslOk 22, and work mode 2778 gives SIst 1.
  EXPECT_EQ(rows[0].UslOk, 22);
  EXPECT_EQ(rows[0].SOsn, 70);
  EXPECT_EQ(rows[0].SCom, QStringLiteral("Запись оплачена ранее в ОМС (Ст.при Пол.)"));
  EXPECT_EQ(rows[0].SIst, 1);
  EXPECT_EQ(rows[0].STip, 1);
  EXPECT_EQ(rows[1].SOsn, 57);
  // Report 501 on that date has sanctions only from source 1.
  EXPECT_EQ(dm.Acts().SanctionSources(QDate(2017, 3, 31), {501}), std::vector<int>{1});

  QSqlQuery a(actsDb.db());
  ASSERT_TRUE(a.exec("select smo, s_sum, sumv from sank"));
  ASSERT_TRUE(a.next());
  EXPECT_EQ(a.value(0).toInt(), 2779);
  // A zero Money is stored as s_sum 0.
  EXPECT_EQ(a.value(1).toDouble(), 0.0);
  QSqlQuery s(fund.db());
  ASSERT_TRUE(s.exec("select sum_mek, expert from stacion where id_ill=10"));
  ASSERT_TRUE(s.next());
  // The stay is marked with a non-null sum_mek and expert 4, as in the recorded runs.
  EXPECT_FALSE(s.value(0).isNull());
  EXPECT_EQ(s.value(1).toInt(), 4);
}
