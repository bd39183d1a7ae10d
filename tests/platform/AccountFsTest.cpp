#include "platform/account/Account.h"
#include "platform/fs/Fs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(Account, DomainFromLoginOrHost) {
  struct Case {
    const char* login;
    const char* host;
    const char* user;
    const char* domain;
  } cases[] = {
      {"ivanov@TFOMS", "pc1", "ivanov", "TFOMS"},
      {"tfoms\\petrov", "pc1", "petrov", "tfoms"},
      {"sidorov", "pc7.tfoms.local", "sidorov", "tfoms"},
      {"sidorov", "pc7", "sidorov", "pc7"},
  };
  for (const auto& c : cases) {
    QString user, domain;
    int ul = 50, dl = 50;
    // ul and dl go in as the room each part may take and come out as its length. "pc7.tfoms.local"
    // gives its first label after the host name, "tfoms", while a host with no dot serves as the
    // domain whole.
    ASSERT_TRUE(account::SplitAccountNames(c.login, c.host, user, ul, domain, dl)) << c.login;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(domain, c.domain);
    EXPECT_EQ(dl, domain.size());
  }
  QString user, domain;
  // A room of 3 cannot hold "LONGDOMAIN" (10 characters), so the split fails rather than cutting
  // the domain short.
  int ul = 50, dl = 3;
  EXPECT_FALSE(account::SplitAccountNames("a@LONGDOMAIN", "h", user, ul, domain, dl));
}

TEST(Account, DomainComparisonTrimsAndUpperCases) {
  EXPECT_TRUE(account::DomainMatches(" tfoms\t", "TFOMS"));
  EXPECT_TRUE(account::DomainMatches("TFOMS", "tfoms"));
  EXPECT_FALSE(account::DomainMatches("TFOMS2", "TFOMS"));
  // Two empty domains do not match, so a blank domain on both sides never counts as the same
  // domain.
  EXPECT_FALSE(account::DomainMatches("", ""));
}

TEST(Fs, FindsNamesIgnoringCase) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("Sub/Inner");
  QFile f(dir.filePath("Sub/Inner/STACION.DBF"));
  f.open(QIODevice::WriteOnly);
  f.close();
  EXPECT_EQ(fs::findInFolder(dir.filePath("Sub/Inner"), "stacion.dbf"), dir.filePath("Sub/Inner/STACION.DBF"));
  // Every segment of the path is matched regardless of case and backslashes count as separators,
  // so "sub\\INNER\\Stacion.dbf" resolves to the spelling on disk.
  EXPECT_EQ(fs::findPath(dir.path(), "sub\\INNER\\Stacion.dbf"), dir.filePath("Sub/Inner/STACION.DBF"));
  EXPECT_TRUE(fs::findInFolder(dir.path(), "mtl.dbf").isEmpty());
  // join turns backslashes into slashes and drops the doubled separator where the two parts meet.
  EXPECT_EQ(fs::join("a\\b\\", "\\c"), "a/b/c");
}

TEST(Fs, CopyNeverOrAlwaysOverwrites) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& b) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(b);
  };
  write("a.txt", "new");
  write("b.txt", "old");
  bool skipped = false;
  // With Never an existing target is left as it is and reported through skipped, yet the call
  // still counts as a success.
  EXPECT_TRUE(fs::copyFile(dir.filePath("a.txt"), dir.filePath("b.txt"), fs::Overwrite::Never, nullptr, &skipped));
  EXPECT_TRUE(skipped);
  QFile b(dir.filePath("b.txt"));
  b.open(QIODevice::ReadOnly);
  EXPECT_EQ(b.readAll(), "old");
  b.close();
  EXPECT_TRUE(fs::copyFile(dir.filePath("a.txt"), dir.filePath("b.txt"), fs::Overwrite::Always));
  b.open(QIODevice::ReadOnly);
  EXPECT_EQ(b.readAll(), "new");
  QString error;
  EXPECT_FALSE(fs::copyFile(dir.filePath("none.txt"), dir.filePath("c.txt"), fs::Overwrite::Always, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(Fs, ClearFolderIsGuardedAndDoesNotFollowLinks) {
  QTemporaryDir dir, outside;
  QFile keep(outside.filePath("keep.txt"));
  keep.open(QIODevice::WriteOnly);
  keep.close();
  const QString temp = dir.filePath("temp");
  QDir().mkpath(temp + "/a/b");
  QFile f(temp + "/a/b/x.xml");
  f.open(QIODevice::WriteOnly);
  f.close();
  // The link inside temp points at another folder; clearing removes the link itself and not what
  // it leads to, so keep.txt must survive.
  QFile::link(outside.path(), temp + "/link");
  QString error;
  EXPECT_TRUE(fs::clearFolder(temp, &error)) << error.toStdString();
  EXPECT_TRUE(QDir(temp).exists());
  EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
  // The empty path, a relative path and the root are each refused before anything is deleted.
  EXPECT_FALSE(fs::clearFolder("", &error));
  EXPECT_FALSE(fs::clearFolder("relative/temp", &error));
  EXPECT_FALSE(fs::clearFolder("/", &error));
}
