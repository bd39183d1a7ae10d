#pragma once

#include "common/Operator.h"

#include <QString>
#include <stdexcept>

namespace joint {

// Ends the joint report: the message shown to the operator. An empty caption is the program's
// plain error box.
class JointStop : public std::runtime_error {
 public:
  explicit JointStop(const QString& text, const QString& caption = QString(), MsgIcon icon = MsgIcon::Error)
      : std::runtime_error(text.toStdString()), text_(text), caption_(caption), icon_(icon) {}
  const QString& text() const { return text_; }
  const QString& caption() const { return caption_; }
  MsgIcon icon() const { return icon_; }

 private:
  QString text_;
  QString caption_;
  MsgIcon icon_;
};

}  // namespace joint
