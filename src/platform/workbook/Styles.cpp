/*
 * Loads a workbook's styles part into tables of number formats, fonts, fills, borders and cell
 * formats. Each table has a map from a byte key to its index, so adding identical content returns
 * the existing index instead of a duplicate. importXf copies a cell format from another Styles: it
 * rewrites stored XML to this part's element prefix and adds the font, fill, border and number
 * format here first. save copies the loaded document, replaces the five managed sections with
 * marker comments, serialises it, and swaps each marker for freshly built XML. Every other section
 * is written as it was loaded.
 */
#include "platform/workbook/Styles.h"

#include "platform/workbook/CellText.h"

#include <libxml/tree.h>

namespace workbook {

namespace {

// Parsed in place of the part when the part is empty.
const char kDefaultStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/><charset val=\"204\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// kSectionOrder is the schema order of the stylesheet's sections. kFontOrder is the order of a
// font's child elements.
const char* const kSectionOrder[] = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                     "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
const char* const kFontOrder[] = {"b", "i", "strike", "condense", "extend", "outline", "shadow", "u",
                                  "vertAlign", "sz", "color", "name", "family", "charset", "scheme"};

// Tags not in the table rank last (n).
int orderOf(const QByteArray& tag, const char* const* order, int n) {
  for (int i = 0; i < n; ++i)
    if (tag == order[i]) return i;
  return n;
}

// Values are written raw; readAttrs stores them already escaped.
QByteArray attrsXml(const Attrs& a) {
  QByteArray out;
  for (const auto& [k, v] : a) out += ' ' + k + "=\"" + v + '"';
  return out;
}


// Skipped names are matched against the attribute's local name. Stored names keep any namespace
// prefix, and values are read by local name and escaped.
Attrs readAttrs(xmlNode* n, std::initializer_list<const char*> skip = {}) {
  Attrs out;
  for (xmlAttr* a = n->properties; a; a = a->next) {
    bool skipped = false;
    for (const char* s : skip)
      if (xmlStrcmp(a->name, BAD_CAST s) == 0) skipped = true;
    if (skipped) continue;
    QByteArray name = a->ns && a->ns->prefix ? QByteArray(reinterpret_cast<const char*>(a->ns->prefix)) + ':' : QByteArray();
    name += reinterpret_cast<const char*>(a->name);
    out.emplace_back(name, xml::escaped(xml::attr(n, reinterpret_cast<const char*>(a->name)), true));
  }
  return out;
}

// Stored XML of one workbook's styles moved to another's element prefix.
QByteArray rePrefix(const QByteArray& x, const QByteArray& from, const QByteArray& to) {
  if (from == to || x.isEmpty()) return x;
  QByteArray out;
  out.reserve(x.size() + 16);
  for (qsizetype i = 0; i < x.size(); ++i) {
    out += x[i];
    if (x[i] != '<') continue;
    qsizetype j = i + 1;
    if (j < x.size() && x[j] == '/') {
      out += '/';
      ++j;
    }
    if (!from.isEmpty() && x.mid(j, from.size()) == from) j += from.size();
    out += to;
    i = j - 1;
  }
  return out;
}

}  // namespace

// Replaces the first attribute with key k, or appends a new one at the end.
void setAttr(Attrs& a, const QByteArray& k, const QByteArray& v) {
  for (auto& p : a)
    if (p.first == k) {
      p.second = v;
      return;
    }
  a.emplace_back(k, v);
}

// Only the first match is removed.
void removeAttr(Attrs& a, const QByteArray& k) {
  for (auto it = a.begin(); it != a.end(); ++it)
    if (it->first == k) {
      a.erase(it);
      return;
    }
}

// Returns a null byte array when the key is absent.
QByteArray attrValue(const Attrs& a, const QByteArray& k) {
  for (const auto& p : a)
    if (p.first == k) return p.second;
  return {};
}

// Flags are read from each child's stored XML. A missing val, or any value besides "0" and
// "false", counts as on, so "<b/>" is bold and "<b val=\"0\"/>" is not. A size that is
// non-positive or fails to parse becomes 11.
void Styles::deriveFont(Font& f) {
  f.bold = f.italic = false;
  for (const auto& [tag, x] : f.children) {
    auto val = [&]() -> QByteArray {
      const int p = x.indexOf("val=\"");
      if (p < 0) return {};
      const int e = x.indexOf('"', p + 5);
      return x.mid(p + 5, e - p - 5);
    };
    const QByteArray v = val();
    const bool on = v.isEmpty() || (v != "0" && v != "false");
    if (tag == "b") f.bold = on;
    else if (tag == "i") f.italic = on;
    else if (tag == "sz") f.size = v.toDouble() > 0 ? v.toDouble() : 11;
    else if (tag == "name") f.name = xml::unescapeOoxml(QString::fromUtf8(v).replace("&amp;", "&").replace("&quot;", "\""));
  }
}

// An empty x removes the tag. A new tag goes after every child that ranks at or before it, so
// adding "b" to [sz, name] puts it first. Derived fields are recomputed after any change.
void Styles::setChild(Font& f, const QByteArray& tag, const QByteArray& x) {
  for (auto it = f.children.begin(); it != f.children.end(); ++it)
    if (it->first == tag) {
      if (x.isEmpty()) f.children.erase(it);
      else it->second = x;
      deriveFont(f);
      return;
    }
  if (x.isEmpty()) return;
  const int n = int(std::size(kFontOrder));
  const int mine = orderOf(tag, kFontOrder, n);
  auto pos = f.children.begin();
  while (pos != f.children.end() && orderOf(pos->first, kFontOrder, n) <= mine) ++pos;
  f.children.insert(pos, {tag, x});
  deriveFont(f);
}

void Styles::load(const QByteArray& part) {
  // An empty part falls back to the built-in default stylesheet.
  doc_ = xml::parse(part.isEmpty() ? QByteArray(kDefaultStyles) : part, QStringLiteral("styles.xml"));
  loaded_ = true;
  xmlNode* root = xmlDocGetRootElement(doc_.get());
  if (!xml::is(root, "styleSheet")) throw Error(QStringLiteral("неверная часть styles.xml"));
  // Every element save writes is given this prefix.
  p_ = xml::prefixOf(root);

  // Make sure every section we write exists, in schema order.
  const int nOrder = int(std::size(kSectionOrder));
  // Missing sections are created before the first section that ranks later, so save always finds
  // an element to swap out.
  for (const char* need : {"numFmts", "fonts", "fills", "borders", "cellXfs"}) {
    if (xml::firstChild(root, need)) continue;
    const int mine = orderOf(need, kSectionOrder, nOrder);
    xmlNode* before = nullptr;
    for (xmlNode* c = root->children; c && !before; c = c->next)
      if (c->type == XML_ELEMENT_NODE && orderOf(xml::local(c), kSectionOrder, nOrder) > mine) before = c;
    xmlNode* node = xmlNewDocNode(doc_.get(), root->ns, BAD_CAST need, nullptr);
    if (before) xmlAddPrevSibling(before, node);
    else xmlAddChild(root, node);
  }

  // Both directions are kept. If two ids share one code, the later id wins the lookup by code.
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "numFmts"), "numFmt"); n; n = xml::nextSibling(n, "numFmt")) {
    const int id = xml::attr(n, "numFmtId").toInt();
    const QString code = xml::attr(n, "formatCode");
    numFmts_[id] = code;
    numFmtByCode_.insert(code, id);
  }
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "fonts"), "font"); n; n = xml::nextSibling(n, "font")) {
    Font f;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) f.children.emplace_back(xml::local(c), xml::dumpNode(c));
    deriveFont(f);
    // fonts_ keeps every entry in file order, so the indices cells already use stay valid. If the
    // file repeats a font, the index map points to the later copy.
    fontIndex_.insert(key(f), int(fonts_.size()));
    fonts_.push_back(std::move(f));
  }
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "fills"), "fill"); n; n = xml::nextSibling(n, "fill")) {
    QByteArray inner;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) inner += xml::dumpNode(c);
    fillIndex_.insert(inner, int(fills_.size()));
    fills_.push_back(inner);
  }
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "borders"), "border"); n; n = xml::nextSibling(n, "border")) {
    Border b;
    b.diagUp = xml::attr(n, "diagonalUp") == QLatin1String("1") || xml::attr(n, "diagonalUp") == QLatin1String("true");
    b.diagDown =
        xml::attr(n, "diagonalDown") == QLatin1String("1") || xml::attr(n, "diagonalDown") == QLatin1String("true");
    b.otherAttrs = readAttrs(n, {"diagonalUp", "diagonalDown"});
    for (xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const QByteArray t = xml::local(c);
      // start and end are read as left and right, and save writes them back under those names.
      BorderEdge* e = t == "left" || t == "start"  ? &b.left
                      : t == "right" || t == "end" ? &b.right
                      : t == "top"                 ? &b.top
                      : t == "bottom"              ? &b.bottom
                      : t == "diagonal"            ? &b.diagonal
                                                   : nullptr;
      if (!e) continue;
      e->style = xml::attr(c, "style").toUtf8();
      // "none" is stored as empty so it produces the same key as a missing style.
      if (e->style == "none") e->style.clear();
      if (xmlNode* col = xml::firstChild(c, "color")) e->color = xml::dumpNode(col);
    }
    borderIndex_.insert(key(b), int(borders_.size()));
    borders_.push_back(std::move(b));
  }
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "cellXfs"), "xf"); n; n = xml::nextSibling(n, "xf")) {
    Xf x;
    x.numFmtId = xml::attr(n, "numFmtId").toInt();
    x.fontId = xml::attr(n, "fontId").toInt();
    x.fillId = xml::attr(n, "fillId").toInt();
    x.borderId = xml::attr(n, "borderId").toInt();
    x.xfId = xml::attr(n, "xfId").toInt();
    x.attrs = readAttrs(n, {"numFmtId", "fontId", "fillId", "borderId", "xfId"});
    for (xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      // Alignment is kept as attributes. Protection and any other children are kept as raw XML and
      // written back unchanged.
      if (xml::is(c, "alignment")) x.alignment = readAttrs(c);
      else if (xml::is(c, "protection")) x.protection = xml::dumpNode(c);
      else x.extra += xml::dumpNode(c);
    }
    xfIndex_.insert(key(x), int(xfs_.size()));
    xfs_.push_back(std::move(x));
  }
  // Fallback entries are added only when a section is empty, so the tables always have an entry at
  // index 0.
  if (fonts_.empty()) addFont([] {
      Font f;
      f.children = {{"sz", "<sz val=\"11\"/>"}, {"name", "<name val=\"Calibri\"/>"}};
      deriveFont(f);
      return f;
    }());
  if (fills_.empty()) {
    addFill("<patternFill patternType=\"none\"/>");
    addFill("<patternFill patternType=\"gray125\"/>");
  }
  if (borders_.empty()) addBorder(Border());
  if (xfs_.empty()) addXf(Xf());
  // Fallbacks count as part of loading, so they do not leave the styles marked changed.
  dirty_ = false;
}

// Custom formats are looked up first, then built-ins, and anything else falls back to "General".
QString Styles::numberFormat(int id) const {
  if (auto it = numFmts_.find(id); it != numFmts_.end()) return *it;
  const QString b = builtinNumberFormat(id);
  return b.isEmpty() ? QStringLiteral("General") : b;
}

// The answer is cached per number-format id in dateXf_, so later calls skip parsing the format
// code.
bool Styles::isDateXf(int i) const {
  const int id = xf(i).numFmtId;
  auto it = dateXf_.find(id);
  if (it != dateXf_.end()) return *it;
  const bool d = isDateFormat(numberFormat(id));
  dateXf_.insert(id, d);
  return d;
}

// The key concatenates the children's XML, so the same children in another order give a different
// key.
QByteArray Styles::key(const Font& f) {
  QByteArray k;
  for (const auto& c : f.children) k += c.second;
  return k;
}

QByteArray Styles::key(const Border& b) {
  QByteArray k = attrsXml(b.otherAttrs);
  k += b.diagUp ? "u" : "-";
  k += b.diagDown ? "d" : "-";
  for (const BorderEdge* e : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal}) k += '|' + e->style + e->color;
  return k;
}

// A format's key is its serialised XML, so two formats match only if they would be written
// identically.
QByteArray Styles::key(const Xf& x) const { return xml(x); }

QByteArray Styles::xml(const Font& f) const {
  QByteArray out = '<' + p_ + "font>";
  for (const auto& c : f.children) out += c.second;
  out += "</" + p_ + "font>";
  return out;
}

QByteArray Styles::xml(const Border& b) const {
  QByteArray out = '<' + p_ + "border" + attrsXml(b.otherAttrs);
  if (b.diagUp) out += " diagonalUp=\"1\"";
  if (b.diagDown) out += " diagonalDown=\"1\"";
  out += '>';
  const std::pair<const char*, const BorderEdge*> edges[] = {
      {"left", &b.left}, {"right", &b.right}, {"top", &b.top}, {"bottom", &b.bottom}, {"diagonal", &b.diagonal}};
  // Edges are always written in the order left, right, top, bottom, diagonal. An edge without a
  // colour is self-closed.
  for (const auto& [tag, e] : edges) {
    out += '<' + p_ + tag;
    if (!e->style.isEmpty()) out += " style=\"" + e->style + '"';
    if (e->color.isEmpty()) {
      out += "/>";
    } else {
      out += '>' + e->color + "</" + p_ + tag + '>';
    }
  }
  out += "</" + p_ + "border>";
  return out;
}

QByteArray Styles::xml(const Xf& x) const {
  QByteArray out = '<' + p_ + "xf numFmtId=\"" + QByteArray::number(x.numFmtId) + "\" fontId=\"" +
                   QByteArray::number(x.fontId) + "\" fillId=\"" + QByteArray::number(x.fillId) + "\" borderId=\"" +
                   QByteArray::number(x.borderId) + "\" xfId=\"" + QByteArray::number(x.xfId) + '"' +
                   attrsXml(x.attrs);
  // A format with no alignment, protection or extra children is written self-closed.
  if (x.alignment.empty() && x.protection.isEmpty() && x.extra.isEmpty()) return out + "/>";
  out += '>';
  if (!x.alignment.empty()) out += '<' + p_ + "alignment" + attrsXml(x.alignment) + "/>";
  out += x.protection + x.extra;
  out += "</" + p_ + "xf>";
  return out;
}

int Styles::addFont(const Font& f) {
  const QByteArray k = key(f);
  if (auto it = fontIndex_.find(k); it != fontIndex_.end()) return *it;
  fonts_.push_back(f);
  fontIndex_.insert(k, int(fonts_.size() - 1));
  dirty_ = true;
  return int(fonts_.size() - 1);
}

int Styles::addBorder(const Border& b) {
  const QByteArray k = key(b);
  if (auto it = borderIndex_.find(k); it != borderIndex_.end()) return *it;
  borders_.push_back(b);
  borderIndex_.insert(k, int(borders_.size() - 1));
  dirty_ = true;
  return int(borders_.size() - 1);
}

int Styles::addFill(const QByteArray& fill) {
  if (auto it = fillIndex_.find(fill); it != fillIndex_.end()) return *it;
  fills_.push_back(fill);
  fillIndex_.insert(fill, int(fills_.size() - 1));
  dirty_ = true;
  return int(fills_.size() - 1);
}

int Styles::addNumFmt(const QString& code) {
  if (auto it = numFmtByCode_.find(code); it != numFmtByCode_.end()) return *it;
  // A built-in id from 0 to 49 whose code matches is reused, except ids 14 and 22.
  for (int id = 0; id <= 49; ++id)
    if (builtinNumberFormat(id) == code && id != 14 && id != 22) return id;
  // Custom ids start at 164 and go one above the largest id in use; for example, ids 164 and 170
  // give 171.
  int id = 164;
  if (!numFmts_.isEmpty()) id = std::max(id, numFmts_.lastKey() + 1);
  numFmts_[id] = code;
  numFmtByCode_.insert(code, id);
  dirty_ = true;
  return id;
}

int Styles::addXf(const Xf& x) {
  const QByteArray k = key(x);
  if (auto it = xfIndex_.find(k); it != xfIndex_.end()) return *it;
  xfs_.push_back(x);
  xfIndex_.insert(k, int(xfs_.size() - 1));
  dirty_ = true;
  return int(xfs_.size() - 1);
}

int Styles::importXf(const Styles& from, int i) {
  const Xf& src = from.xf(i);
  Xf x = src;
  Font f = from.font(src.fontId);
  for (auto& c : f.children) c.second = rePrefix(c.second, from.p_, p_);
  x.fontId = addFont(f);
  x.fillId = addFill(rePrefix(from.fill(src.fillId), from.p_, p_));
  Border b = from.border(src.borderId);
  for (BorderEdge* e : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal}) e->color = rePrefix(e->color, from.p_, p_);
  x.borderId = addBorder(b);
  const QString code = from.numberFormat(src.numFmtId);
  // A built-in id is kept when it is below 164 and its built-in code matches what the source
  // resolves. Otherwise the code is added here. For example, id 3 with no custom entry stays 3.
  x.numFmtId = src.numFmtId < 164 && builtinNumberFormat(src.numFmtId) == code ? src.numFmtId : addNumFmt(code);
  x.xfId = 0;  // named cell styles stay with their workbook
  x.protection = rePrefix(x.protection, from.p_, p_);
  x.extra = rePrefix(x.extra, from.p_, p_);
  return addXf(x);
}

QByteArray Styles::save() {
  // The work is done on a deep copy, so doc_ keeps its sections for the next save.
  xml::Doc copy(xmlCopyDoc(doc_.get(), 1));
  xmlNode* root = xmlDocGetRootElement(copy.get());
  QHash<QByteArray, QByteArray> parts;
  {
    QByteArray s;
    if (!numFmts_.isEmpty()) {
      s = '<' + p_ + "numFmts count=\"" + QByteArray::number(numFmts_.size()) + "\">";
      for (auto it = numFmts_.begin(); it != numFmts_.end(); ++it)
        s += '<' + p_ + "numFmt numFmtId=\"" + QByteArray::number(it.key()) + "\" formatCode=\"" +
             xml::escaped(it.value(), true) + "\"/>";
      s += "</" + p_ + "numFmts>";
    }
    // With no custom formats the entry is empty, so the numFmts marker is replaced by nothing and
    // the section is left out.
    parts["numFmts"] = s;
  }
  {
    QByteArray s = '<' + p_ + "fonts count=\"" + QByteArray::number(qsizetype(fonts_.size())) + "\">";
    for (const Font& f : fonts_) s += xml(f);
    parts["fonts"] = s + "</" + p_ + "fonts>";
  }
  {
    QByteArray s = '<' + p_ + "fills count=\"" + QByteArray::number(qsizetype(fills_.size())) + "\">";
    for (const QByteArray& f : fills_) s += '<' + p_ + "fill>" + f + "</" + p_ + "fill>";
    parts["fills"] = s + "</" + p_ + "fills>";
  }
  {
    QByteArray s = '<' + p_ + "borders count=\"" + QByteArray::number(qsizetype(borders_.size())) + "\">";
    for (const Border& b : borders_) s += xml(b);
    parts["borders"] = s + "</" + p_ + "borders>";
  }
  {
    QByteArray s = '<' + p_ + "cellXfs count=\"" + QByteArray::number(qsizetype(xfs_.size())) + "\">";
    for (const Xf& x : xfs_) s += xml(x);
    parts["cellXfs"] = s + "</" + p_ + "cellXfs>";
  }
  // Each section becomes a marker comment, replaced after serialisation.
  for (xmlNode* c = root->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_ELEMENT_NODE && parts.contains(xml::local(c))) {
      // The replace after dumping looks for this exact comment text.
      const QByteArray marker = "vornak-section:" + xml::local(c);
      xmlNode* comment = xmlNewDocComment(copy.get(), BAD_CAST marker.constData());
      xmlReplaceNode(c, comment);
      xmlFreeNode(c);
    }
    c = next;
  }
  QByteArray out = xml::dump(copy.get());
  // Sections are swapped in as text after serialisation, so the prebuilt XML is inserted exactly
  // as built.
  for (auto it = parts.begin(); it != parts.end(); ++it) out.replace("<!--vornak-section:" + it.key() + "-->", it.value());
  dirty_ = false;
  return out;
}

}  // namespace workbook
