#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// An ini file with Windows profile semantics: sections and keys compare without regard to
// letter case, values are kept raw (backslashes included), surrounding blanks are trimmed and a
// value in matching quotes loses them. Read as UTF-8 when the bytes are valid UTF-8, else as
// Windows-1251; written back in the encoding it was read in (new files: UTF-8).
class IniFile {
 public:
  explicit IniFile(QString path);

  const QString& path() const { return path_; }
  bool exists() const;  // the file was present when loaded

  bool sectionExists(const QString& section) const;
  bool valueExists(const QString& section, const QString& key) const;
  QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
  // A value that is not a whole number gives def; *ok tells which.
  int readInteger(const QString& section, const QString& key, int def, bool* ok = nullptr) const;
  QStringList readSection(const QString& section) const;  // key names

  // Writes go to disk at once, the file replaced whole, so that the value reads back as given (a
  // value with blanks around it or in quotes is written in quotes). Refused (false, nothing
  // written, errorString() tells why): a section, key or value holding a line break, and in a
  // Windows-1251 file one holding a character that code page lacks.
  bool writeString(const QString& section, const QString& key, const QString& value);
  bool writeInteger(const QString& section, const QString& key, int value);
  const QString& errorString() const { return error_; }

  void reload();

 private:
  struct Line {
    QString raw;
    QString section;  // section header name (lower case) when the line is a header
    QString key;      // key (lower case) when the line is key=value
    QString value;
  };
  int findKey(const QString& section, const QString& key) const;
  bool save();

  QString path_;
  bool exists_ = false;
  bool utf8_ = true;
  QString error_;
  std::vector<Line> lines_;
  std::vector<QString> lineSection_;  // section each line belongs to (lower case)
};
