/*
 * Google Test cases for reading settings from an INI file into Config, for the data module's
 * start-up arguments and identification-database connection, and for the version caption and
 * report lines. readConfig writes a fresh vornak.ini into a temporary folder and reads it through
 * a real IniFile.
 */
#include "common/AppState.h"
#include "common/Config.h"
#include "data/DataModule.h"
#include "platform/settings/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The IniFile is held in a static so the pointer handed out still works after return. Each call
// replaces it, so a pointer from an earlier call must not be used after the next call.
Config readConfig(const QTemporaryDir& dir, const QByteArray& text, IniFile** out = nullptr) {
  const QString path = dir.filePath("vornak.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  f.close();
  static std::unique_ptr<IniFile> keep;
  keep = std::make_unique<IniFile>(path);
  if (out) *out = keep.get();
  return Config::read(*keep);
}

}  // namespace

TEST(Config, DefaultsWhenKeysAreMissing) {
  QTemporaryDir dir;
  IniFile* ini = nullptr;
  // Only the section header is present, so every value below is a default.
  const Config c = readConfig(dir, "[Options]\r\n", &ini);
  EXPECT_EQ(c.Oplat, 1);
  EXPECT_EQ(c.IBDBase, QDir::homePath() + "/Dorvex/Bases/Stac_2008.gdb");
  EXPECT_EQ(c.WHO, "lpu");
  EXPECT_EQ(c.WhoDetail, 1);
  EXPECT_EQ(c.AKTDriver, "QODBC");
  EXPECT_EQ(c.IBUser, "SYSDBA");
  EXPECT_EQ(c.FundDomain, "TFOMS");
  EXPECT_FALSE(c.TraceMode);
  EXPECT_EQ(ReadRepPath(*ini), QDir::homePath() + "/dorvex");
  // A missing KelmarPath is written empty at once.
  EXPECT_TRUE(ini->valueExists("Options", "KelmarPath"));
  EXPECT_EQ(ini->readString("Options", "KelmarPath", "x"), "");
}

// Who_Detail text that is not a number falls back to mode 1. Only 2778 and 2779 map to an insurer
// registration number, and every other mode gives 0. MyComp=true turns on TraceMode.
TEST(Config, WorkModesAndSwitches) {
  struct Case {
    const char* whoDetail;
    int mode;
    int regNumber;
    int inog;
  } cases[] = {{"1", 1, 0, 2}, {"2", 2, 0, 1}, {"2778", 2778, 45001, 0}, {"2779", 2779, 45002, 0}, {"abc", 1, 0, 2}};
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const Config cfg = readConfig(dir, QByteArray("[Options]\r\nWho_Detail=") + c.whoDetail + "\r\nMyComp=true\r\n");
    EXPECT_EQ(cfg.WhoDetail, c.mode) << c.whoDetail;
    EXPECT_EQ(InsurerRegNumberFor(cfg.WhoDetail), c.regNumber) << c.whoDetail;
    EXPECT_TRUE(cfg.TraceMode);
  }
}

// Arguments are kept only when the first flag is true and enough of them are given. A single
// argument clears a stale user name rather than keeping it. InputReqCallBack returns 3 even for a
// null argument.
TEST(DataModule, CommandLineKeptOnlyForFundDomainWithTwoArguments) {
  TDM dm;
  dm.TakeArguments(false, {"ivanov", "x"});
  EXPECT_TRUE(dm.startup.StartUserName.isEmpty());
  TDM dm1;
  dm1.startup.StartUserName = "stale";
  dm1.TakeArguments(true, {"ivanov"});
  EXPECT_TRUE(dm1.startup.StartUserName.isEmpty());
  TDM dm2;
  dm2.TakeArguments(true, {"ivanov", "p2", "p3"});
  EXPECT_EQ(dm2.startup.StartUserName, "ivanov");
  EXPECT_EQ(dm2.startup.StartParam2, "p2");
  EXPECT_EQ(TDM::InputReqCallBack(nullptr), 3);
}

// An empty or unreachable database path makes ConnectCSBase return false without throwing.
TEST(DataModule, IdentificationDatabaseFailsSilently) {
  TDM dm;
  dm.SetCsDatabaseName(QString());
  EXPECT_FALSE(dm.ConnectCSBase());
  dm.SetCsDatabaseName("/nonexistent/folder/ident.fdb");
  EXPECT_FALSE(dm.ConnectCSBase());
}

// The caption begins with a space and ends with " )", so it is meant to be appended to a window
// title.
TEST(VersionTexts, CaptionAndReportLines) {
  const VersionTexts v = MakeVersionTexts("7.8.18", QDate(2017, 2, 1));
  EXPECT_EQ(QString("Прием отчетов от ЛПУ") + v.Caption, QString("Прием отчетов от ЛПУ (v.7.8.18 от 01.02.2017 )"));
  EXPECT_EQ(v.ReportVersionLine, QString("Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017"));
  EXPECT_EQ(v.ShortVersionLine, QString("Vornak v.7.8.18 от 01.02.2017"));
}
