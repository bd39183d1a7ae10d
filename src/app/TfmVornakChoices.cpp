// The main window's choices: month and year, payment kind, report mode, hospital type, the
// reporting period they give, the settings button and the hidden limit edits.
#include "app/TfmVornak.h"

#include "app/TfmProp.h"
#include "common/AppState.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

int TfmVornak::MonthIndex() const { return cbMonth->currentIndex(); }
int TfmVornak::Year() const { return seYear->value(); }
// With no button checked, checkedId() returns -1, so the mode falls back to 0 (accept). Otherwise
// it is the id of the checked radio.
int TfmVornak::ReportMode() const { return rgpsGroup->checkedId() < 0 ? 0 : rgpsGroup->checkedId(); }
// Button ids 0..3 become hospital types 1..4; for example, the first button ("круглосуточный")
// gives 1. With no button checked, -1 + 1 gives 0.
int TfmVornak::HospitalType() const { return rgStacGroup->checkedId() + 1; }

void TfmVornak::CalcReportPeriod() {
  // The combo index is 0-based, so index 0 becomes month 1. The current payment kind and the
  // current institution id also feed the calculation.
  const ReportPeriod p = ::CalcReportPeriod(MonthIndex() + 1, Year(), app_.CurOplat, CurrentLpuId());
  if (!p.PeriodBeg.isValid()) return;  // no month chosen: the previous period stays
  PeriodBeg = p.PeriodBeg;
  PeriodEnd = p.PeriodEnd;
}

QDate TfmVornak::ReportMonthFirstDay() const { return ::ReportMonthFirstDay(Period()); }
QDate TfmVornak::ReportMonthLastDay() const { return ::ReportMonthLastDay(Period()); }

void TfmVornak::cbMonthSelect() {
  // When WhoDetail is 1 the list is not reopened for a new month. A negative index means the combo
  // has no month chosen.
  if (app_.WhoDetail == 1 || MonthIndex() < 0) return;
  reopenLpuListForChosenMonth();
}

void TfmVornak::seYearChange() {
  // valueChanged also fires for values set in code before the window is ready, so those are
  // ignored until MainFormReady is set.
  if (!app_.MainFormReady) return;
  cbMonthSelect();
}

void TfmVornak::FillPaymentKinds() {
  cbVidOp->clear();
  cbVidOp->addItems(PaymentKindNames());
  cbVidOp->setCurrentIndex(0);
}

void TfmVornak::SetPaymentKind(int kind) {
  // kind is 1-based and the combo index is 0-based. For example, kind 3 selects index 2, and
  // cbVidOpChange then writes 3 back to CurOplat and updates the hospital box. An out-of-range
  // kind clears the combo but still becomes CurOplat.
  if (kind >= 1 && kind <= cbVidOp->count()) {
    cbVidOp->setCurrentIndex(kind - 1);
    cbVidOpChange();
  } else {
    cbVidOp->setCurrentIndex(-1);
    app_.CurOplat = kind;
  }
}

void TfmVornak::cbVidOpChange() {
  app_.CurOplat = cbVidOp->currentIndex() + 1;
  // Index 5 (kind 6) forces the first hospital type, locks the box and hides the
  // operations-analysis check.
  if (cbVidOp->currentIndex() == 5) {
    rgStacGroup->button(0)->setChecked(true);
    rgStac->setEnabled(false);
    ch_OperAnaliz->hide();
  } else {
    rgStac->setEnabled(true);
    // The analysis check is shown again only for hospital type 1. For other types this branch
    // leaves it as it was.
    if (HospitalType() == 1) ch_OperAnaliz->show();
  }
}

void TfmVornak::rgpsClick() {
  bbVornak->setText(ReportMode() == 0 ? QStringLiteral("Принять") : QStringLiteral("Сформировать"));
}

void TfmVornak::btn1Click() {
  // A settings dialog held by the window takes precedence. Otherwise a new TfmProp is shown
  // modally and destroyed on return.
  if (settingsDialog_) {
    settingsDialog_->exec();
    return;
  }
  TfmProp dialog(dm_, this);
  dialog.exec();
}

namespace {
// Setting the key to a null QChar tells the caller to drop it. Only digits, '.' and backspace
// survive.
void limitEditKey(QChar& key) {
  const bool keep = (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QLatin1Char('.') ||
                    key == QLatin1Char('\b');
  if (!keep) key = QChar(0);
}
}  // namespace

void TfmVornak::MaxTmodKeyPress(QChar& key) { limitEditKey(key); }
void TfmVornak::MaxFmodKeyPress(QChar& key) { limitEditKey(key); }

bool TfmVornak::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == MaxTmod || watched == MaxFmod)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    // Backspace passes straight to the edit so deleting still works.
    if (k->key() == Qt::Key_Backspace) return false;
    const QString text = k->text();
    // Keys without printable text, such as arrows, are not filtered.
    if (!text.isEmpty() && text.at(0).isPrint()) {
      QChar key = text.at(0);
      if (watched == MaxTmod)
        MaxTmodKeyPress(key);
      else
        MaxFmodKeyPress(key);
      // Returning true consumes the event, so the character never reaches the edit.
      if (key.isNull()) return true;  // discarded
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
