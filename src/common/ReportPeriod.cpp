/*
 * Turns a chosen month, year, payment kind and institution into a reporting period, derives the
 * report month's first and last days from that period, and builds and resolves the standard report
 * folder of a month. CalcReportPeriod fills the period, and ReportMonthFirstDay and
 * ReportMonthLastDay only read it. StandardReportFolder builds and vets a path, and
 * ResolveStandardReportFolder finds that path on disk.
 */
#include "common/ReportPeriod.h"

#include "platform/fs/Fs.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

// One row of the fixed calendar: beg[i] and end[i] bound month i+1 for the institution lpuId.
struct FixedPeriod {
  int lpuId;  // 0: every other institution
  QDate beg[3];
  QDate end[3];
};

// ОМС periods of January to March 2012.
const FixedPeriod kPeriods2012[] = {
    {0,
     {QDate(2012, 1, 1), QDate(2012, 1, 28), QDate(2012, 2, 27)},
     {QDate(2012, 1, 27), QDate(2012, 2, 26), QDate(2012, 3, 31)}},
    {25,
     {QDate(2012, 1, 1), QDate(2012, 1, 29), QDate(2012, 2, 29)},
     {QDate(2012, 1, 28), QDate(2012, 2, 28), QDate(2012, 3, 31)}},
    {30,
     {QDate(2012, 1, 1), QDate(2012, 1, 28), QDate(2012, 2, 28)},
     {QDate(2012, 1, 27), QDate(2012, 2, 27), QDate(2012, 3, 31)}},
    {33,
     {QDate(2012, 1, 1), QDate(2012, 1, 31), QDate(2012, 2, 27)},
     {QDate(2012, 1, 30), QDate(2012, 2, 26), QDate(2012, 3, 31)}},
};

}  // namespace

ReportPeriod CalcReportPeriod(int month, int year, int oplat, int lpuId) {
  ReportPeriod p;
  if (month < 1 || month > 12) return p;
  if (oplat == 1 && year == 2012 && month <= 3) {
    // Row 0 is the fallback, and a later row with the same lpuId replaces it. For month 2, lpuId
    // 25 gives 29 Jan to 28 Feb, and lpuId 7 gives 28 Jan to 26 Feb.
    const FixedPeriod* row = &kPeriods2012[0];
    for (const FixedPeriod& f : kPeriods2012)
      if (f.lpuId == lpuId) row = &f;
    p.PeriodBeg = row->beg[month - 1];
    p.PeriodEnd = row->end[month - 1];
    return p;
  }
  p.PeriodBeg = QDate(year, month, 1);
  p.PeriodEnd = QDate(year, month, p.PeriodBeg.daysInMonth());
  return p;
}

QDate ReportMonthFirstDay(const ReportPeriod& period) {
  const QDate& b = period.PeriodBeg;
  if (!b.isValid() || b.day() == 1) return b;
  // A period that starts mid-month belongs to the next month, so a PeriodBeg of 28 Jan gives 1
  // Feb.
  return QDate(b.year(), b.month(), 1).addMonths(1);
}

bool FromMonthOf2017(int year, int month, int fromMonth) {
  return year > 2017 || (year == 2017 && month >= fromMonth);
}

QDate ReportMonthLastDay(const ReportPeriod& period) {
  const QDate& e = period.PeriodEnd;
  if (!e.isValid()) return e;
  return QDate(e.year(), e.month(), e.daysInMonth());
}

bool StandardReportFolder(const QString& root, int year, int month, const QString& folder, QString* path) {
  const QString yearText = QString::number(year);
  const QString monthText = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
  const QString sub = fs::nativePath(folder.trimmed());
  const QString built = fs::nativePath(root.trimmed()) + yearText + QLatin1Char('/') + monthText + QLatin1Char('_') +
                        yearText + QLatin1Char('/') + sub;
  // The path is stored before the checks, so a refused folder still reports what was built.
  if (path) *path = built;
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  // The checks run on the converted folder text: a leading separator, a drive letter or any ".."
  // part refuses it.
  if (sub.startsWith(QLatin1Char('/')) || drive.match(sub).hasMatch()) return false;
  for (const QString& part : sub.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (part == QLatin1String("..")) return false;
  return true;
}

QString ResolveStandardReportFolder(const QString& root, int year, int month, const QString& folder) {
  QString path;
  if (!StandardReportFolder(root, year, month, folder, &path)) return {};
  if (QFileInfo(path).isDir()) return path;
  const QString prefix = fs::nativePath(root.trimmed()) + QString::number(year);
  if (!QFileInfo(prefix).isDir()) return {};
  // Only the part below root + year is searched for; the root and year folder must exist as
  // spelled.
  const QString found = fs::findPath(prefix, path.mid(prefix.size()));
  return !found.isEmpty() && QFileInfo(found).isDir() ? found : QString();
}

QDate PreviousMonthStart(const QDate& today) {
  return today.month() == 1 ? QDate(today.year() - 1, 12, 1) : QDate(today.year(), today.month() - 1, 1);
}
