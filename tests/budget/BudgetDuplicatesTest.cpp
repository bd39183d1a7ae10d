/*
 * Tests the check for duplicate stays and the check for overlapping stays. Checks runs both in
 * that order on a fresh harness, with a chosen hospital type, and returns the act lines after the
 * header; it can also report BudgetReportAcceptable. Person builds a stay with a surname, dates,
 * hospital type and card number "123456". The duplicate table is 109 characters wide and the
 * overlap table 107, each framed by dashed rules.
 */
#include "budget/BudgetSupport.h"

#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>

using fixtures::ReportFolder;
using fixtures::Stay;

namespace {

// The default type 1 matches the default hospital type chosen by Checks.
Stay Person(const QString& family, const QDate& in, const QDate& out, int tip = 1) {
  Stay s = BudgetStay();
  s.family = family;
  s.inStac = in;
  s.outStac = out;
  s.tipStac = tip;
  s.set["NUMBER"] = "123456";
  return s;
}

// Lines the two checks write into a fresh act.
QStringList Checks(const QList<Stay>& stays, bool* acceptable = nullptr, int hospitalType = 1) {
  BudgetHarness t;
  t.h.in.HospitalType = hospitalType;
  ReportFolder folder(stays, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->ReportDuplicateStaysBudget();
  run->ReportOverlappingStaysBudget();
  if (acceptable) *acceptable = run->b.BudgetReportAcceptable;
  run->act.close();
  return t.actLines().mid(BudgetHeader().size());
}

const QString kNoDup = "Двойных записей в базе не обнаружено.";
const QString kNoOverlap =
    "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.";
const QString kDupHead =
    "|             Фамилия|            Имя|       Отчество|  Вид документа|Серия|Номер док.|Дата пост.| Дата вып.|";
const QString kOverlapHead =
    "|       Ист.бол.|             Фамилия|            Имя|       Отчество|Дата рожд.| ТС|Дата пост.| Дата вып.|";

}  // namespace

TEST(BudgetDuplicates, ExactDuplicatesAreListedOnceWithTheChosenType) {
  // exact duplicates: the same id and card number too
  Stay a = Person("ПЕТРОВ", QDate(2014, 3, 3), QDate(2014, 3, 12));
  a.id = 1;
  // b is a copy of a with the same id. The pair c/d is of type 2, so only the a/b pair is listed,
  // once.
  Stay b = a;
  Stay c = Person("СИДОРОВ", QDate(2014, 3, 4), QDate(2014, 3, 11), 2);
  c.id = 3;
  Stay d = c;
  bool acceptable = true;
  const QStringList lines = Checks({a, b, c, d}, &acceptable);
  // the overlap check sees the same pairs
  ASSERT_GE(lines.size(), 6);
  ExpectLines(lines.mid(0, 6), {"Обнаружены двойные записи в базе:", QString(109, '-'), kDupHead, QString(109, '-'),
                                "|              ПЕТРОВ|           ИВАН|       ИВАНОВИЧ|             14|     |"
                                "    123456|03.03.2014|12.03.2014|",
                                QString(109, '-')});
  EXPECT_FALSE(acceptable);
}

// The a/b pair shares person, document and dates but not id or history number, so alone it gives
// no duplicate.
TEST(BudgetDuplicates, CaseHistoryNumberTakesNoPartOnceAnExactDuplicateExists) {
  // the same person, document and dates with two card numbers: not a duplicate on its own
  Stay a = Person("ПЕТРОВ", QDate(2014, 3, 3), QDate(2014, 3, 12));
  a.set["NUMBER"] = "777";
  a.id = 10;
  Stay b = a;
  b.id = 20;
  b.nomib = "И20";
  b.set["NUMBER"] = "777";
  EXPECT_EQ(Checks({a, b}).value(0), kNoDup);
  // with an exact duplicate elsewhere, the pair counts as well; letter case does not matter
  Stay c = Person("СИДОРОВ", QDate(2014, 3, 4), QDate(2014, 3, 11));
  c.set["NUMBER"] = "888";
  // The series differ only in letter case and still match. With e an exact copy of c, both pairs
  // are listed, one row each, under the four-line head.
  c.set["SERIA"] = "аб";
  c.id = 30;
  Stay d = c;
  d.id = 31;
  d.set["SERIA"] = "АБ";
  d.set["NUMBER"] = "888";
  Stay e = c;
  const QStringList lines = Checks({a, b, c, d, e});
  EXPECT_EQ(lines.value(0), "Обнаружены двойные записи в базе:");
  EXPECT_TRUE(lines.value(4).startsWith("|              ПЕТРОВ|")) << lines.value(4).toStdString();
  EXPECT_TRUE(lines.value(5).startsWith("|             СИДОРОВ|")) << lines.value(5).toStdString();
  EXPECT_EQ(lines.value(6), QString(109, '-'));
}

// The pair is of type 2 while type 1 is chosen, so neither table lists it and the report stays
// acceptable.
TEST(BudgetDuplicates, PairsOfAnotherHospitalTypeAreNotListed) {
  Stay a = Person("ПЕТРОВ", QDate(2014, 3, 3), QDate(2014, 3, 12), 2);
  Stay b = a;
  bool acceptable = true;
  ExpectLines(Checks({a, b}, &acceptable), {kNoDup, kNoOverlap});
  EXPECT_TRUE(acceptable);
}

TEST(BudgetDuplicates, OverlapsAreJudgedBetweenNeighboursOnly) {
  // 01.03-10.03 and 10.03-20.03 do not overlap
  ExpectLines(Checks({Person("А", QDate(2014, 3, 1), QDate(2014, 3, 10)),
                      Person("А", QDate(2014, 3, 10), QDate(2014, 3, 20))}),
              {kNoDup, kNoOverlap});
  // A 01.03-30.03, B 05.03-10.03, C 12.03-15.03: A and B listed, C compared only with B;
  // B is of the chosen type, A of another: both listed
  Stay a = Person("БОРИСОВ", QDate(2014, 3, 1), QDate(2014, 3, 30), 3);
  a.id = 1;
  Stay b = Person("БОРИСОВ", QDate(2014, 3, 5), QDate(2014, 3, 10));
  b.id = 2;
  Stay c = Person("БОРИСОВ", QDate(2014, 3, 12), QDate(2014, 3, 15));
  c.id = 3;
  bool acceptable = true;
  // Input order c, a, b is sorted by admission. A and B overlap and are listed, with A included
  // because B is of the chosen type. C starts after B ends and is compared with B only, so it is
  // not listed though it lies within A.
  ExpectLines(Checks({c, a, b}, &acceptable),
              {kNoDup, "В базе обнаружены случаи госпитализации с перекрытием сроков лечения:", QString(107, '-'),
               kOverlapHead, QString(107, '-'),
               "|           И1/1|             БОРИСОВ|           ИВАН|       ИВАНОВИЧ|17.05.1980|  3|01.03.2014|30.03.2014|",
               QString(107, '-'),
               "|           И2/2|             БОРИСОВ|           ИВАН|       ИВАНОВИЧ|17.05.1980|  1|05.03.2014|10.03.2014|",
               QString(107, '-')});
  EXPECT_FALSE(acceptable);
}

// The test treats discharge on 01.03.2014 and 31.03.2014 as outside both checks, so even exact
// copies give both "none found" lines.
TEST(BudgetDuplicates, DischargeOnTheFirstOrLastDayOfThePeriodIsOutsideBothChecks) {
  Stay a = Person("А", QDate(2014, 2, 20), QDate(2014, 3, 1));
  Stay b = a;
  Stay c = Person("В", QDate(2014, 3, 20), QDate(2014, 3, 31));
  Stay d = c;
  ExpectLines(Checks({a, b, c, d}), {kNoDup, kNoOverlap});
}

TEST(BudgetDuplicates, DosNamesArePrintedConvertedInTheOverlapTable) {
  // a name written in code page 866 into a Windows-1251 table
  const QString dosName = codepage::fromCp1251(codepage::toCp866(QStringLiteral("СМИРНОВ")));
  Stay a = Person(dosName, QDate(2014, 3, 1), QDate(2014, 3, 10));
  Stay b = Person(dosName, QDate(2014, 3, 5), QDate(2014, 3, 20));
  const QStringList lines = Checks({a, b});
  ASSERT_GE(lines.size(), 6);
  EXPECT_TRUE(lines[5].contains("|             СМИРНОВ|")) << lines[5].toStdString();
}
