#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;

// Progress window: a stay-on-top text line and a percentage gauge at the top right of the screen.
class TfmPrgs : public QDialog {
  Q_OBJECT
 public:
  explicit TfmPrgs(QWidget* parent = nullptr);

  // Places the window at the top right corner of the screen.
  void FormCreate();
  // Caption by the main window's report mode ("Принять" or "Сформировать").
  void FormShow();

  // The text line; the window grows to show all of it.
  void setText(const QString& text);

  // Tells whether the main window is in forming mode; unset means accepting.
  std::function<bool()> IsForming;

  QLabel* Label1 = nullptr;
  QProgressBar* pb = nullptr;

 protected:
  static constexpr int kMinWidth = 260, kHeight = 49;
  void showEvent(QShowEvent* e) override;
};
