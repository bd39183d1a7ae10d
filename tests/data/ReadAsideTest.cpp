#include "data/ReadAside.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using Codes = std::vector<QString>;

Codes companyCodes(const QSqlDatabase& db) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("select comp_code from company where comp_name = 'aside' order by comp_code")))
    throw std::runtime_error(q.lastError().text().toStdString());
  Codes codes;
  while (q.next()) codes.push_back(q.value(0).toString());
  return codes;
}

void addCompany(QSqlDatabase db, const char* code) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("insert into company (comp_code, comp_name) values ('%1', 'aside')").arg(QLatin1String(code))))
      << q.lastError().text().toStdString();
}

// Read aside, on a connection of its own, a reading sees what is committed and not what the
// caller's transaction has written since; read at get(), on the caller's connection, it sees both.
// A reading that fails aside is read again at get() on the caller's connection, whose error, if
// it fails there too, is the one that comes.
TEST(ReadAside, SeesWhatIsCommittedAndReadsAgainWhereItFailedAside) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  QSqlDatabase db = fund.db();
  ASSERT_TRUE(db.transaction());
  addCompany(db, "A1");
  ASSERT_TRUE(db.commit());
  ASSERT_TRUE(db.transaction());
  addCompany(db, "A2");

  firebird::ReadAside<Codes> aside(db, true, companyCodes);
  EXPECT_EQ(aside.get(), (Codes{QStringLiteral("A1")}));
  firebird::ReadAside<Codes> here(db, false, companyCodes);
  EXPECT_EQ(here.get(), (Codes{QStringLiteral("A1"), QStringLiteral("A2")}));

  const QString caller = db.connectionName();
  int readings = 0;
  firebird::ReadAside<Codes> failingAside(db, true, [&](const QSqlDatabase& on) {
    ++readings;
    if (on.connectionName() != caller) throw std::runtime_error("aside");
    return companyCodes(on);
  });
  EXPECT_EQ(failingAside.get(), (Codes{QStringLiteral("A1"), QStringLiteral("A2")}));
  EXPECT_EQ(readings, 2);

  firebird::ReadAside<Codes> failing(db, true, [](const QSqlDatabase& on) -> Codes {
    throw std::runtime_error(on.connectionName().toStdString());
  });
  try {
    failing.get();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), caller.toStdString());
  }
  db.rollback();
}

// Parts read by several readers: every part once, on the caller's connection and on others. A part
// that fails on another connection, after it began, is read whole again on the caller's one; an
// error there is the one that comes.
TEST(ReadAside, PartsAreEachReadWholeOnceAndAgainHereWhereTheyFailedAside) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  QSqlDatabase db = fund.db();
  const QString caller = db.connectionName();
  constexpr size_t kParts = 12;
  std::mutex lock;
  std::condition_variable began;
  std::vector<QStringList> readBy(kParts);  // the connections that began each part
  std::vector<int> finished(kParts, 0);
  auto read = [&](const QSqlDatabase& on, size_t part, bool failAside) {
    const bool here = on.connectionName() == caller;
    {
      std::unique_lock<std::mutex> hold(lock);
      readBy[part] << on.connectionName();
      began.notify_all();
      // Each reader waits until two connections have taken a part, so that no one reads them all.
      began.wait_for(hold, std::chrono::seconds(10), [&] {
        QSet<QString> readers;
        for (const QStringList& by : readBy)
          for (const QString& c : by) readers.insert(c);
        return readers.size() > 1;
      });
    }
    companyCodes(on);
    if (failAside && !here) throw std::runtime_error("aside");
    std::lock_guard<std::mutex> hold(lock);
    ++finished[part];
  };

  for (const bool failAside : {false, true}) {
    SCOPED_TRACE(failAside ? "failing aside" : "no failure");
    for (auto& r : readBy) r.clear();
    std::fill(finished.begin(), finished.end(), 0);
    firebird::ReadPartsAside(db, 4, kParts, [&](const QSqlDatabase& on, size_t p) { read(on, p, failAside); });
    QSet<QString> readers;
    int again = 0;
    for (size_t p = 0; p < kParts; ++p) {
      EXPECT_EQ(finished[p], 1) << "part " << p;
      if (readBy[p].size() > 1) {
        ++again;
        EXPECT_EQ(readBy[p], (QStringList{readBy[p].front(), caller})) << "part " << p;
      }
      for (const QString& c : readBy[p]) readers.insert(c);
    }
    EXPECT_GE(readers.size(), 2);
    if (failAside) {
      EXPECT_TRUE(readers.contains(caller));
      EXPECT_GE(again, 1);
    } else {
      EXPECT_EQ(again, 0);
    }
  }

  try {
    firebird::ReadPartsAside(db, 4, kParts, [&](const QSqlDatabase& on, size_t p) {
      if (p == 7) throw std::runtime_error(on.connectionName().toStdString());
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), caller.toStdString());
  }
}

// While a run's ReadConnections lives, a read connection done is kept and the next one takes it,
// in a transaction of its own that sees what was committed since; when the last ReadConnections
// goes, the kept ones are closed. Without one, every read connection is attached anew.
TEST(ReadAside, ReadConnectionsAreKeptForTheNextReaderWhileARunLives) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  QSqlDatabase db = fund.db();
  auto nameOfOne = [&] {
    firebird::ReadConnection c(db);
    EXPECT_TRUE(c.ok());
    return c.db().connectionName();
  };
  const QString alone = nameOfOne();
  EXPECT_FALSE(QSqlDatabase::contains(alone));
  EXPECT_NE(nameOfOne(), alone);

  QString kept;
  {
    firebird::ReadConnections run;
    {
      firebird::ReadConnections nested;
      kept = nameOfOne();
    }
    EXPECT_TRUE(QSqlDatabase::contains(kept));
    ASSERT_TRUE(db.transaction());
    addCompany(db, "K1");
    ASSERT_TRUE(db.commit());
    {
      firebird::ReadConnection again(db);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again.db().connectionName(), kept);
      EXPECT_EQ(companyCodes(again.db()), (Codes{QStringLiteral("K1")}));
      firebird::ReadConnection beside(db);
      EXPECT_NE(beside.db().connectionName(), kept);
    }
  }
  EXPECT_FALSE(QSqlDatabase::contains(kept));
}

}  // namespace
