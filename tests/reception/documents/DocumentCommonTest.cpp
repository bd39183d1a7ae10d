/*
 * Checks the shared document helpers: shortening a full name to a signature, building report
 * number lists from the run state's slots and expanding a placeholder into numbered SQL
 * parameters, numbering file names by each report's position among reports of its type, picking
 * the care text, and formatting money and period lines.
 */
#include "run/RunState.h"
#include "documents/DocumentCommon.h"

#include <gtest/gtest.h>

using namespace documents;

// Surrounding spaces are dropped. A missing patronymic reuses the first name's initial. A single
// word is treated as the first name, so its initial appears twice and no surname is kept.
TEST(DocumentCommon, SignatureNames) {
  struct Case {
    const char* name;
    const char* signature;
  } cases[] = {
      {"Петров Пётр Петрович", "Петров П.П."},
      {"  Петров Пётр Петрович  ", "Петров П.П."},
      {"Сидорова С.С.", "Сидорова С.С."},  // already short: as it stands
      {"Петров", "П.П."},                  // one word: its first letter twice
      {"", ".."},
      {"Петров Пётр", "Петров П.П."},
  };
  // The input name is streamed into the failure message so a failing case can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(SignatureName(QString::fromUtf8(c.name)).toStdString(), std::string(c.signature)) << c.name;
}

TEST(DocumentCommon, EverySlotIsAParameterAndNoneGivesReportZero) {
  RunState st;
  // With slot count zero the set still holds one number, report 0, so the SQL keeps one bound
  // parameter.
  const auto none = ReportSet::Slots(st, 0);
  EXPECT_EQ(none.repns(), (std::vector<int>{0}));
  EXPECT_EQ(none.sql(QStringLiteral("m.repn in (:repns)")).toStdString(), "m.repn in (:repn1)");
  st.ReportLists[1] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 1}, {16, 1}};
  st.ReportCounts[1] = 6;
  const auto six = ReportSet::Slots(st, 1);
  EXPECT_EQ(six.repns(), (std::vector<int>{11, 12, 13, 14, 15, 16}));
  // Every occurrence of the placeholder expands to the same parameter names, so both conditions
  // bind to the same report numbers.
  EXPECT_EQ(six.sql(QStringLiteral("s.repn in (:repns) and m.repn in (:repns)")).toStdString(),
            "s.repn in (:repn1, :repn2, :repn3, :repn4, :repn5, :repn6) and "
            "m.repn in (:repn1, :repn2, :repn3, :repn4, :repn5, :repn6)");
  st.ReportCounts[1] = 9;  // a count beyond the list reads only the slots that exist
  // The count is capped at the list's length, giving min(9, 6) = 6.
  EXPECT_EQ(SlotCount(st, 1), 6);
  EXPECT_EQ(ReportSet::Slots(st, 1).repns().size(), 6u);
  st.ReportCounts[1] = 0;
  // A count of zero falls back to report 0 even when the list has entries.
  EXPECT_EQ(ReportSet::Slots(st, 1).repns(), (std::vector<int>{0}));
  EXPECT_EQ(ReportSet::Single(12).repns(), (std::vector<int>{12}));
}

TEST(DocumentCommon, TheNextReportsOfAHospitalTypeGetNumberedNames) {
  RunState st;
  st.ReportLists[0] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 1}, {16, 1}};
  st.ReportCounts[0] = 6;
  const int ordinals[] = {1, 1, 1, 1, 2, 3};
  // The ordinal counts the slots up to and including i whose second member matches slot i's. Slots
  // 0 to 3 are each the first of their kind. Slot 4 is the second with 1, and slot 5 is the third.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SlotTypeOrdinal(st, 0, i), ordinals[i]) << i;
  // Ordinal 1 leaves the name unchanged. Higher ordinals insert "_N" before the extension.
  EXPECT_EQ(NumberedFileName(QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx"), 1).toStdString(), "Sreestr1(ОМС)_Велнор.xlsx");
  EXPECT_EQ(NumberedFileName(QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx"), 3).toStdString(),
            "Sreestr1(ОМС)_Велнор_3.xlsx");
  // The dot in the folder name is not taken as the extension's dot.
  EXPECT_EQ(NumberedFileName(QStringLiteral("/a.b/Sfakti1(ОМС).xlsx"), 2).toStdString(), "/a.b/Sfakti1(ОМС)_2.xlsx");
}

TEST(DocumentCommon, CareTextOfTheRegistriesOnlyOnThePackageRoute) {
  struct Case {
    bool xml, roundClock, dayCare;
    const char* text;
  } cases[] = {
      {false, true, true, "дневной стационар на дому"},
      {true, false, false, "дневной стационар на дому"},
      {true, true, true, "Круглосуточный и дневные стационары"},
      {true, true, false, "стационарная медицинская помощь"},
      {true, false, true, "Дневные стационары"},
  };
  for (const Case& c : cases) {
    RunState st;
    st.XmlPackagesFound = c.xml;
    st.RoundClockSelected = c.roundClock;
    st.DayCareSelected = c.dayCare;
    // Without packages the hospital type's text passes through. With packages the text follows the
    // selected care kinds, and with neither selected it also passes through.
    EXPECT_EQ(RegistryCareText(st, HospitalCareText(3)).toStdString(), std::string(c.text));
  }
  EXPECT_EQ(HospitalCareText(4).toStdString(), "дневной стационар при стационаре");
  EXPECT_TRUE(HospitalCareText(0).isEmpty());
}

// Half kopecks go to the even kopeck: 0.005 gives 0.00 and 0.015 gives 0.02. Other amounts round
// to the nearest, as 2656.1266 gives 2656.13.
TEST(DocumentCommon, MoneyTextRoundsHalvesToTheEvenKopeck) {
  EXPECT_EQ(Fmt2(Money::fromDouble(0.004)).toStdString(), "0.00");
  EXPECT_EQ(Fmt2(Money::fromDouble(0.005)).toStdString(), "0.00");
  EXPECT_EQ(Fmt2(Money::fromDouble(0.015)).toStdString(), "0.02");
  EXPECT_EQ(Fmt2(Money::fromDouble(2656.1266)).toStdString(), "2656.13");
  EXPECT_EQ(PeriodLine(QDate(2017, 3, 1), QDate(2017, 3, 31)).toStdString(),
            "Оказанная медицинская помощь с 01.03.2017 по 31.03.2017");
}
