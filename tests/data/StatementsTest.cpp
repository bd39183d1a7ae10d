/*
 * Checks the Statement wrapper against a schema-only fund database built by FundDb. The first test
 * covers how a failed prepare and a failed execution become RunError texts under each Refusal
 * mode. The second covers reading rows, aggregates and named fields. Expected refusal texts are
 * built from the driver's own error text, taken from a plain QSqlQuery on the same statement, so
 * the checks hold whatever wording the driver uses. refusalText runs a callable and returns the
 * thrown RunError's text.
 */
#include "data/Statements.h"
#include "common/RunError.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <functional>

namespace {

// Selects a column the one-row system table lacks, so preparing it fails in the driver; every
// prepare case below uses it.
const QString kBadSelect = QStringLiteral("select no_such_column from rdb$database");
const QString kInsertMarkReport = QStringLiteral("insert into run_mark_reports (mark_id, repn) values (:mark, :repn)");

// The driver's own text of a statement that does not prepare.
QString driverTextOf(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  // Guards the premise: if the statement did prepare, the returned text would be empty and the
  // comparisons meaningless.
  EXPECT_FALSE(q.prepare(sql));
  return q.lastError().text();
}

// When run throws nothing, a failure is recorded and an empty string returned, so a missing
// refusal also fails the text comparison; exceptions other than RunError pass through.
QString refusalText(const std::function<void()>& run) {
  try {
    run();
  } catch (const RunError& e) {
    return e.text();
  }
  ADD_FAILURE() << "no RunError";
  return {};
}

}  // namespace

// A refusal reads in the statement's form, whether the statement does not prepare or its
// execution is refused, so that the texts acts and messages show stay as they were.
TEST(Statement, RefusalsReadInTheStatementsForm) {
  FundDb fund(FundDb::Data::Schema, QStringLiteral("statements_refusal"));
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  const QSqlDatabase db = fund.db();
  const QString driver = driverTextOf(db, kBadSelect);
  ASSERT_FALSE(driver.isEmpty());

  // Each case pairs a Refusal mode with how its text is built from the driver text and the SQL:
  // the default appends the statement on a new line, DriverText keeps the driver text alone,
  // Captioned puts the caption and a colon first.
  struct Case {
    const char* name;
    Refusal refusal;
    std::function<QString(const QString& driverText, const QString& sql)> reads;
  };
  const Case cases[] = {
      {"with statement", Refusal(), [](const QString& d, const QString& sql) { return d + QStringLiteral("\n") + sql; }},
      {"driver text", Refusal::DriverText(), [](const QString& d, const QString&) { return d; }},
      {"captioned", Refusal::Captioned(QStringLiteral("Ошибка чтения")),
       [](const QString& d, const QString&) { return QStringLiteral("Ошибка чтения: ") + d; }},
  };
  for (const Case& c : cases) {
    const QString expected = c.reads(driver, kBadSelect);
    // The same text is expected from the constructor that prepares at once and from prepare on a
    // statement built without SQL; tryPrepare instead reports the bare driver text, whatever the
    // mode.
    EXPECT_EQ(refusalText([&] { Statement q(db, kBadSelect, c.refusal); }), expected) << c.name;
    EXPECT_EQ(refusalText([&] { Statement(db, c.refusal).prepare(kBadSelect); }), expected) << c.name;
    QString reported;
    EXPECT_FALSE(Statement(db, c.refusal).tryPrepare(kBadSelect, &reported)) << c.name;
    EXPECT_EQ(reported, driver) << c.name;
  }

  // A division by zero is refused when the statement runs.
  fund.exec(QStringLiteral("insert into run_mark_reports (mark_id, repn) values (1, 10)"));
  // The row inserted above gives the update something to divide, so this statement prepares and
  // the error only comes when it executes.
  const QString divide = QStringLiteral("update run_mark_reports set repn = repn / :z");
  for (const Case& c : cases) {
    Statement q(db, divide, c.refusal);
    q.bind(QStringLiteral(":z"), 0);
    const QString text = refusalText([&] { q.exec(); });
    const QString execDriver = q.query().lastError().text();
    ASSERT_FALSE(execDriver.isEmpty()) << c.name;
    EXPECT_EQ(text, c.reads(execDriver, divide)) << c.name;
    QString reported;
    EXPECT_FALSE(q.tryExec(&reported)) << c.name;
    EXPECT_EQ(reported, execDriver) << c.name;
  }
}

// Three inserts run through one prepared statement, rebinding both values each time. scalar on the
// aggregate gives count(*), and first then gives the same row so value(1) reads max(repn), 13. A
// result with no rows gives an invalid scalar and first false, and checkRead is still called after
// it.
TEST(Statement, ReadsRowsAggregatesAndFieldsByName) {
  FundDb fund(FundDb::Data::Schema, QStringLiteral("statements_rows"));
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  const QSqlDatabase db = fund.db();
  Statement insert(db, kInsertMarkReport);
  for (int repn : {11, 12, 13}) {
    insert.bind(QStringLiteral(":mark"), 7).bind(QStringLiteral(":repn"), repn).exec();
    EXPECT_EQ(insert.rowsAffected(), 1);
  }

  Statement count(db, QStringLiteral("select count(*), max(repn) from run_mark_reports where mark_id=:mark"));
  count.bind(QStringLiteral(":mark"), 7);
  EXPECT_EQ(count.scalar().toInt(), 3);
  ASSERT_TRUE(count.first());
  EXPECT_EQ(count.value(1).toInt(), 13);

  Statement none(db, QStringLiteral("select repn from run_mark_reports where mark_id=:mark"));
  none.bind(QStringLiteral(":mark"), 8);
  EXPECT_FALSE(none.scalar().isValid());
  EXPECT_FALSE(none.first());
  none.checkRead();

  Statement rows(db, QStringLiteral("select mark_id, repn from run_mark_reports where mark_id=:mark order by repn"));
  rows.bind(QStringLiteral(":mark"), 7).exec();
  // The table name passed here is what Fields puts before the missing-field message, as the last
  // check shows for NO_SUCH.
  const data::Fields f(rows, "RUN_MARK_REPORTS");
  std::vector<int> repns;
  while (rows.next()) {
    EXPECT_EQ(f.toInt("MARK_ID"), 7);
    repns.push_back(f.toInt("REPN"));
  }
  rows.checkRead();
  EXPECT_EQ(repns, (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(refusalText([&] { f.value("NO_SUCH"); }), QStringLiteral("RUN_MARK_REPORTS: нет поля NO_SUCH"));
}
