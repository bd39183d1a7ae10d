#pragma once

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>

#include <functional>

class QPlainTextEdit;
class QPrinter;
class QPushButton;
class Operator;
struct AppState;

// Act viewer: shows an act file (Windows-1251) read-only, to read, print or save.
class TfmUnCorr : public QDialog {
  Q_OBJECT
 public:
  explicit TfmUnCorr(QWidget* parent = nullptr);

  // Message boxes and the save dialog go through the operator; the archiver comes from the settings.
  void setOperator(Operator* op) { operator_ = op; }
  void setAppState(const AppState* app) { app_ = app; }

  // What the combined act reads at the click: the current institution, the first day of the
  // report month and the fund's database.
  struct CombinedActSource {
    int LpuId = 0;
    QDate MonthFirstDay;
    QSqlDatabase db;
  };
  void setCombinedActSource(std::function<CombinedActSource()> source) { combinedActSource_ = std::move(source); }

  void FormCreate();
  // Loads ActFilePath into the pane; a file that cannot be read is named in an error box.
  void FormShow();
  void bbPrintClick();
  void btSaveasClick();
  void bbCloseClick();
  // "Объединенный акт": the latest acts of all hospital types in one workbook, opened for the user.
  void join_act_btClick();

  // Prints the text pane without a document title.
  void PrintTo(QPrinter* printer);

  // Shows the act modally, centred on the screen.
  void showAct(const QString& path);

  QString ActFilePath;
  // The next "Сохранить" offers the RAR archive of the act (one use).
  bool OfferRar = false;

  QPlainTextEdit* re = nullptr;
  QPushButton* bbPrint = nullptr;
  QPushButton* btSaveas = nullptr;
  QPushButton* join_act_bt = nullptr;
  QPushButton* bbClose = nullptr;

 private:
  QString chooseSaveFile(const QString& suggested, const QString& filter);
  void error(const QString& text, const QString& caption);

  Operator* operator_ = nullptr;
  const AppState* app_ = nullptr;
  std::function<CombinedActSource()> combinedActSource_;
};
