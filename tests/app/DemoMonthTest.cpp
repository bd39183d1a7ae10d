// The demo month (scripts/demo-data, scripts/run) driven through the window's buttons, one route
// after another on one demo fund database: each desk with the vornak.ini the demo writes, each
// folder of the month, and the verdict of every act or message.
#include "app/TfmVornak.h"
#include "budget/BudgetIntake.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/ActsDb.h"
#include "fixtures/DemoReports.h"
#include "fixtures/DemoUpload.h"
#include "fixtures/FundDb.h"
#include "packages/RegistryPackages.h"
#include "platform/codepage/Codepage.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

namespace {

// The demo month is November 2026. monthFolder and every route's path are built from these two
// values.
constexpr int kYear = 2026;
constexpr int kMonth = 11;

// Accept and Form share the main run button. They differ only in which report-mode button is
// clicked first.
enum class Button { Accept, Form, OutOfRegionCheck, Joint, Upload };

// One press of a button: the desk (its folder below the demo), the institution chosen in the list,
// the folder of the month, the payment kind, and what the act (or, without an act, the first
// message) must contain.
struct Route {
  const char* name;
  const char* desk;
  int lpu;
  QString folder;
  Button button;
  QStringList verdict;
  // Defaults to 1; only the two budget routes use 2.
  int paymentKind = 1;
  // Each entry is checked by listing its folder with the file name as a wildcard, so zip names
  // that end in * match a variable tail.
  QStringList files{};  // made by the run (the file name may be a pattern)
};

// Reads each act as it is shown: a run may move its act (budget archive) or clear its folder after.
struct ReadingOperator : ScriptedOperator {
  // Texts are read at the moment each act is shown, because a run may later move the file or clear
  // its folder.
  QStringList actTexts;
  void showAct(const QString& path) override {
    ScriptedOperator::showAct(path);
    actTexts << codepage::readCp1251File(path);
  }
  void showActOfferingRar(const QString& path) override {
    ScriptedOperator::showActOfferingRar(path);
    actTexts << codepage::readCp1251File(path);
  }
};

// Holds one desk per folder: its own state, data module, operator and main window. The registry
// packages and budget intake are handed to the window as run services.
struct Desk {
  AppState app;
  TDM dm;
  ReadingOperator op;
  RegistryPackages packages;
  BudgetIntake budget;
  std::unique_ptr<TfmVornak> w;

  // Year and month are set before cbMonthSelect, so the institution list opens on the demo month.
  explicit Desk(const QString& folder, const QString& program) {
    app.WorkDir = folder;
    app.ProgramPath = program;
    w = std::make_unique<TfmVornak>(app, dm, op);
    w->SetRunServices(&packages, &budget);
    w->seYear->setValue(kYear);
    w->cbMonth->setCurrentIndex(kMonth - 1);
    w->cbMonthSelect();
  }

  // Selects each row in turn and reads the window's current row, stopping at the first whose ID
  // matches. Returns false, leaving the last row selected, when none matches.
  bool chooseLpu(int id) {
    for (int r = 0; r < w->DBGrid1->model()->rowCount(); ++r) {
      w->DBGrid1->selectRow(r);
      if (const QSqlRecord* row = w->CurrentLpuRow(); row && row->value("ID").toInt() == id) return true;
    }
    return false;
  }
};

// For example, demo/reports/2026/11_2026, with the month padded to two digits.
QString monthFolder(const QString& demo) {
  return QStringLiteral("%1/reports/%2/%3_%2").arg(demo).arg(kYear).arg(kMonth, 2, 10, QChar('0'));
}

}  // namespace

TEST(DemoMonth, EveryButtonDoesItsJob) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  ActsDb acts;
  QTemporaryDir demoDir;
  const QString demo = demoDir.path();
  fixtures::writeDemoDesks(demo, fund.path(), acts.path());
  QFile programIni(demo + "/Vornak.ini");
  ASSERT_TRUE(programIni.open(QIODevice::WriteOnly));
  // The program-level ini points ExcelPath at the templates folder, with a trailing slash.
  programIni.write("[Options]\r\nExcelPath=" VORNAK_TEMPLATES_DIR "/\r\n");
  programIni.close();
  const QString program = demo + "/vornak";

  std::map<QString, std::unique_ptr<Desk>> desks;
  // A desk is made on first use and kept in the map, so later routes on the same desk reuse its
  // window and state. The empty name stands for the demo folder itself.
  auto desk = [&](const QString& name) -> Desk& {
    auto& d = desks[name];
    if (!d) d = std::make_unique<Desk>(name.isEmpty() ? demo : demo + "/" + name, program);
    return *d;
  };
  const QString month = monthFolder(demo);
  fixtures::writeDemoMonth(month, kYear, kMonth, desk("").app.ReportVersionLine);
  // Every entry after the first in the demo folder list becomes an error folder, indexed 0 to 4 by
  // the routes.
  const QStringList errors = fixtures::DemoReportFolders().mid(1);
  // The district hospital's report accepted and signed by what scripts/demo-data runs, before the
  // desks open.
  {
    VersionTexts v;
    v.ReportVersionLine = desk("").app.ReportVersionLine;
    v.ShortVersionLine = desk("").app.ShortVersionLine;
    QString error;
    ASSERT_TRUE(fixtures::acceptAndSignDemoUpload(fund.path(), month, QDate(kYear, kMonth, 1), v, &error))
        << error.toStdString();
  }

  const QString agreed = "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.";
  const Route routes[] = {
      {"dBase report accepted", "", 1, "OKB", Button::Accept, {agreed}},
      {"its out-of-region patients checked", "", 1, "OKB", Button::OutOfRegionCheck,
       {"Ошибок заполнения не обнаружено"}},
      {"no parents.dbf", "", 1, errors[0], Button::Accept, {"не найдены все необходимые файлы."}},
      {"structure of mtl.dbf", "", 1, errors[1], Button::Accept, {"структура файла mtl.dbf"}},
      {"payment kind", "", 1, errors[2], Button::Accept, {"не у всех больных заполнен вид оплаты в mtl.dbf."}},
      {"no register", "", 1, errors[3], Button::Accept, {"Дальнейший прием отчета не возможен"}},
      {"checksum", "", 1, errors[4], Button::Accept, {"не прошедшие идентификацию в ТФ ОМС:"}},
      {"registry package accepted", "", 2, fixtures::DemoPackageFolder(), Button::Accept, {agreed}},
      {"budget report accepted", "", 1, fixtures::DemoBudgetFolder(), Button::Accept,
       {"Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.",
        "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось."},
       2},
      {"budget report formed", "", 1, fixtures::DemoBudgetFolder(), Button::Form, {"Сумма по расчетам: 34200.00"}, 2,
       {month + "/" + fixtures::DemoBudgetFolder() + "/Бюджет/Sreestr1.xlsx"}},
      {"dBase report formed", "", 1, "OKB", Button::Form,
       {"Сумма по расчетам: 100171.40"}, 1,
       {month + "/OKB/ОМС_ноябрь2026/2778/HM370001S45001_2611*.zip",
        month + "/OKB/ОМС_ноябрь2026/2779/HM370001S45002_2611*.zip",
        month + "/OKB/ОМС_ноябрь2026/Иногородние/HM370001T45_2611*.zip"}},
      {"joint report", "joint", 25, fixtures::DemoJointFolder(), Button::Joint, {agreed}, 1,
       {month + "/" + fixtures::DemoJointFolder() + "/stacion.dbf"}},
      {"batch upload", "territories", 3, fixtures::DemoUploadFolder(), Button::Upload,
       {"/outbox/KCRB/HT45M370003_2611101.zip"}, 1, {demo + "/outbox/KCRB/HT45M370003_2611101.zip"}},
  };
  // Routes run in array order on shared desks and one database, so a later route sees what earlier
  // ones stored. Each desk's messages and acts are cleared before every press.
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    Desk& d = desk(r.desk);
    TfmVornak& w = *d.w;
    d.op.messages.clear();
    d.op.acts.clear();
    d.op.actTexts.clear();
    ASSERT_TRUE(d.chooseLpu(r.lpu));
    ASSERT_TRUE(w.SetFolder(month + "/" + r.folder));
    w.SetPaymentKind(r.paymentKind);
    switch (r.button) {
      case Button::Accept:
      case Button::Form:
        // Button 1 of the report-mode group is Form, and button 0 is Accept.
        w.rgpsGroup->button(r.button == Button::Form ? 1 : 0)->click();
        w.bbVornak->click();
        break;
      case Button::OutOfRegionCheck: w.btChIng->click(); break;
      case Button::Joint: w.obVornak->click(); break;
      case Button::Upload:
        w.DBGrid1DblClick();  // marks the chosen institution
        w.btnUPL->click();
        break;
    }
    // Every handler must return with no run still active.
    EXPECT_FALSE(w.RunActive);
    QString shown;
    // Messages and act texts are joined into one string, so a verdict may come from either. No
    // message may carry the error icon.
    for (const auto& m : d.op.messages) {
      shown += m.caption + ": " + m.text + "\n";
      EXPECT_NE(m.icon, MsgIcon::Error) << m.text.toStdString();
    }
    shown += d.op.actTexts.join("\n");
    for (const QString& v : r.verdict) EXPECT_TRUE(shown.contains(v)) << shown.toStdString();
    for (const QString& f : r.files) {
      const QFileInfo pattern(f);
      // Only the file's folder is listed, filtered by the name pattern, and at least one match is
      // required.
      EXPECT_FALSE(pattern.dir().entryList({pattern.fileName()}, QDir::Files).isEmpty()) << f.toStdString();
    }
  }
}
