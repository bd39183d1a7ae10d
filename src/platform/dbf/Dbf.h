#pragma once

#include "platform/codepage/Codepage.h"
#include "platform/dbf/FieldLayout.h"
#include "platform/dbf/RowSet.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// dBase III tables (also FoxPro-written files) of types C, N, F, D and L.
//
// Reading: records in file order, deleted ones skipped by rows(); character fields lose their
// trailing blanks; a blank field (blank text, number or date, '?' logical) is null. Text is
// decoded by the language-driver byte of the header: 0x26 and 0x65 are CP866, anything else
// Windows-1251. Fields of other types (memo, binary FoxPro types) are listed and read as null;
// their bytes are kept unchanged by every write.
//
// Writing: a Table is an in-memory copy of the file; setValue/append/markDeleted/pack change the
// copy and save() replaces the file through a temporary file, so a failed write never leaves a
// partly rewritten table. The header's structure and code page are kept.
//
// Every failure (unreadable, damaged or truncated file, bad value, value wider than its field)
// raises dbf::Error with a message that names the file.
namespace dbf {

namespace codec {
struct Decoded;
}

struct Field {
  QString name;      // upper-case, at most 10 characters
  char type = 'C';   // C, N, F, D, L; other letters are foreign types
  int length = 0;
  int decimals = 0;

  static Field text(const QString& name, int length) { return {name, 'C', length, 0}; }
  static Field number(const QString& name, int length, int decimals = 0) { return {name, 'N', length, decimals}; }
  static Field date(const QString& name) { return {name, 'D', 8, 0}; }
  static Field logical(const QString& name) { return {name, 'L', 1, 0}; }
  bool operator==(const Field&) const = default;
};

// The fields of a table, read from its header only.
QList<Field> readFields(const QString& path);

class Table {
 public:
  enum class IfExists { Fail, Replace };

  Table() = default;
  static Table open(const QString& path);
  // Writes an empty table and returns it opened. Names are upper-cased; D and L get their
  // fixed widths.
  static Table create(const QString& path, const QList<Field>& fields,
                      codepage::Page page = codepage::Page::Cp1251, IfExists ifExists = IfExists::Fail);

  const QString& path() const { return path_; }
  const QList<Field>& fields() const { return fields_; }
  QStringList fieldNames() const;
  // Case-insensitive; -1 when the table has no such field.
  int fieldIndex(const QString& name) const;
  codepage::Page codepage() const { return page_; }

  // Physical records, deleted ones included.
  int recordCount() const { return count_; }
  bool isDeleted(int rec) const;
  // The value of a field; null for a blank field.
  QVariant value(int rec, int field) const;
  QVariant value(int rec, const QString& field) const;
  // All records that are not deleted, in file order, with every field.
  RowSet rows() const;
  // The same, each value passed through `retype` before it is stored (it may change its kind).
  using Retype = void (*)(const FieldLayout&, codec::Decoded&);
  RowSet rows(Retype retype) const;
  // Physical indexes of the records that are not deleted.
  std::vector<int> liveRecords() const;

  // A null value blanks the field. Numbers are rounded to the field's decimals; a value that
  // does not fit the field's width, or cannot be converted to its type, raises Error.
  void setValue(int rec, int field, const QVariant& value);
  void setValue(int rec, const QString& field, const QVariant& value);
  // Appends a blank record; returns its index.
  int appendBlank();
  // Appends a record from values given by field position (fewer values leave the rest blank).
  int append(const QVariantList& values);
  void markDeleted(int rec, bool deleted = true);
  // Removes the records marked deleted (in memory; save() writes the file).
  int pack();
  // Replaces the file with the table as it stands now.
  void save();
  void saveAs(const QString& path);

  // Raw access for the local-SQL loader.
  using Layout = FieldLayout;
  const std::vector<Layout>& layouts() const { return layouts_; }
  const char* record(int rec) const { return data_.constData() + qsizetype(rec) * recLen_; }
  int recordLength() const { return recLen_; }

 private:
  QByteArray encodeField(int field, const QVariant& value, int rec) const;
  [[noreturn]] void fail(const QString& what) const;
  void checkRecord(int rec) const;

  QString path_;
  QList<Field> fields_;
  std::vector<Layout> layouts_;
  std::vector<std::pair<int, int>> zeroFilled_;  // hidden FoxPro null-flag bytes
  QByteArray header_;
  QByteArray data_;
  int count_ = 0;
  int recLen_ = 0;
  codepage::Page page_ = codepage::Page::Cp1251;
};

// Physically removes the records marked deleted from folder/file (name found ignoring case).
void PackDbfTable(const QString& folder, const QString& file);

// Appends every row to the table, the k-th column into the k-th field, converting types;
// columns beyond the table's fields are passed over, fields beyond the row's columns stay
// blank. On a failure the rows appended before it stay in the (unsaved) table and Error is
// raised naming the file, the row and the field.
void appendByPosition(Table& target, const RowSet& rows);

}  // namespace dbf
