#pragma once

#include "platform/dbf/Dbf.h"
#include "platform/dbf/RowSet.h"

#include <QString>

#include <sys/types.h>

#include <optional>

namespace dbf {

namespace codec {
struct Decoded;
}

// A numeric field without decimals that SQLite keeps in an INTEGER column.
bool IntegerColumn(const FieldLayout& l);
// The kind SQLite gives a decoded value stored in the field's column: an INTEGER column keeps a
// whole real that fits 64 bits as an integer, a REAL column reads every number as a real.
void ColumnKind(const FieldLayout& l, codec::Decoded& v);
// A table of its ID alone, which a whole-table read takes through the ID index, in its order.
bool ReadThroughIndex(const Table& t);

// The identity, size and change time of a file: while its stamp stays, so does what it holds
// (a LocalSql loads a table again when its file's stamp changes; its own writes replace the file).
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file of a table ("stacion" or "stacion.dbf") in a folder ignoring case; empty when there is
// none or the name has a folder in it.
QString TableFile(const QString& folder, const QString& table);

// The stamp of a file; false when it cannot be read.
bool stampOf(const QString& path, FileStamp& out);

// The rows "select * from <table>" gives through a LocalSql over the folder while the file stays
// as it is, read straight from the file without loading it into SQLite, for a reading on a thread
// of its own; nothing when the table is not read that way (one of its ID alone). Raises Error as
// the file's reading does.
std::optional<RowSet> ReadWholeTable(const QString& folder, const QString& table);

}  // namespace dbf
