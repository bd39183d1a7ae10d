/*
 * Finds a table's .dbf file in a folder regardless of letter case, stamps files by device, inode,
 * size and nanosecond change time, and reads a whole table straight from its file. The read hands
 * ColumnKind to Table::rows, so each decoded number gets the kind its SQLite column would give it.
 * A table holding only an ID field yields nothing here.
 */
#include "platform/dbf/TableFile.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/fs/Fs.h"

#include <QFile>

#include <sys/stat.h>

#include <limits>

namespace dbf {

bool IntegerColumn(const FieldLayout& l) { return l.type == 'N' && l.decimals == 0 && l.length <= 18; }

void ColumnKind(const FieldLayout& l, codec::Decoded& v) {
  if (IntegerColumn(l)) {
    // The range test runs before the cast because converting an out-of-range or NaN double to
    // qint64 is undefined. E.g. 42.0 in an N(10,0) field becomes Int 42, while 42.5 fails the
    // round trip below and stays Real.
    if (v.kind != RowSet::Kind::Real || !(v.d > -9223372036854775808.0 && v.d < 9223372036854775808.0)) return;
    const auto i = qint64(v.d);
    if (double(i) != v.d || i == std::numeric_limits<qint64>::min() || i == std::numeric_limits<qint64>::max()) return;
    v.kind = RowSet::Kind::Int;
    v.i = i;
  } else if ((l.type == 'N' || l.type == 'F') && v.kind == RowSet::Kind::Int) {
    v.kind = RowSet::Kind::Real;
    v.d = double(v.i);
  }
}

bool ReadThroughIndex(const Table& t) { return t.fields().size() == 1 && t.fieldIndex(QStringLiteral("ID")) == 0; }

QString TableFile(const QString& folder, const QString& table) {
  QString name = table.trimmed();
  if (!name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) name += QStringLiteral(".dbf");
  // A name such as "sub/x" gives empty instead of a path below or outside the folder.
  if (name.contains(u'/') || name.contains(u'\\')) return QString();
  return fs::findInFolder(folder, name);
}

bool stampOf(const QString& path, FileStamp& out) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  // E.g. 5 seconds and 7 nanoseconds give 5000000007.
  out.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

std::optional<RowSet> ReadWholeTable(const QString& folder, const QString& table) {
  const QString path = TableFile(folder, table);
  if (path.isEmpty()) throw Error(QStringLiteral("Таблица %1 не найдена в папке %2.").arg(table, folder));
  const Table t = Table::open(path);
  if (ReadThroughIndex(t)) return std::nullopt;
  return t.rows(&ColumnKind);
}

}  // namespace dbf
