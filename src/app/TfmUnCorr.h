#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class Operator;

// Act viewer: shows an act file (Windows-1251) to read, print or save.
class TfmUnCorr : public QDialog {
  Q_OBJECT
 public:
  explicit TfmUnCorr(QWidget* parent = nullptr);

  void setOperator(Operator* op) { operator_ = op; }

  void FormCreate();
  void FormShow();
  void bbPrintClick();
  void btSaveasClick();
  void bbCloseClick();

  // Shows the act modally.
  void showAct(const QString& path);

  QString ActFilePath;
  bool OfferRar = false;

  QPlainTextEdit* re = nullptr;
  QPushButton* bbPrint = nullptr;
  QPushButton* btSaveas = nullptr;
  QPushButton* join_act_bt = nullptr;
  QPushButton* bbClose = nullptr;

 private:
  Operator* operator_ = nullptr;
};
