#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <memory>
#include <vector>

#include "data/Firebird.h"

// The input message of a statement prepared through the client library: how its values lie in a
// row's image, and their encoding as QtSql's driver writes them bound to the same inputs. Shared
// by BulkInsert and BoundStatement.
namespace firebird {

struct SqldaFree {
  void operator()(XSQLDA* da) const { std::free(da); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaFree>;

Sqlda newSqlda(int n);

// The client library's messages of a failure, as QtSql's driver words them: the engine's lines
// joined by " - ", then what the driver was doing.
QString failureText(const ISC_STATUS* status, const char* doing);

// How a row's values lie in its image and reach the engine: per column its type, length, scale,
// character set, whether it takes a null, and where its value and null indicator are.
struct InputFormat {
  struct Var {
    short type = 0;  // without the null bit
    bool nullable = false;
    bool win1251 = false;  // text given in Windows-1251
    short length = 0;
    short scale = 0;
    short subtype = 0;
    int offset = 0;
    int indicator = 0;
  };
  std::vector<Var> vars;
  int rowBytes = 0;    // of a row's image
  int inputBytes = 0;  // of a row in the engine's input message, about

  // Places the values and indicators one after another, each at its alignment.
  void layOut() {
    int at = 0;
    inputBytes = 0;
    for (Var& v : vars) {
      int size = v.length, align = 1;
      switch (v.type) {
        case SQL_VARYING: size = v.length + 2; align = 2; break;
        case SQL_TEXT: break;
        default: align = std::min(8, int(v.length)); break;
      }
      at = (at + align - 1) / align * align;
      v.offset = at;
      at += size;
      inputBytes += size + 2;
    }
    at = (at + 1) / 2 * 2;
    for (Var& v : vars) {
      v.indicator = at;
      at += 2;
    }
    rowBytes = (at + 7) / 8 * 8;
  }

  // Points the variables of the descriptor (rows of this format, one after another) into the buffer.
  void bind(XSQLDA* da, int rows, char* buffer) const {
    const int n = int(vars.size());
    da->sqld = short(rows * n);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < n; ++c) {
        const Var& v = vars[size_t(c)];
        XSQLVAR& x = da->sqlvar[r * n + c];
        x.sqltype = short(v.type | (v.nullable ? 1 : 0));
        x.sqllen = v.length;
        x.sqlscale = v.scale;
        x.sqlsubtype = v.subtype;
        x.sqldata = buffer + r * rowBytes + v.offset;
        x.sqlind = reinterpret_cast<short*>(buffer + r * rowBytes + v.indicator);
      }
  }
};

// A prepared statement with its input descriptor (and, for the single row, a second one of the
// fast format).
struct PreparedInput {
  isc_stmt_handle handle = 0;
  Sqlda da, fastDa;
  std::vector<char> buffer;
  int rows = 1;

  PreparedInput() = default;
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;
  ~PreparedInput() {
    if (handle) {
      ISC_STATUS_ARRAY status{};
      isc_dsql_free_statement(status, &handle, DSQL_drop);
    }
  }
};

enum class Encoded { Done, OtherFormat, OutOfRange };

// Allocates and prepares the statement in the transaction; false with *error (the client's text,
// as QtSql's driver words it) when it cannot.
bool Prepare(ApiHandle attachment, ApiHandle* transaction, const QByteArray& text, PreparedInput& s, QString* error);

// The format of the inputs a statement's descriptor describes, each as it is; *unwritten the first
// input of a type not written (-1: none).
InputFormat DescribedInput(const XSQLDA& described, int* unwritten);

// Encodes the row into its image in the format: OtherFormat when a text cannot go in it,
// OutOfRange (*column) when a number does not fit its column.
Encoded encode(const InputFormat& format, const QVariantList& values, char* row, int* column);

}  // namespace firebird
