#include "platform/workbook/Package.h"

#include "platform/workbook/PartWriter.h"

#include "platform/workbook/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

namespace workbook {

namespace {

bool safeName(const QString& name) {
  if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') || name.contains(QChar(0))) return false;
  if (name.size() > 1 && name[1] == ':') return false;
  const QStringList parts = QString(name).replace('\\', '/').split('/');
  for (const QString& p : parts)
    if (p == QLatin1String("..")) return false;
  return true;
}

QString zipError(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

}  // namespace

std::vector<PackageEntry> readPackage(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.exists()) throw Error(QStringLiteral("файл не найден"));
  if (fi.size() > kMaxPackageFile) throw Error(QStringLiteral("файл слишком велик"));
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const QString text = zipError(&e);
    zip_error_fini(&e);
    throw Error(QStringLiteral("не zip-архив книги xlsx (%1)").arg(text));
  }
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{za};

  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || count > kMaxEntries) throw Error(QStringLiteral("слишком много частей в архиве"));
  std::vector<PackageEntry> out;
  out.reserve(size_t(count));
  QSet<QString> seen;
  qint64 total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) throw Error(QStringLiteral("повреждён каталог архива"));
    const QString name = QString::fromUtf8(st.name ? st.name : "");
    if (!safeName(name)) throw Error(QStringLiteral("недопустимое имя части \"%1\"").arg(name));
    if (name.endsWith('/')) continue;  // folder entry
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw Error(QStringLiteral("книга зашифрована"));
    const QString key = name.toLower();
    if (seen.contains(key)) throw Error(QStringLiteral("часть \"%1\" повторяется").arg(name));
    seen.insert(key);
    if (!(st.valid & ZIP_STAT_SIZE) || qint64(st.size) > kMaxEntrySize)
      throw Error(QStringLiteral("часть \"%1\" слишком велика").arg(name));
    total += qint64(st.size);
    if (total > kMaxPackageUnpacked) throw Error(QStringLiteral("архив слишком велик в распакованном виде"));

    zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
    if (!zf) throw Error(QStringLiteral("не удалось прочитать часть \"%1\": %2").arg(name, zipError(zip_get_error(za))));
    PackageEntry e;
    e.name = name;
    e.data.resize(qsizetype(st.size));
    zip_int64_t got = 0;
    while (got < zip_int64_t(st.size)) {
      const zip_int64_t n = zip_fread(zf, e.data.data() + got, zip_uint64_t(st.size - zip_uint64_t(got)));
      if (n <= 0) break;
      got += n;
    }
    char extra;
    const bool more = got == zip_int64_t(st.size) && zip_fread(zf, &extra, 1) > 0;
    const bool failed = got != zip_int64_t(st.size) || more;
    const QString ferr = zipError(zip_file_get_error(zf));
    zip_fclose(zf);
    if (failed) throw Error(QStringLiteral("часть \"%1\" повреждена (%2)").arg(name, ferr));
    out.push_back(std::move(e));
  }
  return out;
}

QByteArray writePackage(const std::vector<const PackageEntry*>& entries) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (!src) throw Error(QStringLiteral("не удалось создать архив: %1").arg(zipError(&e)));
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &e);
  if (!za) {
    zip_source_free(src);
    throw Error(QStringLiteral("не удалось создать архив: %1").arg(zipError(&e)));
  }
  auto fail = [&](const QString& what) {
    const QString text = zipError(zip_get_error(za));
    zip_discard(za);
    zip_source_free(src);
    throw Error(QStringLiteral("%1: %2").arg(what, text));
  };
  for (const PackageEntry* pe : entries) {
    zip_source_t* s = pe->deflated ? deflatedSource(za, *pe)
                                   : zip_source_buffer(za, pe->data.constData(), zip_uint64_t(pe->data.size()), 0);
    if (!s) fail(QStringLiteral("не удалось добавить часть %1").arg(pe->name));
    const QByteArray name = pe->name.toUtf8();
    const zip_int64_t idx = zip_file_add(za, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(s);
      fail(QStringLiteral("не удалось добавить часть %1").arg(pe->name));
    }
    // Big parts get the fast level; the rest the usual one.
    zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE,
                             pe->deflated || pe->data.size() > kFastPackingFrom ? 1 : 6);
  }
  if (zip_close(za) != 0) fail(QStringLiteral("не удалось упаковать книгу"));

  QByteArray out;
  zip_stat_t st;
  if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) {
    zip_source_free(src);
    throw Error(QStringLiteral("не удалось прочитать упакованную книгу"));
  }
  out.resize(qsizetype(st.size));
  zip_int64_t got = 0;
  while (got < zip_int64_t(st.size)) {
    const zip_int64_t n = zip_source_read(src, out.data() + got, zip_uint64_t(st.size - zip_uint64_t(got)));
    if (n <= 0) break;
    got += n;
  }
  zip_source_close(src);
  zip_source_free(src);
  if (got != zip_int64_t(st.size)) throw Error(QStringLiteral("не удалось прочитать упакованную книгу"));
  return out;
}

}  // namespace workbook
