#include "platform/fs/Fs.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/Internal.h"
#include "platform/workbook/PartWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <functional>

#include <libxml/xmlreader.h>

namespace workbook {

std::unique_ptr<BookReader> openXls(const QString& path);  // XlsBook.cpp

namespace {

const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPkgRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kWorkbookType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const char kSstType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
const char kStylesType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
const char kSstRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
const char kStylesRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char kSheetRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kSheetType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

QString folderOf(const QString& part) {
  const int slash = part.lastIndexOf('/');
  return slash < 0 ? QString() : part.left(slash + 1);
}

QString relsOf(const QString& part) {
  const int slash = part.lastIndexOf('/');
  return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target resolved against the folder of its source part.
QString resolve(const QString& sourceFolder, const QString& target) {
  QString t = target;
  t.replace('\\', '/');
  QStringList parts = t.startsWith('/') ? QStringList() : sourceFolder.split('/', Qt::SkipEmptyParts);
  for (const QString& p : t.split('/', Qt::SkipEmptyParts)) {
    if (p == QLatin1String(".")) continue;
    if (p == QLatin1String("..")) {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << p;
  }
  return parts.join('/');
}

bool endsWithType(const QString& type, const char* tail) { return type.endsWith(QLatin1String(tail)); }

}  // namespace

// ---- reading interface ----

double SheetReader::number(int row, int col, bool* ok) const {
  const CellValue v = value(row, col);
  if (ok) *ok = true;
  switch (v.kind) {
    case CellKind::Empty: return 0;
    case CellKind::Number:
    case CellKind::Boolean: return v.number;
    case CellKind::Text: {
      double x = 0;
      if (v.text.trimmed().isEmpty()) return 0;
      if (parseNumber(v.text, &x)) return x;
      break;
    }
    case CellKind::Error: break;
  }
  if (ok) *ok = false;
  return 0;
}

int SheetReader::findInColumn(int col, const QString& needle, int fromRow, Qt::CaseSensitivity cs) const {
  const Range used = usedRange();
  if (used.isEmpty() || col < used.col1 || col > used.col2) return 0;
  for (int r = std::max(fromRow, used.row1); r <= used.row2; ++r)
    if (text(r, col).contains(needle, cs)) return r;
  return 0;
}

CellFormat SheetReader::format(int, int) const { return CellFormat(); }
double SheetReader::columnWidth(int) const { return 8.43; }
double SheetReader::rowHeight(int) const { return 15; }

// ---- workbook data ----

PackageEntry* Workbook::Data::entry(const QString& name) {
  for (PackageEntry& e : entries)
    if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
  return nullptr;
}

PackageEntry* Workbook::Data::part(const QString& name, bool sheet) {
  PackageEntry* e = entry(name);
  if (e) unpack(*e, sheet);
  return e;
}

int Workbook::Data::intern(const QString& text) {
  if (auto it = sstIndex.find(text); it != sstIndex.end()) return *it;
  SstItem item;
  item.text = text;
  QByteArray x = "<" + sstPrefix + "si><" + sstPrefix + "t";
  if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace())) x += " xml:space=\"preserve\"";
  x += '>';
  xml::appendEscaped(x, text);
  x += "</" + sstPrefix + "t></" + sstPrefix + "si>";
  item.xml = std::move(x);
  sst.push_back(std::move(item));
  const int idx = int(sst.size() - 1);
  sstIndex.insert(text, idx);
  sstDirty = true;
  return idx;
}

Workbook::Workbook() : d_(std::make_unique<Data>()) {}
Workbook::~Workbook() = default;

namespace {

void loadSharedStrings(Workbook::Data& d, const QByteArray& bytes) {
  const xml::StreamReader reader(bytes);
  xmlTextReaderPtr r = reader.get();
  bool inItem = false, plain = true;
  int tCount = 0, skipDepth = -1;
  QString text;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_DOCUMENT_TYPE) throw Error(QStringLiteral("недопустимое объявление DTD в sharedStrings.xml"));
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
    if (type == XML_READER_TYPE_ELEMENT) {
      const int depth = xmlTextReaderDepth(r);
      if (depth == 0) {
        if (const xmlChar* p = xmlTextReaderConstPrefix(r)) d.sstPrefix = QByteArray(reinterpret_cast<const char*>(p)) + ':';
        continue;
      }
      if (depth == 1 && strcmp(name, "si") == 0) {
        inItem = true;
        plain = true;
        tCount = 0;
        text.clear();
        if (xmlTextReaderIsEmptyElement(r)) {
          d.sst.push_back({QString(), {}});
          d.sstIndex.insert(QString(), int(d.sst.size() - 1));
          inItem = false;
        }
        continue;
      }
      if (!inItem) continue;
      if (strcmp(name, "rPh") == 0 || strcmp(name, "phoneticPr") == 0) {
        plain = false;  // phonetic text is not part of the value
        if (!xmlTextReaderIsEmptyElement(r)) skipDepth = depth;
        continue;
      }
      if (skipDepth >= 0) continue;
      if (strcmp(name, "r") == 0) plain = false;
      if (strcmp(name, "t") == 0) {
        ++tCount;
        xmlChar* s = xmlTextReaderReadString(r);
        text += xml::str(s);
        if (s) xmlFree(s);
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT && skipDepth >= 0) {
      if (xmlTextReaderDepth(r) == skipDepth) skipDepth = -1;
    } else if (type == XML_READER_TYPE_END_ELEMENT && inItem && xmlTextReaderDepth(r) == 1 && strcmp(name, "si") == 0) {
      const QString t = xml::unescapeOoxml(text);
      d.sst.push_back({t, {}});
      if (plain && tCount <= 1 && !d.sstIndex.contains(t)) d.sstIndex.insert(t, int(d.sst.size() - 1));
      inItem = false;
    }
  }
  if (ret != 0) throw Error(reader.failure(QStringLiteral("неверный XML в части sharedStrings.xml")));
  d.sstOriginal = int(d.sst.size());
}

std::vector<PackageEntry> emptyPackage(const QString& sheetName) {
  std::vector<PackageEntry> e;
  e.push_back({QStringLiteral("[Content_Types].xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                   QByteArray(kWorkbookType) +
                   "\"/>"
                   "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                   "</Types>"});
  e.push_back({QStringLiteral("_rels/.rels"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/></Relationships>"});
  e.push_back({QStringLiteral("xl/workbook.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets><sheet name=\"" +
                   xml::escaped(sheetName, true) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
  e.push_back({QStringLiteral("xl/_rels/workbook.xml.rels"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet1.xml\"/></Relationships>"});
  e.push_back({QStringLiteral("xl/worksheets/sheet1.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
               "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
               "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
               "</worksheet>"});
  return e;
}

void loadBook(Workbook::Data& d) {
  PackageEntry* types = d.part(QStringLiteral("[Content_Types].xml"));
  if (!types) throw Error(QStringLiteral("нет части [Content_Types].xml"));
  d.typesDoc = xml::parse(types->data, QStringLiteral("[Content_Types].xml"));

  d.workbookPart = QStringLiteral("xl/workbook.xml");
  if (PackageEntry* root = d.part(QStringLiteral("_rels/.rels"))) {
    xml::Doc rels = xml::parse(root->data, QStringLiteral("_rels/.rels"));
    for (xmlNode* n = xml::firstChild(xmlDocGetRootElement(rels.get()), "Relationship"); n;
         n = xml::nextSibling(n, "Relationship"))
      if (endsWithType(xml::attr(n, "Type"), "/officeDocument")) {
        d.workbookPart = resolve(QString(), xml::attr(n, "Target"));
        break;
      }
  }
  PackageEntry* wb = d.part(d.workbookPart);
  if (!wb) throw Error(QStringLiteral("нет части книги %1").arg(d.workbookPart));
  d.workbookPart = wb->name;
  d.workbookDoc = xml::parse(wb->data, d.workbookPart);
  xmlNode* root = xmlDocGetRootElement(d.workbookDoc.get());
  if (!xml::is(root, "workbook")) throw Error(QStringLiteral("часть %1 не является книгой").arg(d.workbookPart));

  d.relsPart = relsOf(d.workbookPart);
  PackageEntry* rels = d.part(d.relsPart);
  if (!rels) throw Error(QStringLiteral("нет части %1").arg(d.relsPart));
  d.relsPart = rels->name;
  d.relsDoc = xml::parse(rels->data, d.relsPart);
  QHash<QString, QString> targets;
  const QString folder = folderOf(d.workbookPart);
  for (xmlNode* n = xml::firstChild(xmlDocGetRootElement(d.relsDoc.get()), "Relationship"); n;
       n = xml::nextSibling(n, "Relationship")) {
    if (xml::attr(n, "TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0) continue;
    const QString type = xml::attr(n, "Type");
    const QString target = resolve(folder, xml::attr(n, "Target"));
    targets.insert(xml::attr(n, "Id"), target);
    if (endsWithType(type, "/styles")) d.stylesPart = target;
    else if (endsWithType(type, "/sharedStrings")) d.sstPart = target;
    else if (endsWithType(type, "/vbaProject")) d.macros = true;
  }

  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "sheets"), "sheet"); n; n = xml::nextSibling(n, "sheet")) {
    Workbook::Data::SheetInfo info;
    info.name = xml::attr(n, "name");
    const QString part = targets.value(xml::attr(n, "id"));
    PackageEntry* e = part.isEmpty() ? nullptr : d.entry(part);
    if (!e) throw Error(QStringLiteral("нет части листа \"%1\"").arg(info.name));
    info.part = e->name;
    d.sheets.push_back(std::move(info));
  }
  if (d.sheets.empty()) throw Error(QStringLiteral("в книге нет листов"));
  if (xmlNode* pr = xml::firstChild(root, "workbookPr")) {
    const QString v = xml::attr(pr, "date1904");
    d.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
  }
  if (xmlNode* view = xml::firstChild(xml::firstChild(root, "bookViews"), "workbookView")) {
    const int tab = xml::attr(view, "activeTab").toInt();
    d.activeTab = tab >= 0 && tab < int(d.sheets.size()) ? tab : 0;
  }

  PackageEntry* styles = d.stylesPart.isEmpty() ? nullptr : d.part(d.stylesPart);
  d.styles.load(styles ? styles->data : QByteArray());
  if (styles) d.stylesPart = styles->name;
  else d.stylesPart.clear();

  PackageEntry* sst = d.sstPart.isEmpty() ? nullptr : d.part(d.sstPart);
  if (sst) {
    d.sstPart = sst->name;
    loadSharedStrings(d, sst->data);
  } else {
    d.sstPart.clear();
  }

  for (xmlNode* n = xml::firstChild(xmlDocGetRootElement(d.typesDoc.get()), "Override"); n;
       n = xml::nextSibling(n, "Override"))
    if (xml::attr(n, "ContentType").contains(QLatin1String("macroEnabled"))) d.macros = true;
}

// ---- package bookkeeping on save ----

xmlNode* typesRoot(Workbook::Data& d) { return xmlDocGetRootElement(d.typesDoc.get()); }

void setOverride(Workbook::Data& d, const QString& part, const char* type) {
  const QString name = '/' + part;
  for (xmlNode* n = xml::firstChild(typesRoot(d), "Override"); n; n = xml::nextSibling(n, "Override"))
    if (xml::attr(n, "PartName").compare(name, Qt::CaseInsensitive) == 0) {
      if (xml::attr(n, "ContentType") != QLatin1String(type)) {
        xml::setAttr(n, "ContentType", QString::fromLatin1(type));
        d.typesDirty = true;
      }
      return;
    }
  xmlNode* root = typesRoot(d);
  xmlNode* o = xmlNewDocNode(d.typesDoc.get(), root->ns, BAD_CAST "Override", nullptr);
  xml::setAttr(o, "PartName", name);
  xml::setAttr(o, "ContentType", QString::fromLatin1(type));
  xmlAddChild(root, o);
  d.typesDirty = true;
}

void removeParts(Workbook::Data& d, const std::function<bool(const QString& part, const QString& relType)>& drop) {
  // Relationships of the workbook.
  const QString folder = folderOf(d.workbookPart);
  QStringList dropped;
  xmlNode* rroot = xmlDocGetRootElement(d.relsDoc.get());
  for (xmlNode* n = xml::firstChild(rroot, "Relationship"); n;) {
    xmlNode* next = xml::nextSibling(n, "Relationship");
    const QString target = resolve(folder, xml::attr(n, "Target"));
    if (drop(target, xml::attr(n, "Type"))) {
      dropped << target.toLower();
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      d.relsDirty = true;
    }
    n = next;
  }
  for (auto it = d.entries.begin(); it != d.entries.end();) {
    const QString lower = it->name.toLower();
    bool gone = dropped.contains(lower);
    for (const QString& p : dropped)
      if (lower == relsOf(p)) gone = true;
    if (gone) it = d.entries.erase(it);
    else ++it;
  }
  for (xmlNode* n = xml::firstChild(typesRoot(d), "Override"); n;) {
    xmlNode* next = xml::nextSibling(n, "Override");
    if (dropped.contains(xml::attr(n, "PartName").mid(1).toLower())) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      d.typesDirty = true;
    }
    n = next;
  }
}

QString addRelationship(Workbook::Data& d, const char* type, const QString& part) {
  xmlNode* root = xmlDocGetRootElement(d.relsDoc.get());
  QSet<QString> ids;
  for (xmlNode* n = xml::firstChild(root, "Relationship"); n; n = xml::nextSibling(n, "Relationship"))
    ids.insert(xml::attr(n, "Id"));
  int k = 1;
  while (ids.contains(QStringLiteral("rId%1").arg(k))) ++k;
  xmlNode* r = xmlNewDocNode(d.relsDoc.get(), root->ns, BAD_CAST "Relationship", nullptr);
  xml::setAttr(r, "Id", QStringLiteral("rId%1").arg(k));
  xml::setAttr(r, "Type", QString::fromLatin1(type));
  QString target = part;
  const QString folder = folderOf(d.workbookPart);
  if (target.startsWith(folder, Qt::CaseInsensitive)) target = target.mid(folder.size());
  else target = '/' + target;
  xml::setAttr(r, "Target", target);
  xmlAddChild(root, r);
  d.relsDirty = true;
  return QStringLiteral("rId%1").arg(k);
}

void setEntry(Workbook::Data& d, const QString& name, QByteArray data) {
  if (PackageEntry* e = d.entry(name)) {
    e->data = std::move(data);
    e->deflated = false;
    return;
  }
  d.entries.push_back({name, std::move(data)});
}

void setEntry(Workbook::Data& d, const QString& name, PartWriter& part) {
  PackageEntry* e = d.entry(name);
  if (!e) {
    d.entries.push_back({name, {}});
    e = &d.entries.back();
  }
  part.finishInto(*e);
}

QByteArray sharedStringsPart(Workbook::Data& d, const QByteArray& original) {
  QByteArray added;
  for (size_t i = size_t(d.sstOriginal); i < d.sst.size(); ++i) added += d.sst[i].xml;
  const QByteArray uniqueCount = "uniqueCount=\"" + QByteArray::number(qsizetype(d.sst.size())) + '"';
  if (original.isEmpty())
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + QByteArray(kMainNs) + "\" " +
           uniqueCount + ">" + added + "</sst>";
  // The stored items stay as they are; the new ones go before the closing tag.
  QByteArray out = original;
  const QByteArray rootName = d.sstPrefix + "sst";
  const qsizetype open = out.indexOf("<" + rootName);
  qsizetype openEnd = open < 0 ? -1 : out.indexOf('>', open);
  if (open < 0 || openEnd < 0) throw Error(QStringLiteral("неверная часть sharedStrings.xml"));
  QByteArray tag = out.mid(open, openEnd - open + 1);
  const bool selfClosing = tag.endsWith("/>");
  QByteArray newTag = tag;
  for (const char* a : {" count=\"", " uniqueCount=\""}) {
    const qsizetype p = newTag.indexOf(a);
    if (p >= 0) newTag.remove(p, newTag.indexOf('"', p + qsizetype(strlen(a))) - p + 1);
  }
  newTag.chop(selfClosing ? 2 : 1);
  newTag += ' ' + uniqueCount + '>';
  out.replace(open, tag.size(), newTag);
  if (selfClosing) {
    out.insert(open + newTag.size(), added + "</" + rootName + ">");
    return out;
  }
  const qsizetype close = out.lastIndexOf("</" + rootName);
  if (close < 0) throw Error(QStringLiteral("неверная часть sharedStrings.xml"));
  out.insert(close, added);
  return out;
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const QString& path) { return open(path, false); }

std::unique_ptr<Workbook> Workbook::open(const QString& path, bool valuesOnly) {
  if (!QFileInfo(path).isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  std::unique_ptr<Workbook> wb(new Workbook);
  wb->d_->path = path;
  wb->d_->valuesOnly = valuesOnly;
  try {
    wb->d_->entries = readPackage(path);
    loadBook(*wb->d_);
    for (size_t i = 0; i < wb->d_->sheets.size(); ++i) wb->d_->sheets[i].sheet.reset(new Sheet(wb.get(), int(i)));
    wb->active().load();  // a damaged active sheet is reported now, not at first use
  } catch (const Error& e) {
    throw Error(QStringLiteral("Книга %1 повреждена или не является книгой xlsx: %2").arg(path, e.text()));
  }
  return wb;
}

std::unique_ptr<Workbook> Workbook::create(const QString& sheetName) {
  std::unique_ptr<Workbook> wb(new Workbook);
  wb->d_->entries = emptyPackage(sheetName);
  loadBook(*wb->d_);
  for (size_t i = 0; i < wb->d_->sheets.size(); ++i) wb->d_->sheets[i].sheet.reset(new Sheet(wb.get(), int(i)));
  return wb;
}

QString Workbook::path() const { return d_->path; }
int Workbook::sheetCount() const { return int(d_->sheets.size()); }
int Workbook::activeIndex() const { return d_->activeTab; }

Sheet& Workbook::sheet(int index) {
  if (index < 0 || index >= sheetCount()) throw Error(QStringLiteral("Нет листа с номером %1").arg(index + 1));
  return *d_->sheets[size_t(index)].sheet;
}
Sheet& Workbook::active() { return sheet(d_->activeTab); }
const SheetReader& Workbook::sheetAt(int index) const { return const_cast<Workbook*>(this)->sheet(index); }
const SheetReader& Workbook::activeSheet() const { return const_cast<Workbook*>(this)->active(); }

int Workbook::indexOf(const QString& name) const {
  for (size_t i = 0; i < d_->sheets.size(); ++i)
    if (d_->sheets[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

namespace {

// A copy of a sheet's frame: what refers to parts of the sheet's own (drawings, comments, tables,
// links, printer settings) is left out, and the copy is not selected.
void stripSheetFrame(xmlNode* root) {
  for (xmlNode* c = root->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      for (const char* t : {"drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
                            "tableParts", "hyperlinks", "extLst"})
        if (xml::is(c, t)) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
          c = nullptr;
          break;
        }
      if (c && xml::is(c, "pageSetup")) xml::removeAttr(c, "id");
      if (c && xml::is(c, "sheetViews"))
        for (xmlNode* v = xml::firstChild(c, "sheetView"); v; v = xml::nextSibling(v, "sheetView"))
          xml::removeAttr(v, "tabSelected");
    }
    c = next;
  }
}

}  // namespace

Sheet& Workbook::addSheet(const QString& name, int like) {
  Data& d = *d_;
  if (d.valuesOnly) throw Error(QStringLiteral("Книга %1 открыта только для чтения значений").arg(d.path));
  if (name.isEmpty() || indexOf(name) >= 0) throw Error(QStringLiteral("Лист \"%1\" уже есть в книге").arg(name));
  const Sheet::Data& src = sheet(like).d();
  const QString sourceName = d.sheets[size_t(like)].name;

  auto data = std::make_unique<Sheet::Data>();
  data->doc.reset(xmlCopyDoc(src.doc.get(), 1));
  if (!data->doc) throw Error(QStringLiteral("недостаточно памяти"));
  stripSheetFrame(xmlDocGetRootElement(data->doc.get()));
  data->prefix = src.prefix;
  data->sheetDataTag = src.sheetDataTag;
  data->cols = src.cols;
  data->defaultRowHeight = src.defaultRowHeight;
  data->defaultColWidth = src.defaultColWidth;
  data->landscape = src.landscape;
  data->dirty = true;

  const QString folder = folderOf(d.workbookPart) + QStringLiteral("worksheets/");
  QString part;
  for (int k = 1; part.isEmpty() || d.entry(part); ++k) part = folder + QStringLiteral("sheet%1.xml").arg(k);
  d.entries.push_back({part, {}});
  const QString id = addRelationship(d, kSheetRel, part);
  setOverride(d, part, kSheetType);

  xmlNode* root = xmlDocGetRootElement(d.workbookDoc.get());
  xmlNode* sheets = xml::firstChild(root, "sheets");
  int sheetId = 0;
  for (xmlNode* n = xml::firstChild(sheets, "sheet"); n; n = xml::nextSibling(n, "sheet"))
    sheetId = std::max(sheetId, xml::attr(n, "sheetId").toInt());
  xmlNode* n = xmlNewDocNode(d.workbookDoc.get(), root->ns, BAD_CAST "sheet", nullptr);
  xmlAddChild(sheets, n);
  xml::setAttr(n, "name", name);
  xml::setAttr(n, "sheetId", QString::number(sheetId + 1));
  xmlNs* rel = xmlSearchNsByHref(d.workbookDoc.get(), n, BAD_CAST kRelNs);
  if (!rel) rel = xmlNewNs(n, BAD_CAST kRelNs, BAD_CAST "r");
  xmlNewNsProp(n, rel, BAD_CAST "id", BAD_CAST id.toUtf8().constData());

  // The sheet's own print titles and print area, for the new sheet.
  const int index = int(d.sheets.size());
  if (xmlNode* names = xml::firstChild(root, "definedNames")) {
    std::vector<xmlNode*> copies;
    for (xmlNode* dn = xml::firstChild(names, "definedName"); dn; dn = xml::nextSibling(dn, "definedName")) {
      if (!xml::hasAttr(dn, "localSheetId") || xml::attr(dn, "localSheetId").toInt() != like) continue;
      QString text = xml::textOf(dn);
      const QString quoted = QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''")) +
                             QStringLiteral("'!");
      text.replace(QLatin1Char('\'') + QString(sourceName).replace(QLatin1Char('\''), QStringLiteral("''")) +
                       QStringLiteral("'!"),
                   quoted);
      if (!text.contains(quoted)) text.replace(sourceName + QLatin1Char('!'), quoted);
      xmlNode* copy = xmlCopyNode(dn, 2);
      xml::setAttr(copy, "localSheetId", QString::number(index));
      xmlNodeSetContent(copy, BAD_CAST xml::escaped(text).constData());
      copies.push_back(copy);
    }
    for (xmlNode* c : copies) xmlAddChild(names, c);
  }
  d.workbookDirty = true;

  Data::SheetInfo info;
  info.name = name;
  info.part = part;
  info.sheet.reset(new Sheet(this, index));
  info.sheet->d_ = std::move(data);
  d.sheets.push_back(std::move(info));
  return *d.sheets.back().sheet;
}

// Implemented in SheetSave.cpp.
void saveSheet(Sheet::Data& s, Workbook::Data& book, PartWriter& part);

void Workbook::saveAs(const QString& path) {
  Data& d = *d_;
  if (d.valuesOnly) throw Error(QStringLiteral("Книга %1 открыта только для чтения значений").arg(d.path));
  try {
    bool sheetsChanged = false, formulas = false;
    for (auto& info : d.sheets) {
      Sheet::Data* s = info.sheet->d_.get();
      if (!s || !s->dirty) continue;
      sheetsChanged = true;
      formulas = formulas || s->hasFormulas;
      PartWriter part;
      saveSheet(*s, d, part);
      setEntry(d, info.part, part);
      s->dirty = false;
    }
    if (d.styles.dirty()) {
      if (d.stylesPart.isEmpty()) {
        d.stylesPart = folderOf(d.workbookPart) + QStringLiteral("styles.xml");
        addRelationship(d, kStylesRel, d.stylesPart);
        setOverride(d, d.stylesPart, kStylesType);
      }
      setEntry(d, d.stylesPart, d.styles.save());
    }
    if (d.sstDirty) {
      QByteArray original;
      if (d.sstPart.isEmpty()) {
        d.sstPart = folderOf(d.workbookPart) + QStringLiteral("sharedStrings.xml");
        addRelationship(d, kSstRel, d.sstPart);
        setOverride(d, d.sstPart, kSstType);
      } else if (PackageEntry* e = d.part(d.sstPart)) {
        original = e->data;
      }
      setEntry(d, d.sstPart, sharedStringsPart(d, original));
      d.sstOriginal = int(d.sst.size());
      for (SstItem& i : d.sst) i.xml.clear();
      d.sstDirty = false;
    }
    xmlNode* wroot = xmlDocGetRootElement(d.workbookDoc.get());
    if (sheetsChanged) {
      // The calculation chain lists formula cells that may be gone now.
      removeParts(d, [](const QString&, const QString& type) { return type.endsWith(QLatin1String("/calcChain")); });
      if (formulas) {
        xmlNode* calc = xml::firstChild(wroot, "calcPr");
        if (!calc) {
          calc = xmlNewDocNode(d.workbookDoc.get(), wroot->ns, BAD_CAST "calcPr", nullptr);
          // calcPr follows definedNames and comes before the optional tail elements.
          xmlNode* before = nullptr;
          for (xmlNode* c = wroot->children; c && !before; c = c->next)
            for (const char* t : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                                  "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"})
              if (xml::is(c, t)) before = c;
          if (before) xmlAddPrevSibling(before, calc);
          else xmlAddChild(wroot, calc);
        }
        xml::setAttr(calc, "fullCalcOnLoad", QStringLiteral("1"));
        d.workbookDirty = true;
      }
    }
    if (d.macros) {
      // Data only: the macro project goes, the workbook becomes a plain one.
      removeParts(d, [](const QString& part, const QString& type) {
        return type.endsWith(QLatin1String("/vbaProject")) || part.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
      });
      for (auto it = d.entries.begin(); it != d.entries.end();) {
        if (it->name.contains(QLatin1String("vbaProject"), Qt::CaseInsensitive)) it = d.entries.erase(it);
        else ++it;
      }
      d.macros = false;
    }
    setOverride(d, d.workbookPart, kWorkbookType);  // a template or macro book saved as a workbook
    if (d.workbookDirty) setEntry(d, d.workbookPart, xml::dump(d.workbookDoc.get()));
    if (d.relsDirty) setEntry(d, d.relsPart, xml::dump(d.relsDoc.get()));
    if (d.typesDirty) setEntry(d, QStringLiteral("[Content_Types].xml"), xml::dump(d.typesDoc.get()));
    d.workbookDirty = d.relsDirty = d.typesDirty = false;

    std::vector<const PackageEntry*> order;
    order.reserve(d.entries.size());
    for (const PackageEntry& e : d.entries)
      if (e.name == QLatin1String("[Content_Types].xml")) order.insert(order.begin(), &e);
      else order.push_back(&e);
    const QByteArray bytes = writePackage(order);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw Error(out.errorString());
    if (out.write(bytes) != bytes.size()) throw Error(out.errorString());
    if (!out.commit()) throw Error(out.errorString());
  } catch (const Error& e) {
    throw Error(QStringLiteral("Не удалось сохранить книгу %1: %2").arg(path, e.text()));
  }
  d.path = path;
}

// ---- any workbook for reading ----

namespace {

std::unique_ptr<BookReader> openAny(const QString& path, bool valuesOnly) {
  QFile f(path);
  if (!QFileInfo(path).isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Не удалось открыть книгу %1: %2").arg(path, f.errorString()));
  const QByteArray head = f.read(8);
  f.close();
  if (head.startsWith("PK\x03\x04")) return Workbook::open(path, valuesOnly);
  if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) return openXls(path);
  throw Error(QStringLiteral("Файл %1 не является книгой Excel").arg(path));
}

}  // namespace

std::unique_ptr<BookReader> openBook(const QString& path) { return openAny(path, false); }

std::unique_ptr<BookReader> openBookValues(const QString& path) { return openAny(path, true); }

namespace {

// The file names findWorkbook tries for a name, in order.
QStringList workbookCandidates(const QString& name) {
  QString base = name, ext;
  const int dot = name.lastIndexOf('.');
  if (dot > 0) {
    base = name.left(dot);
    ext = name.mid(dot);
  }
  QStringList candidates;
  if (ext.isEmpty()) {
    candidates << base + QStringLiteral(".xlsx") << base + QStringLiteral(".xls");
  } else if (ext.endsWith('x', Qt::CaseInsensitive) || ext.endsWith('X')) {
    candidates << name << base + ext.chopped(1);
  } else {
    candidates << base + ext + 'x' << name;
  }
  return candidates;
}

}  // namespace

QString workbookNamesLookedFor(const QString& name) { return workbookCandidates(name).join(QStringLiteral(" или ")); }

QString findWorkbook(const QString& dir, const QString& name) {
  for (const QString& c : workbookCandidates(name)) {
    const QString found = fs::findInFolder(dir, c);
    if (!found.isEmpty() && QFileInfo(found).isFile()) return found;
  }
  return {};
}

}  // namespace workbook
