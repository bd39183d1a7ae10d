/*
 * Connects the Operator interface to the program's windows. setWindows supplies the main window,
 * act viewer and progress window, and setSplash supplies the splash; each is held in a QPointer,
 * so a window destroyed in the meantime reads as null.
 */
#pragma once

#include "common/Operator.h"

#include <QPointer>
#include <QWidget>

class TfmUnCorr;
class TfmPrgs;

// The operator interface shown with the program's windows.
class QtOperator : public Operator {
 public:
  QtOperator() = default;
  // Until this is called, progress and act calls do nothing and dialogs open without a parent.
  void setWindows(QWidget* mainWindow, TfmUnCorr* actViewer, TfmPrgs* progress);
  // The start-up splash: closed before any message, which it would cover.
  void setSplash(QWidget* splash) { splash_ = splash; }

  MsgAnswer message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
  void showAct(const QString& actPath) override;
  void showActOfferingRar(const QString& actPath) override;
  void showJoinActButton() override;
  void progressShow(const QString& text) override;
  void progress(const QString& text, int percent) override;
  void progressClose() override;
  void processEvents() override;
  void beep() override;
  QString chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override;
  QString chooseSaveFile(const QString& caption, const QString& suggested, const QString& filter) override;
  bool choosePackages(PackageChoice& choice) override;
  bool openDocument(const QString& path) override;
  void minimizeMainWindow() override;
  void restoreMainWindow() override;

 private:
  QPointer<QWidget> main_;
  QPointer<TfmUnCorr> viewer_;
  QPointer<TfmPrgs> progress_;
  QPointer<QWidget> splash_;
};
