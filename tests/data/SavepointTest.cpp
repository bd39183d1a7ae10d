// The savepoint scope: what is written under it is kept by a release and undone by an undo, a
// rollback or the end of a scope left without a release; what was written before it stays.
#include "data/Savepoint.h"
#include "data/StatementCache.h"
#include "data/Statements.h"
#include "fixtures/FundDb.h"
#include "run/RunTransaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

int rows(RunTransaction& tx) {
  return Statement(tx, QStringLiteral("select count(*) from run_mark_reports")).scalar().toInt();
}

}  // namespace

TEST(Savepoint, KeepsOrUndoesWhatWasWrittenUnderIt) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  const struct {
    const char* name;
    std::function<void(Savepoint&, const std::function<void()>& write)> under;
    int kept;  // of the rows written under it
  } cases[] = {
      {"released", [](Savepoint& s, const auto& write) { write(); write(); s.release(); }, 2},
      {"undone", [](Savepoint& s, const auto& write) { write(); s.undo(); }, 0},
      {"left set", [](Savepoint&, const auto& write) { write(); write(); }, 0},
      {"rolled back, then written and released",
       [](Savepoint& s, const auto& write) { write(); write(); s.rollBack(); EXPECT_TRUE(s.isSet()); write(); s.release(); },
       1},
      {"released as a failure is raised", [](Savepoint& s, const auto& write) { write(); EXPECT_TRUE(s.tryRelease()); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunTransaction tx(fund.db());
    ASSERT_TRUE(tx.begin());
    StatementCache statements(tx);
    int repn = 0;
    const auto write = [&] {
      Statement(tx, QStringLiteral("insert into run_mark_reports (mark_id, repn) values (7, :repn)"))
          .bind(QStringLiteral(":repn"), ++repn)
          .exec();
    };
    write();  // before the savepoint
    {
      Savepoint savepoint(statements, QStringLiteral("TEST_ROWS"));
      c.under(savepoint, write);
    }
    EXPECT_EQ(rows(tx), 1 + c.kept);
    tx.rollback();
  }
}

// A statement of the savepoint that fails raises; a release that fails leaves it set, and its end
// undoes what was written under it.
TEST(Savepoint, AFailingStatementRaisesAndTheEndStillUndoes) {
  QStringList ran;
  bool failRelease = true;
  {
    Savepoint savepoint(
        [&](const QString& sql) {
          ran << sql;
          if (failRelease && sql.startsWith(QLatin1String("RELEASE"))) throw std::runtime_error("refused");
        },
        QStringLiteral("S"));
    EXPECT_THROW(savepoint.release(), std::runtime_error);
    EXPECT_TRUE(savepoint.isSet());
    failRelease = false;
  }
  EXPECT_EQ(ran, (QStringList{QStringLiteral("SAVEPOINT S"), QStringLiteral("RELEASE SAVEPOINT S"),
                              QStringLiteral("ROLLBACK TO SAVEPOINT S"), QStringLiteral("RELEASE SAVEPOINT S")}));
}
