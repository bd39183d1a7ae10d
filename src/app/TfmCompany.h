#pragma once

#include <QDialog>

class QButtonGroup;
class QPushButton;

// Insurer-choice dialog; stores a selection condition that nothing reads.
class TfmCompany : public QDialog {
  Q_OBJECT
 public:
  explicit TfmCompany(QWidget* parent = nullptr);
  void CloseMeClick();
  const QString& Condition() const { return condition_; }
  static QString ConditionFor(int entry);

  QButtonGroup* CompanyGroup = nullptr;
  QPushButton* CloseMe = nullptr;

 private:
  QString condition_;
};
