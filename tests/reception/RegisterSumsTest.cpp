// The register's sums as a run keeps them: read once for the book the run holds, read again for
// another book.

#include "documents/DocumentCommon.h"
#include "platform/workbook/Workbook.h"
#include "reception/RegisterSums.h"
#include "run/RunState.h"

#include <gtest/gtest.h>

TEST(RegisterLookup, TheRunReadsTheSumsOfItsRegisterOnce) {
  auto registerOf = [](const QString& family, const QString& sum) {
    std::shared_ptr<workbook::Workbook> book = workbook::Workbook::create(QStringLiteral("Реестр"));
    book->active().setString(8, 2, QStringLiteral("12"));
    book->active().setString(8, 3, family);
    book->active().setString(8, 14, sum);
    return book;
  };
  CheckRow row;
  row.NOMIB = QStringLiteral("12");
  row.KOL = 1;
  RunState st;
  st.RegisterBook = registerOf(QStringLiteral("ИВАНОВ И.И."), QStringLiteral("30.5"));
  const auto first = reception::RunRegisterSums(st);
  EXPECT_EQ(reception::RunRegisterSums(st), first);
  row.FAMILY = QStringLiteral("ИВАНОВ");
  EXPECT_EQ(first->caseSum(row), QStringLiteral("30.5"));

  // The out-of-region register replaces the local one: its own sums.
  st.RegisterBook = registerOf(QStringLiteral("ПЕТРОВ П.П."), QStringLiteral("41"));
  const auto second = reception::RunRegisterSums(st);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->caseSum(row), QString());
  row.FAMILY = QStringLiteral("ПЕТРОВ");
  EXPECT_EQ(second->acceptableSum(row, 1), QStringLiteral("41"));
}
