/*
 * Shows the insurer entries as radio buttons in a group box, with the first entry ("Все") marked
 * at start. "Ok" turns the checked button's id into a selection condition through ConditionFor,
 * stores it, and accepts the dialog. Condition() then returns that text. The first entry maps to
 * an empty condition.
 */
#include "app/TfmCompany.h"

#include "app/Widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmCompany::TfmCompany(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmCompany"));
  setWindowTitle(QStringLiteral("Выбор страховой компании"));
  auto* text = new QLabel(QStringLiteral(
      "Перед формированием отчёта выберите страховую компанию. Вы можете выбрать одну из компаний, или, если не нужно "
      "деление на компании, отметить \"Все\"."), this);
  text->setWordWrap(true);
  auto* box = new QGroupBox(QStringLiteral("Список страховых компаний"), this);
  box->setObjectName(QStringLiteral("CompanyGroup"));
  CompanyGroup = new QButtonGroup(this);
  auto* bl = new QVBoxLayout(box);
  const QStringList entries = {QStringLiteral("Все (для ЛПУ)"), QStringLiteral("ТФ ОМС (иногородние, незастр.нас., ТФОМС)"),
                               QStringLiteral("Корсавин и его партнёр в г. Вельм"), QStringLiteral("Бельтар и ЛИНТЕРА")};
  AddRadioButtons(CompanyGroup, box, bl, entries);
  // With a button always marked at start, checkedId stays valid unless the buttons are cleared
  // some other way.
  CompanyGroup->button(0)->setChecked(true);
  CloseMe = new QPushButton(QStringLiteral("Ok"), this);
  CloseMe->setObjectName(QStringLiteral("CloseMe"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(text);
  l->addWidget(box);
  l->addWidget(CloseMe, 0, Qt::AlignRight);
  l->setSizeConstraint(QLayout::SetFixedSize);  // dialog border: not resizable
  connect(CloseMe, &QPushButton::clicked, this, &TfmCompany::CloseMeClick);
}

// Entry 0, an unknown id, and -1 (which QButtonGroup::checkedId returns when nothing is checked)
// all give an empty string.
QString TfmCompany::ConditionFor(int entry) {
  switch (entry) {
    case 1: return QStringLiteral("(POLIS='2216' OR POLIS='14' OR OBL<>1137)");
    case 2: return QStringLiteral("(POLIS='2566' OR POLIS='2779')");
    case 3: return QStringLiteral("(POLIS='2778' OR POLIS='1775')");
    default: return {};
  }
}

void TfmCompany::CloseMeClick() {
  // condition_ is set only here. Closing the dialog by its title bar leaves the condition from the
  // previous "Ok", or an empty one.
  condition_ = ConditionFor(CompanyGroup->checkedId());
  accept();
}
