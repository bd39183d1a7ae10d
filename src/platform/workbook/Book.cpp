// A workbook and its sheets: the reading interface, the data its parts share, sheets added;
// any workbook opened for reading and found by name.

#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"
#include "platform/workbook/BookInternal.h"
#include "platform/workbook/CellText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace workbook {

std::unique_ptr<BookReader> openXls(const QString& path);  // XlsBook.cpp

// ---- part names ----

QString folderOf(const QString& part) {
  // Keeps the trailing slash: "xl/workbook.xml" gives "xl/", and a name without a slash gives an
  // empty folder, so folder + name works either way.
  const int slash = part.lastIndexOf('/');
  return slash < 0 ? QString() : part.left(slash + 1);
}

QString relsOf(const QString& part) {
  const int slash = part.lastIndexOf('/');
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; with no slash, lastIndexOf is -1 and
  // "a.xml" gives "_rels/a.xml.rels".
  return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target resolved against the folder of its source part.
QString resolve(const QString& sourceFolder, const QString& target) {
  QString t = target;
  // Backslashes count as separators.
  t.replace('\\', '/');
  // A leading slash makes the target absolute from the package root; otherwise the segments start
  // from the source folder. The result never has a leading slash.
  QStringList parts = t.startsWith('/') ? QStringList() : sourceFolder.split('/', Qt::SkipEmptyParts);
  for (const QString& p : t.split('/', Qt::SkipEmptyParts)) {
    if (p == QLatin1String(".")) continue;
    // A ".." past the root is dropped rather than refused: folder "xl/" with "../../a.xml" removes
    // "xl", ignores the second "..", and gives "a.xml".
    if (p == QLatin1String("..")) {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << p;
  }
  return parts.join('/');
}

// ---- reading interface ----

double SheetReader::number(int row, int col, bool* ok) const {
  // Empty cells give 0 with ok true, numbers and booleans give the stored number, and blank text
  // gives 0. Text is parsed; error cells and text that does not parse give 0 with ok false.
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

void SheetReader::eachRow(int first, int last, const std::vector<int>& cols,
                          const std::function<void(int row, const RowTexts& text)>& each) const {
  // A row is passed on only if at least one of cols has text. The callback's reader captures r by
  // reference, so it is only valid during that call.
  for (int r = first; r <= last; ++r)
    if (std::any_of(cols.begin(), cols.end(), [&](int c) { return !text(r, c).isEmpty(); }))
      each(r, [&](int col) { return text(r, col); });
}

int SheetReader::findInColumn(int col, const QString& needle, int fromRow, Qt::CaseSensitivity cs) const {
  const Range used = usedRange();
  // 0 is the not-found result, also for an empty sheet or a column outside the used range. The
  // search starts at fromRow, raised to the first used row.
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
  // Names compare case-insensitively, so "XL/Workbook.xml" finds "xl/workbook.xml"; the first
  // match wins.
  for (PackageEntry& e : entries)
    if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
  return nullptr;
}

PackageEntry* Workbook::Data::part(const QString& name, bool sheet) {
  PackageEntry* e = entry(name);
  // Like entry(), but a found entry goes through unpack first, with sheet passed on; a missing
  // name gives nullptr.
  if (e) unpack(*e, sheet);
  return e;
}

int Workbook::Data::intern(const QString& text) {
  // Text already known returns its stored index. New text gets its si element built now, in the
  // part's own namespace prefix, so saving only appends these bytes.
  if (auto it = sstIndex.find(text); it != sstIndex.end()) return *it;
  SstItem item;
  item.text = text;
  QByteArray x = "<" + sstPrefix + "si><" + sstPrefix + "t";
  // Leading or trailing whitespace needs xml:space="preserve", or readers may trim it.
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

QString Workbook::path() const { return d_->path; }
int Workbook::sheetCount() const { return int(d_->sheets.size()); }
int Workbook::activeIndex() const { return d_->activeTab; }

Sheet& Workbook::sheet(int index) {
  // index is 0-based, while the message shows it 1-based.
  if (index < 0 || index >= sheetCount()) throw Error(QStringLiteral("Нет листа с номером %1").arg(index + 1));
  return *d_->sheets[size_t(index)].sheet;
}
Sheet& Workbook::active() { return sheet(d_->activeTab); }
// Const access goes through the non-const lookup, so it has the same range check and error.
const SheetReader& Workbook::sheetAt(int index) const { return const_cast<Workbook*>(this)->sheet(index); }
const SheetReader& Workbook::activeSheet() const { return const_cast<Workbook*>(this)->active(); }

int Workbook::indexOf(const QString& name) const {
  // Names compare case-insensitively; -1 means no such sheet.
  for (size_t i = 0; i < d_->sheets.size(); ++i)
    if (d_->sheets[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

namespace {

// A copy of a sheet's frame: what refers to parts of the sheet's own (drawings, comments, tables,
// links, printer settings) is left out, and the copy is not selected.
void stripSheetFrame(xmlNode* root) {
  // next is read before c may be freed, so the walk can go on after removing c.
  for (xmlNode* c = root->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      for (const char* t : {"drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
                            "tableParts", "hyperlinks", "extLst"})
        if (xml::is(c, t)) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
          // Nulled so the checks below skip the freed node.
          c = nullptr;
          break;
        }
      // The id refers to the source sheet's printer settings, which the copy does not get.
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
  // Empty names and names already used, compared case-insensitively, are refused.
  if (name.isEmpty() || indexOf(name) >= 0) throw Error(QStringLiteral("Лист \"%1\" уже есть в книге").arg(name));
  // like must be a valid index; sheet() throws otherwise, before the book is changed.
  const Sheet::Data& src = sheet(like).d();
  const QString sourceName = d.sheets[size_t(like)].name;

  auto data = std::make_unique<Sheet::Data>();
  // Recursive copy (flag 1) of the source's whole XML, which is then trimmed.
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
  // Takes the first free name: with sheet1.xml and sheet2.xml present, k=3 gives sheet3.xml. The
  // empty start forces at least one pass.
  for (int k = 1; part.isEmpty() || d.entry(part); ++k) part = folder + QStringLiteral("sheet%1.xml").arg(k);
  // The entry starts with no data; the copy's dirty flag makes saveAs write the part.
  d.entries.push_back({part, {}});
  const QString id = addRelationship(d, kSheetRel, part);
  setOverride(d, part, kSheetType);

  xmlNode* root = xmlDocGetRootElement(d.workbookDoc.get());
  xmlNode* sheets = xml::firstChild(root, "sheets");
  // The new sheetId is one past the largest, not count + 1, since ids can have gaps: ids 1, 2 and
  // 5 give 6.
  int sheetId = 0;
  for (xmlNode* n = xml::firstChild(sheets, "sheet"); n; n = xml::nextSibling(n, "sheet"))
    sheetId = std::max(sheetId, xml::attr(n, "sheetId").toInt());
  xmlNode* n = xmlNewDocNode(d.workbookDoc.get(), root->ns, BAD_CAST "sheet", nullptr);
  xmlAddChild(sheets, n);
  xml::setAttr(n, "name", name);
  xml::setAttr(n, "sheetId", QString::number(sheetId + 1));
  // r:id needs the relationships namespace: an existing declaration is reused, otherwise prefix r
  // is declared on the new node.
  xmlNs* rel = xmlSearchNsByHref(d.workbookDoc.get(), n, BAD_CAST kRelNs);
  if (!rel) rel = xmlNewNs(n, BAD_CAST kRelNs, BAD_CAST "r");
  xmlNewNsProp(n, rel, BAD_CAST "id", BAD_CAST id.toUtf8().constData());

  // The sheet's own print titles and print area, for the new sheet.
  const int index = int(d.sheets.size());
  if (xmlNode* names = xml::firstChild(root, "definedNames")) {
    std::vector<xmlNode*> copies;
    for (xmlNode* dn = xml::firstChild(names, "definedName"); dn; dn = xml::nextSibling(dn, "definedName")) {
      // Only defined names local to the source sheet are copied.
      if (!xml::hasAttr(dn, "localSheetId") || xml::attr(dn, "localSheetId").toInt() != like) continue;
      QString text = xml::textOf(dn);
      // References are renamed to the quoted new name. The quoted source form 'Src'! is tried
      // first, with quotes doubled; if that leaves no quoted new name, the bare Src! form is
      // tried. For source "Data" and name "Copy", Data!$1:$1 becomes 'Copy'!$1:$1.
      const QString quoted = QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''")) +
                             QStringLiteral("'!");
      text.replace(QLatin1Char('\'') + QString(sourceName).replace(QLatin1Char('\''), QStringLiteral("''")) +
                       QStringLiteral("'!"),
                   quoted);
      if (!text.contains(quoted)) text.replace(sourceName + QLatin1Char('!'), quoted);
      // Copies the element with its attributes only; its content is set below.
      xmlNode* copy = xmlCopyNode(dn, 2);
      xml::setAttr(copy, "localSheetId", QString::number(index));
      // xmlNodeSetContent reads entity references in its input, so the text is escaped first.
      xmlNodeSetContent(copy, BAD_CAST xml::escaped(text).constData());
      copies.push_back(copy);
    }
    // Appended after the walk, so the loop never meets the copies.
    for (xmlNode* c : copies) xmlAddChild(names, c);
  }
  d.workbookDirty = true;

  Data::SheetInfo info;
  info.name = name;
  info.part = part;
  // The Sheet gets its copied data directly, since the new part's entry holds nothing yet.
  info.sheet.reset(new Sheet(this, index));
  info.sheet->d_ = std::move(data);
  d.sheets.push_back(std::move(info));
  return *d.sheets.back().sheet;
}

// ---- any workbook for reading ----

namespace {

// The type comes from the first bytes, not the extension: the ZIP local header means xlsx, and the
// OLE compound file signature means xls.
std::unique_ptr<BookReader> openAny(const QString& path, bool valuesOnly, const std::vector<int>& columns = {}) {
  QFile f(path);
  if (!QFileInfo(path).isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  errno = 0;
  if (!f.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Не удалось открыть книгу %1: %2").arg(path, fs::readErrorText(errno, f.errorString())));
  const QByteArray head = f.read(8);
  f.close();
  // columns only matter on the values-only path.
  if (head.startsWith("PK\x03\x04")) return valuesOnly ? Workbook::openValues(path, columns) : Workbook::open(path);
  if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) return openXls(path);
  throw Error(QStringLiteral("Файл %1 не является книгой Excel").arg(path));
}

}  // namespace

std::unique_ptr<BookReader> openBook(const QString& path) { return openAny(path, false); }

std::unique_ptr<BookReader> openBookValues(const QString& path) { return openAny(path, true); }

std::unique_ptr<BookReader> openBookValues(const QString& path, const std::vector<int>& columns) {
  return openAny(path, true, columns);
}

namespace {

// The file names findWorkbook tries for a name, in order.
QStringList workbookCandidates(const QString& name) {
  // dot > 0, so a name that only starts with a dot has no extension.
  QString base = name, ext;
  const int dot = name.lastIndexOf('.');
  if (dot > 0) {
    base = name.left(dot);
    ext = name.mid(dot);
  }
  QStringList candidates;
  // "report" gives report.xlsx, then report.xls.
  if (ext.isEmpty()) {
    candidates << base + QStringLiteral(".xlsx") << base + QStringLiteral(".xls");
  } else if (ext.endsWith('x', Qt::CaseInsensitive) || ext.endsWith('X')) {
    // "report.xlsx" gives report.xlsx, then report.xls.
    candidates << name << base + ext.chopped(1);
  } else {
    // "report.xls" gives report.xlsx, then report.xls, so the xlsx form is always tried first.
    candidates << base + ext + 'x' << name;
  }
  return candidates;
}

}  // namespace

QString workbookNamesLookedFor(const QString& name) { return workbookCandidates(name).join(QStringLiteral(" или ")); }

QString findWorkbook(const QString& dir, const QString& name) {
  for (const QString& c : workbookCandidates(name)) {
    // The first candidate found as a regular file wins; an empty result means none was found.
    const QString found = fs::findInFolder(dir, c);
    if (!found.isEmpty() && QFileInfo(found).isFile()) return found;
  }
  return {};
}

}  // namespace workbook
