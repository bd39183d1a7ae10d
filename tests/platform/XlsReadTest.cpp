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
  ASSERT_TRUE(fixtures::runPython(QString::fromUtf8(kMakeXls), {path}, &out)) << out.toStdString();
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("SFAKT1.xls")), path);

  auto book = openBook(path);
  ASSERT_EQ(book->sheetCount(), 2);
  EXPECT_EQ(book->activeSheet().name(), QStringLiteral("Второй"));
  const SheetReader& s = book->sheetAt(0);
  EXPECT_EQ(s.name(), QStringLiteral("Счет"));
  EXPECT_TRUE(s.text(17, 1).toUpper().contains(QStringLiteral("ВСЕГО")));
  EXPECT_EQ(s.number(17, 3), 31);
  EXPECT_DOUBLE_EQ(s.number(17, 8), 12345.67);
  EXPECT_EQ(s.number(17, 9), 0);  // empty
  EXPECT_EQ(s.text(18, 1), QStringLiteral("0012"));
  EXPECT_EQ(s.text(18, 2), QStringLiteral("1234567890123456"));
  EXPECT_EQ(s.text(19, 1), QStringLiteral("15.07.1980"));
  EXPECT_EQ(s.number(19, 1), 29417);
  // Formula cells give what they showed when saved.
  EXPECT_EQ(s.number(20, 1), 62);
  EXPECT_EQ(s.value(20, 2).kind, CellKind::Error);
  EXPECT_EQ(s.text(20, 2), QStringLiteral("#DIV/0!"));
  bool ok = true;
  s.number(20, 2, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(s.isEmpty(20, 3));  // never calculated
  EXPECT_EQ(s.usedRange(), Range(17, 1, 20, 8));
  EXPECT_EQ(s.findInColumn(1, QStringLiteral("ВСЕГО")), 17);
  EXPECT_EQ(book->sheetAt(1).text(1, 1), QStringLiteral("второй лист"));
}

TEST(XlsRead, FormulaTextsSavedByASpreadsheetProgram) {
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
  ASSERT_FALSE(xls.isEmpty()) << log.toStdString();
  auto book = openBook(xls);
  const SheetReader& s = book->activeSheet();
  EXPECT_DOUBLE_EQ(s.number(12, 14), 300.75);
  EXPECT_EQ(s.text(12, 3), QStringLiteral("ИТОГО по отделению"));
  EXPECT_EQ(s.value(13, 1).kind, CellKind::Boolean);
  EXPECT_EQ(s.number(13, 1), 1);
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
  const QString text = write("profils1.xls", "Это не книга\r\n");
  const QString cut = write("sfakt1.xls", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\x01'));
  for (const QString& path : {text, cut, dir.filePath("absent.xls")}) {
    try {
      openBook(path);
      ADD_FAILURE() << "opened " << path.toStdString();
    } catch (const Error& e) {
      EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
  }
}

TEST(XlsRead, XlsxBehindTheSameReader) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  book->active().setText(17, 1, QStringLiteral("Всего"));
  book->active().setText(17, 8, QStringLiteral("100.5"));
  book->saveAs(dir.filePath("sfakt1.xlsx"));
  // Named .xls by the caller, found as .xlsx and read by content.
  auto any = openBook(findWorkbook(dir.path(), QStringLiteral("sfakt1.xls")));
  EXPECT_EQ(any->activeSheet().number(17, 8), 100.5);
  EXPECT_EQ(any->activeSheet().text(17, 1), QStringLiteral("Всего"));
}
