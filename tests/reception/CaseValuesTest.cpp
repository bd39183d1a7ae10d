/*
 * Pins the value helpers used when writing reception records: diagnosis codes, right-aligned
 * policy fields, insurer values, the level of a standard (МЭС) code, the default kind of care,
 * identity document checks, newborn dates and numbers, and workstation and service codes. Each
 * test is a table or list of input/output pairs checked one by one.
 */
#include "reception/CaseValues.h"

#include <gtest/gtest.h>

using namespace reception;

TEST(CaseValues, DiagnosisCodes) {
  // Codes are upper-cased. A trailing dot is dropped from the four-character inputs ("A09." and "
  // A0.") but kept on the three-character "A0.", so the leading blank counts towards that length.
  const std::pair<const char*, const char*> cases[] = {
      {"A09.", "A09"}, {"a09.", "A09"}, {"A09.1", "A09.1"}, {"a09", "A09"}, {"", ""}, {"A0.", "A0."}, {" A0.", " A0"},
  };
  for (const auto& [raw, code] : cases) EXPECT_EQ(DiagnosisCode(raw), QString(code)) << raw;
}

TEST(CaseValues, PolicySeriesNumberAndInsurer) {
  // The text is trimmed, then padded on the left to the width: "  123456 " becomes 6 characters
  // behind 10 blanks for width 16. A value longer than the width is returned whole, and an empty
  // one becomes all blanks.
  EXPECT_EQ(RightAligned("ab 12", 9), "    ab 12");
  EXPECT_EQ(RightAligned("  123456 ", 16), "          123456");
  EXPECT_EQ(RightAligned("12345678901", 9), "12345678901");
  EXPECT_EQ(RightAligned("", 9), QString(9, ' '));

  const struct {
    const char* raw;
    bool local;
    const char* written;
  } polis[] = {{" 14 ", true, "0"}, {"1775", true, "0"}, {"2566", true, "0"}, {"2216", true, "0"},
               {"", true, "0"},     {"2778", true, "2778"}, {"1775", false, "1775"}, {" ", false, "0"},
               {"140", true, "140"}};
  // For local patients the listed insurer codes, including " 14 " after trimming and an empty
  // value, are written as "0", while "2778" and "140" pass through. For out-of-region patients a
  // code is kept and a blank one becomes "0".
  for (const auto& p : polis) EXPECT_EQ(PolisValue(p.raw, p.local), QString(p.written)) << p.raw << p.local;
}

TEST(CaseValues, LevelOfAMesCode) {
  const struct {
    const char* code;
    int level;
    bool ok;
  } cases[] = {{"1001001", 1, true},  {"5011001", 5, true}, {"10010", 0, true},          {"1234567890134567", 5, true},
               {"123456789012", 0, true}, {" 4011001 ", 4, true}, {"", 0, true},     {"1234567890A34567", 5, true},
               {"12345678901X4567", 0, false}, {"10A1001", 0, false}};
  // The cases cover trimming (" 4011001 " gives 4), codes of other lengths that give 0 with ok
  // still true, and which non-digit positions clear ok ("10A1001" and the 12th character of a
  // 16-character code).
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(MesLevelOfCode(c.code, &ok), c.level) << c.code;
    EXPECT_EQ(ok, c.ok) << c.code;
  }
}

TEST(CaseValues, DefaultKindOfCare) {
  // The first argument 1 gives 31 up to a second argument of 5 and 32 from 6; the others shown
  // give 32 or 13.
  EXPECT_EQ(DefaultVidPom(1, 1), 31);
  EXPECT_EQ(DefaultVidPom(1, 5), 31);
  EXPECT_EQ(DefaultVidPom(1, 6), 32);
  EXPECT_EQ(DefaultVidPom(4, 7), 32);
  EXPECT_EQ(DefaultVidPom(2, 6), 13);
  EXPECT_EQ(DefaultVidPom(3, 1), 13);
}

TEST(CaseValues, IdentityDocumentTest) {
  const QVariant none;
  const struct {
    int dokument;
    QVariant fDocs;
    const char* seria;
    const char* nomber;
    int obl;
    bool local;
    bool fails;
  } cases[] = {
      {1, none, "45 01", "123456", 1137, true, false},
      {3, none, "45 01", "1234567", 1137, true, false},
      {1, none, "4501", "123456", 1137, true, true},      // series of four characters
      {1, none, "45-01", "123456", 1137, true, true},     // no blank in the middle
      {1, none, "AB 01", "123456", 1137, true, true},
      {1, none, "45 01", "12345", 1137, true, true},      // number too short
      {1, none, "45 01", "12345678", 1137, true, true},   // too long
      {1, none, "45 01", " 123456", 1137, true, true},    // a blank among the first six characters
      {1, none, "45 01", "12345A", 1137, true, true},
      {1, 9, "4501", "1", 1137, true, false},             // F_DOCS 9 is not tested
      {14, none, "x", "", 1137, true, false},             // other documents are not tested
      {5, none, "", "", 1137, true, true},
      {5, none, "", " - ", 1137, true, true},
      {5, none, "", "77", 1137, true, false},
      {0, none, "", "", 4501, true, false},
      {0, none, "", "", 4501, false, true},               // out-of-region without a document
      {0, none, "", "", 1137, false, false},
  };
  // The number of the document type is also passed as text, as its case id.
  for (const auto& c : cases)
    EXPECT_EQ(DocumentFails(c.dokument, QString::number(c.dokument), c.fDocs, c.seria, c.nomber, c.obl, c.local),
              c.fails)
        << c.dokument << " '" << c.seria << "' '" << c.nomber << "' " << c.obl << " " << c.local;
}

TEST(CaseValues, Newborns) {
  // The limit is one month after birth, clamped to the month's end: 31 January gives 28 February
  // in 2017 and 29 February in the leap year 2016.
  EXPECT_EQ(NewbornLimit(QDate(2017, 3, 10)), QDate(2017, 4, 10));
  EXPECT_EQ(NewbornLimit(QDate(2016, 12, 5)), QDate(2017, 1, 5));
  EXPECT_EQ(NewbornLimit(QDate(2017, 1, 31)), QDate(2017, 2, 28));
  EXPECT_EQ(NewbornLimit(QDate(2016, 1, 31)), QDate(2016, 2, 29));
  // The number is the first argument, the birth date as ddMMyy and the last argument: 1, "100317",
  // 1 gives 11003171, and 2, "050117", 12 gives 205011712.
  EXPECT_EQ(NewbornNumber(1, QDate(2017, 3, 10), 1), 11003171);
  EXPECT_EQ(NewbornNumber(2, QDate(2017, 1, 5), 12), 205011712);
  // The month count is the same whichever date comes first.
  EXPECT_EQ(AgeInMonths(QDate(2017, 1, 1), QDate(2017, 3, 3)), 2);
  EXPECT_EQ(AgeInMonths(QDate(2017, 3, 3), QDate(2017, 1, 1)), 2);
}

TEST(CaseValues, WorkstationAndOperationCodes) {
  // Latin letters are upper-cased, Cyrillic ones are left as they are, anything from the first dot
  // on is dropped, and the result is cut to 15 characters.
  EXPECT_EQ(WorkstationName("ws-12"), "WS-12");
  EXPECT_EQ(WorkstationName("станция-ab"), "станция-AB");
  EXPECT_EQ(WorkstationName("a-very-long-host-name"), "A-VERY-LONG-HOS");
  EXPECT_EQ(WorkstationName("desk-07.fund.local"), "DESK-07");
  EXPECT_EQ(WorkstationName("a-very-long-host-name.fund.local"), "A-VERY-LONG-HOS");
  // Cyrillic letters that look like Latin ones are replaced by them; "Б" has no look-alike and
  // stays.
  EXPECT_EQ(LatinLookAlikes("А16.01.001"), "A16.01.001");
  EXPECT_EQ(LatinLookAlikes("ВСЕКМНОРТХуасеорх"), "BCEKMHOPTXyaceopx");
  EXPECT_EQ(LatinLookAlikes("Б16"), "Б16");
}
