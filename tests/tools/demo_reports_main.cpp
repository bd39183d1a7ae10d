// Writes the demo's received report folders for one month:
//   vornak_demo_reports <month folder> <year> <month>
#include "fixtures/DemoReports.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: vornak_demo_reports <month folder> <year> <month>\n");
    return 2;
  }
  try {
    fixtures::writeDemoReports(args[1], args[2].toInt(), args[3].toInt());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
