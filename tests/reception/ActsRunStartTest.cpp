#include "data/ActsDatabase.h"
#include "fixtures/ActsDb.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// The accept/form button connects the acts database before anything else happens and
// disconnects it after the run.
TEST(ActsRunStart, UnreachableActsDatabaseStopsTheRunAndStaysOff) {
  RunHarness h;
  QTemporaryDir folder;
  h.app.WhoDetail = 2;
  h.dm.ConfigureActs(QStringLiteral("QIBASE"), folder.filePath(QStringLiteral("missing.fdb")));
  h.dm.ActsDbEnabled = true;

  EXPECT_FALSE(h.click(folder.path()));
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_EQ(h.op.messages[0].caption, QStringLiteral("Ошибка подключения"));
  EXPECT_FALSE(h.dm.ActsDbEnabled);
  EXPECT_TRUE(h.ctx().st.ActFilePath.isEmpty());
  EXPECT_TRUE(h.dm.con1().databaseName().isEmpty());

  // The next press runs without the acts database and without the message.
  h.op.messages.clear();
  h.click(folder.path());
  for (const auto& m : h.op.messages) EXPECT_NE(m.caption, QStringLiteral("Ошибка подключения"));
}

TEST(ActsRunStart, ConnectedForTheRunOnly) {
  RunHarness h;
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  QTemporaryDir folder;
  h.app.WhoDetail = 2;
  h.dm.ConfigureActs(QStringLiteral("QIBASE"), acts.path());
  h.dm.ActsDbEnabled = true;
  h.click(folder.path());
  for (const auto& m : h.op.messages) EXPECT_NE(m.caption, QStringLiteral("Ошибка подключения"));
  EXPECT_TRUE(h.dm.ActsDbEnabled);
  EXPECT_FALSE(h.dm.Acts().IsConnected());
}
