/*
 * Carries out the Operator calls with Qt widgets. Messages, file choices and the package dialog
 * open over the modal window in front, or else over the main window. Progress goes to the TfmPrgs
 * window and acts go to the TfmUnCorr viewer, both given by setWindows. Any window pointer may be
 * null, either before setWindows or after that window is destroyed; calls then skip the window or
 * open without a parent.
 */
#include "app/QtOperator.h"

#include "app/TF_XML_load.h"
#include "app/TfmPrgs.h"
#include "app/TfmUnCorr.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

void QtOperator::setWindows(QWidget* mainWindow, TfmUnCorr* actViewer, TfmPrgs* progress) {
  main_ = mainWindow;
  viewer_ = actViewer;
  progress_ = progress;
}

// Boxes and file dialogs open over the modal window in front (the act viewer, say).
static QWidget* dialogParent(QWidget* mainWindow) {
  // Null when neither exists, which makes the dialog top-level.
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return mainWindow;
}

MsgAnswer QtOperator::message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
  progressClose();  // nothing stays over a message; the next phase shows the window again
  if (splash_) splash_->close();
  QMessageBox box(dialogParent(main_));
  box.setText(text);
  box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
  switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
  }
  switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    // Any result other than Yes, No or Cancel gives Ok.
    default: return MsgAnswer::Ok;
  }
}

void QtOperator::showAct(const QString& actPath) {
  progressClose();
  if (viewer_) viewer_->showAct(actPath);
}

void QtOperator::showActOfferingRar(const QString& actPath) {
  if (!viewer_) return;
  progressClose();
  // The rar offer is set before the act is shown; with no viewer the progress window stays open,
  // unlike showAct.
  viewer_->OfferRar = true;
  viewer_->showAct(actPath);
}

void QtOperator::showJoinActButton() {
  if (viewer_ && viewer_->join_act_bt) viewer_->join_act_bt->show();
}

void QtOperator::progressShow(const QString& text) {
  if (!progress_) return;
  progress_->setText(text);
  // Each phase starts from an empty bar on a 0 to 100 scale.
  progress_->pb->setRange(0, 100);
  progress_->pb->setValue(0);
  progress_->show();
  processEvents();
  progress_->repaint();  // drawn before the phase's work begins
}

void QtOperator::progress(const QString& text, int percent) {
  if (!progress_) return;
  // The first progress call of a phase shows the window by itself.
  if (!progress_->isVisible()) progressShow(text);
  progress_->setText(text);
  // Out-of-range values are pinned: 150 shows as 100 and -5 as 0.
  progress_->pb->setValue(std::clamp(percent, 0, 100));
  processEvents();
}

void QtOperator::progressClose() {
  if (progress_) progress_->hide();
}

// User input waits while work runs, but paints and timers are still handled.
void QtOperator::processEvents() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void QtOperator::beep() { QApplication::beep(); }

QString QtOperator::chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) {
  // Gives an empty string when the user cancels.
  return QFileDialog::getOpenFileName(dialogParent(main_), caption, dir, filter);
}

QString QtOperator::chooseSaveFile(const QString& caption, const QString& suggested, const QString& filter) {
  return QFileDialog::getSaveFileName(dialogParent(main_), caption, suggested, filter);
}

bool QtOperator::openDocument(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void QtOperator::minimizeMainWindow() {
  if (main_) main_->showMinimized();
}

void QtOperator::restoreMainWindow() {
  // Only a minimized window is restored, so a maximized one keeps its state.
  if (main_ && main_->isMinimized()) main_->showNormal();
}

bool QtOperator::choosePackages(PackageChoice& choice) {
  TF_XML_load dlg(dialogParent(main_));
  dlg.setChoice(choice);
  // On cancel the choice is left as it was.
  if (dlg.exec() != QDialog::Accepted) return false;
  choice = dlg.choice();
  return true;
}
