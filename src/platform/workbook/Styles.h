#pragma once

// Internal: the cell styles of a workbook (styles.xml). Fonts, fills, borders and cell formats are
// kept in their stored form and looked up by that form, so a look used by many cells is one entry.

#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlUtil.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

#include <utility>
#include <vector>

namespace workbook {

// Child elements in stored order: (local name, stored XML).
using Children = std::vector<std::pair<QByteArray, QByteArray>>;
using Attrs = std::vector<std::pair<QByteArray, QByteArray>>;  // (name, escaped value)

void setAttr(Attrs& a, const QByteArray& name, const QByteArray& value);
void removeAttr(Attrs& a, const QByteArray& name);
QByteArray attrValue(const Attrs& a, const QByteArray& name);

struct Font {
  Children children;
  // Derived for drawing.
  QString name = QStringLiteral("Calibri");
  double size = 11;
  bool bold = false, italic = false;
};

struct BorderEdge {
  QByteArray style;  // "" none, "thin", ...
  QByteArray color;  // stored <color .../> or empty
};

struct Border {
  BorderEdge left, right, top, bottom, diagonal;
  bool diagUp = false, diagDown = false;
  Attrs otherAttrs;
};

struct Xf {
  int numFmtId = 0, fontId = 0, fillId = 0, borderId = 0, xfId = 0;
  Attrs attrs;       // apply*, quotePrefix, ...
  Attrs alignment;   // attributes of <alignment>
  QByteArray protection;  // stored <protection/> or empty
  QByteArray extra;       // other children (extLst)
};

class Styles {
 public:
  // Parses styles.xml; an empty part gives the defaults.
  void load(const QByteArray& part);
  bool loaded() const { return loaded_; }
  bool dirty() const { return dirty_; }
  // The styles.xml to store: the original document with its number formats, fonts, fills,
  // borders and cell formats written anew.
  QByteArray save();

  int xfCount() const { return int(xfs_.size()); }
  const Xf& xf(int i) const { return xfs_[size_t(validXf(i))]; }
  const Font& font(int i) const { return fonts_[size_t(i >= 0 && i < int(fonts_.size()) ? i : 0)]; }
  const Border& border(int i) const { return borders_[size_t(i >= 0 && i < int(borders_.size()) ? i : 0)]; }
  QString numberFormat(int numFmtId) const;
  bool isDateXf(int i) const;
  int validXf(int i) const { return i >= 0 && i < int(xfs_.size()) ? i : 0; }

  // Find-or-add.
  int addXf(const Xf& x);
  int addFont(const Font& f);
  int addBorder(const Border& b);
  int addFill(const QByteArray& fill);
  int addNumFmt(const QString& code);
  const QByteArray& fill(int i) const { return fills_[size_t(i >= 0 && i < int(fills_.size()) ? i : 0)]; }

  // The same look in another workbook's styles: its font, fill, border and format are added there.
  int importXf(const Styles& from, int xf);

  // An empty element of this part, with the part's prefix: <b/>, <sz val="8"/>.
  QByteArray element(const char* name, const QByteArray& attrs = {}) const { return '<' + p_ + name + attrs + "/>"; }

  // What a formatting change (named whole by its key: "border:top:thin") makes of each cell
  // format it met, for the workbook's life. Formats are only ever added, never changed, so an
  // answer stays right; a change applied to thousands of cells makes each format once.
  QHash<int, int>& changeMemo(const QByteArray& change) { return changes_[change]; }

  static void setChild(Font& f, const QByteArray& tag, const QByteArray& xml);  // xml empty: remove
  static void deriveFont(Font& f);

 private:
  QByteArray key(const Xf& x) const;
  static QByteArray key(const Font& f);
  static QByteArray key(const Border& b);
  QByteArray xml(const Xf& x) const;
  QByteArray xml(const Font& f) const;
  QByteArray xml(const Border& b) const;

  bool loaded_ = false, dirty_ = false;
  xml::Doc doc_;
  QByteArray p_;  // element prefix
  QMap<int, QString> numFmts_;
  QHash<QString, int> numFmtByCode_;
  std::vector<Font> fonts_;
  QHash<QByteArray, int> fontIndex_;
  std::vector<QByteArray> fills_;
  QHash<QByteArray, int> fillIndex_;
  std::vector<Border> borders_;
  QHash<QByteArray, int> borderIndex_;
  std::vector<Xf> xfs_;
  QHash<QByteArray, int> xfIndex_;
  mutable QHash<int, bool> dateXf_;
  QHash<QByteArray, QHash<int, int>> changes_;
};

}  // namespace workbook
