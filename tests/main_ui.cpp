/*
 * Runs all Google Test cases in a QApplication, with standard paths in test mode. The offscreen
 * platform is used unless QT_QPA_PLATFORM is already set.
 */
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "common/Dates.h"

int main(int argc, char** argv) {
  KeepLocalZoneFile();
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
