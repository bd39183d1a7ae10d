/*
 * Keeps an ini file as its raw lines, each parsed as a section header or a lower-case key with its
 * unquoted value, plus a parallel list of the section each line falls under. Reads search these
 * lists. writeString edits or inserts one raw line, keeping both lists index for index, then save
 * rewrites the whole file in the encoding reload detected. Comments, blanks and other lines are
 * written back unchanged.
 */
#include "platform/settings/IniFile.h"

#include "platform/codepage/Codepage.h"
#include "platform/fs/SystemError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

namespace {

bool quoted(const QString& v) {
  return v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\'')));
}

// The value as a line holds it: reading trims the blanks around it and takes off one pair of
// quotes, so a value that would lose either goes in quotes.
QString storedValue(const QString& value) {
  // E.g. a value with a leading blank, or one in single quotes, is wrapped in double quotes, which
  // reading takes off again.
  if (value.trimmed() != value || quoted(value)) return '"' + value + '"';
  return value;
}

// The first character of the text that Windows-1251 has no code for; null when there is none.
QChar missingInCp1251(const QString& text) {
  for (const QChar c : text)
    if (c != QLatin1Char('?') && codepage::fromCp1251(codepage::toCp1251(QString(c))) != QString(c)) return c;
  return {};
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) { reload(); }

bool IniFile::exists() const { return exists_; }

void IniFile::reload() {
  lines_.clear();
  lineSection_.clear();
  QFile f(path_);
  exists_ = f.open(QIODevice::ReadOnly);
  if (!exists_) return;
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  utf8_ = !utf8.hasError();
  // Bytes that are not valid UTF-8 are decoded again as Windows-1251, and later saves use that
  // code page.
  if (!utf8_) text = codepage::fromCp1251(bytes);
  QString current;
  const QStringList rows = text.split('\n');
  for (int i = 0; i < rows.size(); ++i) {
    QString raw = rows[i];
    if (raw.endsWith('\r')) raw.chop(1);
    // The empty piece after a final newline is not a line, so a load and save add no blank line.
    if (i == rows.size() - 1 && raw.isEmpty()) break;
    Line line{raw, {}, {}, {}};
    const QString t = raw.trimmed();
    if (t.startsWith('[')) {
      const int close = t.indexOf(']');
      // E.g. "[ Main ]" gives "main", and "[abc" without a closing bracket gives "abc"; lines
      // before any header belong to the empty section.
      current = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed().toLower();
      line.section = current;
    } else if (!t.isEmpty() && !t.startsWith(';')) {
      const int eq = t.indexOf('=');
      if (eq > 0) {
        line.key = t.left(eq).trimmed().toLower();
        QString v = t.mid(eq + 1).trimmed();
        if (quoted(v)) v = v.mid(1, v.size() - 2);
        line.value = v;
      }
    }
    lines_.push_back(line);
    lineSection_.push_back(current);
  }
}

int IniFile::findKey(const QString& section, const QString& key) const {
  const QString s = section.trimmed().toLower();
  const QString k = key.trimmed().toLower();
  // The first matching line wins when a key is repeated; header lines are passed over.
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].section.isEmpty() && !lines_[i].key.isEmpty() && lineSection_[i] == s && lines_[i].key == k)
      return static_cast<int>(i);
  return -1;
}

bool IniFile::sectionExists(const QString& section) const {
  const QString s = section.trimmed().toLower();
  for (const auto& l : lines_)
    if (!l.section.isEmpty() && l.section == s) return true;
  return false;
}

bool IniFile::valueExists(const QString& section, const QString& key) const { return findKey(section, key) >= 0; }

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  const int i = findKey(section, key);
  return i < 0 ? def : lines_[i].value;
}

int IniFile::readInteger(const QString& section, const QString& key, int def, bool* ok) const {
  const int i = findKey(section, key);
  bool good = false;
  int v = def;
  if (i >= 0) {
    QString t = lines_[i].value.trimmed();
    if (t.startsWith("0x", Qt::CaseInsensitive) || t.startsWith('$')) {
      // E.g. "0x1F" and "$1F" both read as 31; "12abc" fails and gives def with *ok false, as does
      // a missing key.
      v = t.mid(t.startsWith('$') ? 1 : 2).toInt(&good, 16);
    } else {
      v = t.toInt(&good, 10);
    }
    if (!good) v = def;
  }
  if (ok) *ok = good;
  return v;
}

QStringList IniFile::readSection(const QString& section) const {
  const QString s = section.trimmed().toLower();
  QStringList keys;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].section.isEmpty() && !lines_[i].key.isEmpty() && lineSection_[i] == s) {
      const QString raw = lines_[i].raw.trimmed();
      // Names come from the raw line, so they keep their written letter case.
      keys << raw.left(raw.indexOf('=')).trimmed();
    }
  return keys;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  // A line break would start a line of its own (another key or section): refused, nothing written.
  error_.clear();
  for (const QString* s : {&section, &key, &value})
    if (s->contains(QLatin1Char('\r')) || s->contains(QLatin1Char('\n'))) {
      error_ = QStringLiteral("Параметр %1 не записан в файл %2: значение содержит перевод строки").arg(key, path_);
      return false;
    }
  if (!utf8_)
    for (const QString* s : {&section, &key, &value})
      if (const QChar c = missingInCp1251(*s); !c.isNull()) {
        error_ = QStringLiteral("Параметр %1 не записан в файл %2: символа \"%3\" нет в кодировке Windows-1251")
                     .arg(key, path_, QString(c));
        return false;
      }
  const QString stored = storedValue(value);
  const int i = findKey(section, key);
  const QString s = section.trimmed().toLower();
  if (i >= 0) {
    const QString raw = lines_[i].raw;
    // Everything before '=' is kept, so the key's own spelling and indentation survive.
    lines_[i].raw = raw.left(raw.indexOf('=')) + "=" + stored;
    lines_[i].value = value;
  } else {
    int insertAt = -1;
    // The insertion point starts at the last line counted in the section, its header included.
    for (size_t j = 0; j < lines_.size(); ++j)
      if (lineSection_[j] == s) insertAt = static_cast<int>(j);
    if (insertAt < 0) {
      // A new section is set off from earlier text by one blank line, then gets a header in the
      // section's given spelling.
      if (!lines_.empty() && !lines_.back().raw.trimmed().isEmpty()) {
        lines_.push_back({QString(), {}, {}, {}});
        lineSection_.push_back(lineSection_.empty() ? QString() : lineSection_.back());
      }
      lines_.push_back({"[" + section + "]", s, {}, {}});
      lineSection_.push_back(s);
      insertAt = static_cast<int>(lines_.size()) - 1;
    } else {
      // after the last non-blank line of the section
      while (insertAt > 0 && lines_[insertAt].raw.trimmed().isEmpty() && lines_[insertAt].section.isEmpty()) --insertAt;
    }
    // Blank lines ending a section were stepped back over, so the new key follows the section's
    // last written line and the blanks stay before the next header.
    Line l{key + "=" + stored, {}, key.trimmed().toLower(), value};
    lines_.insert(lines_.begin() + insertAt + 1, l);
    lineSection_.insert(lineSection_.begin() + insertAt + 1, s);
  }
  return save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) {
  return writeString(section, key, QString::number(value));
}

bool IniFile::save() {
  QString text;
  for (const auto& l : lines_) text += l.raw + "\r\n";
  // QSaveFile writes a temporary file and replaces the target only at commit, so a failed save
  // leaves the old file.
  QSaveFile f(path_);
  errno = 0;
  if (f.open(QIODevice::WriteOnly)) {
    f.write(utf8_ ? text.toUtf8() : codepage::toCp1251(text));
    if (f.commit()) return true;
  }
  const int err = errno;
  error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(path_, fs::writeErrorText(path_, err, f.errorString()));
  return false;
}
