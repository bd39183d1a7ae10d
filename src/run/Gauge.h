#pragma once

#include <QString>
#include <QtGlobal>

class Operator;

// The progress window's gauge over a walk: a text, a maximum and a position advanced once per item.
// The percentage is shown when it changes; the operator's progress call also lets the window paint.
class Gauge {
 public:
  // How a caller's window shows its walks.
  struct Look {
    bool opensWindow = false;  // start opens the window with the text before showing 0%
    bool everyStep = false;    // every step shows its percentage, changed or not
    int emptyPercent = 100;    // what the steps of a walk over nothing show
  };

  explicit Gauge(Operator& op) : op_(op) {}
  Gauge(Operator& op, Look look) : op_(op), look_(look) {}
  // Starts a walk right away (a maximum of 0 shows only the text at 0%).
  Gauge(Operator& op, const QString& text, qint64 maximum = 0) : op_(op) { start(text, maximum); }

  // Shows the text at 0% and counts up to the maximum from there.
  void start(const QString& text, qint64 maximum);
  // Starts again with the same text.
  void restart(qint64 maximum) { start(text_, maximum); }
  void step();

 private:
  Operator& op_;
  Look look_;
  QString text_;
  qint64 max_ = 0;
  qint64 pos_ = 0;
  int shown_ = 0;
};

// The window opened at each start and every step shown; a walk over nothing stays at 0%.
inline constexpr Gauge::Look kWindowEveryStep{true, true, 0};
