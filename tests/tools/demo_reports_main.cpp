// Writes the demo's received report folders for one month:
//   vornak_demo_reports <month folder> <year> <month> <program file>
#include "common/AppState.h"
#include "fixtures/DemoReports.h"

#include <QFileInfo>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: vornak_demo_reports <month folder> <year> <month> <program file>\n");
    return 2;
  }
  try {
    const QDate built = QFileInfo(args[4]).lastModified().date();
    fixtures::writeDemoReports(args[1], args[2].toInt(), args[3].toInt(),
                               MakeVersionTexts(QStringLiteral(VORNAK_VERSION_TEXT), built).ReportVersionLine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
