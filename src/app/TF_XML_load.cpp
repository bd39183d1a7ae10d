/*
 * Shows the sender and recipients of the registry packages found and lets the user mark one
 * payment kind and any of four hospital types before continuing. setChoice fills the controls from
 * a PackageChoice, and choice() reads them back into a fresh one. The two conversions are
 * mirrored: recipients use '\r' as the line separator in PackageChoice and '\n' on screen.
 * "Продолжить" accepts the dialog and "Отмена" rejects it, so the caller reads choice() after exec
 * returns.
 */
#include "app/TF_XML_load.h"

#include "app/Widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Makes a named label in bold. The font is copied, changed and set again because QWidget::font
// returns a value, not a reference to the label's font.
QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(text, parent), name);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

TF_XML_load::TF_XML_load(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("F_XML_load"));
  setWindowTitle(QStringLiteral("Выбор файла с данными"));

  Label1 = BoldLabel(QStringLiteral("Источник:"), "Label1", this);
  Label6 = Named(new QLabel(this), "Label6");
  Label2 = BoldLabel(QStringLiteral("Получатели:"), "Label2", this);
  Label5 = Named(new QLabel(this), "Label5");
  Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3 = Named(new QLabel(QStringLiteral("Вид оплаты:"), this), "Label3");
  RadioButton1 = Named(new QRadioButton(QStringLiteral("ОМС основная"), this), "RadioButton1");
  RadioButton2 = Named(new QRadioButton(QStringLiteral("Реабилитация"), this), "RadioButton2");
  RadioButton3 = Named(new QRadioButton(QStringLiteral("ВМП"), this), "RadioButton3");
  // The group makes the three radio buttons exclusive. Its ids 0..2 follow the same order that
  // payment(i) uses.
  payments_ = new QButtonGroup(this);
  payments_->addButton(RadioButton1, 0);
  payments_->addButton(RadioButton2, 1);
  payments_->addButton(RadioButton3, 2);
  Label4 = Named(new QLabel(QStringLiteral("Типы стационаров:"), this), "Label4");
  CheckBox3 = Named(new QCheckBox(QStringLiteral("Круглосуточный"), this), "CheckBox3");
  CheckBox4 = Named(new QCheckBox(QStringLiteral("Дневной при поликлинике"), this), "CheckBox4");
  CheckBox5 = Named(new QCheckBox(QStringLiteral("Дневной на дому"), this), "CheckBox5");
  CheckBox6 = Named(new QCheckBox(QStringLiteral("Дневной при стационаре"), this), "CheckBox6");
  Button1 = Named(new QPushButton(QStringLiteral("Продолжить"), this), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("Отмена"), this), "Button2");
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  auto* parties = new QGridLayout;
  parties->addWidget(Label1, 0, 0, Qt::AlignTop);
  parties->addWidget(Label6, 0, 1, Qt::AlignTop);
  parties->addWidget(Label2, 1, 0, Qt::AlignTop);
  parties->addWidget(Label5, 1, 1, Qt::AlignTop);
  parties->setColumnStretch(1, 1);

  auto* kinds = new QVBoxLayout;
  kinds->addWidget(Label3);
  kinds->addWidget(RadioButton1);
  kinds->addWidget(RadioButton2);
  kinds->addWidget(RadioButton3);
  kinds->addStretch();
  auto* types = new QVBoxLayout;
  types->addWidget(Label4);
  types->addWidget(CheckBox3);
  types->addWidget(CheckBox4);
  types->addWidget(CheckBox5);
  types->addWidget(CheckBox6);
  types->addStretch();
  auto* choices = new QHBoxLayout;
  choices->addLayout(kinds);
  choices->addLayout(types);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto* l = new QVBoxLayout(this);
  l->addLayout(parties);
  l->addLayout(choices);
  l->addStretch();
  l->addLayout(buttons);
  // The size is fixed, so the layout can neither shrink nor grow the dialog, even when the
  // recipients text is long.
  setFixedSize(418, 245);
}

QRadioButton* TF_XML_load::payment(int i) const {
  // Any index other than 0 or 1 gives RadioButton3, including -1 or 5.
  return i == 0 ? RadioButton1 : i == 1 ? RadioButton2 : RadioButton3;
}

QCheckBox* TF_XML_load::typeBox(int tip) const {
  // The lookup goes by object name, so the names set in the constructor must stay as they are. A
  // type outside 1..4 asks for a name no child has (for example "CheckBox7"), and findChild then
  // returns null.
  return findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(tip + 2));
}

void TF_XML_load::setChoice(const PackageChoice& c) {
  Label6->setText(c.SourceText);
  // Works on a copy because c is const. Every '\r' becomes a line break, so each recipient shows
  // on its own line in the top-aligned label.
  Label5->setText(QString(c.RecipientsText).replace(QLatin1Char('\r'), QLatin1Char('\n')));
  payments_->setExclusive(false);  // lets every button be cleared
  // While exclusivity is off, setChecked(false) clears a checked button. An exclusive group would
  // ignore that, and an all-false PaymentChecked could not be shown.
  for (int i = 0; i < 3; ++i) {
    payment(i)->setEnabled(c.PaymentEnabled[size_t(i)]);
    payment(i)->setChecked(c.PaymentChecked[size_t(i)]);
  }
  // Exclusivity comes back once the marks are set, so the user's clicks again leave at most one
  // payment kind marked.
  payments_->setExclusive(true);
  // Type t goes with array slot t - 1: type 1 is slot 0 and CheckBox3, type 4 is slot 3 and
  // CheckBox6.
  for (int t = 1; t <= 4; ++t) {
    typeBox(t)->setEnabled(c.TypeEnabled[size_t(t - 1)]);
    typeBox(t)->setChecked(c.TypeChecked[size_t(t - 1)]);
  }
}

PackageChoice TF_XML_load::choice() const {
  PackageChoice c;
  c.SourceText = Label6->text();
  // This reverses the conversion in setChoice. Any '\n' in the label, including one that was
  // already in RecipientsText, comes back as '\r'.
  c.RecipientsText = Label5->text().replace(QLatin1Char('\n'), QLatin1Char('\r'));
  for (int i = 0; i < 3; ++i) {
    c.PaymentEnabled[size_t(i)] = payment(i)->isEnabled();
    // The enabled and checked states are read separately, so a disabled button that is still
    // checked is reported as checked.
    c.PaymentChecked[size_t(i)] = payment(i)->isChecked();
  }
  for (int t = 1; t <= 4; ++t) {
    c.TypeEnabled[size_t(t - 1)] = typeBox(t)->isEnabled();
    c.TypeChecked[size_t(t - 1)] = typeBox(t)->isChecked();
  }
  return c;
}
