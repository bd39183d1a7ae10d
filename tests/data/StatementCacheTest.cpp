#include "data/StatementCache.h"
#include "common/RunError.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <cstring>

// Columns are found by name, also when the same buffer names another column on a later read.
TEST(StatementCache, ColumnsAreFoundByTheirNameWhereverItsTextIs) {
  FundDb fund(FundDb::Data::Schema, QStringLiteral("statement_cache"));
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  StatementCache cache(fund.db());
  Statement& q = cache.get(QStringLiteral("pair"), QStringLiteral("select 1 as first_col, 2 as second_col from rdb$database"));
  ASSERT_TRUE(q.first());
  const StatementRow row = cache.row(QStringLiteral("pair"));
  char name[16] = "FIRST_COL";
  EXPECT_EQ(row[name].toInt(), 1);
  std::strcpy(name, "SECOND_COL");
  EXPECT_EQ(row[name].toInt(), 2);
  EXPECT_EQ(row["FIRST_COL"].toInt(), 1);
  EXPECT_THROW(row["NO_SUCH_COL"], RunError);
}
