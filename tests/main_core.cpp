/*
 * Runs all Google Test cases in a QCoreApplication, after KeepLocalZoneFile, with Qt standard
 * paths in test mode.
 */
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "common/Dates.h"

int main(int argc, char** argv) {
  KeepLocalZoneFile();
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
