#include "data/BoundInsert.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QSqlError>
#include <QSqlQuery>

#include <string>

namespace {

// Consecutive rows that differ only in a null against an empty text or a zero, in the case of a
// letter or not at all: values left bound from the row before are written only where they are equal.
TEST(TableInsert, RowsDifferingOnlyInNullsAndEmptiesAreWrittenAsGiven) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  const QVariant nullText(QMetaType::fromType<QString>()), nullInt(QMetaType::fromType<int>());
  const QList<QVariantList> given = {
      {1, QStringLiteral("A"), nullText, nullInt, 22},
      {1, QStringLiteral("A"), QStringLiteral(""), 0, 22},
      {1, QStringLiteral("A"), QStringLiteral(""), 0, 22},
      {1, QStringLiteral("a"), nullText, nullInt, 22},
      {2, QStringLiteral("A"), QStringLiteral(""), nullInt, 23},
      {2, QStringLiteral("A"), QString(), 0, 23},
  };
  {
    firebird::TableInsert insert(fund.db(), QStringLiteral("DIAGS"),
                                 {QStringLiteral("MTL_ID"), QStringLiteral("DIAG"), QStringLiteral("MES"),
                                  QStringLiteral("VR_ACTION"), QStringLiteral("STATUS")});
    char name[8] = "MES";  // a name that is not a literal finds its column, also when its text changes
    EXPECT_EQ(insert.at(name), insert.at("MES"));
    std::strcpy(name, "DIAG");
    EXPECT_EQ(insert.at(name), insert.at("DIAG"));
    for (QVariantList row : given) {
      for (int i = 0; i < row.size(); ++i) ASSERT_TRUE(insert.check(i, row[i]).isEmpty());
      insert.exec(row);
    }
  }
  QSqlQuery q(fund.db());
  ASSERT_TRUE(q.exec(QStringLiteral("select mtl_id, diag, mes, vr_action, status from diags order by id")))
      << q.lastError().text().toStdString();
  const auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("<null>") : v.toString(); };
  for (const QVariantList& row : given) {
    ASSERT_TRUE(q.next());
    for (int i = 0; i < row.size(); ++i)
      EXPECT_EQ(text(q.value(i)).toStdString(), text(row[i]).toStdString()) << "column " << i;
  }
  EXPECT_FALSE(q.next());
}

}  // namespace
