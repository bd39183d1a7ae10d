/*
 * Tests the INI file reader and writer, the start record built on it and the Cyrillic code page
 * conversions. IniFile finds sections and keys whatever their case, trims values and keeps quoted
 * blanks. It rewrites the file in place, keeping its other lines and its code page, and refuses a
 * write that would add a line. StartRecord creates its folder on open() and writes its values
 * through the same INI format. The two helpers below write and read raw bytes in a temporary
 * folder, so files are compared byte for byte.
 */
#include "platform/codepage/Codepage.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/StartRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Writes the bytes as they are, with no encoding, and returns the full path for IniFile or
// StartRecord to open.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

TEST(IniFile, ProfileSemantics) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "vornak.ini",
                                 "; comment\r\n[options]\r\n  Oplat = 6 \r\nIBDBase=d:\\Dorvex\\Bases\\Stac.gdb\r\n"
                                 "Quoted=\"  a b \"\r\nBad=12x\r\n[Other]\r\nOplat=3\r\n");
  IniFile ini(path);
  EXPECT_TRUE(ini.exists());
  // Section and key are found whatever their case, and the blanks around "6" are dropped before it
  // is read as a number.
  EXPECT_EQ(ini.readInteger("Options", "OPLAT", 1), 6);
  EXPECT_EQ(ini.readString("OPTIONS", "ibdbase"), "d:\\Dorvex\\Bases\\Stac.gdb");
  EXPECT_EQ(ini.readString("Options", "Quoted"), "  a b ");
  bool ok = true;
  // "12x" is not a whole number, so the default 1 comes back and ok is set to false.
  EXPECT_EQ(ini.readInteger("Options", "Bad", 1, &ok), 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ini.readString("Options", "Missing", "def"), "def");
  EXPECT_FALSE(ini.valueExists("Options", "Missing"));
  EXPECT_EQ(ini.readInteger("other", "oplat", 0), 3);
}

TEST(IniFile, WritesInPlaceAndAppendsKeepingOtherLines) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "vornak.ini", "[Options]\r\nOplat=1\r\nKelmarPath=old\r\n\r\n[Other]\r\nX=1\r\n");
  IniFile ini(path);
  ASSERT_TRUE(ini.writeString("options", "kelmarpath", "d:\\K\\BASE\\"));
  ASSERT_TRUE(ini.writeString("Options", "AKTConStr", "x"));
  ASSERT_TRUE(ini.writeString("New", "Key", "v"));
  // An existing key is changed on its own line, and a new key goes at the end of its section,
  // before the blank line. An unknown section is appended after a blank line. All of it keeps CRLF
  // line ends.
  EXPECT_EQ(readFile(path),
            QByteArray("[Options]\r\nOplat=1\r\nKelmarPath=d:\\K\\BASE\\\r\nAKTConStr=x\r\n\r\n[Other]\r\nX=1\r\n\r\n"
                       "[New]\r\nKey=v\r\n"));
  IniFile again(path);
  EXPECT_EQ(again.readString("Options", "KelmarPath"), "d:\\K\\BASE\\");
}

TEST(IniFile, RefusesALineBreakThatWouldAddAKey) {
  QTemporaryDir dir;
  const QByteArray before = "[Options]\r\nOplat=1\r\nKelmarPath=old\r\n";
  const QString path = writeFile(dir, "vornak.ini", before);
  IniFile ini(path);
  // A line break in a value, key or section name would let one write put a further line into the
  // file, so each such write is refused. The file must stay byte for byte as it was, and the
  // object must still read the old value.
  EXPECT_FALSE(ini.writeString("Options", "KelmarPath", "d:\\K\r\nIBDBase=evil.gdb"));
  EXPECT_FALSE(ini.writeString("Options", "KelmarPath", "x\nOplat=9"));
  EXPECT_FALSE(ini.writeString("Options", "New\r\n[Other]", "v"));
  EXPECT_FALSE(ini.writeString("Options\n", "Key", "v"));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(ini.readString("Options", "KelmarPath"), "old");
  IniFile again(path);
  EXPECT_FALSE(again.valueExists("Options", "IBDBase"));
  EXPECT_EQ(again.readInteger("Options", "Oplat", 0), 1);
}

TEST(IniFile, Windows1251FileStaysWindows1251) {
  QTemporaryDir dir;
  // The file's bytes are Windows-1251, not UTF-8. Reading decodes them to the Cyrillic path, and
  // the write that follows must encode the new value in the same code page.
  const QString path = writeFile(dir, "vornak.ini", "[Options]\r\nREPPATH=" + codepage::toCp1251("D:\\Отчеты\\") + "\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.readString("Options", "REPPATH"), QString::fromUtf8("D:\\Отчеты\\"));
  ini.writeString("Options", "KelmarPath", QString::fromUtf8("D:\\Кельмар\\"));
  EXPECT_TRUE(readFile(path).contains(codepage::toCp1251(QString::fromUtf8("D:\\Кельмар\\"))));
}

TEST(StartRecord, WritesValuesAndUserOnlyWhenGiven) {
  QTemporaryDir dir;
  StartRecord rec(dir.filePath("cfg/vornak/registry.ini"));
  ASSERT_TRUE(rec.open());
  ASSERT_TRUE(rec.write("/opt/vornak", QDate(2017, 3, 15), "/data/fund.fdb", nullptr));
  IniFile ini(dir.filePath("cfg/vornak/registry.ini"));
  const QString s = StartRecord::kSection;
  EXPECT_EQ(ini.readString(s, "PATH"), "/opt/vornak");
  // The date is written as a day count: 12.03.2017 is 42806 in the workbook tests, so 15.03.2017
  // is three more, and it is followed by ".0".
  EXPECT_EQ(ini.readString(s, "LastStart"), "42809.0");  // 15.03.2017 as a day number
  EXPECT_EQ(ini.readString(s, "DataBase"), "/data/fund.fdb");
  // With no user given, the UserName key is not written at all; the second write, given one, adds
  // it.
  EXPECT_FALSE(ini.valueExists(s, "UserName"));
  const QString user = "ivanov";
  ASSERT_TRUE(rec.write("/opt/vornak", QDate(2017, 3, 15), "/data/fund.fdb", &user));
  ini.reload();
  EXPECT_EQ(ini.readString(s, "UserName"), "ivanov");
}

TEST(StartRecord, UnwritableFolderFailsQuietly) {
  // No folder can be created under /proc, so open() fails and write() returns false as well,
  // without throwing.
  StartRecord rec("/proc/vornak-no/registry.ini");
  EXPECT_FALSE(rec.open());
  EXPECT_FALSE(rec.write("a", QDate(2017, 1, 1), "b", nullptr));
}

TEST(Codepage, RoundTripsBothPages) {
  const QString text = QString::fromUtf8("Ёлка ёж АБВ абв №5 «»");
  EXPECT_EQ(codepage::fromCp1251(codepage::toCp1251(text)), text);
  const QString dos = QString::fromUtf8("Ёлка ёж АБВ абв №5");
  EXPECT_EQ(codepage::fromCp866(codepage::toCp866(dos)), dos);
  EXPECT_EQ(codepage::toCp1251(QString::fromUtf8("Я")), QByteArray("\xDF"));
  EXPECT_EQ(codepage::toCp866(QString::fromUtf8("Я")), QByteArray("\x9F"));
  // A character the code page lacks becomes a question mark rather than failing the conversion.
  EXPECT_EQ(codepage::toCp1251(QString::fromUtf8("€漢")), QByteArray("\x88?"));
}

// A value reads back as it was written: blanks around it and quotes are kept by quoting; in a
// Windows-1251 file a character that code page lacks is refused with a message, nothing written.
TEST(IniFile, ValuesReadBackAsWrittenOrAreRefused) {
  QTemporaryDir dir;
  const QString values[] = {QStringLiteral("  a b "), QStringLiteral("\"quoted\""), QStringLiteral("'x'"),
                            QStringLiteral("\"half"), QStringLiteral("d:\\Путь\\"), QString(), QStringLiteral(" ")};
  // Each value is written both into an ASCII-only file and into one that already holds
  // Windows-1251 text. It must read back the same from the object that wrote it and from a fresh
  // IniFile on the same path.
  for (const QByteArray& start : {QByteArray("[Options]\r\nX=1\r\n"), codepage::toCp1251(QStringLiteral("[Options]\r\nП=Отчёт\r\n"))}) {
    const QString path = writeFile(dir, "vornak.ini", start);
    IniFile ini(path);
    int n = 0;
    for (const QString& v : values) {
      const QString key = QStringLiteral("K%1").arg(n++);
      ASSERT_TRUE(ini.writeString("Options", key, v)) << ini.errorString().toStdString();
      EXPECT_EQ(ini.readString("Options", key), v);
      EXPECT_EQ(IniFile(path).readString("Options", key), v) << v.toStdString();
    }
  }
  const QByteArray before = readFile(writeFile(dir, "old.ini", codepage::toCp1251(QStringLiteral("[Options]\r\nП=Отчёт\r\n"))));
  IniFile old(dir.filePath("old.ini"));
  // Ω is not in Windows-1251, so in a file of that code page the write is refused with a message
  // naming the character, and the file is left untouched.
  EXPECT_FALSE(old.writeString("Options", "KelmarPath", QStringLiteral("d:\\Ω\\")));
  EXPECT_TRUE(old.errorString().contains(QStringLiteral("символа \"Ω\" нет в кодировке Windows-1251")))
      << old.errorString().toStdString();
  EXPECT_EQ(readFile(dir.filePath("old.ini")), before);
  // A UTF-8 file holds every character.
  IniFile fresh(dir.filePath("new.ini"));
  // new.ini does not exist yet; the write creates it, and the same Ω path that the Windows-1251
  // file refused is accepted and reads back.
  ASSERT_TRUE(fresh.writeString("Options", "KelmarPath", QStringLiteral("d:\\Ω\\")));
  EXPECT_EQ(IniFile(dir.filePath("new.ini")).readString("Options", "KelmarPath"), QStringLiteral("d:\\Ω\\"));
}
