#pragma once

#include <QString>
#include <stdexcept>

// A text or number that cannot be converted (a non-digit where a digit is required, a date
// text that is not a date). Raised to the run, which stops and shows the message.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

  static ConversionError notInteger(const QString& text) {
    return ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  }
  static ConversionError notDate(const QString& text) {
    return ConversionError(QStringLiteral("'%1' is not a valid date").arg(text));
  }

 private:
  QString message_;
};
