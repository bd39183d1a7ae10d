/*
 * Counts a walk's steps and reports its percentage to the Operator, calling progress only when the
 * whole percent changes unless every step is asked for.
 */
#include "run/Gauge.h"

#include <algorithm>

#include "common/Operator.h"

void Gauge::start(const QString& text, qint64 maximum) {
  text_ = text;
  max_ = maximum;
  pos_ = 0;
  shown_ = 0;
  if (look_.opensWindow) op_.progressShow(text_);
  op_.progress(text_, 0);
}

void Gauge::step() {
  ++pos_;
  // With a maximum of 3, the steps give 33, 66 and 100, and later steps stay at 100.
  const int percent = max_ <= 0 ? look_.emptyPercent : int(std::min(pos_, max_) * 100 / max_);
  if (percent == shown_ && !look_.everyStep) return;
  shown_ = percent;
  op_.progress(text_, percent);
}
