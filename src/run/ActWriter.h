#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "common/RunError.h"

// The act: a Windows-1251 text file with CR LF line ends, written through four primitives.
// Every write checks its result; a failed write throws RunError.
//
// An act never replaces another file and never lies half-written under its own name: it is
// written under a temporary name beside its place (the name + ".part") and moved into place by
// close(). A run that is killed leaves only the ".part" file, holding every line ended so far.
class ActWriter {
 public:
  ActWriter() = default;
  ~ActWriter();
  ActWriter(const ActWriter&) = delete;
  ActWriter& operator=(const ActWriter&) = delete;

  // Starts a new act meant for path. When a file of that name exists (or an act of that name
  // is being written) the act takes the first free numbered name, stem_1.txt, stem_2.txt, ...,
  // the name also being free in every folder of alsoFreeIn (where the act will be moved later).
  // path() gives the name taken.
  void create(const QString& path, const QStringList& alsoFreeIn = {});
  // Opens the act this writer last put in place (at path, where it may have been moved since)
  // again to add lines at its end; close() puts it back. RunError when there is no such act.
  void reopen(const QString& path);
  bool isOpen() const { return file_.isOpen(); }
  // Where the act lies once closed.
  const QString& path() const { return path_; }
  // Ends writing and moves the act into place. When the last write or the move fails the act
  // stays under its temporary name, which unplaced() gives (RunError is thrown).
  void close();
  const QString& unplaced() const { return unplaced_; }

  // The first name of the form path, stem_1.ext, stem_2.ext, ... that no file has (in the
  // path's folder and in every folder of alsoFreeIn, letter case ignored) and no act is being
  // written under.
  static QString freePath(const QString& path, const QStringList& alsoFreeIn = {});

  // Writes a text.
  ActWriter& write(const QString& text);
  // Writes a text right-aligned in a field of width characters; a longer text is written whole.
  ActWriter& field(const QString& text, int width);
  // Writes a number in fixed notation with decimals digits and a point, right-aligned in width.
  ActWriter& number(double value, int width, int decimals);
  // Ends the line and hands the act's text so far to the file.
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
  void open(QIODevice::OpenMode mode);
  // Throws RunError for a failed write of the temporary file, with its cause.
  [[noreturn]] void writeFailed(int errnum) const;

  QFile file_;            // the temporary file while the act is written
  QString path_;          // the act's place
  bool reopened_ = false;  // close() replaces the act at path_ with its longer copy
  bool placed_ = false;    // an act of this writer has been put in place
  QString unplaced_;       // the temporary file of an act that could not be put in place
};
