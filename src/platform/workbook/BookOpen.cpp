// A workbook opened: its package read, the workbook part, relationships, styles and shared strings loaded.

#include "platform/workbook/BookInternal.h"

#include <QFileInfo>

#include <cstring>

#include <libxml/xmlreader.h>

namespace workbook {

namespace {

// Matches on the end of the Type URI, so only the last segment has to agree.
bool endsWithType(const QString& type, const char* tail) { return type.endsWith(QLatin1String(tail)); }

void loadSharedStrings(Workbook::Data& d, const QByteArray& bytes) {
  const xml::StreamReader reader(bytes);
  xmlTextReaderPtr r = reader.get();
  bool inItem = false, plain = true;
  int tCount = 0, skipDepth = -1;
  QString text;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    // A document type declaration makes the whole part fail.
    if (type == XML_READER_TYPE_DOCUMENT_TYPE) throw Error(QStringLiteral("недопустимое объявление DTD в sharedStrings.xml"));
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
    if (type == XML_READER_TYPE_ELEMENT) {
      const int depth = xmlTextReaderDepth(r);
      if (depth == 0) {
        // The root's prefix is kept so intern() writes new items the same way: "x:" gives
        // <x:si><x:t>.
        if (const xmlChar* p = xmlTextReaderConstPrefix(r)) d.sstPrefix = QByteArray(reinterpret_cast<const char*>(p)) + ':';
        continue;
      }
      if (depth == 1 && strcmp(name, "si") == 0) {
        inItem = true;
        plain = true;
        tCount = 0;
        text.clear();
        // A self-closed si gives no end-element event, so the empty item is stored right here.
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
        // depth marks where the skip ends: the end tag at that depth clears skipDepth. A
        // self-closed element needs no skip.
        if (!xmlTextReaderIsEmptyElement(r)) skipDepth = depth;
        continue;
      }
      if (skipDepth >= 0) continue;
      // Rich-text runs keep the item out of sstIndex below.
      if (strcmp(name, "r") == 0) plain = false;
      // The texts of all t elements in an item are joined.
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
      // Every item takes its slot in sst, so indexes match the cells' references. Only plain items
      // with at most one t are indexed, and for equal texts only the first, so intern() reuses
      // only such plain items.
      if (plain && tCount <= 1 && !d.sstIndex.contains(t)) d.sstIndex.insert(t, int(d.sst.size() - 1));
      inItem = false;
    }
  }
  // xmlTextReaderRead gives 0 at a normal end and -1 on a parse error.
  if (ret != 0) throw Error(reader.failure(QStringLiteral("неверный XML в части sharedStrings.xml")));
  // Items from this index on are the ones added later; saving appends only those.
  d.sstOriginal = int(d.sst.size());
}

// The smallest package loadBook accepts: content types, root rels pointing at xl/workbook.xml, and
// one selected sheet under rId1. It has no styles or shared strings part.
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
  // The content types are parsed first, since setOverride edits them and the macro check at the
  // end reads them.
  PackageEntry* types = d.part(QStringLiteral("[Content_Types].xml"));
  if (!types) throw Error(QStringLiteral("нет части [Content_Types].xml"));
  d.typesDoc = xml::parse(types->data, QStringLiteral("[Content_Types].xml"));

  // This default holds unless the root rels name an officeDocument, whose target is resolved from
  // the package root.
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
  // Lookups ignore case, so the stored name is taken to keep the package's own spelling.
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
    // External targets are not parts of the package.
    if (xml::attr(n, "TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0) continue;
    const QString type = xml::attr(n, "Type");
    const QString target = resolve(folder, xml::attr(n, "Target"));
    // Maps relationship Id to part name; the sheets are found below through their r:id.
    targets.insert(xml::attr(n, "Id"), target);
    // If a type appears more than once, the last one wins.
    if (endsWithType(type, "/styles")) d.stylesPart = target;
    else if (endsWithType(type, "/sharedStrings")) d.sstPart = target;
    else if (endsWithType(type, "/vbaProject")) d.macros = true;
  }

  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "sheets"), "sheet"); n; n = xml::nextSibling(n, "sheet")) {
    Workbook::Data::SheetInfo info;
    info.name = xml::attr(n, "name");
    const QString part = targets.value(xml::attr(n, "id"));
    PackageEntry* e = part.isEmpty() ? nullptr : d.entry(part);
    // Each sheet must resolve to an existing part, or the book is refused.
    if (!e) throw Error(QStringLiteral("нет части листа \"%1\"").arg(info.name));
    info.part = e->name;
    d.sheets.push_back(std::move(info));
  }
  if (d.sheets.empty()) throw Error(QStringLiteral("в книге нет листов"));
  if (xmlNode* pr = xml::firstChild(root, "workbookPr")) {
    const QString v = xml::attr(pr, "date1904");
    // Both "1" and "true" switch on the 1904 date system.
    d.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
  }
  if (xmlNode* view = xml::firstChild(xml::firstChild(root, "bookViews"), "workbookView")) {
    const int tab = xml::attr(view, "activeTab").toInt();
    // A missing or out-of-range activeTab gives 0: "5" with three sheets gives sheet 0.
    d.activeTab = tab >= 0 && tab < int(d.sheets.size()) ? tab : 0;
  }

  PackageEntry* styles = d.stylesPart.isEmpty() ? nullptr : d.part(d.stylesPart);
  // Without a styles part, styles load from empty data and stylesPart is cleared, so saveAs
  // creates the part if styles change.
  d.styles.load(styles ? styles->data : QByteArray());
  if (styles) d.stylesPart = styles->name;
  else d.stylesPart.clear();

  PackageEntry* sst = d.sstPart.isEmpty() ? nullptr : d.part(d.sstPart);
  if (sst) {
    d.sstPart = sst->name;
    loadSharedStrings(d, sst->data);
  } else {
    // Cleared so saveAs creates the part once strings are interned.
    d.sstPart.clear();
  }

  // A macro-enabled content type also marks the book, so saveAs strips the macros.
  for (xmlNode* n = xml::firstChild(xmlDocGetRootElement(d.typesDoc.get()), "Override"); n;
       n = xml::nextSibling(n, "Override"))
    if (xml::attr(n, "ContentType").contains(QLatin1String("macroEnabled"))) d.macros = true;
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const QString& path) { return open(path, false); }

std::unique_ptr<Workbook> Workbook::open(const QString& path, bool valuesOnly) {
  return valuesOnly ? openValues(path, {}) : openWith(path, false, {});
}

std::unique_ptr<Workbook> Workbook::openValues(const QString& path, std::vector<int> columns) {
  // valueColumns is kept sorted.
  std::sort(columns.begin(), columns.end());
  return openWith(path, true, std::move(columns));
}

std::unique_ptr<Workbook> Workbook::openWith(const QString& path, bool valuesOnly, std::vector<int> columns) {
  // A missing file fails here, outside the wrapping below, so its message does not call the book
  // damaged.
  if (!QFileInfo(path).isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  std::unique_ptr<Workbook> wb(new Workbook);
  wb->d_->path = path;
  wb->d_->valuesOnly = valuesOnly;
  wb->d_->valueColumns = std::move(columns);
  try {
    wb->d_->entries = readPackage(path);
    loadBook(*wb->d_);
    for (size_t i = 0; i < wb->d_->sheets.size(); ++i) wb->d_->sheets[i].sheet.reset(new Sheet(wb.get(), int(i)));
    wb->active().load();  // a damaged active sheet is reported now, not at first use
  } catch (const Error& e) {
    // Every Error raised while reading is thrown again with the path and a note that the book is
    // damaged or not xlsx; other exceptions pass unchanged.
    throw Error(QStringLiteral("Книга %1 повреждена или не является книгой xlsx: %2").arg(path, e.text()));
  }
  return wb;
}

// A new book is an empty package run through loadBook, so it has the same bookkeeping as an opened
// one; its path stays empty.
std::unique_ptr<Workbook> Workbook::create(const QString& sheetName) {
  std::unique_ptr<Workbook> wb(new Workbook);
  wb->d_->entries = emptyPackage(sheetName);
  loadBook(*wb->d_);
  for (size_t i = 0; i < wb->d_->sheets.size(); ++i) wb->d_->sheets[i].sheet.reset(new Sheet(wb.get(), int(i)));
  return wb;
}

}  // namespace workbook
