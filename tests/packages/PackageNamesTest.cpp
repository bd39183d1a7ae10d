/*
 * Unit tests for the package-name helpers, covering several steps: splitting a package file name
 * into two party codes, choosing sender and recipient, building search masks and matching names
 * against them, listing package files in a folder, identifying parties through a lookup callback,
 * forming names and paths of outgoing packages, and maintaining report slot lists. Each test
 * builds its own inputs. Only the folder test touches the file system, and it does so inside a
 * temporary directory, so the tests need no particular run order.
 */
#include "packages/PackageNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stub institution lookup that knows only the digits 450092, giving id 7 and a space-padded name;
// every other code yields nullopt. The identify test uses this to cover the not-found case and to
// show that sender names come back trimmed while recipient names keep the padding.
std::optional<LpuByMcod> OneLpu(const QString& digits) {
  if (digits == QLatin1String("450092")) return LpuByMcod{450092, 7, QStringLiteral("  ОКБ  ")};
  return std::nullopt;
}

}  // namespace

// After the leading package letter, party 1 is one letter plus the digits that follow it, and
// party 2 runs up to the underscore. For example, "HT45M450100_17021.zip" splits after "T45",
// leaving "M450100".
TEST(PackageNames, SplitsPartiesAtTheDigitsOfTheFirstCode) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  } cases[] = {
      {"HS45001M450092_1702101.zip", "S45001", "M450092"},
      {"HM450092T45_1702101.ZIP", "M450092", "T45"},
      {"TM450092S45002_1702.zip", "M450092", "S45002"},
      {"HXABC_1702.zip", "X", "ABC"},  // a letter with no digits is party 1 alone
      {"HT45M450100_17021.zip", "T45", "M450100"},
  };
  for (const Case& c : cases) {
    const PackageParties p = SplitPackageParties(QString::fromUtf8(c.name));
    EXPECT_EQ(p.First, QString::fromUtf8(c.first)) << c.name;
    EXPECT_EQ(p.Second, QString::fromUtf8(c.second)) << c.name;
  }
}

// In the table, an S-coded first party always swaps, so the second party sends. An M-coded first
// party swaps only in mode 1. It stays sender in mode 2 or 2778, and also whenever the accepting
// flag is false.
TEST(PackageNames, SenderAndRecipientByReportModeAndWorkMode) {
  struct Case {
    const char* first;
    const char* second;
    bool accepting;
    int who;
    const char* sender;
    const char* recipient;
  } cases[] = {
      {"S45001", "M450092", true, 1, "M450092", "S45001"},
      {"S45001", "M450092", true, 2, "M450092", "S45001"},
      {"M450092", "T45", true, 2, "M450092", "T45"},  // the fund's desk receives from the institution
      {"M450092", "T45", true, 1, "T45", "M450092"},
      {"M450092", "S45001", true, 2778, "M450092", "S45001"},
      {"M450092", "S45001", false, 1, "M450092", "S45001"},
  };
  for (const Case& c : cases) {
    const SenderRecipient r = PackageSenderRecipient({QString::fromUtf8(c.first), QString::fromUtf8(c.second)},
                                                     c.accepting, c.who);
    EXPECT_EQ(r.Sender, QString::fromUtf8(c.sender)) << c.first << c.second << c.who;
    EXPECT_EQ(r.Recipient, QString::fromUtf8(c.recipient)) << c.first << c.second << c.who;
  }
}

TEST(PackageNames, SearchMasksPerModeAndTheirMatching) {
  EXPECT_EQ(PackageSearchMasks(true, 1, "17", "02"),
            (QStringList{"H???*M??*_1702*.ZIP", "T???*M??*_1702*.ZIP"}));
  EXPECT_EQ(PackageSearchMasks(true, 2, "17", "02").first(), "H???*?*_1702*.ZIP");
  EXPECT_EQ(PackageSearchMasks(true, 2779, "17", "02").first(), "H???*S45002_1702*.ZIP");
  EXPECT_EQ(PackageSearchMasks(false, 1, "17", "12").last(), "TM??*?*_1712*.ZIP");
  EXPECT_TRUE(PackageSearchMasks(false, 2, "17", "02").isEmpty());

  // These cases show three rules of the matching. It is case-insensitive. Each ? must consume
  // exactly one character. The name must end at ".ZIP", so anything with a trailing suffix fails.
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"HS45001M450092_1702101.zip", "H???*M??*_1702*.ZIP", true},
      {"hs45001m450092_1702.ZIP", "H???*M??*_1702*.ZIP", true},
      {"HS45001M450092_1703101.zip", "H???*M??*_1702*.ZIP", false},  // another month
      {"HS45001T45_1702101.zip", "H???*M??*_1702*.ZIP", false},
      {"HM450092S45002_1702.zip", "H???*S45002_1702*.ZIP", true},
      {"HM450092S45001_1702.zip", "H???*S45002_1702*.ZIP", false},
      {"HS4M4_1702.zip", "H???*M??*_1702*.ZIP", false},             // too short for "M??"
      {"HS45001M450092_1702101.zip.bak", "H???*M??*_1702*.ZIP", false},
      {"TM450092T45_1702.zip", "H???*?*_1702*.ZIP", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match) << c.name << " " << c.mask;
}

// The files are created out of order. The result lists the H matches sorted by name, then the T
// match, and leaves out the other month, the non-zip file and the directory.
TEST(PackageNames, FindsHPackagesBeforeTPackages) {
  QTemporaryDir dir;
  for (const char* n : {"TS45001M450092_1702101.zip", "HS45002M450092_1702101.ZIP", "HS45001M450092_1702101.zip",
                        "HS45001M450092_1701101.zip", "readme.txt"}) {
    QFile f(dir.filePath(QString::fromUtf8(n)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir(dir.path()).mkdir(QStringLiteral("HS45003M450092_1702101.zip"));  // a folder is no package
  EXPECT_EQ(FindPackageFiles(dir.path(), PackageSearchMasks(true, 1, "17", "02")),
            (QStringList{"HS45001M450092_1702101.zip", "HS45002M450092_1702101.ZIP", "TS45001M450092_1702101.zip"}));
}

// M codes are identified through the callback: Number is the digits and LpuId comes from the
// lookup. S and T codes resolve to fixed kinds 2 and 3 with an index. Unknown S or M codes keep
// their kind but get zero and an empty name, while unrecognised prefixes give kind 0.
TEST(PackageNames, IdentifiesSendersAndRecipients) {
  struct Case {
    const char* code;
    int senderKind, senderNumber;
    const char* senderName;
    int recipientKind, recipientIndex;
    const char* recipientName;
  } cases[] = {
      {"M450092", 1, 450092, "ОКБ", 1, 450092, "  ОКБ  "},
      {"M450093", 1, 0, "", 1, 0, ""},  // not in the institution list
      {"S45001", 2, 1, "ВелнорМед", 2, 1, "ВелнорМед-МС"},
      {"S45002", 2, 2, "КРВ", 2, 2, "Корсавин медицина"},
      {"T45", 3, 1, "ТТФОМС", 3, 1, "ТФОМС (иногородние)"},
      {"S45009", 2, 0, "", 2, 0, ""},
      {"T46", 0, 0, "", 0, 0, ""},
      {"X", 0, 0, "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    rSender s;
    s.Code = QString::fromUtf8(c.code);
    IdentifySender(s, OneLpu);
    EXPECT_EQ(s.Kind, c.senderKind) << c.code;
    EXPECT_EQ(s.Number, c.senderNumber) << c.code;
    EXPECT_EQ(s.Name, QString::fromUtf8(c.senderName)) << c.code;
    rAdresat a;
    a.Code = s.Code;
    IdentifyRecipient(a, OneLpu);
    EXPECT_EQ(a.Kind, c.recipientKind) << c.code;
    EXPECT_EQ(a.InsurerIndex, c.recipientIndex) << c.code;
    EXPECT_EQ(a.Name, QString::fromUtf8(c.recipientName)) << c.code;
  }
  // LpuId is checked separately because only a found institution sets it, and the stub returns 7
  // for 450092.
  rSender s;
  s.Code = QStringLiteral("M450092");
  IdentifySender(s, OneLpu);
  EXPECT_EQ(s.LpuId, 7);
}

// The database form appends the counter 5 directly after year and month ("_17025"). It adds ".xml"
// only to the archive name, replaces the letter with L for the person file, trims the account
// number, and passes Code through.
TEST(PackageNames, NamesOfFormedPackages) {
  const rFile db = DatabasePackageFile("T", "S45001", 450092, "17", "02", 5, "  12 ", 3,
                                       QDateTime(QDate(2017, 3, 1), QTime(10, 0)));
  EXPECT_EQ(db.ArchiveName, "TS45001M450092_17025.xml");
  EXPECT_EQ(db.CaseFileName, "TS45001M450092_17025");
  EXPECT_EQ(db.PersFileName, "LS45001M450092_17025");
  EXPECT_EQ(db.Nschet, "12");
  EXPECT_EQ(db.Code, 3);

  // With no previous number and zero counters, the suffix starts at 101 and the account and code
  // start at 1. In the next call, 104, 7 and 9 become 105, 8 and 10.
  const rFile first = DbfPackageFile("H", "M450092", "T45", "17", "02", std::nullopt, 0, 0);
  EXPECT_EQ(first.ArchiveName, "HM450092T45_1702101");
  EXPECT_EQ(first.CaseFileName, first.ArchiveName);
  EXPECT_EQ(first.PersFileName, "LM450092T45_1702101");
  EXPECT_EQ(first.Nschet, "1");
  EXPECT_EQ(first.Code, 1);
  EXPECT_FALSE(first.Dschet.isValid());
  const rFile next = DbfPackageFile("T", "M450092", "S45002", "17", "11", 104, 7, 9);
  EXPECT_EQ(next.ArchiveName, "TM450092S45002_1711105");
  EXPECT_EQ(next.Nschet, "8");
  EXPECT_EQ(next.Code, 10);

  // Only values 1 and 7 map to H, and 6 maps to T. Any other value, such as 2, yields an empty
  // letter.
  EXPECT_EQ(PackageLetter(1), "H");
  EXPECT_EQ(PackageLetter(7), "H");
  EXPECT_EQ(PackageLetter(6), "T");
  EXPECT_EQ(PackageLetter(2), "");
  EXPECT_EQ(YearDigits("2017"), "17");
  EXPECT_EQ(MonthDigits(3), "03");
  EXPECT_EQ(CaseEntryStem("HS45001M450092_1702101.zip"), "HS45001M450092_1702101");
  EXPECT_EQ(PersEntryStem("HS45001M450092_1702101"), "LS45001M450092_1702101");
  EXPECT_EQ(EmpListFileName(450092), "EMP_LIST_450092.XML");
  EXPECT_EQ(DepListFileName(1), "DEP_LIST_1.XML");
  // The path is root, then "temp", then the folder name, then the archive name plus ".zip", all in
  // native separators.
  EXPECT_EQ(OutgoingZipPath(OutgoingFolder("/r/", "Иногородние"), first),
            QDir::toNativeSeparators("/r/temp/Иногородние/HM450092T45_1702101.zip"));
}

// Slots are appended per list index and the counts track the list sizes. After clearing types 1
// and 2, list 0 holds the tips 0,0,1,4, so compaction keeps only the slots with Repn 30 and 40.
TEST(ReportSlots, AddClearAndCompact) {
  ReportSlotLists lists;
  ReportSlotCounts counts{0, 0};
  for (int tip : {1, 2, 1, 4}) AddReportSlot(lists, counts, 0, tip);
  AddReportSlot(lists, counts, 1, 2);
  EXPECT_EQ(counts, (ReportSlotCounts{4, 1}));
  lists[0][2].Repn = 30;
  lists[0][3].Repn = 40;

  ClearReportTip(lists, 1);  // only the first slot of type 1 in each list
  EXPECT_EQ(lists[0][0].Tip, 0);
  EXPECT_EQ(lists[0][2].Tip, 1);
  ClearReportTip(lists, 2);
  EXPECT_EQ(lists[0][1].Tip, 0);
  EXPECT_EQ(lists[1][0].Tip, 0);

  CompactReportSlots(lists, counts);
  EXPECT_EQ(counts, (ReportSlotCounts{2, 0}));
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].Repn, 30);
  EXPECT_EQ(lists[0][1].Repn, 40);
  EXPECT_TRUE(lists[1].empty());
}

// The result gives, for each final position, the source index it takes. In
// {false,true,false,true}, index 3 moves into gap 0 while index 1 stays put, which yields {3,1}.
TEST(ReportSlots, CompactionMovesTheTopmostRunIntoTheFirstGap) {
  struct Case {
    std::vector<bool> filled;
    std::vector<size_t> order;
  } cases[] = {
      {{true, false, true, true}, {0, 2, 3}},
      {{false, true, false, true}, {3, 1}},  // the last entry fills the first gap
      {{false, false}, {}},
      {{true, true, false}, {0, 1}},
      {{false, true, true, false, true}, {4, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(CompactionOrder(c.filled), c.order);
}
