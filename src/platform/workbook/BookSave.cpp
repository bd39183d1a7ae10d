// A workbook saved: changed sheets, styles and shared strings written, the package's bookkeeping kept.

#include "platform/fs/SystemError.h"
#include "platform/workbook/BookInternal.h"
#include "platform/workbook/PartWriter.h"

#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <functional>

namespace workbook {

// ---- package bookkeeping on save ----

namespace {

xmlNode* typesRoot(Workbook::Data& d) { return xmlDocGetRootElement(d.typesDoc.get()); }

}  // namespace

void setOverride(Workbook::Data& d, const QString& part, const char* type) {
  // PartName carries a leading slash and compares without case. A matching override keeps
  // typesDirty unless its type changes; with no match, a new Override is appended.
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

namespace {

// Drops each workbook relationship for which drop(target, type) is true, then those parts and
// their own rels parts from entries, then their content-type overrides. Names are compared in
// lower case.
void removeParts(Workbook::Data& d, const std::function<bool(const QString& part, const QString& relType)>& drop) {
  // Relationships of the workbook.
  const QString folder = folderOf(d.workbookPart);
  QStringList dropped;
  xmlNode* rroot = xmlDocGetRootElement(d.relsDoc.get());
  for (xmlNode* n = xml::firstChild(rroot, "Relationship"); n;) {
    // next is taken before n may be freed.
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
    // mid(1) strips the leading slash of PartName.
    if (dropped.contains(xml::attr(n, "PartName").mid(1).toLower())) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      d.typesDirty = true;
    }
    n = next;
  }
}

}  // namespace

QString addRelationship(Workbook::Data& d, const char* type, const QString& part) {
  xmlNode* root = xmlDocGetRootElement(d.relsDoc.get());
  QSet<QString> ids;
  for (xmlNode* n = xml::firstChild(root, "Relationship"); n; n = xml::nextSibling(n, "Relationship"))
    ids.insert(xml::attr(n, "Id"));
  // Takes the lowest free rIdN: with rId1, rId2 and rId4 present, it gives rId3.
  int k = 1;
  while (ids.contains(QStringLiteral("rId%1").arg(k))) ++k;
  xmlNode* r = xmlNewDocNode(d.relsDoc.get(), root->ns, BAD_CAST "Relationship", nullptr);
  xml::setAttr(r, "Id", QStringLiteral("rId%1").arg(k));
  xml::setAttr(r, "Type", QString::fromLatin1(type));
  QString target = part;
  const QString folder = folderOf(d.workbookPart);
  // Parts under the workbook folder get a relative target, so xl/worksheets/sheet3.xml becomes
  // worksheets/sheet3.xml; other parts get an absolute target from the root.
  if (target.startsWith(folder, Qt::CaseInsensitive)) target = target.mid(folder.size());
  else target = '/' + target;
  xml::setAttr(r, "Target", target);
  xmlAddChild(root, r);
  d.relsDirty = true;
  return QStringLiteral("rId%1").arg(k);
}

namespace {

void setEntry(Workbook::Data& d, const QString& name, QByteArray data) {
  if (PackageEntry* e = d.entry(name)) {
    e->data = std::move(data);
    // The new data is raw, so the entry is no longer marked deflated.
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
  // finishInto fills the entry, whether it was new or existing.
  part.finishInto(*e);
}

QByteArray sharedStringsPart(Workbook::Data& d, const QByteArray& original) {
  QByteArray added;
  // Only items added since sstOriginal are written; older ones stay in the original bytes.
  for (size_t i = size_t(d.sstOriginal); i < d.sst.size(); ++i) added += d.sst[i].xml;
  // uniqueCount is the total: 10 stored items and 2 added give 12.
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
  // Both counts are removed from the root tag and only uniqueCount is written back.
  for (const char* a : {" count=\"", " uniqueCount=\""}) {
    const qsizetype p = newTag.indexOf(a);
    if (p >= 0) newTag.remove(p, newTag.indexOf('"', p + qsizetype(strlen(a))) - p + 1);
  }
  // Removes "/>" or ">", so the new tag always ends in ">"; a self-closed root then gets its
  // closing tag inserted after the added items.
  newTag.chop(selfClosing ? 2 : 1);
  newTag += ' ' + uniqueCount + '>';
  out.replace(open, tag.size(), newTag);
  if (selfClosing) {
    out.insert(open + newTag.size(), added + "</" + rootName + ">");
    return out;
  }
  // The last closing tag of the root name is where new items go.
  const qsizetype close = out.lastIndexOf("</" + rootName);
  if (close < 0) throw Error(QStringLiteral("неверная часть sharedStrings.xml"));
  out.insert(close, added);
  return out;
}

}  // namespace

// ---- saving ----

// Implemented in SheetSave.cpp.
void saveSheet(Sheet::Data& s, Workbook::Data& book, PartWriter& part);

void Workbook::saveAs(const QString& path) {
  Data& d = *d_;
  // A book opened for values only can't be saved.
  if (d.valuesOnly) throw Error(QStringLiteral("Книга %1 открыта только для чтения значений").arg(d.path));
  try {
    bool sheetsChanged = false, formulas = false;
    for (auto& info : d.sheets) {
      Sheet::Data* s = info.sheet->d_.get();
      // Sheets never loaded or unchanged keep their stored bytes.
      if (!s || !s->dirty) continue;
      sheetsChanged = true;
      formulas = formulas || s->hasFormulas;
      PartWriter part;
      saveSheet(*s, d, part);
      setEntry(d, info.part, part);
      s->dirty = false;
    }
    if (d.styles.dirty()) {
      // The styles part is created the first time styles change, with its relationship and content
      // type.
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
      // All items now count as original; their prebuilt XML is cleared, and intern() builds XML
      // only for items added later.
      d.sstOriginal = int(d.sst.size());
      for (SstItem& i : d.sst) i.xml.clear();
      d.sstDirty = false;
    }
    xmlNode* wroot = xmlDocGetRootElement(d.workbookDoc.get());
    if (sheetsChanged) {
      // The calculation chain lists formula cells that may be gone now.
      removeParts(d, [](const QString&, const QString& type) { return type.endsWith(QLatin1String("/calcChain")); });
      // fullCalcOnLoad asks the reading application to recalculate every formula when the file
      // opens.
      if (formulas) {
        xmlNode* calc = xml::firstChild(wroot, "calcPr");
        if (!calc) {
          calc = xmlNewDocNode(d.workbookDoc.get(), wroot->ns, BAD_CAST "calcPr", nullptr);
          // calcPr follows definedNames and comes before the optional tail elements.
          xmlNode* before = nullptr;
          // The new calcPr goes before the first tail element found, or at the end if there is
          // none.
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
        // .bin parts linked from the workbook are dropped too.
        return type.endsWith(QLatin1String("/vbaProject")) || part.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
      });
      // Any remaining entry with vbaProject in its name also goes.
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

    // [Content_Types].xml is written first in the archive; the other entries keep their order.
    std::vector<const PackageEntry*> order;
    order.reserve(d.entries.size());
    for (const PackageEntry& e : d.entries)
      if (e.name == QLatin1String("[Content_Types].xml")) order.insert(order.begin(), &e);
      else order.push_back(&e);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves the old file as it was.
    QSaveFile out(path);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) throw Error(fs::writeErrorText(path, errno, out.errorString()));
    writePackage(order, out);
    errno = 0;
    if (!out.commit()) {
      // errno is read before errorString() is called.
      const int err = errno;
      throw Error(fs::writeErrorText(path, err, out.errorString()));
    }
  } catch (const Error& e) {
    throw Error(QStringLiteral("Не удалось сохранить книгу %1: %2").arg(path, e.text()));
  }
  // path changes only after a successful save.
  d.path = path;
}

}  // namespace workbook
