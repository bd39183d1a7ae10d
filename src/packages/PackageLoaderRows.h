#pragma once

#include "data/ColumnTypes.h"
#include "data/Statements.h"
#include "run/Gauge.h"

#include <QHash>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>


// Statements of the registry-package loader: rows whose values are converted to their columns'
// types before they are bound, the column-by-column fallback writers and the progress gauge.
namespace packages {

// Tells the operator a text.
using Tell = std::function<void(const QString&)>;

// Raised for a case that cannot be loaded (a required element missing, a value that does not
// convert, a refused statement); the case is undone and listed among the load errors.
class CaseError : public std::runtime_error {
 public:
  explicit CaseError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// The value converted for a column of that type: a text becomes a number (blanks around
// allowed) or a date (DD.MM.YYYY or YYYY-MM-DD); an empty text is null for a number or a date;
// every value becomes text for a text column. False when the value is not of the type.
bool ConvertForColumn(const QVariant& value, QMetaType::Type type, QVariant* out);

// A value as the messages show it: dates DD.MM.YYYY, numbers in the shortest form, null empty.
QString ValueText(const QVariant& value);

// A value from a package as a message or the act shows it: its first 100 characters, "..." marking
// a longer value.
QString ClippedValue(const QString& text);

// An insert of fixed columns whose values are converted to the columns' types.
class TypedRowInsert {
 public:
  // Reads the table's column types and prepares "insert into table (columns) values(...)".
  TypedRowInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns);

  const QString& table() const { return table_; }
  const QStringList& columns() const { return columns_; }
  int size() const { return int(columns_.size()); }
  // Position of a column (letter case ignored); -1 when it is not among the columns.
  int indexOf(const QString& column) const;
  QMetaType::Type type(int i) const { return types_[i]; }

  // Inserts one row (values in column order). False with *error when a value does not convert
  // (the error names the column) or the database refuses the row. A value that does not fit its
  // column (a text longer than the column, a number or date out of its range) raises CaseError
  // naming the table and column, before anything is written.
  bool insert(const QVariantList& values, QString* error);

  // Inserts only the named key columns of a row (values in column order).
  bool insertKeys(const QStringList& keys, const QVariantList& values, QString* error);

  // Sets column i of the rows whose key column equals key; false with *error when refused.
  bool update(int i, const QVariant& value, const QString& keyColumn, const QVariant& key, QString* error);

 private:
  QSqlDatabase db_;
  QString table_;
  QStringList columns_;
  std::vector<QMetaType::Type> types_;
  std::vector<firebird::ColumnType> columnTypes_;
  Statement insert_;
  std::shared_ptr<Statement> keyInsert_;
  QStringList keyColumns_;
  QHash<int, std::shared_ptr<Statement>> updates_;
};

// A stay row the database refused, written column by column: the key and report first, then
// one update per further column; a column that cannot be written is shown as
// "Вылет на поле: " + column + " = " + value and skipped; an empty date is skipped. The columns
// ID_ILL and REPN must be among the insert's. A refused key insert raises CaseError.
void WriteStayFieldByField(TypedRowInsert& stay, const QVariantList& values, const Tell& tell);

// A treatment record the database refused, written column by column: its id and stay first,
// then one update per further column (null values as null); a column that cannot be written is
// shown as "Ошибка записи поля - \"column\" = \"value\"" and skipped. A refused key insert raises
// CaseError.
void WriteMtlFieldByField(TypedRowInsert& mtl, const QVariantList& values, const Tell& tell);

}  // namespace packages
