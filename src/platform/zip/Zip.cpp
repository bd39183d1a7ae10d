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
#include <cstdio>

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

void create(const QString& zipPath, const std::vector<Input>& files, int level) {
  if (files.empty()) throw Error(QStringLiteral("Не удалось создать архив %1: нет файлов").arg(zipPath));
  const QFileInfo target(zipPath);
  // A fresh name beside the target; libzip creates the file with the usual permissions.
  QString tmpPath;
  {
    QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.zipXXXXXX"));
    if (!probe.open()) throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, probe.errorString()));
    tmpPath = probe.fileName();
  }
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(tmpPath).constData(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const QString text = libError(&e);
    zip_error_fini(&e);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, text));
  }
  auto fail = [&](const QString& what) {
    const QString text = libError(zip_get_error(za));
    zip_discard(za);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2 (%3)").arg(zipPath, what, text));
  };
  for (const Input& in : files) {
    if (!QFileInfo(in.path).isFile()) {
      zip_discard(za);
      throw Error(QStringLiteral("Не удалось создать архив %1: не найден файл %2").arg(zipPath, in.path));
    }
    zip_source_t* src = zip_source_file(za, QFile::encodeName(in.path).constData(), 0, -1);
    if (!src) fail(in.path);
    // Names in the DOS code page, as Windows archivers store them, when it holds every character.
    QByteArray name = codepage::toCp866(in.entryName);
    zip_flags_t flags = ZIP_FL_ENC_CP437;
    if (codepage::fromCp866(name) != in.entryName) {
      name = in.entryName.toUtf8();
      flags = ZIP_FL_ENC_UTF_8;
    }
    const zip_int64_t idx = zip_file_add(za, name.constData(), src, flags);
    if (idx < 0) {
      zip_source_free(src);
      fail(in.entryName);
    }
    zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::clamp(level, 1, 9)));
  }
  if (zip_close(za) != 0) {
    QFile::remove(tmpPath);
    fail(QStringLiteral("упаковка"));
  }
  // Replace the old archive only now that the new one is complete.
  if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
    QFile::remove(tmpPath);
    throw Error(QStringLiteral("Не удалось записать архив %1").arg(zipPath));
  }
}

}  // namespace zipfile
