#pragma once

#include "platform/dbf/Dbf.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace dbf {

// Values of a statement's parameters: named ones (":ps" is given as "ps", found ignoring case;
// every occurrence of a name takes the same value) and positional ones for "?".
// Binding: QDate as the text YYYY-MM-DD (how dates are stored, so comparisons are exact);
// QDateTime at midnight likewise, with a time as "YYYY-MM-DD hh:mm:ss"; bool as 1/0; numbers and
// texts as they are; an invalid QVariant as NULL.
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<std::pair<QString, QVariant>> named) : named_(named) {}
  static Params positional(const QVariantList& values) {
    Params p;
    p.positional_ = values;
    return p;
  }
  Params& set(const QString& name, const QVariant& value);
  Params& add(const QVariant& value) {
    positional_.append(value);
    return *this;
  }
  const QVariant* find(const QString& name) const;
  const QVariantList& positionalValues() const { return positional_; }

 private:
  QList<std::pair<QString, QVariant>> named_;
  QVariantList positional_;
};

// Local SQL over a folder of dBase tables, run by SQLite in memory.
//
// Tables: a statement names a table by its file name, with or without ".dbf", in any letter
// case (stacion.dbf, Stacion.dbf, STACION, "stacion.dbf"; 'stacion.dbf' after FROM, JOIN,
// UPDATE or INTO). A file is loaded when a statement first names it and is kept for the life of
// the object; it is loaded again when the file changes on disk. Names with a folder in them are
// refused: a LocalSql works on one folder.
//
// Columns are the table's fields: C as text (trailing blanks removed), N without decimals as
// integers, other N and F as reals, D as the text YYYY-MM-DD, L as 1/0; blank fields are NULL.
// A column ID gets an index. Rows of a table come in file order; deleted records are not loaded.
//
// Dialect: SQLite's, with the dBase forms rewritten: UPDATE t a SET a.x=... and
// DELETE FROM t a ... (alias without AS, qualified SET targets); a column name that two joined
// tables share, written without its table, is read from the first table of the FROM, as the
// dBase engine does. So: SELECT with joins (inner, LEFT, implicit), DISTINCT, GROUP BY, HAVING,
// IN sub-queries, correlated sub-queries, ORDER BY, aggregates, CASE, COALESCE, ||, LIKE;
// upper() and lower() work on Cyrillic. Dates compare as YYYY-MM-DD text: bind them as
// parameters (a literal must be written 'YYYY-MM-DD'). Not supported: dBase-engine functions
// such as EXTRACT, SUBSTRING ... FROM ... FOR, CAST of DD.MM.YYYY text to DATE; statement
// macros: a macro becomes a bound value, e.g. "(s.pol_obl %uslovie '1137')" is written
// "((s.pol_obl = '1137') = :local)", or a choice between fixed statement texts (a condition on a
// column that only some files have).
// One statement per call; no DDL, ATTACH, PRAGMA or transactions in statement text.
//
// Writes: UPDATE, DELETE and INSERT change the .dbf file: updated fields are rewritten in place
// in the record, deleted rows are marked deleted, inserted rows appended; the file is replaced
// through a temporary file when the statement has succeeded (or at commit() inside begin()).
// A value that does not fit its field fails the whole statement and changes nothing.
//
// Results: select() returns the rows; DATE columns come back as QDate, BOOLEAN as bool.
// Errors raise dbf::Error naming the folder, the file or the statement. Nothing ever prompts.
class LocalSql {
 public:
  explicit LocalSql(const QString& folder);
  ~LocalSql();
  LocalSql(const LocalSql&) = delete;
  LocalSql& operator=(const LocalSql&) = delete;

  const QString& folder() const;

  // The file of a table ("stacion" or "stacion.dbf") in the folder ignoring case; empty when
  // there is none.
  QString tablePath(const QString& table) const;
  bool hasTable(const QString& table) const { return !tablePath(table).isEmpty(); }
  // The table's fields from its header (structure tests); raises Error when it is missing.
  QList<Field> fields(const QString& table) const;
  QStringList columns(const QString& table) const;

  // Runs a statement and returns its rows (a write statement returns none unless it has
  // RETURNING).
  RowSet select(const QString& sql, const Params& params = Params());
  // Whether a read statement returns a row: it stops at the first.
  bool selectsAny(const QString& sql, const Params& params = Params());
  // Runs a statement; returns the number of rows it inserted, updated or deleted.
  int exec(const QString& sql, const Params& params = Params());

  // Groups writes: the files changed after begin() are written at commit(); rollback() (or
  // destroying the object) discards them.
  void begin();
  void commit();
  void rollback();
  bool inBatch() const;

  // Forgets every loaded table (they are loaded again when named).
  void clearCache();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace dbf
