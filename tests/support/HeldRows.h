#pragma once

#include "data/Statements.h"
#include "run/RunTransaction.h"

#include <gtest/gtest.h>

// Begins the run's transaction and writes a row in it: the run holds written rows until it commits
// or rolls back.
inline void HoldWrittenRows(RunTransaction& tx) {
  ASSERT_TRUE(tx.begin());
  Statement(tx, QStringLiteral("insert into run_mark_reports (mark_id, repn) values (7, 1)")).exec();
  ASSERT_TRUE(tx.written());
}
