#pragma once

// Internal: what a Workbook and its Sheets hold in memory.

#include "platform/workbook/Package.h"
#include "platform/workbook/Styles.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlUtil.h"

#include <QHash>

#include <map>
#include <memory>
#include <vector>

namespace workbook {

struct Formula {
  QString text;
  QByteArray attrs;  // stored attributes other than shared-formula ones (t="array" ref=...)
};

struct Cell {
  enum Type : quint8 { Empty, Number, Shared, Str, Bool, Err };
  int col = 0;
  int xf = 0;
  Type type = Empty;
  double num = 0;  // Number, Bool
  int sst = -1;    // Shared
  QString str;     // Str (formula text result), Err
  std::shared_ptr<const Formula> formula;
};

struct Row {
  std::vector<Cell> cells;  // by column
  double ht = 0;
  bool customHeight = false;
  int style = 0;
  bool customFormat = false;
  bool hidden = false;
  QByteArray extra;  // other stored attributes, written as they were

  bool plain() const { return !customHeight && !customFormat && !hidden && extra.isEmpty() && ht == 0; }
};

struct ColInfo {
  int min = 0, max = 0;
  double width = 0;
  int style = 0;
  bool hidden = false;
};

struct Sheet::Data {
  xml::Doc doc;          // the sheet without its cells: sheetData is a placeholder
  QByteArray prefix;     // element prefix ("x:" or "")
  QByteArray sheetDataTag;
  std::map<int, Row> rows;
  std::vector<Range> merges;
  std::vector<ColInfo> cols;
  double defaultRowHeight = 15;
  double defaultColWidth = 8.43;
  bool landscape = false;
  bool dirty = false;
  bool hasFormulas = false;
};

struct SstItem {
  QString text;
  QByteArray xml;  // new items only: the stored <si>...</si>
};

struct Workbook::Data {
  QString path;
  std::vector<PackageEntry> entries;
  QString workbookPart;  // "xl/workbook.xml"
  xml::Doc workbookDoc;
  bool workbookDirty = false;
  xml::Doc relsDoc;  // the workbook's relationships
  QString relsPart;
  bool relsDirty = false;
  xml::Doc typesDoc;  // [Content_Types].xml
  bool typesDirty = false;

  struct SheetInfo {
    QString name;
    QString part;
    std::unique_ptr<Sheet> sheet;
  };
  std::vector<SheetInfo> sheets;
  int activeTab = 0;
  bool date1904 = false;
  bool macros = false;

  Styles styles;
  QString stylesPart;

  QString sstPart;
  QByteArray sstPrefix;
  std::vector<SstItem> sst;
  int sstOriginal = 0;  // items stored in the part when opened
  QHash<QString, int> sstIndex;  // plain items by text
  bool sstDirty = false;

  PackageEntry* entry(const QString& name);
  int intern(const QString& text);
};

}  // namespace workbook
