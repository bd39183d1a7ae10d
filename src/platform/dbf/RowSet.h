#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace dbf {

// Raised for an unreadable, damaged or unwritable table, a bad value, a missing column or a
// failing local-SQL statement. The message is shown to the operator as it stands.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// 30.12.1899: what a typed read of a blank date gives.
QDate zeroDate();

// Typed reads of a value with the blank rule: null gives 0, an empty text or zeroDate().
// Text is converted when it holds a number or a date (DD.MM.YYYY or YYYY-MM-DD); anything else
// raises Error. Numbers read as integers are rounded half to even.
qint64 toInt(const QVariant& v);
double toDouble(const QVariant& v);
QString toText(const QVariant& v);  // dates as DD.MM.YYYY, numbers with a point
QDate toDate(const QVariant& v);
bool toBool(const QVariant& v);

// Rows read from a table or returned by a local-SQL statement. Values are kept compactly and
// converted when read; a null value is an invalid QVariant. Column names are found ignoring
// case; when two columns share a name the first one is found.
class RowSet {
 public:
  class Row {
   public:
    Row(const RowSet* set, int row) : set_(set), row_(row) {}
    int index() const { return row_; }
    QVariant value(int col) const;
    QVariant value(const QString& name) const { return value(set_->requireColumn(name)); }
    bool isNull(int col) const;
    bool isNull(const QString& name) const { return isNull(set_->requireColumn(name)); }
    qint64 toInt(int col) const;
    qint64 toInt(const QString& name) const { return toInt(set_->requireColumn(name)); }
    double toDouble(int col) const;
    double toDouble(const QString& name) const { return toDouble(set_->requireColumn(name)); }
    QString toText(int col) const { return dbf::toText(value(col)); }
    QString toText(const QString& name) const { return toText(set_->requireColumn(name)); }
    QDate toDate(int col) const;
    QDate toDate(const QString& name) const { return toDate(set_->requireColumn(name)); }
    bool toBool(int col) const { return dbf::toBool(value(col)); }
    bool toBool(const QString& name) const { return toBool(set_->requireColumn(name)); }
    QVariantList values() const;

   private:
    const RowSet* set_;
    int row_;
  };

  class const_iterator {
   public:
    const_iterator(const RowSet* s, int r) : s_(s), r_(r) {}
    Row operator*() const { return Row(s_, r_); }
    const_iterator& operator++() {
      ++r_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return r_ != o.r_; }

   private:
    const RowSet* s_;
    int r_;
  };

  RowSet() = default;

  int columnCount() const { return int(names_.size()); }
  const QStringList& columns() const { return names_; }
  QString columnName(int col) const { return names_.value(col); }
  // -1 when there is no such column.
  int column(const QString& name) const;
  bool hasColumn(const QString& name) const { return column(name) >= 0; }
  // Raises Error naming the column, and the tables read, when it is missing.
  int requireColumn(const QString& name) const;

  int size() const { return rows_; }
  bool isEmpty() const { return rows_ == 0; }
  Row row(int i) const { return Row(this, i); }
  Row operator[](int i) const { return Row(this, i); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, rows_); }

  // Building (used by the table reader and the local-SQL runner).
  enum class Kind : uint8_t { Null, Int, Real, Text, Date, Bool };
  void setColumns(const QStringList& names);
  // The files the rows were read from ("mtl.dbf"), named by a missing column's error.
  void setSource(const QString& source) { source_ = source; }
  // Room for `rows` rows of the columns set, so that adding them does not move the cells.
  void reserveRows(qsizetype rows) { cells_.reserve(size_t(rows) * size_t(names_.size())); }
  void addNull() { cells_.push_back(Cell{Kind::Null, 0, {0}}); }
  void addInt(qint64 v) { cells_.push_back(Cell{Kind::Int, 0, {v}}); }
  void addReal(double v) {
    Cell c{Kind::Real, 0, {0}};
    c.d = v;
    cells_.push_back(c);
  }
  void addBool(bool v) { cells_.push_back(Cell{Kind::Bool, 0, {v ? 1 : 0}}); }
  void addDate(qint64 julianDay) { cells_.push_back(Cell{Kind::Date, 0, {julianDay}}); }
  void addText(const char* utf8, int size) {
    cells_.push_back(Cell{Kind::Text, uint32_t(size), {qint64(text_.size())}});
    text_.append(utf8, size);
  }
  // Appends raw bytes to the text store; finish the cell with closeText.
  QByteArray& textStore() { return text_; }
  void closeText(qsizetype start) {
    cells_.push_back(Cell{Kind::Text, uint32_t(text_.size() - start), {qint64(start)}});
  }
  void endRow() { ++rows_; }

 private:
  struct Cell {
    Kind kind;
    uint32_t size;
    union {
      qint64 i;
      double d;
    };
  };
  const Cell& cell(int row, int col) const;

  QStringList names_;
  QHash<QString, int> index_;
  std::vector<Cell> cells_;
  QByteArray text_;
  int rows_ = 0;
  QString source_;
};

}  // namespace dbf
