/*
 * Writes the act to a file opened by create. Every text passes through write, where it is
 * converted to Windows-1251, and then through put, which checks that each byte was written. Before
 * create, or after close, any write throws RunError. close flushes the file and reports a failed
 * flush only after closing it.
 */
#include "reception/ActWriter.h"

#include "platform/codepage/Codepage.h"

#include <QRegularExpression>

ActWriter::~ActWriter() {
  // The destructor closes the file without reporting errors, so a caller that needs write failures
  // reported must call close itself.
  if (file_.isOpen()) file_.close();
}

void ActWriter::create(const QString& path) {
  // Calling create a second time closes the previous file before the path and file name change.
  if (file_.isOpen()) file_.close();
  path_ = path;
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw RunError(QStringLiteral("Не удалось создать файл акта %1: %2").arg(path, file_.errorString()));
}

void ActWriter::close() {
  if (!file_.isOpen()) return;
  // The flush result is kept so the file is still closed before a failed flush throws.
  const bool ok = file_.flush();
  file_.close();
  if (!ok) throw RunError(QStringLiteral("Ошибка записи в файл акта %1").arg(path_));
}

void ActWriter::put(const QByteArray& bytes) {
  if (!file_.isOpen()) throw RunError(QStringLiteral("Файл акта не открыт"));
  if (file_.write(bytes) != bytes.size())
    throw RunError(QStringLiteral("Ошибка записи в файл акта %1: %2").arg(path_, file_.errorString()));
}

QString ActWriter::padLeft(const QString& text, int width) {
  // Width is counted in QString characters, not bytes; a text longer than width is returned whole,
  // not cut.
  return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

QString ActWriter::fixed(double value, int decimals) {
  QString s = QString::number(value, 'f', decimals);
  // -0.001 with two decimals formats as "-0.00"; if no digit 1-9 is present, the sign is dropped
  // to give "0.00".
  if (s.startsWith('-') && s.count(QRegularExpression(QStringLiteral("[1-9]"))) == 0) s.remove(0, 1);
  return s;
}

ActWriter& ActWriter::write(const QString& text) {
  put(codepage::toCp1251(text));
  return *this;
}

ActWriter& ActWriter::field(const QString& text, int width) { return write(padLeft(text, width)); }

ActWriter& ActWriter::number(double value, int width, int decimals) { return field(fixed(value, decimals), width); }

ActWriter& ActWriter::row(std::initializer_list<Cell> cells) {
  QString line = QStringLiteral("|");
  // The cells {"ab", 4} and {"c", 2} give the line "|  ab| c|".
  for (const Cell& c : cells) line += padLeft(c.text, c.width) + QLatin1Char('|');
  return write(line).endl();
}

ActWriter& ActWriter::endl() {
  put(QByteArrayLiteral("\r\n"));
  return *this;
}
