#pragma once

// A fund database with one priced local report (and, on demand, two out-of-region reports), a
// report folder and a run context in forming mode for the document tests.

#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "platform/workbook/Workbook.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace doctest {

inline std::string S(const QString& s) { return s.toStdString(); }

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A treatment record with its costs; bed days all kd.
  int record(int idIll, int kd, double ocncost, double dopcost, double onech, const CaseRows::Values& more = {});

  // The local report: five stays (see the .cpp for what each one tests).
  void addLocalReport();
  // Two out-of-region reports of hospital types 1 and 2 (list 1).
  void addOutOfRegionReports();

  void setSlots(int list, const std::vector<rRepn>& slots);

  QString work(const QString& name) const { return QDir(report).filePath(name); }
  QString temp(const QString& name) const { return QDir(report).filePath(QStringLiteral("temp/") + name); }
  QString inog(const QString& name) const {
    return QDir(report).filePath(QStringLiteral("temp/Иногородние/") + name);
  }
  // Names of the files of a folder, sorted.
  QStringList files(const QString& folder) const;

  static std::unique_ptr<workbook::Workbook> open(const QString& path);
  static QString text(const workbook::Sheet& s, int row, int col) { return s.text(row, col); }
  static double number(const workbook::Sheet& s, int row, int col);
  static bool isText(const workbook::Sheet& s, int row, int col);

  // Cells read by openpyxl: "A1" -> "n:12.5", "s:text", "d:2017-03-01" or "e:" (empty).
  static QMap<QString, QString> pyCells(const QString& path, const QStringList& cells);

  FundDb fund;
  CaseRows rows{fund.db()};
  AppState app;
  TDM dm;
  ScriptedOperator op;
  QTemporaryDir dir;
  QString report;
  std::unique_ptr<RunContext> ctx;

  int localRepn = 0;
  int s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;  // stays of the local report
  int inogRepn1 = 0, inogRepn2 = 0;
  int o1 = 0, o2 = 0, o3 = 0;  // stays of the out-of-region reports
};

}  // namespace doctest
