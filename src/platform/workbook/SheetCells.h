#pragma once

// The cells of a sheet's part read by libxml2's SAX parser: the parser's state and callbacks
// (CellParser), the shared formulas resolved, and the cell data parsed in one pass.

#include "platform/workbook/SheetInternal.h"

#include <libxml/parser.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// The cells of a sheet read by libxml2's SAX parser (a streaming reader builds a node for every
// value and is several times slower on a sheet of millions of cells). Depths as the document's:
// the root 0, sheetData 1, rows 2, cells 3, their v, f and is 4.
struct CellParser {
  CellParser(Sheet::Data& data, Workbook::Data& workbook) : d(data), book(workbook) {
    for (int c : book.valueColumns) {
      if (c < 1 || c > kMaxCols) continue;
      if (size_t(c) >= kept.size()) kept.resize(size_t(c) + 1);
      kept[size_t(c)] = true;
    }
  }

  Sheet::Data& d;
  Workbook::Data& book;
  xmlParserCtxtPtr ctxt = nullptr;
  QString error;  // set when the parse is stopped for a fault of the sheet
  std::vector<char> kept;     // by column: the book's value columns

  // Whether a column's values are kept: every column unless the book names some.
  bool keptColumn(int col) const {
    return book.valueColumns.empty() || (size_t(col) < kept.size() && kept[size_t(col)]);
  }
  bool done = false;
  qint64 cellCount = 0;

  struct SharedMaster {
    QString text;
    int row, col;
  };
  QHash<int, SharedMaster> masters;
  struct Pending {
    int row, col, si;
  };
  std::vector<Pending> pending;

  int depth = -1;  // of the element open last
  bool inData = false;
  int rowNo = 0, nextCol = 1;
  Row* row = nullptr;
  std::vector<Cell> rowCells;  // the row's cells read so far (flushRow)
  // The cell being read.
  bool inCell = false;
  Cell cell;
  int cellRow = 0;
  // The cell's type as its t attribute names it; Number for any other.
  enum class Type : quint8 { Number, S, Str, InlineStr, B, E, D } type = Type::Number;
  // Read for values only, a cell of a column not kept that has a style is left out whatever its
  // value: its value is not read (unless it would go into the shared strings).
  bool leftOut = false;
  std::string v;     // value bytes
  QByteArray text;   // the text of a formula or of an inline string's piece
  enum class Capture : quint8 { None, V, Text } capture = Capture::None;  // where character data goes
  int captureDepth = -1;
  QString ftext, istext;
  bool haveV = false, haveF = false, inIs = false;
  int skipDepth = -1;
  QByteArray fType, fAttrs;
  int fSi = -1;

  void stop(const QString& why) {
    if (error.isEmpty()) error = why;
    if (ctxt) xmlStopParser(ctxt);
  }
  bool halted() const { return done || !error.isEmpty(); }

  // The attributes of an element with its namespace declarations in front (a default one named
  // xmlns, a prefixed one named after its prefix with the prefix xmlns), as rows keep the ones
  // they do not know.
  struct Attr {
    const char* name;
    const char* prefix;
    QByteArray value;
  };
  static std::vector<Attr> attributes(int nbNamespaces, const xmlChar** namespaces, int nbAttributes,
                                      const xmlChar** attrs);

  static Type typeOf(std::string_view t);

  void finishCell();

  // A cell into cells by column, in place of one of its column.
  static void put(std::vector<Cell>& cells, Cell&& cell);

  // The cells of the row read gathered, into the row: its room taken at once.
  void flushRow();


  void start(const char* name, int nbNamespaces, const xmlChar** namespaces, int nbAttributes, const xmlChar** attrs);

  void end(const char* name);

  void characters(const xmlChar* chars, int length) {
    if (capture == Capture::V) v.append(reinterpret_cast<const char*>(chars), size_t(length));
    else if (capture == Capture::Text) text.append(reinterpret_cast<const char*>(chars), length);
  }

  static CellParser* of(void* context) {
    return static_cast<CellParser*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }
};

// Shared formulas whose master came later.
void resolvePending(Sheet::Data& d, CellParser& p);
// The cell data of a sheet's part parsed in one pass. Throws Error.
void parseCells(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw);

}  // namespace workbook
