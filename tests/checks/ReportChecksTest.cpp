#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "checks/DuplicateStays.h"
#include "checks/Licences.h"
#include "fixtures/ReportFolder.h"
#include "support/HeldRows.h"
#include "support/RunHarness.h"

using fixtures::ReportFolder;
using fixtures::Stay;

namespace {

// The act lines that `write` puts into a fresh act of a March 2014 run over the folder.
QStringList ActOf(RunHarness& h, const QString& folder, const std::function<void(RunContext&)>& write) {
  RunContext& ctx = h.newRun(folder);
  ctx.st.PeriodBeg = QDate(2014, 3, 1);
  ctx.st.PeriodEnd = QDate(2014, 3, 31);
  ctx.st.ActFilePath = QDir(folder).filePath(QStringLiteral("act.txt"));
  ctx.act.create(ctx.st.ActFilePath);
  ctx.st.ActFilePath = ctx.act.path();
  write(ctx);
  ctx.act.close();
  return h.actText().isEmpty() ? QStringList() : h.actLines();
}

QStringList DuplicatesAndOverlaps(const QList<Stay>& stays, int hospitalType = 1) {
  RunHarness h;
  h.in.HospitalType = hospitalType;
  ReportFolder folder(stays);
  return ActOf(h, folder.path(), [](RunContext& ctx) {
    ReportDuplicateStays(ctx);
    ReportOverlappingStays(ctx);
  });
}

Stay Person(const char* family, const char* nomib, const QDate& in, const QDate& out, int tipStac = 1) {
  Stay s;
  s.family = QString::fromUtf8(family);
  s.nomib = QString::fromUtf8(nomib);
  s.inStac = in;
  s.outStac = out;
  s.tipStac = tipStac;
  return s;
}

Stay Died(Stay s, const QDate& dz) {
  s.resLecen = 6;
  s.dz = dz;
  return s;
}

void ExpectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

const QString kNoDuplicates = "Двойных записей в базе не обнаружено.";
const QString kNoOverlaps =
    "В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному типу стационара.";
const QStringList kDuplicatesHead = {"Обнаружены двойные записи в базе:", QString(76, '-'),
                                     "|             Фамилия|            Имя|       Отчество|Дата пост.| Дата вып.|",
                                     QString(76, '-')};
const QStringList kOverlapsHead = {
    "В базе обнаружены случаи госпитализации с перекрытием сроков лечения:", QString(102, '-'),
    "|  Ист.бол.|             Фамилия|            Имя|       Отчество|Дата рожд.| ТС|Дата пост.| Дата вып.|"};

QString Duplicate(const char* family, const char* in, const char* out) {
  return QStringLiteral("|%1|           ИВАН|       ИВАНОВИЧ|%2|%3|")
      .arg(QString::fromUtf8(family).rightJustified(20), QLatin1String(in), QLatin1String(out));
}

QStringList Overlap(const char* nomib, const char* family, int tipStac, const char* in, const char* out) {
  return {QString(102, '-'),
          QStringLiteral("|%1|%2|           ИВАН|       ИВАНОВИЧ|17.05.1980|%3|%4|%5|")
              .arg(QString::fromUtf8(nomib).rightJustified(10), QString::fromUtf8(family).rightJustified(20))
              .arg(tipStac, 3)
              .arg(QLatin1String(in), QLatin1String(out))};
}

}  // namespace

TEST(ReportChecks, DischargesOnThePeriodsEdgesAreDuplicatesButNoOverlaps) {
  // Identical pairs discharged on the first and on the last day of the period: the duplicate
  // check takes both days, the overlap check neither.
  const Stay first = Person("АБРАМОВ", "1", QDate(2014, 2, 20), QDate(2014, 3, 1));
  const Stay last = Person("БОРИСОВ", "2", QDate(2014, 3, 25), QDate(2014, 3, 31));
  ExpectLines(
      DuplicatesAndOverlaps({first, first, last, last}),
      kDuplicatesHead + QStringList{Duplicate("АБРАМОВ", "20.02.2014", "01.03.2014"),
                                    Duplicate("БОРИСОВ", "25.03.2014", "31.03.2014"), QString(76, '-'), kNoOverlaps});
}

TEST(ReportChecks, OverlapsAreFoundBetweenNeighboursAndPrintedByPersonForTheChosenType) {
  const QList<Stay> stays = {
      // Three stays: A contains B and C, but only neighbours are compared, and B does not
      // overlap C.
      Person("ВОРОНОВ", "A1", QDate(2014, 3, 1), QDate(2014, 3, 20)),
      Person("ВОРОНОВ", "C1", QDate(2014, 3, 10), QDate(2014, 3, 12)),
      Person("ВОРОНОВ", "B1", QDate(2014, 3, 5), QDate(2014, 3, 6)),
      // One stay ends on the day the next begins: no overlap.
      Person("ГРОМОВ", "G1", QDate(2014, 3, 1), QDate(2014, 3, 10)),
      Person("ГРОМОВ", "G2", QDate(2014, 3, 10), QDate(2014, 3, 20)),
      // Overlapping stays all of another hospital type: not printed.
      Person("ДЕНИСОВ", "D1", QDate(2014, 3, 1), QDate(2014, 3, 11), 2),
      Person("ДЕНИСОВ", "D2", QDate(2014, 3, 10), QDate(2014, 3, 20), 2),
      // One of them of the chosen type: the person's stays are printed, the other type's too.
      Person("ЕГОРОВ", "E1", QDate(2014, 3, 1), QDate(2014, 3, 11), 2),
      Person("ЕГОРОВ", "E2", QDate(2014, 3, 10), QDate(2014, 3, 20)),
  };
  ExpectLines(DuplicatesAndOverlaps(stays),
              QStringList{kNoDuplicates} + kOverlapsHead + Overlap("A1", "ВОРОНОВ", 1, "01.03.2014", "20.03.2014") +
                  Overlap("B1", "ВОРОНОВ", 1, "05.03.2014", "06.03.2014") +
                  Overlap("E1", "ЕГОРОВ", 2, "01.03.2014", "11.03.2014") +
                  Overlap("E2", "ЕГОРОВ", 1, "10.03.2014", "20.03.2014") + QStringList{QString(102, '-')});
  // Choosing day care prints the other run as well.
  const QStringList dayCare = DuplicatesAndOverlaps(stays, 2);
  EXPECT_TRUE(dayCare.contains(Overlap("D1", "ДЕНИСОВ", 2, "01.03.2014", "11.03.2014").last()));
  EXPECT_FALSE(dayCare.contains(Overlap("A1", "ВОРОНОВ", 1, "01.03.2014", "20.03.2014").last()));
}

TEST(ReportChecks, AStayEndedByDeathIsDatedByItsDateOfDeath) {
  const QList<Stay> stays = {
      // Discharged after the period, died within it: read, and overlapping the next stay.
      Died(Person("ЖУКОВ", "J1", QDate(2014, 3, 1), QDate(2014, 4, 10)), QDate(2014, 3, 15)),
      Person("ЖУКОВ", "J2", QDate(2014, 3, 14), QDate(2014, 3, 20)),
      // Discharged within the period, died after it: not read, so no overlap.
      Died(Person("ЗАЙЦЕВ", "Z1", QDate(2014, 3, 1), QDate(2014, 3, 25)), QDate(2014, 4, 5)),
      Person("ЗАЙЦЕВ", "Z2", QDate(2014, 3, 10), QDate(2014, 3, 20)),
      // Died on the last day of the period, twice the same: a duplicate, no overlap.
      Died(Person("ИЛЬИН", "I1", QDate(2014, 3, 1), QDate(2014, 4, 10)), QDate(2014, 3, 31)),
      Died(Person("ИЛЬИН", "I2", QDate(2014, 3, 1), QDate(2014, 4, 10)), QDate(2014, 3, 31)),
  };
  ExpectLines(DuplicatesAndOverlaps(stays),
              kDuplicatesHead + QStringList{Duplicate("ИЛЬИН", "01.03.2014", "10.04.2014"), QString(76, '-')} +
                  kOverlapsHead + Overlap("J1", "ЖУКОВ", 1, "01.03.2014", "10.04.2014") +
                  Overlap("J2", "ЖУКОВ", 1, "14.03.2014", "20.03.2014") + QStringList{QString(102, '-')});
}

TEST(ReportChecks, EndingLicencesAreListedOnceInTheActAndOneBox) {
  // Reception on 03.02.2017, institution 1, round-the-clock care.
  ReportFolder folder;
  {
    RunHarness h;
    h.fund.exec(
        "insert into profil (tip_prof, name) values (50, '  Кардиология ');\n"
        "insert into profil (tip_prof, name) values (51, 'Неврология');\n"
        "insert into profil (tip_prof, name) values (52, 'Онкология');\n"
        "insert into profil (tip_prof, name) values (53, 'Урология');\n"
        "insert into profil (tip_prof, name) values (54, 'Хирургия');\n"
        "insert into profil (tip_prof, name) values (55, 'Педиатрия');\n"
        "insert into profil (tip_prof, name) values (56, 'Терапия');\n"
        // ends on the reception date (0 days left)
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (1, 1, 1, 50, 1, '2016-01-01', '2017-02-03');\n"
        // 30 days left, a licence of both kinds
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (2, 1, 1, 51, 3, '2016-01-01', '2017-03-05');\n"
        // 31 days left
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (3, 1, 1, 52, 1, '2016-01-01', '2017-03-06');\n"
        // ended the day before
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (4, 1, 1, 53, 1, '2016-01-01', '2017-02-02');\n"
        // not begun yet
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (5, 1, 1, 54, 1, '2017-02-04', '2017-02-20');\n"
        // a budget licence, another hospital type, another institution
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (6, 1, 1, 55, 2, '2016-01-01', '2017-02-10');\n"
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (7, 1, 2, 55, 1, '2016-01-01', '2017-02-10');\n"
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (8, 2, 1, 55, 1, '2016-01-01', '2017-02-10');\n"
        // open-ended: never ending
        "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
        "values (9, 1, 1, 56, 1, '2016-01-01', null);\n");
    // Told, then beeped, once the run's written rows are let go.
    h.op.onMessage = [&h](const ScriptedOperator::Message&) { EXPECT_EQ(h.op.beeps, 0); };
    ExpectLines(ActOf(h, folder.path(),
                      [&h](RunContext& ctx) {
                        HoldWrittenRows(ctx.tx);
                        WarnEndingLicences(ctx);
                        EXPECT_TRUE(h.op.messages.empty());
                        EXPECT_EQ(h.op.beeps, 0);
                        ctx.tx.commit();
                      }),
                {"Обнаружены заканчивающиеся лицензии:", "Кардиология. Окончание лицензии: 03.02.2017",
                 "Неврология. Окончание лицензии: 05.03.2017"});
    ASSERT_EQ(h.op.messages.size(), 1u);
    EXPECT_EQ(h.op.messages[0].text,
              "Кардиология. Окончание лицензии: 03.02.2017\nНеврология. Окончание лицензии: 05.03.2017\n");
    EXPECT_EQ(h.op.messages[0].caption, "Внимание, обнаружены заканчивающиеся лицензии...");
    EXPECT_EQ(h.op.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(h.op.beeps, 1);
  }

  // Nothing ending: no act line, no box, no beep.
  RunHarness none;
  none.fund.exec(
      "insert into profil (tip_prof, name) values (56, 'Терапия');\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
      "values (9, 1, 1, 56, 1, '2016-01-01', '2017-03-06');\n");
  EXPECT_TRUE(ActOf(none, folder.path(), WarnEndingLicences).isEmpty());
  EXPECT_TRUE(none.op.messages.empty());
  EXPECT_EQ(none.op.beeps, 0);
}
