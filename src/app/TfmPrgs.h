#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// Progress window: a stay-on-top text line and a percentage gauge at the top right of the screen.
class TfmPrgs : public QDialog {
  Q_OBJECT
 public:
  explicit TfmPrgs(QWidget* parent = nullptr);

  void FormCreate();
  // Caption by the main window's report mode.
  void FormShow(bool forming);

  QLabel* Label1 = nullptr;
  QProgressBar* pb = nullptr;
};
