#pragma once

#include <QFile>
#include <QString>
#include <initializer_list>

#include "common/RunError.h"

// The act: a Windows-1251 text file with CR LF line ends, written through four primitives.
// Every write checks its result; a failed write throws RunError.
class ActWriter {
 public:
  ActWriter() = default;
  ~ActWriter();
  ActWriter(const ActWriter&) = delete;
  ActWriter& operator=(const ActWriter&) = delete;

  // Creates (overwrites) the file.
  void create(const QString& path);
  bool isOpen() const { return file_.isOpen(); }
  const QString& path() const { return path_; }
  void close();

  // Writes a text.
  ActWriter& write(const QString& text);
  // Writes a text right-aligned in a field of width characters; a longer text is written whole.
  ActWriter& field(const QString& text, int width);
  // Writes a number in fixed notation with decimals digits and a point, right-aligned in width.
  ActWriter& number(double value, int width, int decimals);
  // Ends the line.
  ActWriter& endl();

  // A whole line: text + end of line.
  ActWriter& line(const QString& text = QString()) { return write(text).endl(); }
  // A table line: "|" + each text right-aligned in its width + "|" ... "|".
  struct Cell {
    QString text;
    int width;
  };
  ActWriter& row(std::initializer_list<Cell> cells);

  // A rule of n copies of ch.
  ActWriter& rule(int n, QChar ch = QLatin1Char('-')) { return line(QString(n, ch)); }

  // Helpers shared with other text files of the program.
  static QString padLeft(const QString& text, int width);
  static QString fixed(double value, int decimals);

 private:
  void put(const QByteArray& bytes);

  QFile file_;
  QString path_;
};
