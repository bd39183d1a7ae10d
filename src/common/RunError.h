#pragma once

#include <QString>
#include <stdexcept>

// An error that ends a run; its text is shown to the operator.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};
