#pragma once

#include "common/ReportPeriod.h"
#include "data/LpuList.h"
#include "run/RunState.h"

#include <QDate>
#include <QMainWindow>
#include <QStringList>

#include <functional>

class AppStateHolder;
class LpuGridModel;
class Operator;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPrinter;
class QSqlDatabase;
class QSqlRecord;
class TfmProp;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QBoxLayout;
class QButtonGroup;
class QLayout;
class TDM;
struct RunContext;
class PackageServices;
class BudgetService;
struct AppState;
struct Config;

// The main window: period, payment kind, hospital type, report mode, the institutions and the
// report folder; the accept/form button starts a run.
class TfmVornak : public QMainWindow {
  Q_OBJECT
 public:
  TfmVornak(AppState& app, TDM& dm, Operator& op, QWidget* parent = nullptr);
  ~TfmVornak() override;

  // Creation handler: reads the configuration, opens the fund database and the institution list.
  void FormCreate();
  void FillPaymentKinds();
  void bbCloseClick();

  // The accept/form button: copies the window's choices into a run and starts it.
  void bbVornakClick();
  // "Объединённый отчёт": the report rebuilt from its payer subfolders and received.
  void obVornakClick();
  // "Проверка иногородних": the out-of-region stays of the report folder checked field by field.
  void btChIngClick();
  // "Выгрузить всех": the out-of-region packages of the marked institutions to the transport outbox.
  void btnUPLClick();
  void SetRunServices(PackageServices* packages, BudgetService* budget) {
    packages_ = packages;
    budget_ = budget;
  }
  // The run's inputs as the window shows them now.
  RunInputs CollectRunInputs() const;

  // What a run started from the window hands back to it.
  struct RunOutcome {
    QDate PeriodBeg, PeriodEnd;  // null: the period stays
    int Oplat = 0;               // payment kind the run ended with; 0: unchanged
    int ReportMode = -1;         // -1: unchanged
    QString Folder;              // folder to show afterwards; empty: the current one, re-read
    bool RefreshList = false;    // reopen the institution list
  };
  // Every run button starts here: nothing happens while a run is active; without a current
  // institution, or (needsFundDb) when the fund's database cannot be opened, the operator is told
  // and nothing runs. Afterwards the run's period, payment kind and mode become the window's.
  void StartRun(bool needsFundDb, const std::function<RunOutcome(const QSqlDatabase&)>& run);
  // The program's payment kind (CurOplat) and the list's selection, changed together.
  void SetPaymentKind(int kind);

  // Period, payment kind, mode and hospital type as chosen.
  int MonthIndex() const;  // 0..11
  int Year() const;
  int ReportMode() const;  // 0 "Принять", 1 "Сформировать"
  int HospitalType() const;  // 1..4, 0 when none chosen
  int CurrentLpuId() const;  // 0 when the list is empty
  const QSqlRecord* CurrentLpuRow() const;  // null when the list is empty

  // Reporting period of the chosen month, year, payment kind and institution; a run copies it.
  void CalcReportPeriod();
  QDate ReportMonthFirstDay() const;
  QDate ReportMonthLastDay() const;
  ReportPeriod Period() const { return {PeriodBeg, PeriodEnd}; }

  // Institution list.
  void DBGrid1DblClick();
  void N1Click();  // "Отметить все ЛПУ"
  void N3Click();  // "Отметить все невыгруженные ЛПУ"
  void N2Click();  // "Снять все отметки"
  bool IsLpuMarked(int id) const;

  // Choices of the window.
  void cbMonthSelect();
  void seYearChange();
  void rgpsClick();
  void cbVidOpChange();
  void btn1Click();
  // The hidden limit edits keep digits, the point and backspace; other keys become 0.
  void MaxTmodKeyPress(QChar& key);
  void MaxFmodKeyPress(QChar& key);

  // Folder and file panes.
  void bbGoDirClick();
  void flbClick();
  void BitBtn1Click();
  void PrintTextPane(QPrinter* printer);
  QString SelectedFilePath() const;  // the file chosen in the file list, empty when none

  void setSettingsDialog(TfmProp* dialog) { settingsDialog_ = dialog; }

  // The fund's database connection of every dataset of the window and the runs.
  static constexpr const char* kFundConnection = "ibdb";
  QString FundDbError() const { return fundDbError_; }
  // Reopens the institution list with the current dbeg and inog; false after a failure.
  bool ReopenLpuList();

  // A run is active: closing is refused and no second run can start.
  bool RunActive = false;

  QDate PeriodBeg, PeriodEnd;
  QStringList MarkedLpuList;
  QDate lpuDbeg;  // parameter dbeg of the institution list
  int lpuInog = 2;  // parameter inog

  // Controls.
  QComboBox* cbMonth = nullptr;
  QSpinBox* seYear = nullptr;
  QLabel* lbFullPath = nullptr;
  QPushButton* btn1 = nullptr;
  QPushButton* btnUPL = nullptr;
  QDateEdit* deDVornak = nullptr;
  QComboBox* cbVidOp = nullptr;
  QCheckBox* cbExl = nullptr;
  QGroupBox* rgps = nullptr;
  QButtonGroup* rgpsGroup = nullptr;
  QComboBox* drcb = nullptr;
  QPushButton* bbGoDir = nullptr;
  QListWidget* dlb = nullptr;
  QListWidget* flb = nullptr;
  QGroupBox* rgStac = nullptr;
  QButtonGroup* rgStacGroup = nullptr;
  QLabel* lbase = nullptr;
  QCheckBox* ch_OperAnaliz = nullptr;
  QPushButton* bbVornak = nullptr;
  QPushButton* obVornak = nullptr;
  QCheckBox* cbWind = nullptr;
  QPushButton* btChIng = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* bbClose = nullptr;
  QPlainTextEdit* re = nullptr;
  QTableWidget* Ole1 = nullptr;
  QTableView* DBGrid1 = nullptr;
  QMenu* pmSetLPU = nullptr;
  QAction* N1 = nullptr;
  QAction* N3 = nullptr;
  QAction* N2 = nullptr;
  QCheckBox* chNotOms = nullptr;
  QCheckBox* chNoPens = nullptr;
  QCheckBox* chConvert = nullptr;
  QLineEdit* MaxTmod = nullptr;
  QLineEdit* MaxFmod = nullptr;

  // Folder panes.
  QString CurrentFolder() const { return currentFolder_; }
  bool SetFolder(const QString& path);
  QString FileMask() const { return fileMask_; }

  LpuList& Lpu() { return lpu_; }
  LpuGridModel* GridModel() { return gridModel_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  PackageServices* packages_ = nullptr;
  BudgetService* budget_ = nullptr;
  // A reception run (the accept/form button's or the joint report's) on the window's choices;
  // its result says whether the institution list is to be reopened.
  RunOutcome RunReception(const QSqlDatabase& db, bool (*run)(RunContext&));
  // The run's period, payment kind, mode and folder become the window's; the list is reopened.
  void applyRunOutcome(const RunOutcome& out);

  // Builders of the controls, in the order of the form.
  void buildControls();
  QLayout* buildTopStrip(QWidget* central);
  QLayout* buildSecondStrip(QWidget* central);
  QWidget* buildLeftPane(QWidget* parent);
  void buildFolderLists(QWidget* left, QBoxLayout* into);
  QLayout* buildRunControls(QWidget* left);
  void buildHiddenControls(QWidget* left);
  void buildTextPanes(QWidget* left, QBoxLayout* into);
  void buildLpuGrid(QWidget* parent);
  void connectControls();

  // Steps of the creation handler.
  void applyConfig(const Config& c);
  void applyVersionTexts();
  void readTemplateFolder();
  void applyWorkMode();

  void FormClose();
  bool FormCloseQuery();
  void FormDeactivate();
  void refreshFileList();
  // The workbook pane or the text pane, the other hidden.
  void showWorkbookPane(bool workbook);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void markLpu(const QString& id);
  // The institution list of the chosen month; a failure is told.
  void reopenLpuListForChosenMonth();

  AppState& app_;
  TDM& dm_;
  Operator& op_;
  LpuList lpu_;
  LpuGridModel* gridModel_ = nullptr;
  QString fundDbError_;
  QString currentFolder_;
  QString fileMask_;
  QString baseCaption_;
  TfmProp* settingsDialog_ = nullptr;
  bool closed_ = false;
};
