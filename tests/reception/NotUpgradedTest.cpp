// A run on a database the upgrade has not reached (the window refuses it first; a run started all
// the same fails with the engine's reason, not an empty one, and leaves nothing).
#include "fixtures/PreviousFundDb.h"
#include "fixtures/ReportFolder.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

TEST(NotUpgraded, TheRunMarkFailureKeepsTheEnginesReason) {
  RunHarness h;
  QSqlDatabase db = h.fund.db();
  QString error;
  ASSERT_TRUE(fixtures::RevertToPreviousVersion(db, &error)) << error.toStdString();
  fixtures::Stay s;
  s.id = 1;
  fixtures::ReportFolder folder({s});
  h.click(folder.path());
  ASSERT_FALSE(h.op.messages.empty());
  const QString text = h.op.messages.back().text;
  const QString head = QStringLiteral("Не удалось отметить начало приема: ");
  ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
  EXPECT_TRUE(text.mid(head.size()).contains(QStringLiteral("RUN_MARKS"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_TRUE(h.actText().contains(QStringLiteral("Прием прерван из-за ошибки: ") + text)) << h.actText().toStdString();
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from reports")) && q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
}
