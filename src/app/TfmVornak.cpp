// The main window's start and end: the creation handler that reads the configuration, opens the
// fund's database and the institution list; closing and deactivation.
#include "app/TfmVornak.h"

#include "app/LpuGridModel.h"
#include "common/AppState.h"
#include "common/Operator.h"
#include "common/Version.h"
#include "data/DataModule.h"
#include "data/Firebird.h"
#include "data/SchemaUpgrade.h"
#include "platform/settings/StartRecord.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

TfmVornak::TfmVornak(AppState& app, TDM& dm, Operator& op, QWidget* parent)
    : QMainWindow(parent), app_(app), dm_(dm), op_(op) {
  setObjectName(QStringLiteral("fmVornak"));
  baseCaption_ = QStringLiteral("Прием отчетов от ЛПУ");
  setWindowTitle(baseCaption_);
  buildControls();
  FormCreate();
}

TfmVornak::~TfmVornak() {
  if (!closed_) FormClose();
  delete gridModel_;
}

void TfmVornak::FormCreate() {
  // 1. vornak.ini in the working folder, open while the window lives.
  app_.SettingsIni = std::make_unique<IniFile>(QDir(app_.WorkDir).filePath(QStringLiteral("vornak.ini")));
  const bool iniMissing = !app_.SettingsIni->exists();
  app_.config = Config::read(*app_.SettingsIni);  // also writes an empty KelmarPath when missing (step 7)
  const Config& c = app_.config;

  // 2-9.
  applyConfig(c);

  // 10. Start record.
  StartRecord record;
  app_.StartRegistryOk = record.open();

  // 11. Database name.
  lbase->setText(c.IBDBase);

  // 12-13. Period controls: the previous month; reception date today.
  const QDate today = QDate::currentDate();
  lpuDbeg = PreviousMonthStart(today);
  seYear->setValue(lpuDbeg.year());
  cbMonth->setCurrentIndex(lpuDbeg.month() - 1);
  deDVornak->setDate(today);

  // 14-15. Institution list (opens the database). A failure is shown once the window is up;
  // everything else is still configured so the window stays usable.
  lpuInog = LpuInogFor(app_.WhoDetail);
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  QString error;
  QString schemaProblem;
  if (!firebird::open(ibdb, &error) || !ReopenLpuList()) {
    if (fundDbError_.isEmpty()) fundDbError_ = error;
  }
  // A database that opens but lacks the program's tables is told as such, not as a wrong name.
  if (ibdb.isOpen()) schemaProblem = scripts::fundSchemaProblem(ibdb);

  // 16. Version texts.
  applyVersionTexts();

  // 17. File list mask.
  fileMask_ = QStringLiteral("*.txt;*.dbf;*.xls;*.xlsx;?M45*_*.zip");

  // 18. Start record values.
  if (app_.StartRegistryOk) {
    const QString* user = dm_.startup.FundDomainUser ? &dm_.startup.StartUserName : nullptr;
    record.write(app_.ProgramPath, today, c.IBDBase, user);
  }

  // 19-22.
  readTemplateFolder();
  ch_OperAnaliz->setVisible(HospitalType() == 1);  // operation analysis only for round-the-clock care
  ch_OperAnaliz->setChecked(false);
  MarkedLpuList.clear();
  applyWorkMode();

  // The folder list starts in the working folder.
  if (!SetFolder(app_.WorkDir)) SetFolder(QDir::homePath());

  // 23.
  app_.MainFormReady = true;

  const QString openFailure = !schemaProblem.isEmpty() ? schemaProblem
                              : fundDbError_.isEmpty() ? QString()
                                                       : firebird::describeOpenFailure(c.IBDBase, fundDbError_);
  if (iniMissing) {
    op_.message(QStringLiteral("В рабочей папке %1 нет файла vornak.ini.\n"
                               "Программу запускают в папке рабочего места, где лежит vornak.ini с его настройками "
                               "(база данных фонда — ключ IBDBase). Перейдите в эту папку и запустите программу снова.")
                        .arg(QDir::toNativeSeparators(app_.WorkDir)) +
                    (openFailure.isEmpty() ? QString() : QStringLiteral("\n\n") + openFailure),
                QStringLiteral("Нет файла настроек"), MsgIcon::Error);
  } else if (!schemaProblem.isEmpty()) {
    op_.message(schemaProblem, QStringLiteral("Ошибка базы данных"), MsgIcon::Error);
  } else if (!openFailure.isEmpty()) {
    op_.message(openFailure, QStringLiteral("Ошибка подключения"), MsgIcon::Error);
  }
}

void TfmVornak::applyConfig(const Config& c) {
  // 2. Payment kind.
  app_.CurOplat = c.Oplat;
  FillPaymentKinds();
  cbVidOp->setCurrentIndex(c.Oplat >= 1 && c.Oplat <= cbVidOp->count() ? c.Oplat - 1 : -1);

  // 3-4. Database names.
  firebird::addConnection(QString::fromLatin1(kFundConnection), c.IBDBase, {c.IBUser, c.IBPassword});
  dm_.SetCsDatabaseName(c.CSbase);
  dm_.SetCsCredentials(c.CSUser, c.CSPassword);

  // 5. Accept/form button or joint-report button.
  const bool lpu = c.WHO == QStringLiteral("lpu");
  if (lpu) rgps->setEnabled(true);
  obVornak->setVisible(!lpu);
  bbVornak->setVisible(lpu);

  // 6. Work mode.
  app_.WhoDetail = c.WhoDetail;
  app_.InsurerRegNumber = InsurerRegNumberFor(c.WhoDetail);
  lpu_.setWhoDetail(c.WhoDetail);

  // 7. Sibling program's data folder.
  dm_.KelmarPathChanged = false;
  dm_.KelmarBasePath = c.KelmarPath;

  // 8. Acts database.
  dm_.ActsDbEnabled = !c.AKTConStr.isEmpty() && app_.WhoDetail >= 2;
  if (dm_.ActsDbEnabled) dm_.ConfigureActs(c.AKTDriver, c.AKTConStr);

  // 9. Trace switch.
  app_.TraceMode = c.TraceMode;
}

void TfmVornak::applyVersionTexts() {
  const VersionTexts v = MakeVersionTexts(GetFileVersionText(app_.ProgramPath), GetExeFileDate());
  app_.VersionText = v.VersionText;
  app_.ReportVersionLine = v.ReportVersionLine;
  app_.ShortVersionLine = v.ShortVersionLine;
  setWindowTitle(baseCaption_ + v.Caption);
}

void TfmVornak::readTemplateFolder() {
  // Vornak.ini beside the program file.
  const QString dir = QFileInfo(app_.ProgramPath).absolutePath();
  app_.ExcelPathIni = QDir(dir).filePath(QStringLiteral("Vornak.ini"));
  IniFile programIni(app_.ExcelPathIni);
  app_.ExcelTemplateDir = programIni.readString(QString::fromLatin1(Config::kSection), "ExcelPath");
}

void TfmVornak::applyWorkMode() {
  // Work mode 2: batch upload and marking of several institutions.
  app_.MultiSelectMode = app_.WhoDetail == 2;
  btnUPL->setVisible(app_.MultiSelectMode);
  DBGrid1->setToolTip(app_.MultiSelectMode ? QStringLiteral("DoubleClick Для выбора нескольких ЛПУ") : QString());
}

bool TfmVornak::FormCloseQuery() {
  const bool may = !RunActive;
  if (app_.TraceMode)
    op_.message(QStringLiteral("попытка закрыть приём") + (may ? QStringLiteral(" (можно)") : QStringLiteral(" (нельзя)")));
  return may;
}

void TfmVornak::FormDeactivate() {
  // The box itself takes the focus: never answer its own deactivation with another box.
  static bool showing = false;
  if (!app_.TraceMode || showing) return;
  showing = true;
  op_.message(QStringLiteral("deactivate"));
  showing = false;
}

void TfmVornak::FormClose() {
  closed_ = true;
  dm_.DisconnectAll();
  if (dm_.KelmarPathChanged && app_.SettingsIni &&
      !app_.SettingsIni->writeString(QString::fromLatin1(Config::kSection), "KelmarPath", dm_.KelmarBasePath))
    op_.message(app_.SettingsIni->errorString());
  app_.SettingsIni.reset();
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  if (ibdb.isOpen()) ibdb.close();
}

void TfmVornak::bbCloseClick() { close(); }

void TfmVornak::closeEvent(QCloseEvent* e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  if (!closed_) FormClose();
  e->accept();
}

void TfmVornak::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && app_.MainFormReady) FormDeactivate();
  QMainWindow::changeEvent(e);
}
