#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class TDM;

// Settings dialog: the folder of the sibling program's database.
class TfmProp : public QDialog {
  Q_OBJECT
 public:
  TfmProp(TDM& dm, QWidget* parent = nullptr);

  void FormActivate();
  // "...": the chosen file's folder, with a trailing separator.
  void btn1Click();
  void btn2Click();
  // The folder part of a chosen file, up to and including its last separator.
  static QString FolderOfFile(const QString& file);

  // The open-file dialog dlgOpen1 (no filter); returns the chosen file or empty. Replaceable.
  std::function<QString(const QString& startDir)> dlgOpen1;

  QLineEdit* lbledt1 = nullptr;
  QPushButton* btn1 = nullptr;
  QPushButton* btn2 = nullptr;
  QPushButton* btn3 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TDM& dm_;
};
