/*
 * Exercises PrepareXmlPackages through RunHarness. It scans the run's folder for zipped H and T
 * packages, unzips them under temp/, resolves sender and recipient codes against the seeded
 * institutions and insurers, and offers a PackageChoice dialog through h.op. From the answer it
 * fills st.Senders, ReportLists, ReportCounts, CurOplat and the selected kinds, writing found and
 * confirmed back through reference parameters. Folder errors reach the operator as one message,
 * while broken or outsized packages throw RunError. PackageCaseKey, PackageCaseType and
 * CheckPreferredPayment are also checked directly.
 */
#include "packages/RegistryPackages.h"

#include "common/ConversionError.h"
#include "common/RunError.h"
#include "fixtures/Packages.h"
#include "support/RunHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixtures::PackageSluch;
using fixtures::WritePackage;

namespace {

// kH and kT differ only in the leading letter: same recipient, sender and period.
const QString kH = QStringLiteral("HS45001M450001_1403101.zip");
const QString kT = QStringLiteral("TS45001M450001_1403101.zip");

class PackageSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops setup at once, printing the error, if the fund database did not open.
    ASSERT_TRUE(h.fund.ok()) << h.fund.error().toStdString();
    // Adds institution 2 with code 450002, so M450002 names a known sender in the folder-error
    // cases.
    h.fund.exec(QStringLiteral("insert into lpu (id, name, fname, dir, attach) values (2, ' Больница 2 ', 'Б2', 'B2', 0);\n"
                               "insert into lpu_mcod (lpu_id, mcod) values (2, '450002');\n"));
  }

  // Desk and report mode are set on the shared harness; the new run's payment kind starts from
  // h.curOplat and its institution is 1.
  RunContext& run(int who = 1, int reportMode = 0) {
    h.app.WhoDetail = who;
    h.in.ReportMode = reportMode;
    RunContext& ctx = h.newRun(dir.path());
    ctx.st.CurOplat = h.curOplat;
    ctx.st.CurLpuId = 1;
    return ctx;
  }

  // Runs the search; found and confirmed start as given.
  void search(RunContext& ctx, int mode = 0, bool found0 = false, bool confirmed0 = false) {
    // found and confirmed are members, so tests read what PrepareXmlPackages wrote through its
    // reference parameters.
    found = found0;
    confirmed = confirmed0;
    h.packages.PrepareXmlPackages(ctx, mode, found, confirmed);
  }

  // Paths under temp/ in the run folder, where packages are unzipped; an empty name gives the temp
  // folder itself.
  QString temp(const QString& name = QString()) const { return QDir(dir.path()).filePath("temp/" + name); }

  // H package: a round-the-clock case and a day-care case at a polyclinic; T package: ВМП.
  void writeHAndT() {
    // The H package holds four (case key, VIDPOM) pairs and three side files. The T package holds
    // one pair with VIDPOM 32, a single side file, code 9, an empty account number and date
    // 2014-04-05, which the VMP test reads back as Code 9, Nschet "0" and that Dschet.
    WritePackage(dir.path(), kH, {{"1001001", "31"}, {"7001001", "13"}, {"0", "31"}, {QString(), "5"}},
                 {{"EMP_LIST_450001.XML", "<EMP/>"}, {"DEP_LIST_450001.XML", "<DEP/>"}, {"other.txt", "x"}});
    WritePackage(dir.path(), kT, {{QString(), "32"}}, {{"EMP_LIST_450001.XML", "<EMP/>"}}, "9", "", "2014-04-05");
  }

  RunHarness h;
  QTemporaryDir dir;
  bool found = false;
  bool confirmed = false;
};

}  // namespace

TEST_F(PackageSearchTest, FindsUnzipsAndOffersWhatThePackagesHold) {
  writeHAndT();
  // A stale folder under temp/ must be removed by the search.
  QDir().mkpath(temp("old"));
  QFile(temp("old/stale.txt")).open(QIODevice::WriteOnly);
  RunContext& ctx = run();
  search(ctx);

  EXPECT_TRUE(found);
  EXPECT_TRUE(confirmed);
  ASSERT_EQ(h.op.packageDialogs.size(), 1u);
  const PackageChoice& shown = h.op.packageDialogs[0];
  EXPECT_EQ(shown.SourceText, QStringLiteral("Больница 1"));
  EXPECT_EQ(shown.RecipientsText, QStringLiteral("ВелнорМед-МС"));
  // Payment indices 0 and 2 are offered, one for each package, and only index 0 starts checked;
  // types 0 and 1 are offered, and every offered type starts checked.
  EXPECT_EQ(shown.PaymentEnabled, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(shown.PaymentChecked, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(shown.TypeEnabled, (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(shown.TypeChecked, shown.TypeEnabled);
  EXPECT_FALSE(QFileInfo::exists(temp("old")));

  // ОМС chosen: the T package is dropped and its unzipped pair deleted.
  ASSERT_EQ(ctx.st.Senders.size(), 1u);
  const rSender& s = ctx.st.Senders[0];
  EXPECT_EQ(s.Code, "M450001");
  // Number is the numeric part of the sender code M450001.
  EXPECT_EQ(s.Number, 450001);
  EXPECT_EQ(s.LpuId, 1);
  ASSERT_EQ(s.Adresats.size(), 1u);
  const rAdresat& a = s.Adresats[0];
  EXPECT_EQ(a.Code, "S45001");
  EXPECT_EQ(a.Kind, kPartyInsurer);
  EXPECT_EQ(a.InsurerIndex, 1);
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0].ArchiveName, kH);
  // File names drop .zip, and the personal-data file is the case file with its leading H replaced
  // by L.
  EXPECT_EQ(a.Files[0].CaseFileName, "HS45001M450001_1403101");
  EXPECT_EQ(a.Files[0].PersFileName, "LS45001M450001_1403101");
  EXPECT_EQ(a.Files[0].Code, 7);
  EXPECT_EQ(a.Files[0].Nschet, "15");
  EXPECT_EQ(a.Files[0].Dschet.date(), QDate(2014, 4, 2));
  // The H folder keeps both side XML files plus its case and personal files, listed by name;
  // other.txt is not unpacked.
  EXPECT_EQ(QDir(temp(kH)).entryList(QDir::Files, QDir::Name),
            (QStringList{"DEP_LIST_450001.XML", "EMP_LIST_450001.XML", "HS45001M450001_1403101.xml",
                         "LS45001M450001_1403101.xml"}));
  // The dropped T package loses its case and personal files, but its EMP list stays.
  EXPECT_EQ(QDir(temp(kT)).entryList(QDir::Files), QStringList{"EMP_LIST_450001.XML"});

  // Two report entries, types 1 and 2, both in list 0 for the insurer recipient, counted as {2,
  // 0}.
  ASSERT_EQ(ctx.st.ReportLists[0].size(), 2u);
  EXPECT_EQ(ctx.st.ReportLists[0][0].Tip, 1);
  EXPECT_EQ(ctx.st.ReportLists[0][1].Tip, 2);
  EXPECT_EQ(ctx.st.ReportCounts, (ReportSlotCounts{2, 0}));
  EXPECT_EQ(ctx.st.CurOplat, 1);
  EXPECT_EQ(ctx.st.RegistryKindName, "ОМС");
  EXPECT_TRUE(ctx.st.RoundClockSelected);
  EXPECT_TRUE(ctx.st.DayCareSelected);
  // OutputBaseDir is the run folder with a trailing slash.
  EXPECT_EQ(ctx.st.OutputBaseDir, dir.path() + "/");
}

TEST_F(PackageSearchTest, VmpChoiceKeepsTheTPackageWithItsOwnAccount) {
  writeHAndT();
  // Checking only payment index 2 keeps the T package instead of H: CurOplat becomes 6 with
  // PaymentKindIndex 5, and unchecking day care leaves one type-1 report.
  h.op.packageAnswer = [](PackageChoice& c) {
    c.PaymentChecked = {false, false, true};
    c.TypeChecked[1] = false;  // day care unchecked
    return true;
  };
  RunContext& ctx = run();
  // A leftover ExtraZipFiles entry must be cleared by the search.
  ctx.st.ExtraZipFiles = QStringList{"x"};
  search(ctx);
  EXPECT_TRUE(confirmed);
  const rAdresat& a = ctx.st.Senders[0].Adresats[0];
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0].ArchiveName, kT);
  EXPECT_EQ(a.Files[0].Code, 9);
  EXPECT_EQ(a.Files[0].Nschet, "0");  // an empty NSCHET
  EXPECT_EQ(a.Files[0].Dschet.date(), QDate(2014, 4, 5));
  EXPECT_TRUE(a.Files[0].PersFileName.startsWith('L'));
  // The dropped H package loses its case and personal files, while its two side XML files remain.
  EXPECT_EQ(QDir(temp(kH)).entryList(QDir::Files), (QStringList{"DEP_LIST_450001.XML", "EMP_LIST_450001.XML"}));
  ASSERT_EQ(ctx.st.ReportLists[0].size(), 1u);
  EXPECT_EQ(ctx.st.ReportLists[0][0].Tip, 1);
  EXPECT_EQ(ctx.st.CurOplat, 6);
  EXPECT_EQ(ctx.in.PaymentKindIndex, 5);
  EXPECT_EQ(ctx.st.RegistryKindName, "ВМП");
  EXPECT_TRUE(ctx.st.RoundClockSelected);
  EXPECT_FALSE(ctx.st.DayCareSelected);
  EXPECT_TRUE(ctx.st.ExtraZipFiles.isEmpty());
}

TEST_F(PackageSearchTest, ChoicesThatLeaveNothingAndCancel) {
  writeHAndT();
  // Each answer runs in a fresh run with confirmed starting true. Unchecking every type or every
  // payment kind shows the no-data message and clears confirmed. Rehabilitation alone and
  // cancelling show no message.
  struct Case {
    const char* what;
    std::function<bool(PackageChoice&)> answer;
    bool message;
  } cases[] = {
      {"every type unchecked",
       [](PackageChoice& c) {
         c.TypeChecked = {};
         return true;
       },
       true},
      {"no payment kind",
       [](PackageChoice& c) {
         c.PaymentChecked = {};
         return true;
       },
       true},
      {"rehabilitation without such cases keeps the H package",
       [](PackageChoice& c) {
         c.PaymentChecked = {false, true, false};
         return true;
       },
       false},
      {"cancelled", [](PackageChoice&) { return false; }, false},
  };
  for (const Case& c : cases) {
    h.op.messages.clear();
    h.op.packageAnswer = c.answer;
    RunContext& ctx = run();
    search(ctx, 0, false, true);
    EXPECT_TRUE(found) << c.what;
    EXPECT_EQ(h.op.sawMessage(QStringLiteral("Отсутствуют данные для формирования/приёма реестров")), c.message)
        << c.what;
    if (c.message) {
      EXPECT_FALSE(confirmed) << c.what;
      // c.what[0] == 'e' picks the "every type unchecked" row, the only one expecting zero report
      // counts; "no payment kind" still counts the 2 the H package offers.
      EXPECT_EQ(ctx.st.ReportCounts[0] + ctx.st.ReportCounts[1], c.what[0] == 'e' ? 0 : 2) << c.what;
    }
  }
  // confirmed holds only the last row's result, and cancelling leaves it false.
  EXPECT_FALSE(confirmed);  // cancelled
  // Rehabilitation alone keeps the H package, as its own archive, and sets CurOplat 7.
  h.op.packageAnswer = [](PackageChoice& c) {
    c.PaymentChecked = {false, true, false};
    return true;
  };
  RunContext& ctx = run();
  search(ctx);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(ctx.st.CurOplat, 7);
  EXPECT_EQ(ctx.st.Senders[0].Adresats[0].Files.size(), 1u);
  EXPECT_EQ(ctx.st.Senders[0].Adresats[0].Files[0].ArchiveName, kH);
}

TEST_F(PackageSearchTest, FolderErrorsStopBeforeAnythingIsUnzipped) {
  // Each bad folder yields exactly one message and no dialog, leaves found true and confirmed as
  // passed in, and unzips nothing into temp/.
  struct Case {
    const char* what;
    QStringList zips;
    int who;
    QString message;
  } cases[] = {
      {"two senders",
       {"HS45001M450001_1403101.zip", "HS45001M450002_1403101.zip"},
       1,
       "Каталог содержит несколько получателей.\rОставьте в каталоге только необходимые файлы и запустите приём "
       "отчётов повторно."},
      {"second H package of a recipient",
       {"HS45001M450001_1403101.zip", "HS45001M450001_1403102.zip"},
       1,
       "Каталог содержит несколько одинаковых получаетелей.\rОставьте в каталоге только необходимые файлы и "
       "запустите приём отчётов повторно."},
      {"unknown institution", {"HS45001M999999_1403101.zip"}, 1, "Не определён источник: M999999"},
      {"unknown insurer", {"HS45009M450001_1403101.zip"}, 1, "Не определён адресат: S45009"},
      {"unknown sender kind", {"HS45001XYZ_1403101.zip"}, 2, "Не определён тип источника: XYZ"},
      {"unknown recipient kind", {"HQ1M450001_1403101.zip"}, 2, "Не определён тип адресата: Q1"},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    for (const QString& z : c.zips) WritePackage(folder.path(), z, {{"1001001", "31"}});
    h.op.messages.clear();
    h.op.packageDialogs.clear();
    h.app.WhoDetail = c.who;
    RunContext& ctx = h.newRun(folder.path());
    found = false;
    confirmed = true;
    h.packages.PrepareXmlPackages(ctx, 0, found, confirmed);
    EXPECT_TRUE(found) << c.what;
    EXPECT_TRUE(confirmed) << c.what;  // left as the caller had it
    EXPECT_TRUE(h.op.packageDialogs.empty()) << c.what;
    ASSERT_EQ(h.op.messages.size(), 1u) << c.what;
    EXPECT_EQ(h.op.messages[0].text, c.message) << c.what;
    // An empty temp/ shows the folder was rejected before any package was unpacked.
    EXPECT_TRUE(QDir(QDir(folder.path()).filePath("temp")).isEmpty()) << c.what;
  }
}

TEST_F(PackageSearchTest, PartiesByWorkModeAndTheOutOfRegionList) {
  // At the fund's desk (work mode 2) the institution sends to T45: its cases go to list 1.
  WritePackage(dir.path(), "HM450001T45_1403101.zip", {{"8001001", "31"}, {"ДС1234567890123456", "31"}});
  RunContext& ctx = run(2);
  search(ctx);
  EXPECT_TRUE(confirmed);
  const rSender& s = ctx.st.Senders[0];
  EXPECT_EQ(s.Code, "M450001");
  EXPECT_EQ(s.Adresats[0].Code, "T45");
  EXPECT_EQ(s.Adresats[0].Kind, kPartyFund);
  EXPECT_EQ(h.op.packageDialogs[0].RecipientsText, QStringLiteral("ТФОМС (иногородние)"));
  EXPECT_TRUE(ctx.st.ReportLists[0].empty());
  ASSERT_EQ(ctx.st.ReportLists[1].size(), 1u);
  EXPECT_EQ(ctx.st.ReportLists[1][0].Tip, 4);
  EXPECT_EQ(ctx.st.ReportCounts, (ReportSlotCounts{0, 1}));
}

TEST_F(PackageSearchTest, NothingFoundAndTheBatchMode) {
  // The period in this name (1402) differs from the other packages' (1403), so nothing is found:
  // no dialog, confirmed untouched, yet temp/ is still created.
  WritePackage(dir.path(), "HS45001M450001_1402101.zip", {{"1001001", "31"}});  // another month
  RunContext& ctx = run();
  search(ctx, 0, true, true);
  EXPECT_FALSE(found);
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(h.op.packageDialogs.empty());
  EXPECT_TRUE(QFileInfo(temp()).isDir());

  writeHAndT();
  RunContext& batch = run();
  // Mode 1 shows no dialog and keeps both the H and the T file under the one recipient.
  search(batch, 1, false, true);
  EXPECT_TRUE(found);
  EXPECT_TRUE(confirmed);  // never written in the batch mode
  EXPECT_TRUE(h.op.packageDialogs.empty());
  EXPECT_EQ(batch.st.Senders[0].Adresats[0].Files.size(), 2u);
}

TEST_F(PackageSearchTest, BrokenPackagesEndTheSearchWithAnError) {
  // Each broken package makes PrepareXmlPackages throw RunError: a non-digit type key, a
  // non-numeric VIDPOM, a zip without the case file, an entry whose name climbs out with ../, and
  // an unclosed case XML.
  struct Case {
    const char* what;
    std::vector<std::pair<QString, QByteArray>> entries;  // empty: a package with that case
    PackageSluch sluch;
  } cases[] = {
      {"type key not a digit", {}, {"st36.001", "31"}},
      {"VIDPOM not a number", {}, {"1001001", "x"}},
      {"no case file", {{"LS45001M450001_1403101.xml", "<PERS_LIST/>"}}, {}},
      {"climbing entry name", {{"../HS45001M450001_1403101.xml", "<ZL_LIST/>"}}, {}},
      {"case file not XML", {{"HS45001M450001_1403101.xml", "<ZL_LIST>"}}, {}},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    if (c.entries.empty())
      WritePackage(folder.path(), kH, {c.sluch});
    else
      fixtures::WriteZip(QDir(folder.path()).filePath(kH), c.entries);
    RunContext& ctx = h.newRun(folder.path());
    bool f = false, conf = false;
    EXPECT_THROW(h.packages.PrepareXmlPackages(ctx, 0, f, conf), RunError) << c.what;
  }
  // No file named by the climbing entry may appear in the fixture folder.
  EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("HS45001M450001_1403101.xml")));
}

TEST_F(PackageSearchTest, FormableReportsOfAnInsurerDesk) {
  // In report mode 1 at desk 2778 the offered packages come from reports and xml_files rows, not
  // zips. Only accepted local March reports 10 and 11 are offered, listed by repn, while 12 (see2
  // 0) and 13 (inogor 1) are skipped.
  h.fund.exec(QStringLiteral(
      "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, see1, see2) values "
      "(11, 1, 1, 2, '0', '2014-03-01', 1, 1);\n"
      "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, see1, see2) values "
      "(10, 1, 1, 1, '0', '2014-03-01', 1, 1);\n"
      "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, see1, see2) values "
      "(12, 1, 1, 1, '0', '2014-03-01', 1, 0);\n"  // not accepted
      "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, see1, see2) values "
      "(13, 1, 1, 1, '1', '2014-03-01', 1, 1);\n"  // out-of-region part
      "insert into xml_files (repn, smo_mcod, lpu_mcod, num, code, nschet, dschet, date_beg) values "
      "(10, 45001, 450001, 105, 3, ' 12 ', '2014-04-03 10:00:00', '2014-03-01');\n"
      "insert into xml_files (repn, smo_mcod, lpu_mcod, num, code, nschet, dschet, date_beg) values "
      "(11, 45002, 450001, 7, 4, '20', '2014-04-03 10:00:00', '2014-03-01');\n"));
  RunContext& ctx = run(2778, 1);
  // CurOplat starts at 0 here and must be set to 1 by the search.
  ctx.st.CurOplat = 0;
  search(ctx);
  EXPECT_TRUE(found);
  EXPECT_TRUE(confirmed);
  ASSERT_EQ(h.op.packageDialogs.size(), 1u);
  EXPECT_EQ(h.op.packageDialogs[0].PaymentEnabled, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(h.op.packageDialogs[0].PaymentChecked, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(h.op.packageDialogs[0].TypeChecked, (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(h.op.packageDialogs[0].SourceText, QStringLiteral("Больница 1"));
  EXPECT_EQ(h.op.packageDialogs[0].RecipientsText, QStringLiteral("ВелнорМед\rВелнорМед"));

  const rSender& s = ctx.st.Senders[0];
  EXPECT_EQ(s.Code, "M450001");
  EXPECT_EQ(s.Number, 450001);
  ASSERT_EQ(s.Adresats.size(), 2u);  // the two reports' packages have different numbers
  EXPECT_EQ(s.Adresats[0].Code, "S45001");
  EXPECT_EQ(s.Adresats[0].InsurerIndex, 1);
  // The name is built from report 10's xml_files row: num 105 ends the period part ("1403" then
  // "105") with .xml instead of .zip; NSCHET " 12 " is trimmed to "12" and code 3 is copied.
  EXPECT_EQ(s.Adresats[0].Files[0].ArchiveName, "HS45001M450001_1403105.xml");
  EXPECT_EQ(s.Adresats[0].Files[0].Nschet, "12");
  EXPECT_EQ(s.Adresats[0].Files[0].Code, 3);
  EXPECT_EQ(s.Adresats[0].KindFlags[kFlagTip1], 1);
  // The second adresat takes no account from xml_files: 0 ends its name, NSCHET is "0" and Dschet
  // is invalid.
  EXPECT_EQ(s.Adresats[1].Files[0].CaseFileName, "HS45001M450001_14030");
  EXPECT_EQ(s.Adresats[1].Files[0].Nschet, "0");
  EXPECT_FALSE(s.Adresats[1].Files[0].Dschet.isValid());

  ASSERT_EQ(ctx.st.ReportLists[0].size(), 2u);
  EXPECT_EQ(ctx.st.ReportLists[0][0].Repn, 10);
  EXPECT_EQ(ctx.st.ReportLists[0][0].Tip, 1);
  // Report 10 carries its one xml_files row as an SMO account with number, insurer code and
  // account time.
  ASSERT_EQ(ctx.st.ReportLists[0][0].SmoAccounts.size(), 1u);
  EXPECT_EQ(ctx.st.ReportLists[0][0].SmoAccounts[0].SmoMcod, 45001);
  EXPECT_EQ(ctx.st.ReportLists[0][0].SmoAccounts[0].Num, 105);
  EXPECT_EQ(ctx.st.ReportLists[0][0].SmoAccounts[0].Dschet, QDateTime(QDate(2014, 4, 3), QTime(10, 0)));
  EXPECT_EQ(ctx.st.ReportLists[0][1].Repn, 11);
  EXPECT_TRUE(ctx.st.ReportLists[1].empty());
  EXPECT_EQ(ctx.st.CurOplat, 1);
  EXPECT_EQ(ctx.st.RegistryKindName, "ОМС");

  // Nothing to form for the out-of-region desk in February.
  h.in.MonthIndex = 1;
  RunContext& none = run(2, 1);
  search(none, 0, true, true);
  EXPECT_TRUE(found);
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(h.op.sawMessage(QStringLiteral("Не найдены данные для выгрузки.\rВнимательно проверьте указанные параметры.")));
}

TEST(PackageChoiceRules, CaseKeysAndTypes) {
  // Keys are trimmed. For sender M450001 a numeric key gives "1" and a Cyrillic key its first two
  // letters upper-cased; for M450100 the same numeric key gives "7".
  EXPECT_EQ(PackageCaseKey(" 1001001 ", "M450001"), "1");
  EXPECT_EQ(PackageCaseKey("дс12345678901234", "M450001"), "ДС");
  EXPECT_EQ(PackageCaseKey("1001001", "M450100"), "7");
  struct Case {
    const char* key;
    int vidpom;
    int tip;
  } cases[] = {
      {"0", 31, 1}, {"5", 31, 1}, {"6", 31, 3}, {"7", 31, 2}, {"8", 31, 4}, {"9", 31, 0},
      {"6", 32, 1}, {"8", 32, 1}, {"КС", 31, 1}, {"ДД", 31, 3}, {"ДП", 13, 2}, {"ДС", 3, 4},
      {"ДС", 32, 1}, {"XX", 31, 0}, {"", 32, 1}, {"", 31, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PackageCaseType(QString::fromUtf8(c.key), c.vidpom), c.tip) << c.key;
  // A single Latin letter throws ConversionError instead of giving 0 as "XX" does.
  EXPECT_THROW(PackageCaseType("s", 31), ConversionError);

  PackageChoice c;
  c.PaymentEnabled = {true, true, true};
  // Only the box for the preferred payment ends up checked: 1 gives index 0, 7 gives 1, 6 gives 2,
  // and an unlisted 2 falls back to index 0; each call replaces the earlier check.
  for (const auto& [oplat, checked] : std::vector<std::pair<int, int>>{{1, 0}, {7, 1}, {6, 2}, {2, 0}}) {
    CheckPreferredPayment(c, oplat);
    std::array<bool, 3> want{};
    want[size_t(checked)] = true;
    EXPECT_EQ(c.PaymentChecked, want) << oplat;
  }
  // With only index 1 enabled, preferring 6 checks index 1 in place of the disabled index 2.
  c.PaymentEnabled = {false, true, false};
  CheckPreferredPayment(c, 6);
  EXPECT_EQ(c.PaymentChecked, (std::array<bool, 3>{false, true, false}));
}

// A small package that would take the whole machine is refused before it is loaded, its reason
// in the message: a case file unpacking past the bound, an element of very many attributes, a
// case file whose declared encoding is not the one of its bytes.
TEST_F(PackageSearchTest, OutsizedOrMisdeclaredPackagesAreRefusedWithTheirReason) {
  const QString stem = QStringLiteral("HS45001M450001_1403101");
  const QByteArray good = fixtures::CaseListXml(stem, {{"1001001", "31"}});
  // An element with 100000 attributes, far past the 64 that the refusal message names.
  QByteArray attributes = "<X";
  for (int i = 0; i < 100000; ++i) attributes += " a" + QByteArray::number(i) + "=\"1\"";
  attributes += "/>";
  QByteArray big = good;
  // Pads the case file with a 65 << 20 byte comment, pushing it past the 64 MB bound; the message
  // then reports 66 MB.
  big.replace("</ZL_LIST>", "<!--" + QByteArray(65 << 20, ' ') + "--></ZL_LIST>");
  QByteArray utf8 = good;
  // Adds Cyrillic text as UTF-8 bytes while the case file declares windows-1251.
  utf8.replace("</ZL_LIST>", QStringLiteral("<ZAP><PACIENT><FAM>Петров</FAM></PACIENT></ZAP></ZL_LIST>").toUtf8());
  struct Case {
    const char* what;
    QByteArray caseFile;
    QString message;
  } cases[] = {
      {"unpacks past the bound", big,
       QStringLiteral("слишком велик: 66 МБ в распакованном виде, допустимо не более 64 МБ")},
      {"attributes", QByteArray(good).replace("<SCHET>", attributes + "<SCHET>"),
       QStringLiteral("отклонён: у элемента более 64 атрибутов")},
      {"encoding", utf8, QStringLiteral("повреждён: объявлена кодировка windows-1251, а текст записан в UTF-8")},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    fixtures::WriteZip(QDir(folder.path()).filePath(kH),
                       {{stem + ".xml", c.caseFile}, {"LS45001M450001_1403101.xml", fixtures::PersListXml(stem)}});
    RunContext& ctx = h.newRun(folder.path());
    bool f = false, conf = false;
    // Stderr is captured to check that a refusal prints nothing there and reports only through
    // RunError.
    testing::internal::CaptureStderr();
    try {
      h.packages.PrepareXmlPackages(ctx, 0, f, conf);
      // Reaching this line means the package was not refused.
      ADD_FAILURE() << c.what;
    } catch (const RunError& e) {
      EXPECT_TRUE(e.text().contains(c.message)) << c.what << ": " << e.text().toStdString();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
}
