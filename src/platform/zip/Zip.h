#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

// Zip archives of registry packages: checked extraction into one folder and packing of files.
namespace zipfile {

class Error : public std::runtime_error {
 public:
  explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// Bounds for an archive from outside, as for a workbook: checked on the declared sizes before
// anything is unpacked, and again as the bytes come.
struct Limits {
  qint64 maxEntry = 64LL << 20;   // one unpacked entry
  qint64 maxTotal = 256LL << 20;  // everything extracted from one archive
  int maxEntries = 10000;
  // An entry that `large` accepts (a package's case file, read a record at a time) may pass
  // maxEntry when it packs like text, at most maxLargeRatio to one, within maxLargeEntry; it does
  // not count towards maxTotal.
  std::function<bool(const QString&)> large;
  qint64 maxLargeEntry = 768LL << 20;
  int maxLargeRatio = 100;
};

// Names of the file entries (folders left out), in archive order. Names flagged UTF-8 are read
// as UTF-8, others as the DOS code page 866. Throws Error.
QStringList entryNames(const QString& zipPath);

// Extracts the entries whose names `select` accepts into the folder, each under the last part of
// its name (stored folders are not recreated), keeping their modification times. The archive is
// refused before anything is written when an entry name is absolute or holds "..", when two chosen
// entries have the same file name, when an entry is encrypted or when sizes pass the limits.
// Returns the names of the extracted entries. Throws Error.
QStringList extract(const QString& zipPath, const QString& folder, const std::function<bool(const QString&)>& select,
                    const Limits& limits = {});

struct Input {
  QString path;       // file to pack
  QString entryName;  // its name in the archive
};
// Writes a new archive of the files (deflated) through a temporary file, replacing an existing
// one only when complete. Names go in code page 866 when it holds them, else in UTF-8. Throws Error.
void create(const QString& zipPath, const std::vector<Input>& files);
// Tests: called before each piece of a file is deflated (nullptr: none).
void SetDeflateFault(std::function<void()> fault);

}  // namespace zipfile
