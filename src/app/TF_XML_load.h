#pragma once

#include "common/Operator.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Package dialog: the parties of the registry packages found and the choice of one payment kind
// and the hospital types to load or form.
class TF_XML_load : public QDialog {
  Q_OBJECT
 public:
  explicit TF_XML_load(QWidget* parent = nullptr);

  // Shows the parties and sets the buttons as the search left them.
  void setChoice(const PackageChoice& choice);
  // The marks as they stand.
  PackageChoice choice() const;

  QLabel* Label1 = nullptr;  // "Источник:"
  QLabel* Label6 = nullptr;  // the sender
  QLabel* Label2 = nullptr;  // "Получатели:"
  QLabel* Label5 = nullptr;  // the recipients
  QLabel* Label3 = nullptr;  // "Вид оплаты:"
  QRadioButton* RadioButton1 = nullptr;  // ОМС основная
  QRadioButton* RadioButton2 = nullptr;  // Реабилитация
  QRadioButton* RadioButton3 = nullptr;  // ВМП
  QLabel* Label4 = nullptr;  // "Типы стационаров:"
  QCheckBox* CheckBox3 = nullptr;  // hospital type 1
  QCheckBox* CheckBox4 = nullptr;  // type 2
  QCheckBox* CheckBox5 = nullptr;  // type 3
  QCheckBox* CheckBox6 = nullptr;  // type 4
  QPushButton* Button1 = nullptr;  // "Продолжить"
  QPushButton* Button2 = nullptr;  // "Отмена"

 private:
  QRadioButton* payment(int i) const;
  // The check box of hospital type t is "CheckBox" + (t + 2).
  QCheckBox* typeBox(int tip) const;

  QButtonGroup* payments_ = nullptr;
};
