#include "data/ReadAside.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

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

}  // namespace
