/*
 * Checks the workbook reader against legacy xls files that Python scripts build at test time with
 * xlwt, or with openpyxl plus a LibreOffice conversion. Each test writes into a QTemporaryDir,
 * runs the script through fixtures::runPython with the directory or file as argument, opens the
 * result with openBook and reads cells through SheetReader. Rows and columns are 1-based there, so
 * the cell xlwt wrote at (16, 0) is read at (17, 1). The tests cover plain values, formula results
 * stored in the file, dates, long strings, sheet selection, and the error text for damaged,
 * hostile or absent files. The last test opens an xlsx file through the same openBook and
 * findWorkbook calls.
 */
#include "fixtures/Workbooks.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace workbook;

namespace {

// An institution's invoice as a legacy workbook, written by python3-xlwt. xlwt stores formulas
// without a result; two of them get one patched in, as a spreadsheet program would have saved.
const char kMakeXls[] = R"(
import sys, struct, datetime, xlwt
wb = xlwt.Workbook(encoding='cp1251')
ws = wb.add_sheet('Счет')
ws.write(16, 0, 'ВСЕГО')
ws.write(16, 2, 31)
ws.write(16, 7, 12345.67)
ws.write(17, 0, '0012')
ws.write(17, 1, '1234567890123456')
ws.write(18, 0, datetime.date(1980, 7, 15), xlwt.easyxf(num_format_str='DD.MM.YYYY'))
ws.write(19, 0, xlwt.Formula('C17*2'))
ws.write(19, 1, xlwt.Formula('1/0'))
ws.write(19, 2, xlwt.Formula('C17+1'))
other = wb.add_sheet('Второй')
other.write(0, 0, 'второй лист')
wb.active_sheet = 1
other.set_selected(True)
ws.set_selected(False)
wb.save(sys.argv[1])
data = bytearray(open(sys.argv[1], 'rb').read())
def patch(row, col, result):
    empty = struct.pack('<Q', 0xFFFF000000000003)
    i = 0
    while True:
        i = data.find(struct.pack('<HH', row, col), i)
        if i < 0: raise SystemExit('no formula at %d,%d' % (row, col))
        if data[i-4:i-2] == b'\x06\x00' and data[i+6:i+14] == empty:
            data[i+6:i+14] = result
            return
        i += 1
patch(19, 0, struct.pack('<d', 62.0))
patch(19, 1, bytes([2, 0, 7, 0, 0, 0, 0xFF, 0xFF]))
open(sys.argv[1], 'wb').write(bytes(data))
)";

}  // namespace

TEST(XlsRead, ValuesAndFormulaResultsOfALegacyWorkbook) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sfakt1.xls");
  QString out;
  // The script's printed output goes into out and is shown only if it fails.
  ASSERT_TRUE(fixtures::runPython(QString::fromUtf8(kMakeXls), {path}, &out)) << out.toStdString();
  // The file was written as sfakt1.xls, so the expected lookup ignores the case of the requested
  // name.
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("SFAKT1.xls")), path);

  auto book = openBook(path);
  ASSERT_EQ(book->sheetCount(), 2);
  // The script made the second sheet the active one, so activeSheet need not be sheet 0.
  EXPECT_EQ(book->activeSheet().name(), QStringLiteral("Второй"));
  const SheetReader& s = book->sheetAt(0);
  EXPECT_EQ(s.name(), QStringLiteral("Счет"));
  // The match is made on upper case and by containment, so it still holds if the text has other
  // case or extra words.
  EXPECT_TRUE(s.text(17, 1).toUpper().contains(QStringLiteral("ВСЕГО")));
  EXPECT_EQ(s.number(17, 3), 31);
  EXPECT_DOUBLE_EQ(s.number(17, 8), 12345.67);
  // An empty cell reads as the number 0, not as a failure.
  EXPECT_EQ(s.number(17, 9), 0);  // empty
  // Text that looks like a number keeps its leading zeros.
  EXPECT_EQ(s.text(18, 1), QStringLiteral("0012"));
  EXPECT_EQ(s.text(18, 2), QStringLiteral("1234567890123456"));
  // The date cell's text follows its DD.MM.YYYY format, while number gives its serial value.
  EXPECT_EQ(s.text(19, 1), QStringLiteral("15.07.1980"));
  EXPECT_EQ(s.number(19, 1), 29417);
  // Formula cells give what they showed when saved.
  EXPECT_EQ(s.number(20, 1), 62);
  // The second patched result is read as an error, not as a number.
  EXPECT_EQ(s.value(20, 2).kind, CellKind::Error);
  EXPECT_EQ(s.text(20, 2), QStringLiteral("#DIV/0!"));
  bool ok = true;
  // number on an error cell reports failure through ok.
  s.number(20, 2, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(s.isEmpty(20, 3));  // never calculated
  // The used range runs from the first written row and column down to row 20 and out to column 8,
  // where H17 holds 12345.67.
  EXPECT_EQ(s.usedRange(), Range(17, 1, 20, 8));
  // findInColumn returns the 1-based row of the match.
  EXPECT_EQ(s.findInColumn(1, QStringLiteral("ВСЕГО")), 17);
  EXPECT_EQ(book->sheetAt(1).text(1, 1), QStringLiteral("второй лист"));
}

TEST(XlsRead, EveryKindOfCell) {
  QTemporaryDir dir;
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, datetime, xlwt
d = sys.argv[1]
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Все')
ws.write(0, 0, 'Ж' * 20000)                    # shared string over several CONTINUE records
ws.write(1, 0, 'a' * 9000 + 'Щ' * 9000)
for c, v in enumerate([1, 2, 3, 12.34, -5, 0.1]): ws.write(2, 1 + c, v)  # one MULRK record
ws.write(2, 7, True); ws.write(2, 8, False)
ws.row(2).set_cell_error(9, '#DIV/0!')
ws.write(4, 0, datetime.date(1980, 7, 15), xlwt.easyxf(num_format_str='DD.MM.YYYY'))
ws.write(5, 0, datetime.datetime(2017, 3, 12, 18, 30, 15), xlwt.easyxf(num_format_str='dd.mm.yyyy hh:mm:ss'))
ws.write(6, 0, datetime.time(8, 5, 30), xlwt.easyxf(num_format_str='hh:mm'))
ws.write(7, 0, datetime.date(2017, 3, 12), xlwt.easyxf(num_format_str='d mmmm yyyy'))
ws.write(8, 0, 1234.5, xlwt.easyxf(num_format_str='0.00'))
ws.write(9, 255, 'последний столбец')
many = wb.add_sheet('Строки')
for r in range(3000): many.write(r, 0, 'строка %d ' % r + 'ё' * (r % 40))
wb.add_sheet('Пустой')
wb.active_sheet = 1
wb.save(d + '/all.xls')
old = xlwt.Workbook(); old.dates_1904 = True
old.add_sheet('1904').write(0, 0, datetime.date(2001, 1, 1), xlwt.easyxf(num_format_str='DD.MM.YYYY'))
old.save(d + '/d1904.xls')
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  auto book = openBook(dir.filePath("all.xls"));
  ASSERT_EQ(book->sheetCount(), 3);
  EXPECT_EQ(book->activeSheet().name(), QStringLiteral("Строки"));
  const SheetReader& s = book->sheetAt(0);
  // 20000 characters need several CONTINUE records, and the whole string must come back.
  EXPECT_EQ(s.text(1, 1), QString(20000, QChar(u'Ж')));
  // A single string that holds 9000 Latin letters followed by 9000 Cyrillic ones must come back
  // whole.
  EXPECT_EQ(s.text(2, 1), QString(9000, QLatin1Char('a')) + QString(9000, QChar(u'Щ')));
  const double numbers[] = {1, 2, 3, 12.34, -5, 0.1};
  // The six values written by one MULRK record land in columns 2 to 7 of row 3.
  for (int c = 0; c < 6; ++c) EXPECT_DOUBLE_EQ(s.number(3, 2 + c), numbers[c]) << c;
  EXPECT_EQ(s.value(3, 8).kind, CellKind::Boolean);
  // Booleans read as the Russian words for true and false.
  EXPECT_EQ(s.text(3, 8), QStringLiteral("ИСТИНА"));
  EXPECT_EQ(s.text(3, 9), QStringLiteral("ЛОЖЬ"));
  EXPECT_EQ(s.value(3, 10).kind, CellKind::Error);
  EXPECT_EQ(s.text(3, 10), QStringLiteral("#DIV/0!"));
  // Dates and times as the file showed them; values as serial numbers of the 1900 system.
  EXPECT_EQ(s.text(5, 1), QStringLiteral("15.07.1980"));
  EXPECT_EQ(s.number(5, 1), 29417);
  EXPECT_EQ(s.text(6, 1), QStringLiteral("12.03.2017 18:30:15"));
  // 42806 is the serial of 2017-03-12 and the fraction is 18:30:15 as part of a day.
  EXPECT_DOUBLE_EQ(s.number(6, 1), 42806 + (18 * 3600 + 30 * 60 + 15) / 86400.0);
  // The hh:mm format still gives text with seconds.
  EXPECT_EQ(s.text(7, 1), QStringLiteral("08:05:30"));
  EXPECT_DOUBLE_EQ(s.number(7, 1), (8 * 3600 + 5 * 60 + 30) / 86400.0);
  // A long month format shows as the same dd.mm.yyyy text as the short one.
  EXPECT_EQ(s.text(8, 1), QStringLiteral("12.03.2017"));
  // The 0.00 format is not applied to the text, so 1234.5 keeps one decimal.
  EXPECT_EQ(s.text(9, 1), QStringLiteral("1234.5"));
  // xlwt's column 255 is read at column 256.
  EXPECT_EQ(s.text(10, 256), QStringLiteral("последний столбец"));
  EXPECT_EQ(s.usedRange(), Range(1, 1, 10, 256));
  const SheetReader& many = book->sheetAt(1);
  // Row r holds "строка r-1" followed by (r-1) % 40 copies of ё, checked at the first, a middle
  // and the last of the 3000 rows.
  for (int r : {1, 1500, 3000})
    EXPECT_EQ(many.text(r, 1), QStringLiteral("строка %1 ").arg(r - 1) + QString((r - 1) % 40, QChar(u'ё'))) << r;
  // A sheet with no cells gives an empty used range.
  EXPECT_TRUE(book->sheetAt(2).usedRange().isEmpty());

  auto d1904 = openBook(dir.filePath("d1904.xls"));
  EXPECT_EQ(d1904->activeSheet().text(1, 1), QStringLiteral("01.01.2001"));
  // The file uses the 1904 date system, yet the number is 36892, the same 1900-system serial the
  // other files give for 2001-01-01.
  EXPECT_EQ(d1904->activeSheet().number(1, 1), 36892);
}

TEST(XlsRead, FormulaTextsSavedByASpreadsheetProgram) {
  // LibreOffice is needed to turn the openpyxl xlsx into xls with stored formula results, so
  // without it the test is skipped.
  if (fixtures::libreOffice().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  QTemporaryDir dir;
  const QString src = dir.filePath("sreestr1.xlsx");
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws['B7'] = 'Версия 7.8.18'
ws['N10'] = 100.25; ws['N11'] = 200.5
ws['N12'] = '=SUM(N10:N11)'
ws['C12'] = '="ИТОГО по "&"отделению"'
ws['A13'] = '=N12>300'
wb.save(sys.argv[1])
)"),
                                  {src}, &out))
      << out.toStdString();
  QString log;
  const QString xls = fixtures::convertWithLibreOffice(src, dir.path(), QStringLiteral("xls"), &log);
  // An empty path means the conversion failed, and its log is printed.
  ASSERT_FALSE(xls.isEmpty()) << log.toStdString();
  auto book = openBook(xls);
  const SheetReader& s = book->activeSheet();
  // SUM(N10:N11) is 100.25 + 200.5 = 300.75, read back from the saved result.
  EXPECT_DOUBLE_EQ(s.number(12, 14), 300.75);
  // The string formula gives the joined text as its result.
  EXPECT_EQ(s.text(12, 3), QStringLiteral("ИТОГО по отделению"));
  EXPECT_EQ(s.value(13, 1).kind, CellKind::Boolean);
  // 300.75 > 300 is true, which reads as Boolean and as the number 1.
  EXPECT_EQ(s.number(13, 1), 1);
  // findInColumn matches by containment, so "ИТОГО" finds "ИТОГО по отделению" in C12.
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("ИТОГО"), 8), 12);
  EXPECT_EQ(s.findInColumn(2, QStringLiteral("Версия")), 7);
}

TEST(XlsRead, DamagedOrForeignFilesAreNamed) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // A text file with an xls name.
  const QString text = write("profils1.xls", "Это не книга\r\n");
  // A short file that starts with these eight bytes and then holds only filler.
  const QString cut = write("sfakt1.xls", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\x01'));
  for (const QString& path : {text, cut, dir.filePath("absent.xls")}) {
    try {
      openBook(path);
      ADD_FAILURE() << "opened " << path.toStdString();
    } catch (const Error& e) {
      // Whatever the cause, the error text must contain the path that was opened.
      EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
  }
}

// Hostile legacy workbooks, made from a good one: sector chains of the compound file that loop,
// and records of the workbook stream that point outside what the file holds.
TEST(XlsRead, HostileFilesAreRefusedAndChainsStopAtTheStreamSize) {
  QTemporaryDir dir;
  QString out;
  // The script saves good.xls with 400 rows and writes variants. Each variant changes one value in
  // a copy of it: a sector-chain link or a field of one record.
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, struct, xlwt
d = sys.argv[1]
wb = xlwt.Workbook(encoding='utf-8'); ws = wb.add_sheet('Реестр')
for r in range(400): ws.write(r, 0, 'строка %d' % r); ws.write(r, 1, r + 0.5)
wb.save(d + '/good.xls')
good = open(d + '/good.xls', 'rb').read()
size = 1 << struct.unpack_from('<H', good, 0x1E)[0]
fats = [struct.unpack_from('<I', good, 0x4C + 4 * i)[0] for i in range(struct.unpack_from('<I', good, 0x2C)[0])]
def fat_at(s): return (fats[s // (size // 4)] + 1) * size + 4 * (s % (size // 4))
def chain(start):
    out = [start]
    while True:
        n = struct.unpack_from('<I', good, fat_at(out[-1]))[0]
        if n >= 0xFFFFFFFA: return out
        out.append(n)
first_dir = struct.unpack_from('<I', good, 0x30)[0]
for e in range((first_dir + 1) * size, (first_dir + 2) * size, 128):
    if good[e:e + 16] == 'Workbook'.encode('utf-16-le'): stream = chain(struct.unpack_from('<I', good, e + 0x74)[0])
def variant(name, at, value, fmt='<I'):
    data = bytearray(good); struct.pack_into(fmt, data, at, value); open(d + '/' + name, 'wb').write(bytes(data))
def record(rtype, size, after=0):
    i = good.find(struct.pack('<HH', rtype, size), after)
    if i < 0: raise SystemExit('no record %x' % rtype)
    return i
variant('after.xls', fat_at(stream[-1]), stream[-1])  # the chain loops past the stream's size
variant('loop.xls', fat_at(stream[2]), stream[1])     # and within it
variant('dir.xls', fat_at(first_dir), first_dir)      # the directory's chain loops
variant('string.xls', record(0x00FD, 10) + 10, 4000)  # a cell names a shared string that is not there
variant('column.xls', record(0x00FD, 10) + 6, 300, '<H')  # a cell right of the last column
variant('sheet.xls', record(0x0085, 8 + 2 * len('Реестр')) + 4, 0x7FFFFFF0)  # a sheet outside the stream
variant('password.xls', record(0x0042, 2), 0x002F, '<H')  # FILEPASS: the rest is encrypted
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  // In after.xls the last sector of the stream links back to itself. Reading stops at the stream's
  // size, so this file opens.
  auto good = openBook(dir.filePath("after.xls"));
  // Row 400 is the last row the script wrote, so the whole stream was read.
  EXPECT_EQ(good->activeSheet().text(400, 1), QStringLiteral("строка 399"));
  EXPECT_EQ(good->activeSheet().number(400, 2), 399.5);
  // Each hostile file paired with the reason the error message must give for it.
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"loop.xls", "повреждён составной файл"},
      {"dir.xls", "повреждён составной файл"},
      {"string.xls", "ссылка на отсутствующую строку таблицы строк"},
      {"column.xls", "ячейка за пределами листа"},
      {"sheet.xls", "нет начала листа \"Реестр\""},
      {"password.xls", "книга защищена паролем"},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    try {
      openBook(path);
      ADD_FAILURE() << "opened " << c.file;
    } catch (const Error& e) {
      // The whole message must match: the path, then the reason, after a fixed prefix.
      EXPECT_EQ(e.text().toStdString(), QStringLiteral("Книга %1 повреждена или не является книгой xls: %2")
                                            .arg(path, QString::fromUtf8(c.why))
                                            .toStdString());
    }
  }
}

TEST(XlsRead, XlsxBehindTheSameReader) {
  QTemporaryDir dir;
  // An xlsx made through the writer side of the same library, with one text cell and one
  // numeric-looking text cell.
  auto book = Workbook::create();
  book->active().setText(17, 1, QStringLiteral("Всего"));
  book->active().setText(17, 8, QStringLiteral("100.5"));
  book->saveAs(dir.filePath("sfakt1.xlsx"));
  // Named .xls by the caller, found as .xlsx and read by content.
  auto any = openBook(findWorkbook(dir.path(), QStringLiteral("sfakt1.xls")));
  // The cell was set as the text "100.5", yet number reads it as 100.5.
  EXPECT_EQ(any->activeSheet().number(17, 8), 100.5);
  EXPECT_EQ(any->activeSheet().text(17, 1), QStringLiteral("Всего"));
}
