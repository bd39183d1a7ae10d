// Prepares the demo month below a demo folder (scripts/demo-data):
//   vornak_demo_reports <demo folder> <fund db> <acts db> <year> <month> <program file>
// writes the desks' vornak.ini files and the sibling program's folder, the month's report folders
// below <demo folder>/reports/, and has the fund accept and sign the district hospital's report
// (accepted once, signed and committed each time) so that the desk for other territories finds
// something to upload. Or writes the demo's engine folder (run before any other demo process):
//   vornak_demo_reports --engine <folder>
#include "common/AppState.h"
#include "fixtures/DemoReports.h"
#include "fixtures/DemoUpload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QStringLiteral("--engine")) {
    QString error;
    if (fixtures::writeDemoEngine(QDir(args[2]).absolutePath(), &error)) return 0;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  if (args.size() != 7) {
    std::fprintf(stderr,
                 "usage: vornak_demo_reports <demo folder> <fund db> <acts db> <year> <month> <program file>\n"
                 "       vornak_demo_reports --engine <folder>\n");
    return 2;
  }
  try {
    const QString demo = QDir(args[1]).absolutePath();
    const int year = args[4].toInt();
    const int month = args[5].toInt();
    const QDate first(year, month, 1);
    const VersionTexts v =
        MakeVersionTexts(QStringLiteral(VORNAK_VERSION_TEXT), QFileInfo(args[6]).lastModified().date());
    fixtures::writeDemoDesks(demo, args[2], args[3]);
    const QString monthFolder =
        QStringLiteral("%1/reports/%2/%3_%2").arg(demo).arg(year).arg(month, 2, 10, QLatin1Char('0'));
    fixtures::writeDemoMonth(monthFolder, year, month, v.ReportVersionLine);
    QString error;
    if (!fixtures::acceptAndSignDemoUpload(args[2], monthFolder, first, v, &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
