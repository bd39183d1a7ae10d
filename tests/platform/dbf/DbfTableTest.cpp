/*
 * Tests dbf::Table on files in temporary folders. Tables are created with a field list and code
 * page, filled by append or setValue, and saved. They are then reopened and read through RowSet
 * and its typed accessors. Other tests damage saved bytes at offsets computed from the layout the
 * code assumes: a 32-byte header, 32 bytes per field and one terminator byte, then records each
 * led by a deletion flag byte. They expect a dbf::Error whose message names the file. Two tests
 * use the python3-dbf module as an independent writer and reader, run through QProcess.
 */
#include "platform/dbf/Dbf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using dbf::Field;
using dbf::Table;

namespace {

// A failed open is recorded but not fatal; the empty result then fails the caller's comparison.
QByteArray readAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// The ASSERT returns only from this helper; the calling test continues.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Runs a python3-dbf script (Debian's module, so the interpreter is called by its path).
void runPython(const QString& script, const QStringList& args) {
  if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no /usr/bin/python3";
  QProcess p;
  // With -c, the strings in args become the script's sys.argv[1:], which both scripts read.
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
  ASSERT_TRUE(p.waitForFinished(60000));
  // The interpreter's standard error is printed on failure; it carries the script's assert text.
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QList<Field> allTypes() {
  // Record widths are 20, 6, 12 and 10, then 8 for the date and 1 for the logical. The offsets at
  // 528 and 529 depend on them. RATE is built directly with type 'F', 10 wide and 3 decimals.
  return {Field::text("NAME", 20), Field::number("QTY", 6), Field::number("SUM", 12, 2), {"RATE", 'F', 10, 3},
          Field::date("DR"), Field::logical("OK")};
}

template <class F>
QString errorOf(F&& f) {
  try {
    f();
  } catch (const dbf::Error& e) {
    return e.message();
  }
  return QString();
}

}  // namespace

TEST(DbfTable, RoundTripsEveryTypeInBothCodePages) {
  for (const auto page : {codepage::Page::Cp1251, codepage::Page::Cp866}) {
    SCOPED_TRACE(page == codepage::Page::Cp866 ? "cp866" : "cp1251");
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    Table t = Table::create(path, allTypes(), page);
    const QVariantList rows[] = {
        {QStringLiteral("Ёжиков Щ.Ъ. ёлка"), 42, 1234.5, -0.125, QDate(2014, 2, 28), true},
        {QStringLiteral("  left kept"), -7, -0.01, 3.0, QDate(1899, 12, 31), false},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const auto& r : rows) t.append(r);
    t.save();

    const QByteArray bytes = readAll(path);
    // Byte 29 of the header holds the code page mark, which must differ between the two pages.
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), page == codepage::Page::Cp866 ? 0x26 : 0xC9);
    EXPECT_TRUE(bytes.contains(codepage::encode(QStringLiteral("Ёжиков"), page)));

    const Table back = Table::open(path);
    EXPECT_EQ(back.codepage(), page);
    // Fields compare equal to the list they were created from, so widths and decimals survive the
    // file.
    EXPECT_EQ(back.fields(), allTypes());
    const dbf::RowSet set = back.rows();
    ASSERT_EQ(set.size(), 3);
    EXPECT_EQ(set[0].value("NAME").toString(), QStringLiteral("Ёжиков Щ.Ъ. ёлка"));
    // A number field without decimals reads as qlonglong.
    EXPECT_EQ(set[0].value("QTY"), QVariant(qlonglong(42)));
    EXPECT_DOUBLE_EQ(set[0].toDouble("SUM"), 1234.5);
    EXPECT_DOUBLE_EQ(set[0].toDouble("RATE"), -0.125);
    EXPECT_EQ(set[0].toDate("DR"), QDate(2014, 2, 28));
    EXPECT_TRUE(set[0].toBool("OK"));
    EXPECT_EQ(set[1].toText("NAME"), QStringLiteral("  left kept"));
    EXPECT_EQ(set[1].toInt("QTY"), -7);
    EXPECT_DOUBLE_EQ(set[1].toDouble("SUM"), -0.01);
    EXPECT_EQ(set[1].toDate("DR"), QDate(1899, 12, 31));
    EXPECT_FALSE(set[1].toBool("OK"));
    // A false logical is a value, unlike a blank one.
    EXPECT_FALSE(set[1].isNull("OK"));
    for (int c = 0; c < set.columnCount(); ++c) EXPECT_TRUE(set[2].isNull(c)) << c;
  }
}

TEST(DbfTable, BlankFieldsAreNullAndTypedReadsGiveDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.dbf");
  Table t = Table::create(path, allTypes());
  t.appendBlank();
  t.save();
  // Hand-made blanks as other writers leave them: zeros in the date, '?' logical, NULs in text.
  QByteArray bytes = readAll(path);
  // The file ends with one byte after the last record, so rec is that record's deletion flag and
  // rec + 1 starts NAME.
  const int rec = bytes.size() - 1 - t.recordLength();
  bytes.replace(rec + 1, 3, QByteArray("\0\0\0", 3));
  // rec + 1 + 48 skips NAME, QTY, SUM and RATE to reach the 8-byte date, filled with zero digits.
  bytes.replace(rec + 1 + 20 + 6 + 12 + 10, 8, "00000000");
  // The byte after the date is the logical field.
  bytes[rec + 1 + 20 + 6 + 12 + 10 + 8] = '?';
  writeAll(path, bytes);

  const dbf::RowSet set = Table::open(path).rows();
  ASSERT_EQ(set.size(), 1);
  const auto row = set[0];
  for (int c = 0; c < set.columnCount(); ++c) EXPECT_TRUE(row.isNull(c)) << set.columnName(c).toStdString();
  EXPECT_EQ(row.toInt("QTY"), 0);
  EXPECT_EQ(row.toDouble("SUM"), 0.0);
  EXPECT_EQ(row.toText("NAME"), QString());
  // A null date read as a date gives this fixed default, not an invalid QDate.
  EXPECT_EQ(row.toDate("DR"), QDate(1899, 12, 30));
  EXPECT_FALSE(row.toBool("OK"));
  EXPECT_THROW(row.value("NO_SUCH"), dbf::Error);
}

TEST(DbfTable, TypedReadsConvertAndRoundHalfToEven) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(dbf::toInt(QVariant(2.5)), 2);
  EXPECT_EQ(dbf::toInt(QVariant(3.5)), 4);
  EXPECT_EQ(dbf::toInt(QVariant(QStringLiteral(" 12 "))), 12);
  EXPECT_EQ(dbf::toText(QVariant(QDate(2014, 3, 1))), QStringLiteral("01.03.2014"));
  // 0.1 + 0.2 is 0.30000000000000004 as a double; toText still gives "0.3".
  EXPECT_EQ(dbf::toText(QVariant(0.1 + 0.2)), QStringLiteral("0.3"));
  EXPECT_EQ(dbf::toDate(QVariant(QStringLiteral("2014-03-01"))), QDate(2014, 3, 1));
  EXPECT_EQ(dbf::toDate(QVariant(QStringLiteral("01.03.2014"))), QDate(2014, 3, 1));
  // Trailing letters reject the whole text rather than reading its leading digits.
  EXPECT_THROW(dbf::toInt(QVariant(QStringLiteral("12a"))), dbf::Error);
  EXPECT_THROW(dbf::toDate(QVariant(QStringLiteral("32.01.2014"))), dbf::Error);
}

TEST(DbfTable, DeletedRecordsAreSkippedAndPackRemovesThem) {
  QTemporaryDir dir;
  Table t = Table::create(dir.filePath("STACION.DBF"), {Field::number("ID", 5), Field::text("F", 5)});
  for (int i = 1; i <= 5; ++i) t.append({i, QStringLiteral("r%1").arg(i)});
  // Indexes count from 0, so the records with ID 2 and ID 4 are marked.
  t.markDeleted(1);
  t.markDeleted(3);
  t.save();

  Table back = Table::open(dir.filePath("STACION.DBF"));
  // recordCount still counts deleted records; liveRecords and rows skip them, so live[1] holds ID
  // 3.
  EXPECT_EQ(back.recordCount(), 5);
  EXPECT_TRUE(back.isDeleted(1));
  EXPECT_EQ(back.liveRecords(), (std::vector<int>{0, 2, 4}));
  const dbf::RowSet live = back.rows();
  ASSERT_EQ(live.size(), 3);
  EXPECT_EQ(live[1].toInt("ID"), 3);

  // Takes the folder and a file name, and rewrites the table without deleted records, leaving 3 so
  // that index 2 is r5.
  dbf::PackDbfTable(dir.path(), "Stacion.dbf");  // found ignoring case
  const Table packed = Table::open(dir.filePath("STACION.DBF"));
  EXPECT_EQ(packed.recordCount(), 3);
  EXPECT_EQ(packed.value(2, "F").toString(), QStringLiteral("r5"));
  EXPECT_THROW(dbf::PackDbfTable(dir.path(), "none.dbf"), dbf::Error);
}

TEST(DbfTable, WritesRefuseValuesThatDoNotFitAndLeaveTheFileAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.dbf");
  Table t = Table::create(path, allTypes());
  t.append({QStringLiteral("Петров"), 1, 2.0, 3.0, QDate(2014, 1, 1), true});
  t.save();
  const QByteArray before = readAll(path);

  struct Case {
    const char* field;
    QVariant value;
  } bad[] = {
      {"NAME", QStringLiteral("ОЧЕНЬ ДЛИННАЯ ФАМИЛИЯ ПАЦИЕНТА")},
      {"QTY", 1234567},
      {"SUM", 1e12},
      {"QTY", QStringLiteral("12a")},
      {"DR", QStringLiteral("31.02.2014")},
      {"DR", 5},
      {"OK", QStringLiteral("maybe")},
  };
  for (const auto& c : bad) {
    // Each refusal throws a message naming both the file and the field.
    const QString msg = errorOf([&] { t.setValue(0, c.field, c.value); });
    EXPECT_TRUE(msg.contains(path) && msg.contains(c.field)) << msg.toStdString();
  }
  // Refused writes change nothing on disk.
  EXPECT_EQ(readAll(path), before);

  // Numbers are rounded to the field's decimals; text for numbers and dates is converted.
  t.setValue(0, "SUM", 2.345678);
  t.setValue(0, "QTY", QStringLiteral(" 17 "));
  t.setValue(0, "DR", QStringLiteral("05.06.2014"));
  // A null value blanks NAME, which then reads as null.
  t.setValue(0, "NAME", QVariant());
  t.save();
  const Table back = Table::open(path);
  EXPECT_DOUBLE_EQ(back.value(0, "SUM").toDouble(), 2.35);
  EXPECT_EQ(back.value(0, "QTY").toLongLong(), 17);
  EXPECT_EQ(back.value(0, "DR").toDate(), QDate(2014, 6, 5));
  EXPECT_TRUE(back.value(0, "NAME").isNull());
  // create refuses a path that already exists.
  EXPECT_THROW(Table::create(path, allTypes()), dbf::Error);  // exists
}

TEST(DbfTable, AppendsByPositionWithAFieldMoreOrLess) {
  QTemporaryDir dir;
  Table src = Table::create(dir.filePath("src.dbf"),
                            {Field::number("ID", 5), Field::text("NAME", 10), Field::date("DR"), Field::number("EXTRA", 3)});
  src.append({1, QStringLiteral("Аня"), QDate(2001, 2, 3), 9});
  src.append({2, QStringLiteral("42"), QVariant(), 8});
  // rows is taken from the unsaved source, so it reflects the appended records.
  const dbf::RowSet rows = src.rows();

  // Fewer fields in the target: the last column is passed over; types are converted by position.
  Table narrow = Table::create(dir.filePath("narrow.dbf"),
                               {Field::text("ID", 3), Field::number("NAME_N", 4), Field::text("DR_T", 10)});
  EXPECT_THROW(dbf::appendByPosition(narrow, rows), dbf::Error);  // "Аня" is no number
  EXPECT_EQ(narrow.recordCount(), 0);

  Table target = Table::create(dir.filePath("target.dbf"),
                               {Field::text("ID", 3), Field::text("NAME", 10), Field::text("DR_T", 10)});
  // EXTRA has no target column and is passed over. The number and the date become text, the date
  // as dd.MM.yyyy, and a null date stays null.
  dbf::appendByPosition(target, rows);
  target.save();
  // More fields in the target: the extra ones stay blank.
  Table wide = Table::create(dir.filePath("wide.dbf"),
                             {Field::number("ID", 5), Field::text("NAME", 10), Field::date("DR"),
                              Field::number("EXTRA", 3), Field::text("MORE", 4)});
  dbf::appendByPosition(wide, rows);
  wide.save();

  const dbf::RowSet t = Table::open(dir.filePath("target.dbf")).rows();
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0].toText("ID"), QStringLiteral("1"));
  EXPECT_EQ(t[0].toText("DR_T"), QStringLiteral("03.02.2001"));
  EXPECT_TRUE(t[1].isNull("DR_T"));
  const dbf::RowSet w = Table::open(dir.filePath("wide.dbf")).rows();
  EXPECT_EQ(w[0].toInt("EXTRA"), 9);
  EXPECT_EQ(w[1].toText("NAME"), QStringLiteral("42"));
  EXPECT_TRUE(w[0].isNull("MORE"));
}

TEST(DbfTable, DamagedFilesGiveErrorsNamingTheFile) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.dbf");
  Table t = Table::create(good, {Field::number("ID", 5), Field::date("DR")});
  t.append({1, QDate(2014, 1, 1)});
  t.append({2, QDate(2014, 1, 2)});
  t.save();
  const QByteArray g = readAll(good);
  // The header is 32 + 2 × 32 + 1 = 97 bytes, and each record is the flag plus 5 + 8 = 14 bytes.
  const int headerLen = 32 + 2 * 32 + 1;
  const int recLen = 1 + 5 + 8;

  struct Case {
    const char* name;
    QByteArray bytes;
    const char* expect;
  };
  QByteArray longHeader = g;
  // Bytes 8 and 9 hold the header length low byte first; 0x7FFF lies far past the file's end.
  longHeader[8] = char(0xFF);
  longHeader[9] = char(0x7F);
  QByteArray badRecLen = g;
  // Byte 10 is the low byte of the record length; 17 no longer matches the fields' 14.
  badRecLen[10] = char(recLen + 3);
  // Cut 4 bytes into the second record.
  QByteArray truncated = g.left(headerLen + recLen + 4);
  QByteArray badDate = g;
  // headerLen + recLen is the second record's flag; + 1 + 5 skips the flag and ID to its date.
  badDate.replace(headerLen + recLen + 1 + 5, 8, "2014AB02");
  QByteArray badNumber = g;
  badNumber.replace(headerLen + 1, 5, "  1x2");
  QByteArray badFlag = g;
  // Corrupts the second record's flag; the message counts records from 1.
  badFlag[headerLen + recLen] = 'Z';
  QByteArray notDbf("this is no table at all, just text that is long enough to fill a header");
  const Case cases[] = {
      {"long_header.dbf", longHeader, "заголовок"},
      {"rec_len.dbf", badRecLen, "длина записи"},
      {"truncated.dbf", truncated, "обрезан"},
      {"bad_date.dbf", badDate, "2014AB02"},
      {"bad_number.dbf", badNumber, "1x2"},
      {"bad_flag.dbf", badFlag, "запись 2"},
      {"not_dbf.dbf", notDbf, "версия"},
      {"short.dbf", g.left(10), "меньше заголовка"},
      {"empty.dbf", QByteArray(), "меньше заголовка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    writeAll(path, c.bytes);
    // rows is called too, since damage inside records shows only when they are read.
    const QString msg = errorOf([&] { Table::open(path).rows(); });
    EXPECT_TRUE(msg.contains(path)) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expect))) << msg.toStdString();
  }
  // Opening alone must fail for a missing file.
  EXPECT_TRUE(errorOf([&] { Table::open(dir.filePath("missing.dbf")); }).contains("missing.dbf"));
}

TEST(DbfTable, ReadsTablesOfAnIndependentWriter) {
  QTemporaryDir dir;
  const QString script = QStringLiteral(R"(
import dbf, datetime, sys
folder = sys.argv[1]
for name, cp, kind in (('db3_866', 'cp866', 'db3'), ('db3_1251', 'cp1251', 'db3'), ('vfp_866', 'cp866', 'vfp')):
    t = dbf.Table(folder + '/' + name + '.dbf',
                  'FAMILY C(20); ID N(6,0); SUM N(10,2); DR D; OK L', codepage=cp, dbf_type=kind)
    t.open(mode=dbf.READ_WRITE)
    t.append(('Щукин Ёж', 17, -12.5, datetime.date(2015, 10, 31), True))
    t.append(('gone', 2, 0, None, False))
    t.append(('', None, None, None, None))
    dbf.delete(t[1])
    t.close()
)");
  runPython(script, {dir.path()});
  for (const char* name : {"db3_866.dbf", "db3_1251.dbf", "vfp_866.dbf"}) {
    SCOPED_TRACE(name);
    const Table t = Table::open(dir.filePath(name));
    EXPECT_EQ(t.fieldNames(), (QStringList{"FAMILY", "ID", "SUM", "DR", "OK"}));
    const dbf::RowSet rows = t.rows();
    ASSERT_EQ(rows.size(), 2);  // the deleted one skipped
    EXPECT_EQ(rows[0].toText("FAMILY"), QStringLiteral("Щукин Ёж"));
    EXPECT_EQ(rows[0].toInt("ID"), 17);
    EXPECT_DOUBLE_EQ(rows[0].toDouble("SUM"), -12.5);
    EXPECT_EQ(rows[0].toDate("DR"), QDate(2015, 10, 31));
    EXPECT_TRUE(rows[0].toBool("OK"));
    for (int c = 0; c < rows.columnCount(); ++c) EXPECT_TRUE(rows[1].isNull(c)) << c;
  }
}

TEST(DbfTable, TablesWeWriteReadBackInAnIndependentReader) {
  QTemporaryDir dir;
  for (const auto page : {codepage::Page::Cp1251, codepage::Page::Cp866}) {
    const QString path = dir.filePath(page == codepage::Page::Cp866 ? "ours_866.dbf" : "ours_1251.dbf");
    Table t = Table::create(path, allTypes(), page);
    t.append({QStringLiteral("Жёлтый Ъ"), 5, -3.25, 0.5, QDate(2016, 2, 29), false});
    // Deleted before saving, so the Python reader must find exactly one live record.
    t.append({QStringLiteral("удалён"), 1, 1, 1, QDate(2016, 1, 1), true});
    t.markDeleted(1);
    t.save();
  }
  const QString script = QStringLiteral(R"(
import dbf, datetime, sys
for path in sys.argv[1:]:
    t = dbf.Table(path)
    t.open()
    live = [r for r in t if not dbf.is_deleted(r)]
    assert len(live) == 1, len(live)
    r = live[0]
    assert r.name.rstrip() == 'Жёлтый Ъ', repr(r.name)
    assert r.qty == 5 and abs(r.sum + 3.25) < 1e-9 and abs(r.rate - 0.5) < 1e-9, (r.qty, r.sum, r.rate)
    assert r.dr == datetime.date(2016, 2, 29) and r.ok is False, (r.dr, r.ok)
    t.close()
)");
  runPython(script, {dir.filePath("ours_1251.dbf"), dir.filePath("ours_866.dbf")});
}

TEST(DbfTable, RandomDamageNeverCrashes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.dbf");
  Table t = Table::create(path, allTypes());
  for (int i = 0; i < 20; ++i) t.append({QStringLiteral("Имя %1").arg(i), i, i * 1.5, i / 4.0, QDate(2014, 1, 1).addDays(i), i % 2 == 0});
  t.save();
  const QByteArray good = readAll(path);
  quint32 seed = 12345;
  // A fixed-seed linear congruential generator makes the damage the same on every run.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  int opened = 0;
  for (int round = 0; round < 3000; ++round) {
    QByteArray bad = good;
    // One to four bytes are changed per round.
    const int flips = 1 + int(next() % 4);
    for (int k = 0; k < flips; ++k) {
      // Mostly the header, where one wrong byte changes the whole layout.
      const int at = int(next() % (next() % 2 ? 200 : bad.size()));
      bad[at] = char(next() >> 16);
    }
    // One round in five is also cut to a random shorter length.
    if (next() % 5 == 0) bad.truncate(int(next() % bad.size()));
    writeAll(path, bad);
    try {
      const Table damaged = Table::open(path);
      damaged.rows();
      ++opened;
    } catch (const dbf::Error& e) {
      EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
  }
  // Some damage, for example inside record text, leaves the file readable, so at least one round
  // must open.
  EXPECT_GT(opened, 0);
}
