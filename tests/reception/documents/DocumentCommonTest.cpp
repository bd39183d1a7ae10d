#include "run/RunState.h"
#include "documents/DocumentCommon.h"

#include <gtest/gtest.h>

using namespace documents;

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
  for (const Case& c : cases)
    EXPECT_EQ(SignatureName(QString::fromUtf8(c.name)).toStdString(), std::string(c.signature)) << c.name;
}

TEST(DocumentCommon, SlotParametersRepeatTheLastSlotAndAreZeroForNone) {
  RunState st;
  EXPECT_EQ(SlotParams(st, 0), (std::array<int, 4>{0, 0, 0, 0}));
  st.ReportLists[1] = {{11, 1}, {12, 2}};
  st.ReportCounts[1] = 2;
  EXPECT_EQ(SlotParams(st, 1), (std::array<int, 4>{11, 12, 12, 12}));
  st.ReportLists[1] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 1}};
  st.ReportCounts[1] = 5;
  EXPECT_EQ(SlotParams(st, 1), (std::array<int, 4>{11, 12, 13, 14}));
  st.ReportCounts[1] = 9;  // a count beyond the list reads only the slots that exist
  EXPECT_EQ(SlotCount(st, 1), 5);
  st.ReportCounts[1] = 0;
  EXPECT_EQ(SlotParams(st, 1), (std::array<int, 4>{0, 0, 0, 0}));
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
    EXPECT_EQ(RegistryCareText(st, HospitalCareText(3)).toStdString(), std::string(c.text));
  }
  EXPECT_EQ(HospitalCareText(4).toStdString(), "дневной стационар при стационаре");
  EXPECT_TRUE(HospitalCareText(0).isEmpty());
}

TEST(DocumentCommon, MoneyTextRoundsHalvesToTheEvenKopeck) {
  EXPECT_EQ(Fmt2(Money::fromDouble(0.004)).toStdString(), "0.00");
  EXPECT_EQ(Fmt2(Money::fromDouble(0.005)).toStdString(), "0.00");
  EXPECT_EQ(Fmt2(Money::fromDouble(0.015)).toStdString(), "0.02");
  EXPECT_EQ(Fmt2(Money::fromDouble(2656.1266)).toStdString(), "2656.13");
  EXPECT_EQ(PeriodLine(QDate(2017, 3, 1), QDate(2017, 3, 31)).toStdString(),
            "Оказанная медицинская помощь с 01.03.2017 по 31.03.2017");
}
