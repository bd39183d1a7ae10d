#pragma once

#include "pricing/PricingTypes.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>
#include <tuple>
#include <vector>

// The pricing cursor: the treatment records of up to four reports of one payment kind, in the
// order of discharge date, stay and record number, so that the rows of a stay are adjacent.
QString PricingCursorSql();
// The same rows unordered, for ReadPricingCursor: sorted by the engine, the whole joined rows went
// through its sort, spilled to disk for a large report.
QString PricingCursorUnorderedSql();

// The join of a record's intensive-care standard (MES_IT) in the cursor: the code's number
// leads, so that the standard is found by its index; the text comparison decides as before.
extern const char* const kMesItJoin;

// Binds the cursor's parameters: report slot i takes the i-th number of repns, the slots beyond
// the list repeat its last number, all four are 0 for an empty list; deps and depp are the first
// and last day of the report month.
void BindPricingCursor(QSqlQuery& query, const std::vector<int>& repns, int oplat, const QDate& deps,
                       const QDate& depp);

// Reads cursor rows as plain values (AtEnd false); the columns are looked up by name once. A
// column the record lacks or a null value leaves the member at its default.
class PricingCursorReader {
 public:
  explicit PricingCursorReader(const QSqlRecord& record);
  PricingCursorRow read(const QSqlQuery& q) const;

 private:
  PricingCursorRow read(const std::function<QVariant(int)>& value) const;
  friend PricingCursorRow ReadPricingCursorRow(const QSqlRecord& record);

  std::vector<int> at_;  // index in the record of each column, -1 when absent
};

// The rows of one reading of the unordered statement as read, with the values of their order: a
// null before any value, then the record's id; rows equal in all of them come as read.
struct PricingCursorPart {
  struct Key {
    bool hasOut;
    qint64 out;
    int idIll;
    bool hasNom;
    int nom;
    int id;
    size_t at;    // in the part's rows
    size_t part;  // set when parts are ordered together
    bool operator<(const Key& o) const {
      return std::tie(hasOut, out, idIll, hasNom, nom, id, at) <
             std::tie(o.hasOut, o.out, o.idIll, o.hasNom, o.nom, o.id, o.at);
    }
  };
  std::vector<PricingCursorRow> rows;
  std::vector<Key> keys;
};
PricingCursorPart ReadPricingCursorPart(QSqlQuery& query, size_t expectedRows = 0);
// The rows of parts that split the stays (a stay's rows all in one part) in the cursor's order;
// the parts are emptied.
std::vector<PricingCursorRow> OrderPricingCursor(std::vector<PricingCursorPart>& parts);

// The rows of the executed unordered statement in the cursor's order: discharge date, stay and
// record number, a null before any value. Rows equal in all three (the engine leaves their order
// open) come by record id, and a record's repeated rows as read.
std::vector<PricingCursorRow> ReadPricingCursor(QSqlQuery& query);

// The current row of the cursor as a plain value (AtEnd false).
PricingCursorRow ReadPricingCursorRow(const QSqlRecord& record);
