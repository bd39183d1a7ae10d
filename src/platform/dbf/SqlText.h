#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The statement text of the dBase local SQL turned into SQLite's: table names written as file
// names become plain table names, and the alias forms of UPDATE and DELETE are made SQLite's.
namespace dbf::sqltext {

struct Token {
  enum Kind { Space, Comment, Word, QuotedName, String, Number, Param, Punct };
  Kind kind;
  QString text;
};

// Raises dbf::Error on an unterminated literal or comment.
QList<Token> tokenize(const QString& sql);

struct Rewritten {
  QString sql;
  QSet<QString> names;  // every word and quoted name of the statement, lower-cased
};

// - stacion.dbf, "stacion.dbf" and, after FROM/JOIN/UPDATE/INTO, 'stacion.dbf' become "stacion";
//   a quoted name with a folder in it raises dbf::Error;
// - UPDATE t a SET a.x=... becomes UPDATE t AS a SET x=...; DELETE FROM t a becomes
//   DELETE FROM t AS a.
Rewritten rewrite(const QString& sql);

// The table a statement reads whole ("SELECT * FROM t", nothing more), lower-cased; empty for
// any other statement.
QString wholeTableRead(const QString& sql);

// A name in double quotes, quotes inside it doubled.
QString quoteName(const QString& name);

// The statement with every unqualified use of `column` outside sub-queries qualified by the
// first table of its FROM (its alias when it has one): an ambiguous column name is read from
// the first table, as the dBase engine does. Empty when the statement has no such FROM.
QString qualifyColumn(const QString& sql, const QString& column);

}  // namespace dbf::sqltext
