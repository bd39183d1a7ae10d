#include "platform/zip/Zip.h"

#include "platform/codepage/Codepage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include <zip.h>

namespace zipfile {

namespace {

QString libError(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

QString decodeName(const char* raw) {
  const QByteArray bytes(raw ? raw : "");
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) return s;
  return codepage::fromCp866(bytes);
}

bool safeName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
      name.contains(QChar(0)))
    return false;
  if (name.size() > 1 && name[1] == QLatin1Char(':')) return false;
  for (const QString& part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

QString lastPart(const QString& name) {
  const QString n = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
  return n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
}

class Archive {
 public:
  explicit Archive(const QString& path) : path_(path) {
    int err = 0;
    za_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za_) {
      zip_error_t e;
      zip_error_init_with_code(&e, err);
      const QString text = libError(&e);
      zip_error_fini(&e);
      throw Error(QStringLiteral("Не удалось открыть архив %1: %2").arg(path, text));
    }
  }
  ~Archive() { zip_discard(za_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  zip_t* get() const { return za_; }
  const QString& path() const { return path_; }

 private:
  zip_t* za_ = nullptr;
  QString path_;
};

struct Entry {
  zip_uint64_t index = 0;
  QString name;
  zip_stat_t st;
};

// Every entry of the archive, names checked; folder entries left out.
std::vector<Entry> listEntries(const Archive& a, const Limits& limits) {
  const zip_int64_t count = zip_get_num_entries(a.get(), 0);
  if (count < 0 || count > limits.maxEntries)
    throw Error(QStringLiteral("Архив %1 содержит слишком много файлов").arg(a.path()));
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry e;
    e.index = zip_uint64_t(i);
    zip_stat_init(&e.st);
    if (zip_stat_index(a.get(), e.index, ZIP_FL_ENC_RAW, &e.st) != 0)
      throw Error(QStringLiteral("Повреждён каталог архива %1").arg(a.path()));
    e.name = decodeName(e.st.name);
    if (!safeName(e.name))
      throw Error(QStringLiteral("Архив %1 содержит недопустимое имя файла \"%2\"").arg(a.path(), e.name));
    if (e.name.endsWith(QLatin1Char('/')) || e.name.endsWith(QLatin1Char('\\'))) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace

QStringList entryNames(const QString& zipPath) {
  const Archive a(zipPath);
  QStringList names;
  for (const Entry& e : listEntries(a, Limits{})) names << e.name;
  return names;
}

QStringList extract(const QString& zipPath, const QString& folder, const std::function<bool(const QString&)>& select,
                    const Limits& limits) {
  const Archive a(zipPath);
  std::vector<Entry> chosen;
  QSet<QString> targets;
  qint64 total = 0;
  for (const Entry& e : listEntries(a, limits)) {
    if (select && !select(e.name)) continue;
    const QString target = lastPart(e.name);
    if (target.isEmpty() || target == QLatin1String(".") || targets.contains(target.toCaseFolded()))
      throw Error(QStringLiteral("Архив %1 содержит повторяющееся имя файла \"%2\"").arg(zipPath, e.name));
    targets.insert(target.toCaseFolded());
    if ((e.st.valid & ZIP_STAT_ENCRYPTION_METHOD) && e.st.encryption_method != ZIP_EM_NONE)
      throw Error(QStringLiteral("Файл \"%1\" архива %2 зашифрован").arg(e.name, zipPath));
    if (!(e.st.valid & ZIP_STAT_SIZE) || qint64(e.st.size) > limits.maxEntry)
      throw Error(QStringLiteral("Файл \"%1\" архива %2 слишком велик").arg(e.name, zipPath));
    total += qint64(e.st.size);
    if (total > limits.maxTotal) throw Error(QStringLiteral("Архив %1 слишком велик").arg(zipPath));
    chosen.push_back(e);
  }

  QStringList done;
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (const Entry& e : chosen) {
    const QString target = QDir(folder).filePath(lastPart(e.name));
    zip_file_t* zf = zip_fopen_index(a.get(), e.index, 0);
    if (!zf)
      throw Error(QStringLiteral("Не удалось прочитать файл \"%1\" архива %2: %3")
                      .arg(e.name, zipPath, libError(zip_get_error(a.get()))));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
      zip_fclose(zf);
      throw Error(QStringLiteral("Не удалось создать файл %1: %2").arg(target, out.errorString()));
    }
    qint64 written = 0;
    QString failure;
    for (;;) {
      const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
      if (n < 0) {
        failure = libError(zip_file_get_error(zf));
        break;
      }
      if (n == 0) break;
      written += n;
      if (written > qint64(e.st.size) || written > limits.maxEntry) {
        failure = QStringLiteral("размер не совпадает с заявленным");
        break;
      }
      if (out.write(buffer.constData(), n) != n) {
        failure = out.errorString();
        break;
      }
    }
    zip_fclose(zf);
    if (failure.isEmpty() && written != qint64(e.st.size)) failure = QStringLiteral("файл повреждён");
    if (!failure.isEmpty()) {
      out.cancelWriting();
      throw Error(QStringLiteral("Не удалось распаковать файл \"%1\" архива %2: %3").arg(e.name, zipPath, failure));
    }
    if (!out.commit()) throw Error(QStringLiteral("Не удалось записать файл %1: %2").arg(target, out.errorString()));
    if (e.st.valid & ZIP_STAT_MTIME) {
      QFile f(target);
      if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(e.st.mtime)), QFileDevice::FileModificationTime);
    }
    done << e.name;
  }
  return done;
}

namespace {

// A fresh name beside the target; libzip creates the file with the usual permissions.
QString freshName(const QFileInfo& target, const QString& zipPath) {
  QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.zipXXXXXX"));
  if (!probe.open()) throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, probe.errorString()));
  return probe.fileName();
}

zip_t* openNew(const QString& path, const QString& zipPath) {
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const QString text = libError(&e);
    zip_error_fini(&e);
    QFile::remove(path);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, text));
  }
  return za;
}

// The entry's name in the DOS code page, as Windows archivers store them, when it holds every
// character; else in UTF-8.
std::pair<QByteArray, zip_flags_t> storedName(const QString& entryName) {
  QByteArray name = codepage::toCp866(entryName);
  if (codepage::fromCp866(name) == entryName) return {name, ZIP_FL_ENC_CP437};
  return {entryName.toUtf8(), ZIP_FL_ENC_UTF_8};
}

// Adds the source as an entry; the source is freed when it cannot be added. Returns false then.
bool addEntry(zip_t* za, zip_source_t* src, const QString& entryName) {
  const auto [name, flags] = storedName(entryName);
  if (zip_file_add(za, name.constData(), src, flags) >= 0) return true;
  zip_source_free(src);
  return false;
}

// One file deflated into an archive of its own; empty, or the reason it failed.
QString deflateAlone(const QString& archive, const Input& in, int level) {
  zip_t* za = nullptr;
  try {
    za = openNew(archive, archive);
  } catch (const Error& e) {
    return e.text();
  }
  zip_source_t* src = zip_source_file(za, QFile::encodeName(in.path).constData(), 0, -1);
  if (!src || !addEntry(za, src, in.entryName)) {
    const QString text = in.path + QStringLiteral(" (") + libError(zip_get_error(za)) + QLatin1Char(')');
    zip_discard(za);
    QFile::remove(archive);
    return text;
  }
  zip_set_file_compression(za, 0, ZIP_CM_DEFLATE, zip_uint32_t(std::clamp(level, 1, 9)));
  if (zip_close(za) != 0) {
    const QString text = QStringLiteral("упаковка (") + libError(zip_get_error(za)) + QLatin1Char(')');
    zip_discard(za);
    QFile::remove(archive);
    return text;
  }
  return {};
}

}  // namespace

void create(const QString& zipPath, const std::vector<Input>& files, int level) {
  if (files.empty()) throw Error(QStringLiteral("Не удалось создать архив %1: нет файлов").arg(zipPath));
  const QFileInfo target(zipPath);
  for (const Input& in : files)
    if (!QFileInfo(in.path).isFile())
      throw Error(QStringLiteral("Не удалось создать архив %1: не найден файл %2").arg(zipPath, in.path));

  // Each file is deflated at the same time as the others into an archive of its own; the
  // archive then takes their deflated bytes as they are, so it holds what deflating them one
  // after another would give.
  std::vector<QString> parts, failures(files.size());
  for (size_t i = 0; i < files.size(); ++i) parts.push_back(freshName(target, zipPath));
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i; (i = next++) < files.size();) failures[i] = deflateAlone(parts[i], files[i], level);
  };
  const size_t workers = std::min<size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  try {
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one deflate the rest.
  }
  work();
  for (std::thread& t : threads) t.join();

  std::vector<zip_t*> opened;
  const QString tmpPath = freshName(target, zipPath);
  zip_t* za = nullptr;
  auto cleanUp = [&]() {
    if (za) zip_discard(za);
    for (zip_t* part : opened) zip_discard(part);
    for (const QString& part : parts) QFile::remove(part);
  };
  auto fail = [&](const QString& what) {
    const QString text = za ? libError(zip_get_error(za)) : QString();
    cleanUp();
    QFile::remove(tmpPath);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2 (%3)").arg(zipPath, what, text));
  };
  for (const QString& failure : failures)
    if (!failure.isEmpty()) {
      cleanUp();
      QFile::remove(tmpPath);
      throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, failure));
    }
  try {
    za = openNew(tmpPath, zipPath);
  } catch (const Error&) {
    cleanUp();
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    int err = 0;
    zip_t* part = zip_open(QFile::encodeName(parts[i]).constData(), ZIP_RDONLY, &err);
    if (!part) fail(files[i].entryName);
    opened.push_back(part);
    zip_source_t* src = zip_source_zip(za, part, 0, ZIP_FL_COMPRESSED, 0, -1);
    if (!src || !addEntry(za, src, files[i].entryName)) fail(files[i].entryName);
  }
  if (zip_close(za) != 0) fail(QStringLiteral("упаковка"));
  za = nullptr;
  cleanUp();
  // Replace the old archive only now that the new one is complete.
  if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
    QFile::remove(tmpPath);
    throw Error(QStringLiteral("Не удалось записать архив %1").arg(zipPath));
  }
}

}  // namespace zipfile
