/*
 * Google Test cases for report periods: the date range of a report month by payment kind and
 * institution, the calendar month of a period, the standard report folder below a root, its
 * case-insensitive lookup on disk, and the start of the previous month.
 */
#include "common/ReportPeriod.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {
QDate d(const char* text) { return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy")); }
}  // namespace

// Normally the period is the whole calendar month. For payment kind 1 in January to March 2012,
// fixed boundaries apply: institutions 25, 30 and 33 each have their own, and any other
// institution, 0 included, shares one set. 2100 is not a leap year.
TEST(ReportPeriod, PeriodOfMonthPaymentKindAndInstitution) {
  struct Case {
    int month, year, oplat, lpu;
    const char* beg;
    const char* end;
  };
  const Case cases[] = {
      // plain months, leap years as the calendar has them
      {3, 2017, 1, 1, "01.03.2017", "31.03.2017"},
      {2, 2016, 1, 1, "01.02.2016", "29.02.2016"},
      {2, 2017, 1, 1, "01.02.2017", "28.02.2017"},
      {2, 2000, 1, 1, "01.02.2000", "29.02.2000"},
      {2, 2100, 1, 1, "01.02.2100", "28.02.2100"},
      {12, 2016, 1, 1, "01.12.2016", "31.12.2016"},
      {4, 2017, 6, 1, "01.04.2017", "30.04.2017"},
      // ОМС January to March 2012: the fixed calendar
      {1, 2012, 1, 1, "01.01.2012", "27.01.2012"},
      {2, 2012, 1, 1, "28.01.2012", "26.02.2012"},
      {3, 2012, 1, 1, "27.02.2012", "31.03.2012"},
      {1, 2012, 1, 25, "01.01.2012", "28.01.2012"},
      {2, 2012, 1, 25, "29.01.2012", "28.02.2012"},
      {3, 2012, 1, 25, "29.02.2012", "31.03.2012"},
      {1, 2012, 1, 30, "01.01.2012", "27.01.2012"},
      {2, 2012, 1, 30, "28.01.2012", "27.02.2012"},
      {3, 2012, 1, 30, "28.02.2012", "31.03.2012"},
      {1, 2012, 1, 33, "01.01.2012", "30.01.2012"},
      {2, 2012, 1, 33, "31.01.2012", "26.02.2012"},
      {3, 2012, 1, 33, "27.02.2012", "31.03.2012"},
      {2, 2012, 1, 0, "28.01.2012", "26.02.2012"},  // empty list
      // other payment kinds and other months of 2012 take the whole month
      {3, 2012, 6, 25, "01.03.2012", "31.03.2012"},
      {2, 2012, 2, 33, "01.02.2012", "29.02.2012"},
      {4, 2012, 1, 25, "01.04.2012", "30.04.2012"},
      {12, 2012, 1, 1, "01.12.2012", "31.12.2012"},
      {1, 2013, 1, 25, "01.01.2013", "31.01.2013"},
      {3, 2011, 1, 25, "01.03.2011", "31.03.2011"},
  };
  for (const Case& c : cases) {
    const ReportPeriod p = CalcReportPeriod(c.month, c.year, c.oplat, c.lpu);
    EXPECT_EQ(p.PeriodBeg, d(c.beg)) << c.month << "." << c.year << " oplat " << c.oplat << " lpu " << c.lpu;
    EXPECT_EQ(p.PeriodEnd, d(c.end)) << c.month << "." << c.year << " oplat " << c.oplat << " lpu " << c.lpu;
  }
  // A month outside 1 to 12 gives invalid dates.
  EXPECT_FALSE(CalcReportPeriod(0, 2017, 1, 1).PeriodBeg.isValid());
  EXPECT_FALSE(CalcReportPeriod(13, 2017, 1, 1).PeriodEnd.isValid());
}

// In every case shown, the first and last days are those of the month that holds PeriodEnd. For
// example, 28.12.2011 to 26.01.2012 maps to January 2012.
TEST(ReportPeriod, ReportMonthFirstAndLastDay) {
  struct Case {
    const char* beg;
    const char* end;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"28.01.2012", "26.02.2012", "01.02.2012", "29.02.2012"},
      {"01.01.2012", "27.01.2012", "01.01.2012", "31.01.2012"},
      {"29.02.2012", "31.03.2012", "01.03.2012", "31.03.2012"},
      {"28.12.2011", "26.01.2012", "01.01.2012", "31.01.2012"},
      {"01.03.2017", "31.03.2017", "01.03.2017", "31.03.2017"},
      {"31.01.2012", "26.02.2012", "01.02.2012", "29.02.2012"},
  };
  for (const Case& c : cases) {
    const ReportPeriod p{d(c.beg), d(c.end)};
    EXPECT_EQ(ReportMonthFirstDay(p), d(c.first)) << c.beg;
    EXPECT_EQ(ReportMonthLastDay(p), d(c.last)) << c.end;
  }
}

// The root and the folder are trimmed, and backslashes become slashes. The root is joined with no
// separator added, then year, then MM_yyyy, then the folder. The result is false when the folder
// could leave the month folder: a ".." component, a leading slash or a drive letter. The path is
// filled in even then. "OKB..DN" is allowed because ".." is not a whole component there.
TEST(ReportPeriod, StandardFolderPathBelowTheRoot) {
  struct Case {
    const char* root;
    int year, month;
    const char* folder;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {"D:\\REP\\", 2017, 3, "Clinic1", true, "D:/REP/2017/03_2017/Clinic1"},
      {"C:\\dorvex", 2017, 3, "Clinic1", true, "C:/dorvex2017/03_2017/Clinic1"},  // no separator is added
      {"/srv/rep/", 2016, 12, "OKB_DN", true, "/srv/rep/2016/12_2016/OKB_DN"},
      {"  /srv/rep/  ", 2016, 1, "  OKB_DOM ", true, "/srv/rep/2016/01_2016/OKB_DOM"},
      {"/srv/rep/", 2016, 10, "Area\\OKB", true, "/srv/rep/2016/10_2016/Area/OKB"},
      {"/srv/rep/", 2016, 10, "OKB..DN", true, "/srv/rep/2016/10_2016/OKB..DN"},
      {"/srv/rep/", 2016, 10, "", true, "/srv/rep/2016/10_2016/"},
      // stored folder names that would leave the root
      {"/srv/rep/", 2016, 10, "..\\x", false, "/srv/rep/2016/10_2016/../x"},
      {"/srv/rep/", 2016, 10, "a\\..\\..\\..\\etc", false, "/srv/rep/2016/10_2016/a/../../../etc"},
      {"/srv/rep/", 2016, 10, "..", false, "/srv/rep/2016/10_2016/.."},
      {"/srv/rep/", 2016, 10, "\\etc", false, "/srv/rep/2016/10_2016//etc"},
      {"/srv/rep/", 2016, 10, "/etc", false, "/srv/rep/2016/10_2016//etc"},
      {"/srv/rep/", 2016, 10, "C:\\Reports\\OKB", false, "/srv/rep/2016/10_2016/C:/Reports/OKB"},
  };
  for (const Case& c : cases) {
    QString path;
    EXPECT_EQ(StandardReportFolder(QString::fromUtf8(c.root), c.year, c.month, QString::fromUtf8(c.folder), &path), c.ok)
        << c.folder;
    EXPECT_EQ(path, QString::fromUtf8(c.path));
  }
}

// The institution folder is matched in any letter case and returned as spelled on disk. No match,
// a missing month, or a name that leaves the month folder gives an empty string.
TEST(ReportPeriod, StandardFolderIsFoundIgnoringLetterCase) {
  QTemporaryDir tmp;
  const QString root = tmp.path() + "/rep/";
  ASSERT_TRUE(QDir().mkpath(root + "2017/03_2017/OKB"));
  ASSERT_TRUE(QDir().mkpath(root + "2017/03_2017/gkb3_dn"));
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/rep/2017/secret"));
  EXPECT_EQ(ResolveStandardReportFolder(root, 2017, 3, "OKB"), root + "2017/03_2017/OKB");
  EXPECT_EQ(ResolveStandardReportFolder(root, 2017, 3, "GKB3_DN"), root + "2017/03_2017/gkb3_dn");
  EXPECT_EQ(ResolveStandardReportFolder(root, 2017, 3, "KCRB"), "");
  EXPECT_EQ(ResolveStandardReportFolder(root, 2017, 4, "OKB"), "");
  EXPECT_EQ(ResolveStandardReportFolder(root, 2017, 3, "..\\secret"), "");  // exists, but above the month folder
  // With no trailing slash the root runs into the year, giving rep2017, which does not exist.
  EXPECT_EQ(ResolveStandardReportFolder(tmp.path() + "/rep", 2017, 3, "OKB"), "");  // becomes .../rep2017/...
}

// The result is the first day of the preceding month, and January steps back into December of the
// year before.
TEST(ReportPeriod, WindowStartsOnThePreviousMonth) {
  EXPECT_EQ(PreviousMonthStart(QDate(2017, 1, 15)), QDate(2016, 12, 1));
  EXPECT_EQ(PreviousMonthStart(QDate(2017, 1, 1)), QDate(2016, 12, 1));
  EXPECT_EQ(PreviousMonthStart(QDate(2017, 3, 31)), QDate(2017, 2, 1));
  EXPECT_EQ(PreviousMonthStart(QDate(2017, 12, 1)), QDate(2017, 11, 1));
}
