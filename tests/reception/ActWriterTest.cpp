#include "platform/codepage/Codepage.h"
#include "run/ActWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// An act takes the first name that no file has, in its folder and in the folders it will be
// moved to, and that no act being written has.
TEST(ActWriter, TakesTheFirstFreeName) {
  struct Case {
    QStringList existing;  // relative to the folder; "Бюджет/..." is the other folder
    const char* name;
  } cases[] = {
      {{}, "Кр0302_0905.txt"},
      {{"Кр0302_0905.txt"}, "Кр0302_0905_1.txt"},
      {{"Кр0302_0905.txt", "Кр0302_0905_1.txt"}, "Кр0302_0905_2.txt"},
      {{"кр0302_0905.TXT"}, "Кр0302_0905_1.txt"},
      {{"Кр0302_0905.txt.part"}, "Кр0302_0905_1.txt"},
      {{"Бюджет/Кр0302_0905.txt"}, "Кр0302_0905_1.txt"},
      {{"Кр0302_0905_1.txt"}, "Кр0302_0905.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing.join(", ").toStdString());
    QTemporaryDir dir;
    for (const QString& f : c.existing) touch(dir.filePath(f), "old");
    ActWriter a;
    a.create(dir.filePath("Кр0302_0905.txt"), {dir.filePath("Бюджет")});
    EXPECT_EQ(a.path(), dir.filePath(QString::fromUtf8(c.name)));
    a.line("новый");
    a.close();
    for (const QString& f : c.existing) EXPECT_EQ(contents(dir.filePath(f)), "old") << f.toStdString();
    EXPECT_EQ(contents(a.path()), codepage::toCp1251("новый\r\n"));
  }
}

// The text lies under name.part until close() puts it in place; reopen() adds lines to the act in
// place and keeps the act whole until it is put back.
TEST(ActWriter, WritesUnderATemporaryNameAndMovesIntoPlace) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ОМС_0302_0905.txt");
  ActWriter a;
  EXPECT_THROW(a.reopen(path), RunError);  // nothing of this writer in place yet
  a.create(path);
  a.line("первая");
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(QFileInfo::exists(path + ".part"));
  a.close();
  EXPECT_FALSE(QFileInfo::exists(path + ".part"));
  EXPECT_EQ(contents(path), codepage::toCp1251("первая\r\n"));

  a.reopen(path);
  a.line("вторая");
  EXPECT_EQ(contents(path), codepage::toCp1251("первая\r\n"));
  a.close();
  EXPECT_FALSE(QFileInfo::exists(path + ".part"));
  EXPECT_EQ(contents(path), codepage::toCp1251("первая\r\nвторая\r\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ОМС_0302_0905.txt"});
}
