// The causes of failed file work in Russian, and a full disk told as such where files are written.
#include "platform/fs/SystemError.h"
#include "platform/workbook/Workbook.h"
#include "run/ActWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/mount.h>

namespace {

// A small file system (tmpfs) of its own, filled to its last few kilobytes or made read-only;
// mounting needs the right to.
class SmallDisk {
 public:
  enum Fault { Full, ReadOnly };
  explicit SmallDisk(Fault fault) {
    const QByteArray dir = QFile::encodeName(dir_.path());
    if (!dir_.isValid() || ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=256k") != 0) return;
    mounted_ = true;
    if (fault == ReadOnly) {
      ok_ = ::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
      return;
    }
    QFile filler(dir_.filePath("filler"));
    if (!filler.open(QIODevice::WriteOnly)) return;
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    ok_ = filler.resize(filler.size() - 8 * 1024);  // some room left, less than the writes need
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QString dir() const { return QDir::toNativeSeparators(dir_.path()); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  bool ok_ = false;
};

}  // namespace

TEST(SystemError, TextsAreRussianAndKeepTheSystemsTextOtherwise) {
  const struct {
    int errnum;
    const char* text;
  } cases[] = {
      {ENOSPC, "нет места на диске"},
      {EACCES, "нет прав доступа"},
      {EROFS, "файловая система только для чтения"},
      {EDQUOT, "превышена дисковая квота пользователя"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::systemErrorText(c.errnum), QString::fromUtf8(c.text));
  EXPECT_TRUE(fs::systemErrorText(EXDEV).startsWith(QStringLiteral("ошибка системы %1: ").arg(EXDEV)));
  // A cause of the folder names it; with none known the device's text is kept in brackets.
  QTemporaryDir dir;
  const QString file = dir.filePath("a.txt");
  EXPECT_EQ(fs::writeErrorText(file, ENOSPC), "нет места на диске папки " + QDir::toNativeSeparators(dir.path()));
  EXPECT_EQ(fs::writeErrorText(file, 0, "Unknown error"), "причина не указана системой (Unknown error)");
}

// The act and a workbook written onto a full disk and into a read-only folder: the cause is told,
// in Russian, with the folder.
TEST(SystemError, AFullOrReadOnlyDiskIsToldWhereTheActAndAWorkbookAreWritten) {
  const struct {
    SmallDisk::Fault fault;
    const char* actError;  // the act's message up to its path
    const char* cause;     // %1: the folder
  } cases[] = {
      {SmallDisk::Full, "Ошибка записи в файл акта ", "нет места на диске папки %1"},
      {SmallDisk::ReadOnly, "Не удалось создать файл акта ", "папка %1 на файловой системе только для чтения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    SmallDisk disk(c.fault);
    if (!disk.ok()) GTEST_SKIP() << "no right to mount a small file system";
    const QString cause = QString::fromUtf8(c.cause).arg(disk.dir());

    ActWriter act;
    QString actError;
    try {
      act.create(disk.path("Кр0302_0905.txt"));
      for (int i = 0; i < 10000; ++i) act.line(QString(100, QLatin1Char('x')));
      act.close();
    } catch (const RunError& e) {
      actError = e.text();
    }
    EXPECT_EQ(actError.toStdString(), (QString::fromUtf8(c.actError) + disk.path("Кр0302_0905.txt") + ": " + cause).toStdString());
    QFile::remove(disk.path("Кр0302_0905.txt.part"));

    auto book = workbook::Workbook::create();
    QRandomGenerator random(7);
    for (int r = 1; r <= 400; ++r)
      for (int col = 1; col <= 10; ++col) book->active().setText(r, col, QString::number(random.generate64()));
    QString bookError;
    try {
      book->saveAs(disk.path("Sreestr1.xlsx"));
    } catch (const workbook::Error& e) {
      bookError = e.text();
    }
    EXPECT_EQ(bookError.toStdString(), ("Не удалось сохранить книгу " + disk.path("Sreestr1.xlsx") + ": " + cause).toStdString());
  }
}
