/*
 * Tests the building of a combined monthly act workbook from the text acts of several hospital
 * types. Helpers write acts through ActWriter in the layout of a run: a header, an error table
 * split into 65-character pieces, a summary with local and out-of-region blocks, and insurer and
 * plan tables. The acts sit in a temporary folder keyed by hospital type, and BuildCombinedAct
 * gets a lookup over them while a ScriptedOperator records messages and opened files. Results are
 * opened with Workbook and checked cell by cell for text, numbers, merges, borders and bold; one
 * test reads them back with openpyxl.
 */
#include "documents/CombinedAct.h"

#include "fixtures/FundDb.h"
#include "fixtures/Workbooks.h"
#include "platform/workbook/Workbook.h"
#include "run/ActWriter.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>

using namespace workbook;

namespace {

// Passed as the month to BuildCombinedAct and FileOshQuery::find; the expected workbook name
// carries it as 01_2017.
const QDate kMonth(2017, 1, 1);

QString pad(const QString& text, int width) { return ActWriter::padLeft(text, width); }

// The pieces of an error text as the act prints them: 65 characters each, the last padded.
QStringList pieces(const QString& text) {
  // Example: a 90-character text gives two pieces, characters 0..64 and 65..89, the second padded
  // to 65. An empty text gives no pieces; errorTable reads two, so kLongError must run past 65
  // characters.
  QStringList out;
  for (int i = 0; i < text.size(); i += 65) out << text.mid(i, 65).leftJustified(65, QLatin1Char(' '));
  return out;
}

// In the sheet the copy starts at row 3 with the ЛПУ line, below the template's own title; an
// empty row is put before the hospital type line, so these lines fill rows 3 to 11 with row 6
// empty.
QStringList header(const QString& hospitalType) {
  return {QStringLiteral("Акт первичного технологического контроля"),
          QStringLiteral("версия программы: Vornak v.7.8.18 от 01.02.2017"),
          QString(),
          QStringLiteral("ЛПУ: ГБУЗ Областная клиническая больница."),
          QStringLiteral("Вид оплаты: "),
          QStringLiteral("Отчет за период с 01.01.2017 по 31.01.2017."),
          QStringLiteral("Тип стационара: ") + hospitalType,
          QStringLiteral("Дата приема: 03.02.2017. Время приема: 9:05:07"),
          QString(),
          QStringLiteral("База данных: /srv/fund/fund.fdb"),
          QString()};
}

// Longer than 65 characters, so the record's error cell has a continuation line.
const QString kLongError = QStringLiteral(
    "Код МЭС не соответствует диагнозу; профиль койки не соответствует возрасту пациента; повтор");

// In the sheet the heading lands on row 12, the column header becomes four cells on row 13, the
// record splits on its bars into A to D on row 14, and the continuation and next-record lines fill
// only D on rows 15 and 16. The rules, the total line and the 49-dash line take no rows, so the
// two texts after the table and the total line fill rows 17 to 19.
QStringList errorTable() {
  const QString rule(115, QLatin1Char('-'));
  const QStringList text = pieces(kLongError);
  // The widths 15, 20 and 10 match the record's first three columns, so the continuation piece
  // falls in the same column as the record's error.
  const QString blank = QStringLiteral("|") + pad("", 15) + "|" + pad("", 20) + "|" + pad("", 10) + "|";
  return {QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:"),
          rule,
          QStringLiteral("|") + pad("Ист.бол.", 15) + "|" + pad("Фамилия", 20) + "|" + pad("Сумма", 10) +
              "|Ошибка:                                                          |",
          rule,
          QStringLiteral("|") + pad("0012345", 15) + "|" + pad("Иванов", 20) + "|" + pad("1500.50", 10) + "|" + text[0] + "|",
          blank + text[1] + "|",
          blank + QStringLiteral("Следующий МТЛ:").leftJustified(65, QLatin1Char(' ')) + "|",
          rule,
          QStringLiteral("|") + pad("ИТОГО СУММА ", 36) + "|" + pad("1500.5", 10) + "|",
          QString(49, QLatin1Char('-')),
          QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по местному населению не обнаружены."),
          QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по местному населению по программе "
                         "\"Кельмар\" не обнаружены."),
          QStringLiteral("Всего по некорректным данным по местному населению: 1500.5")};
}

// The summary of an accepting run with reserve-paid stays among the local ones.
QStringList summary() {
  // Worked rows: the local block takes rows 22 to 26, while the blank line and the out-of-region
  // block after it go to F22..F25 without taking rows, so the next blank lands on row 27. The
  // base-tariff blocks follow the same way at rows 29 to 36. The additional-tariff lines have no
  // line starting "По иногородним: ", so they stay in column A, rows 38 to 50.
  return {QString(),
          QStringLiteral("Общая сумма по отчету: "),
          QStringLiteral("По местным: "),
          QStringLiteral("         Сумма по счету: 1000.00"),
          QStringLiteral("          В т.ч. за счёт НСЗ: 100.00"),
          QStringLiteral("         Сумма с учётом МЭК: 990.00"),
          QStringLiteral("      Сумма по расчетам: 980.00"),
          QString(),
          QStringLiteral("По иногородним: "),
          QStringLiteral("         Сумма по счету: 200.00"),
          QStringLiteral("         Сумма с учётом МЭК: 200.00"),
          QStringLiteral("      Сумма по расчетам: 200.00"),
          QString(),
          QStringLiteral("В том чисте по базовому тарифу: "),
          QStringLiteral("По местным: "),
          QStringLiteral("         Сумма по счету: 900.00"),
          QStringLiteral("      Сумма по расчетам: 880.00"),
          QStringLiteral("  В т.ч. по инт.терапии: 0.00"),
          QStringLiteral("       Разница в суммах: 20.00"),
          QStringLiteral("    Койко-дней по счету: не определено"),
          QStringLiteral(" Койко-дней по расчетам: 120"),
          QStringLiteral("  В т.ч. по инт.терапии: 0"),
          QString(),
          QStringLiteral("По иногородним: "),
          QStringLiteral("         Сумма по счету: 200.00"),
          QStringLiteral("      Сумма по расчетам: 190.00"),
          QStringLiteral("  В т.ч. по инт.терапии: 0.00"),
          QStringLiteral("       Разница в суммах: 10.00"),
          QStringLiteral("    Койко-дней по счету: не определено"),
          QStringLiteral(" Койко-дней по расчетам: 14"),
          QStringLiteral("  В т.ч. по инт.терапии: 0"),
          QString(),
          QStringLiteral("В том числе по дополнительному тарифу: "),
          QStringLiteral("Всего: "),
          QStringLiteral("        -    сумма по счету: 100.00"),
          QStringLiteral("        -    сумма по расчетам: 100.00"),
          QString(),
          QStringLiteral("В том числе по местным: "),
          QStringLiteral("        -    сумма по счету: 80.00"),
          QStringLiteral("        -    сумма по расчетам: 80.00"),
          QStringLiteral("        -    разница в суммах: 0.00"),
          QStringLiteral("В том числе по иногородним: "),
          QStringLiteral("        -    сумма по счету: 20.00"),
          QStringLiteral("        -    сумма по расчетам: 20.00"),
          QStringLiteral("        -    разница в суммах: 0.00"),
          QString()};
}

// The name is left-justified to 19 after five spaces and the three amounts are fixed to two
// decimals in fields of 15, 19 and 16. The sheet takes the name into A merged with B and the
// amounts as numbers into C to E, leaving F empty.
QString insurerRow(const QString& name, double a, double b, double c) {
  return QStringLiteral("|     ") + name.leftJustified(19, QLatin1Char(' ')) + "|" + pad(ActWriter::fixed(a, 2), 15) +
         "|" + pad(ActWriter::fixed(b, 2), 19) + "|" + pad(ActWriter::fixed(c, 2), 16) + "|";
}

// cells must hold at least five entries. In the sheet the label goes to A and the five cells to C
// to G, for example 150 in C, 14 in F and the percent kept as text in G on row 62.
QString planRow(const QString& label, const QStringList& cells) {
  static const int widths[] = {11, 13, 15, 15, 11};
  QString line = label;
  for (int i = 0; i < 5; ++i) line += pad(cells[i], widths[i]) + "|";
  return line;
}

// In the sheet the verdict is row 52. The insurer table's rules and two-line header give way to
// the sheet's one-row header at 54, with insurers on 55 to 57. The plan caption is 59 and the
// sheet's header is 60. The plan rules after the header and after the data stay as dash rows at 61
// and 65, and the act's signature is dropped.
QStringList verdictAndTables() {
  const QString rule(79, QLatin1Char('-'));
  const QString planRule =
      QStringLiteral("|------------------|-----------|-------------|---------------|---------------|-----------|");
  return {QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."),
          QString(),
          rule,
          QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |"),
          QStringLiteral("|                        |  программы    |   Базовый тариф   |   Доп. тариф   |"),
          rule,
          insurerRow(QStringLiteral("Велнормед-МС"), 700, 620, 80),
          insurerRow(QStringLiteral("КРВ-Медицина"), 280, 260, 20),
          insurerRow(QStringLiteral("Иногородние"), 200, 190, 10),
          rule,
          QString(),
          QStringLiteral("Исполнение МЗ и сметы за январь 2017 (местное и иногороднее население)."),
          planRule,
          QStringLiteral("|    Показатели    |     МЗ    | Предъявлено |в т.ч. местные |в т.ч. иногорд.|  %исп.МЗ  |"),
          QStringLiteral("|                  |           | (баз. тариф)|  (баз. тариф) |  (баз. тариф) |           |"),
          planRule,
          planRow(QStringLiteral("| Количество к/д   |"), {"150", "134", "120", "14", "89.33%"}),
          planRow(QStringLiteral("| Затраты (руб.)   |"), {"1200.00", "1070.00", "880.00", "190.00", "89.17%"}),
          planRow(QStringLiteral("| Стоимость 1 к/д  |"), {"8.00", "7.99", "7.33", "13.57", "99.81%"}),
          planRule,
          QStringLiteral("Подпись экономиста:")};
}

// The act behind the whole-act, missing-act and openpyxl tests; the row numbers checked there
// follow from this concatenation.
QStringList fullAct() { return header(QStringLiteral("круглосуточный.")) + errorTable() + summary() + verdictAndTables(); }

// A short act: the header, one finding and the start of the summary.
QStringList shortAct(const QString& hospitalType, const QString& finding) {
  // The '=' line and the blanks around it are copied; the act's signature is dropped, and one
  // signature ends the workbook.
  return header(hospitalType) + QStringList{finding, QString(), QStringLiteral("Общая сумма по отчету: ")} +
         QStringList{QString(), QString(65, QLatin1Char('=')), QString(), QStringLiteral("Подпись экономиста:")};
}

void writeAct(const QString& path, const QStringList& lines) {
  ActWriter a;
  a.create(path);
  for (const QString& l : lines) a.line(l);
  a.close();
}

// Acts in a folder, looked up by hospital type.
struct Acts {
  // The folder lives as long as the Acts object, and lookup captures this, so the returned lookup
  // must not outlive it.
  QTemporaryDir dir;
  // Hospital type to file path; a second add with the same type replaces the path.
  std::map<int, QString> paths;

  QString add(int ts, const QString& name, const QStringList& lines) {
    const QString p = dir.filePath(name);
    writeAct(p, lines);
    paths[ts] = p;
    return p;
  }
  ActPathLookup lookup() const {
    // A type with no act gives nullopt, which the build reads as no report row for that type.
    return [this](int ts) -> std::optional<QString> {
      const auto it = paths.find(ts);
      if (it == paths.end()) return std::nullopt;
      return QStringLiteral("  ") + it->second + QStringLiteral("  ");  // FILE_OSH is trimmed
    };
  }
};

// The folder holding the combined-act template, fixed at build time; the NoTemplate case passes an
// empty folder instead.
const QString kTemplates = QStringLiteral(VORNAK_TEMPLATES_DIR);

// True only if every cell of the inclusive rectangle has thin lines on all four sides; a single
// cell without them fails the check.
bool gridded(const SheetReader& s, int r1, int c1, int r2, int c2) {
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      const CellFormat f = s.format(r, c);
      if (f.left != Line::Thin || f.right != Line::Thin || f.top != Line::Thin || f.bottom != Line::Thin) return false;
    }
  return true;
}

// Only a merge equal to the whole range counts; a wider merge covering the address does not.
bool merged(const SheetReader& s, const QString& address) {
  const Range want = Range::parse(address);
  for (const Range& m : s.merges())
    if (m == want) return true;
  return false;
}

}  // namespace

TEST(CombinedAct, ReadsActLinesAsTheActWritesThem) {
  QTemporaryDir dir;
  QFile f(dir.filePath("a.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The bytes end lines with CRLF, a lone LF and a lone CR, and include one empty line.
  f.write(QByteArray("\xcb\xcf\xd3: 1\r\n\r\nlf\ncr\rlast\r\n"));  // "ЛПУ: 1"
  f.close();
  bool ok = false;
  // Each kind of line end splits once, no empty line is added after the final CRLF, and the bytes
  // are read as the Cyrillic text in the list.
  EXPECT_EQ(ReadActLines(f.fileName(), &ok), (QStringList{"ЛПУ: 1", "", "lf", "cr", "last"}));
  EXPECT_TRUE(ok);
  // A missing file gives an empty list and sets ok to false.
  EXPECT_TRUE(ReadActLines(dir.filePath("gone.txt"), &ok).isEmpty());
  EXPECT_FALSE(ok);
}

// One whole act of an accepting run: every kind of line and table in the cells it goes to.
TEST(CombinedAct, CopiesAnActWithItsTablesIntoTheTemplate) {
  Acts acts;
  const QString act = acts.add(1, QStringLiteral("Кр0302_0905.txt"), fullAct());
  ScriptedOperator op;
  const CombinedActResult r = BuildCombinedAct(op, acts.lookup(), kTemplates, kMonth);
  ASSERT_EQ(r.status, CombinedActResult::Opened);
  EXPECT_TRUE(op.messages.empty());
  // The workbook is written beside the first act and named with the month and year of kMonth.
  EXPECT_EQ(r.workbookPath, QFileInfo(act).absoluteDir().filePath(QStringLiteral("Объединенный_акт_01_2017.xlsx")));
  // The workbook is opened through the operator, so success shows one opened path and no messages.
  EXPECT_EQ(op.opened, QStringList{r.workbookPath});

  auto book = Workbook::open(r.workbookPath);
  const Sheet& s = book->active();
  // The template's title stays; the act begins at row 3 with its "ЛПУ:" line.
  EXPECT_EQ(s.text(1, 1), "Объединенный акт первичного технологического контроля");
  EXPECT_EQ(s.text(3, 1), "ЛПУ: ГБУЗ Областная клиническая больница.");
  EXPECT_TRUE(s.format(3, 1).bold);
  EXPECT_EQ(s.text(4, 1), "Вид оплаты: ");
  EXPECT_EQ(s.text(5, 1), "Отчет за период с 01.01.2017 по 31.01.2017.");
  EXPECT_TRUE(s.isEmpty(6, 1));
  EXPECT_EQ(s.text(7, 1), "Тип стационара: круглосуточный.");
  EXPECT_TRUE(s.format(7, 1).bold);
  // The date line right after the hospital type is not bold, unlike the ЛПУ and type lines.
  EXPECT_FALSE(s.format(8, 1).bold);
  EXPECT_EQ(s.text(8, 1), "Дата приема: 03.02.2017. Время приема: 9:05:07");
  EXPECT_EQ(s.text(10, 1), "База данных: /srv/fund/fund.fdb");

  // Error table: heading, the sheet's own column header, the record, its continuation and the
  // next-record line; the act's rules and totals are not copied.
  EXPECT_TRUE(s.text(12, 1).startsWith("Обнаружены ошибки, по которым"));
  EXPECT_EQ(s.text(13, 1), "Ист.бол.");
  EXPECT_EQ(s.text(13, 2), "Фамилия");
  EXPECT_EQ(s.text(13, 3), "Сумма");
  EXPECT_EQ(s.text(13, 4), "Ошибка:");
  EXPECT_EQ(s.value(14, 1).text, "0012345");  // a leading zero keeps the text
  EXPECT_EQ(s.text(14, 2), "Иванов");
  // The amount 1500.50 is stored as the number 1500.5, while the history number in A stays text.
  EXPECT_DOUBLE_EQ(s.value(14, 3).number, 1500.5);
  // Both error pieces are trimmed of the padding pieces() added; on the continuation row only D is
  // filled.
  EXPECT_EQ(s.text(14, 4), kLongError.left(65).trimmed());
  EXPECT_TRUE(s.isEmpty(15, 1));
  EXPECT_EQ(s.text(15, 4), kLongError.mid(65).trimmed());
  EXPECT_EQ(s.text(16, 4), "Следующий МТЛ:");
  // D is merged to H on each of the four table rows, and the grid covers A to H.
  for (int r = 13; r <= 16; ++r) EXPECT_TRUE(merged(s, QStringLiteral("D%1:H%1").arg(r))) << r;
  EXPECT_TRUE(gridded(s, 13, 1, 16, 8));
  // The grid stops with the table: the text line after it has no top border.
  EXPECT_EQ(s.format(17, 1).top, Line::None);
  EXPECT_TRUE(s.text(17, 1).startsWith("Ошибки, которые не влияют"));
  EXPECT_EQ(s.text(19, 1), "Всего по некорректным данным по местному населению: 1500.5");

  // Summary: each out-of-region block stands in column F beside its local block.
  EXPECT_EQ(s.text(21, 1), "Общая сумма по отчету: ");
  EXPECT_EQ(s.text(22, 1), "По местным: ");
  EXPECT_EQ(s.text(23, 1), "         Сумма по счету: 1000.00");
  EXPECT_EQ(s.text(26, 1), "      Сумма по расчетам: 980.00");
  EXPECT_EQ(s.text(22, 6), "По иногородним: ");
  EXPECT_EQ(s.text(23, 6), "         Сумма по счету: 200.00");
  EXPECT_EQ(s.text(25, 6), "      Сумма по расчетам: 200.00");
  // F26 is empty because the out-of-region block has one line fewer than the local block; A27 is
  // the blank that followed it.
  EXPECT_TRUE(s.isEmpty(26, 6));
  EXPECT_TRUE(s.isEmpty(27, 1));
  EXPECT_EQ(s.text(28, 1), "В том чисте по базовому тарифу: ");
  EXPECT_EQ(s.text(29, 1), "По местным: ");
  EXPECT_EQ(s.text(36, 1), "  В т.ч. по инт.терапии: 0");
  EXPECT_EQ(s.text(29, 6), "По иногородним: ");
  EXPECT_EQ(s.text(31, 6), "      Сумма по расчетам: 190.00");
  EXPECT_EQ(s.text(36, 6), "  В т.ч. по инт.терапии: 0");
  EXPECT_TRUE(s.isEmpty(37, 6));
  EXPECT_TRUE(s.isEmpty(37, 1));
  EXPECT_EQ(s.text(38, 1), "В том числе по дополнительному тарифу: ");
  EXPECT_EQ(s.text(43, 1), "В том числе по местным: ");
  EXPECT_EQ(s.text(47, 1), "В том числе по иногородним: ");
  EXPECT_EQ(s.text(50, 1), "        -    разница в суммах: 0.00");
  EXPECT_EQ(s.text(52, 1), "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.");

  // Insurer table over the act's rule: the sheet's header, then one row per insurer.
  EXPECT_EQ(s.text(54, 1), "Наименование СМО");
  EXPECT_EQ(s.text(54, 3), "За счет терр. прогр.");
  EXPECT_EQ(s.text(54, 4), "ФФ ОМС");
  EXPECT_EQ(s.text(54, 5), "ТФ ОМС");
  EXPECT_EQ(s.text(54, 6), "Перепо дготовка");
  EXPECT_TRUE(s.format(54, 6).wrap);
  EXPECT_EQ(s.format(54, 3).hAlign, HAlign::Center);
  EXPECT_EQ(s.format(54, 3).vAlign, VAlign::Center);
  EXPECT_EQ(s.text(55, 1), "Велнормед-МС");
  EXPECT_DOUBLE_EQ(s.value(55, 3).number, 700);
  EXPECT_DOUBLE_EQ(s.value(55, 4).number, 620);
  EXPECT_DOUBLE_EQ(s.value(55, 5).number, 80);
  EXPECT_TRUE(s.isEmpty(55, 6));
  EXPECT_EQ(s.text(56, 1), "КРВ-Медицина");
  EXPECT_EQ(s.text(57, 1), "Иногородние");
  EXPECT_DOUBLE_EQ(s.value(57, 4).number, 190);
  // A is merged with B on the header row and on each insurer row.
  for (int r = 54; r <= 57; ++r) EXPECT_TRUE(merged(s, QStringLiteral("A%1:B%1").arg(r))) << r;
  EXPECT_TRUE(gridded(s, 54, 1, 57, 6));
  EXPECT_TRUE(s.isEmpty(58, 1));

  // Plan table: five rows, the act's two rules as rows of dashes around the three data rows.
  EXPECT_EQ(s.text(59, 1), "Исполнение МЗ и сметы за январь 2017 (местное и иногороднее население).");
  const QStringList heads{"Показатели", "", "МЗ", "Смета (ОМС)", "Предъявлено", "%исп. МЗ", "%исп. сметы"};
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(s.text(60, c), heads[c - 1]) << c;
  // Each dash row keeps the dash run of the act's rule cell by cell: 18 under the label, 11 under
  // the last column.
  EXPECT_EQ(s.text(61, 1), QString(18, QLatin1Char('-')));
  EXPECT_EQ(s.text(61, 7), QString(11, QLatin1Char('-')));
  EXPECT_EQ(s.text(62, 1), "Количество к/д");
  EXPECT_DOUBLE_EQ(s.value(62, 3).number, 150);
  EXPECT_DOUBLE_EQ(s.value(62, 6).number, 14);
  EXPECT_EQ(s.text(62, 7), "89.33%");
  EXPECT_EQ(s.text(63, 1), "Затраты (руб.)");
  EXPECT_DOUBLE_EQ(s.value(63, 4).number, 1070);
  EXPECT_EQ(s.text(64, 1), "Стоимость 1 к/д");
  EXPECT_DOUBLE_EQ(s.value(64, 5).number, 7.33);
  EXPECT_EQ(s.text(65, 3), QString(11, QLatin1Char('-')));
  EXPECT_TRUE(gridded(s, 60, 1, 65, 7));
  // The grid ends at G; H has no left border.
  EXPECT_EQ(s.format(60, 8).left, Line::None);

  // The act's own signature is left out; the combined act ends with one after an empty row.
  EXPECT_TRUE(s.isEmpty(66, 1));
  // findInColumn gives the first row holding the text, 0 when none, so 67 shows the act's own
  // signature was not copied earlier.
  EXPECT_EQ(s.findInColumn(1, "экономиста"), 67);
  EXPECT_EQ(s.text(67, 1), "Подпись экономиста:");
  // Row 67 is the last used row, so nothing follows the closing signature.
  EXPECT_EQ(s.usedRange().row2, 67);
}

// Acts exist only for types 1 and 3; type 2 has none and is passed over without a message. The
// ЛПУ, payment, period and database lines appear once, from the first act, and the second act
// starts at its hospital type line, which row 20 shows bold.
TEST(CombinedAct, HeaderLinesOnceAndHospitalTypesInOrder) {
  Acts acts;
  const QString first = acts.add(1, QStringLiteral("Кр0302_0905.txt"),
                                 shortAct(QStringLiteral("круглосуточный."), QStringLiteral("Первое")));
  acts.add(3, QStringLiteral("Дом0302_1010.txt"), shortAct(QStringLiteral("на дому."), QStringLiteral("Третье")));
  ScriptedOperator op;
  const CombinedActResult r = BuildCombinedAct(op, acts.lookup(), kTemplates, kMonth);
  ASSERT_EQ(r.status, CombinedActResult::Opened);
  // The workbook goes to the folder of the first act found.
  EXPECT_EQ(QFileInfo(r.workbookPath).absolutePath(), QFileInfo(first).absolutePath());

  auto book = Workbook::open(r.workbookPath);
  const Sheet& s = book->active();
  QStringList column;
  for (int row = 3; row <= s.usedRange().row2; ++row) column << s.text(row, 1);
  const QStringList want{
      "ЛПУ: ГБУЗ Областная клиническая больница.",
      "Вид оплаты: ",
      "Отчет за период с 01.01.2017 по 31.01.2017.",
      "",
      "Тип стационара: круглосуточный.",
      "Дата приема: 03.02.2017. Время приема: 9:05:07",
      "",
      "База данных: /srv/fund/fund.fdb",
      "",
      "Первое",
      "",
      "Общая сумма по отчету: ",
      "",
      QString(65, QLatin1Char('=')),
      "",
      "",  // between the acts
      "",  // before the hospital type
      "Тип стационара: на дому.",
      "Дата приема: 03.02.2017. Время приема: 9:05:07",
      "",
      "",
      "Третье",
      "",
      "Общая сумма по отчету: ",
      "",
      QString(65, QLatin1Char('=')),
      "",
      "",
      "Подпись экономиста:",
  };
  EXPECT_EQ(column, want);
  EXPECT_TRUE(s.format(20, 1).bold);  // the second hospital type
}

// Lines go straight to AppendActFileToSheet starting at row 3. On return row is one past the last
// row of column A: "конец" is on 12, so 13, although column F runs to row 18. Text after a block
// goes on in A right below the local block, so "после" takes row 6 beside F6.
TEST(CombinedAct, OutOfRegionColumnBesideTheLocalBlock) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  QStringList lines{QStringLiteral("ЛПУ: Больница."), QStringLiteral("По иногородним: без местного блока")};
  lines << QStringLiteral("По местным: ") << QStringLiteral("местная") << QString() << QStringLiteral("По иногородним: ")
        << QStringLiteral("Сумма: 1") << QStringLiteral("Разница в койко-днях: 2") << QStringLiteral("после") << QString();
  lines << QStringLiteral("По местным: ") << QStringLiteral("местная 2") << QString() << QStringLiteral("По иногородним: ");
  for (int i = 1; i <= 12; ++i) lines << QStringLiteral("строка %1").arg(i);
  lines << QStringLiteral("Подпись экономиста:") << QStringLiteral("пропущена") << QStringLiteral("конец");
  TDoubleRec flags;
  int row = 3;
  AppendActFileToSheet(s, lines, flags, row);

  QStringList colA, colF;
  for (int r = 3; r <= 19; ++r) {
    colA << s.text(r, 1);
    colF << s.text(r, 6);
  }
  // An out-of-region line without a local block is dropped; a block ends at "Разница в
  // койко-днях:", and a block longer than eleven lines goes on in column A; the rows go on over
  // the empty row before each block. The signature and the line after it are left out.
  EXPECT_EQ(colA, (QStringList{"ЛПУ: Больница.", "По местным: ", "местная", "после", "", "По местным: ", "местная 2",
                               "строка 11", "строка 12", "конец", "", "", "", "", "", "", ""}));
  EXPECT_EQ(colF, (QStringList{"", "По иногородним: ", "Сумма: 1", "Разница в койко-днях: 2", "", "По иногородним: ",
                               "строка 1", "строка 2", "строка 3", "строка 4", "строка 5", "строка 6", "строка 7",
                               "строка 8", "строка 9", "строка 10", ""}));
  EXPECT_EQ(row, 13);
}

TEST(CombinedAct, TablesEndAtAnEmptyLineOrTheActsEnd) {
  const QString rule(115, QLatin1Char('-'));
  const QString head = QStringLiteral("|       Ист.бол.|             Фамилия|     Сумма|Ошибка:|");
  const QString record = QStringLiteral("|             77|              Петров|          |Нет полиса|");
  // Each case expects the grid to span A to H from the head row 5 to lastRow and row to end one
  // past it; when the act ends at the table head only row 5 is written.
  struct Case {
    const char* name;
    QStringList tail;
    int lastRow;  // the last table row written
  } cases[] = {
      {"rows to the end of the act", {rule, head, rule, record, record}, 7},
      {"an empty line after a row", {rule, head, rule, record, "", "|  не строка таблицы|"}, 6},
      {"the act ends in the table head", {rule, head}, 5},
  };
  for (const Case& c : cases) {
    auto book = Workbook::create();
    Sheet& s = book->active();
    const QStringList lines = QStringList{QStringLiteral("ЛПУ: Больница."), QStringLiteral("Обнаружены ошибки:")} + c.tail;
    TDoubleRec flags;
    int row = 3;
    AppendActFileToSheet(s, lines, flags, row);
    EXPECT_EQ(s.text(5, 1), "Ист.бол.") << c.name;
    EXPECT_EQ(row, c.lastRow + 1) << c.name;
    EXPECT_TRUE(gridded(s, 5, 1, c.lastRow, 8)) << c.name;
    if (c.lastRow > 5) {
      EXPECT_EQ(s.text(6, 2), "Петров") << c.name;
    }
    EXPECT_EQ(s.findInColumn(1, "не строка"), 0) << c.name;  // within the three lines not copied
  }
}

// Every case uses a fresh folder with a "sub" folder and replaces only type 2's lookup. No case
// leaves an .xlsx in the folder or opens anything. A missing file, an empty path and a folder all
// give "Файл не найден " followed by the path, with @ standing for the folder in the table.
TEST(CombinedAct, MissingActsOrTemplateStopWithoutAWorkbook) {
  struct Case {
    const char* name;
    bool firstExists;
    std::optional<QString> second;  // the path of hospital type 2 (relative to the folder)
    bool templateThere;
    CombinedActResult::Status status;
    QString message;  // "" for none
  } cases[] = {
      {"no report row at all", false, std::nullopt, true, CombinedActResult::NoActs, ""},
      {"an act that is gone", true, QStringLiteral("ДнПол0302_0905.txt"), true, CombinedActResult::MissingAct,
       "Файл не найден @/ДнПол0302_0905.txt"},
      {"a report row without a path", true, QString(), true, CombinedActResult::MissingAct, "Файл не найден "},
      {"a folder in place of the act", true, QStringLiteral("sub"), true, CombinedActResult::MissingAct,
       "Файл не найден @/sub"},
      {"no template", true, std::nullopt, false, CombinedActResult::NoTemplate, ""},
  };
  for (const Case& c : cases) {
    Acts acts;
    QDir(acts.dir.path()).mkdir(QStringLiteral("sub"));
    if (c.firstExists) acts.add(1, QStringLiteral("Кр0302_0905.txt"), fullAct());
    QTemporaryDir emptyTemplates;
    const ActPathLookup base = acts.lookup();
    const QString folder = acts.dir.path();
    const ActPathLookup lookup = [&](int ts) -> std::optional<QString> {
      // An empty optional means no report row for the type; an empty string means a row with no
      // file.
      if (ts == 2 && c.second) return c.second->isEmpty() ? QString() : QDir(folder).filePath(*c.second);
      return base(ts);
    };
    ScriptedOperator op;
    const CombinedActResult r =
        BuildCombinedAct(op, lookup, c.templateThere ? kTemplates : emptyTemplates.path(), kMonth);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_TRUE(op.opened.isEmpty()) << c.name;
    EXPECT_TRUE(QDir(folder).entryList({"*.xlsx"}, QDir::Files).isEmpty()) << c.name;
    if (QString(c.message).isEmpty()) {
      EXPECT_TRUE(op.messages.empty()) << c.name;
    } else {
      ASSERT_EQ(op.messages.size(), 1u) << c.name;
      EXPECT_EQ(op.messages[0].text, QString(c.message).replace("@", folder)) << c.name;
      EXPECT_EQ(op.messages[0].caption, "Ошибка") << c.name;
      EXPECT_EQ(op.messages[0].icon, MsgIcon::Error) << c.name;
    }
  }
}

// The act paths come from the latest local report row of each hospital type.
TEST(CombinedAct, FileOshFindsTheLatestLocalActOfTheMonth) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  Acts acts;
  const QString oldAct = acts.dir.filePath("Кр0301_1000.txt"), act1 = acts.dir.filePath("Кр0302_0905.txt"),
                act4 = acts.dir.filePath("ДнСт0302_1100.txt");
  writeAct(oldAct, shortAct(QStringLiteral("круглосуточный."), QStringLiteral("старый")));
  writeAct(act1, shortAct(QStringLiteral("круглосуточный."), QStringLiteral("новый")));
  writeAct(act4, shortAct(QStringLiteral("дневной при стационаре."), QStringLiteral("четвертый")));
  struct Row {
    int repn, lpu, oplat, ts;
    const char* inogor;
    const char* dateBeg;
    const char* datePr;
    QVariant file;
  } rows[] = {
      {1, 10, 1, 1, "0", "2017-01-01", "2017-02-03 10:00", oldAct},
      {2, 10, 1, 1, "0", "2017-01-01", "2017-02-04 09:00", act1 + "   "},
      {3, 10, 1, 1, "1", "2017-01-01", "2017-02-05 09:00", "/gone/inog.txt"},
      {4, 10, 2, 1, "0", "2017-01-01", "2017-02-05 09:00", "/gone/vmp.txt"},
      {5, 11, 1, 1, "0", "2017-01-01", "2017-02-05 09:00", "/gone/other.txt"},
      {6, 10, 1, 1, "0", "2016-12-01", "2017-02-05 09:00", "/gone/december.txt"},
      {7, 10, 1, 2, "0", "2017-01-01", "2017-02-04 09:00", QVariant()},
      {8, 10, 1, 4, "0", "2017-01-01", "2017-02-04 09:00", act4},
  };
  QSqlQuery ins(fund.db());
  ASSERT_TRUE(ins.prepare("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_pr, file_osh) "
                          "values (:repn, :lpu, :oplat, :ts, :inogor, :db, :pr, :file)"));
  for (const Row& r : rows) {
    ins.bindValue(":repn", r.repn);
    ins.bindValue(":lpu", r.lpu);
    ins.bindValue(":oplat", r.oplat);
    ins.bindValue(":ts", r.ts);
    ins.bindValue(":inogor", QString::fromLatin1(r.inogor));
    ins.bindValue(":db", QDateTime(QDate::fromString(r.dateBeg, Qt::ISODate), QTime(0, 0)));
    ins.bindValue(":pr", QDateTime::fromString(r.datePr, "yyyy-MM-dd HH:mm"));
    // A null file is bound as a null string, so the type 2 row exists but has no path.
    ins.bindValue(":file", r.file.isNull() ? QVariant(QMetaType(QMetaType::QString)) : r.file);
    ASSERT_TRUE(ins.exec()) << r.repn;
  }

  FileOshQuery q(fund.db());
  EXPECT_EQ(q.find(10, kMonth, 1, 1), std::optional<QString>(act1));
  EXPECT_EQ(q.find(10, kMonth, 1, 2), std::optional<QString>(QString()));
  EXPECT_EQ(q.find(10, kMonth, 1, 3), std::nullopt);
  EXPECT_EQ(q.find(10, kMonth, 1, 4), std::optional<QString>(act4));
  EXPECT_EQ(q.find(12, kMonth, 1, 1), std::nullopt);

  // Without the row of type 2 the acts of types 1 and 4 make the workbook.
  fund.exec("delete from reports where repn = 7");
  FileOshQuery fileOsh(fund.db());  // one per click
  ScriptedOperator op;
  const CombinedActResult r = BuildCombinedAct(
      op, [&](int ts) { return fileOsh.find(10, kMonth, 1, ts); }, kTemplates, kMonth);
  ASSERT_EQ(r.status, CombinedActResult::Opened) << (op.messages.empty() ? std::string() : op.messages[0].text.toStdString());
  auto book = Workbook::open(r.workbookPath);
  const Sheet& s = book->active();
  EXPECT_GT(s.findInColumn(1, "новый"), 0);
  EXPECT_EQ(s.findInColumn(1, "старый"), 0);
  EXPECT_GT(s.findInColumn(1, "четвертый"), s.findInColumn(1, "новый"));
  // In the second act the type line, date, and two blank rows come before the finding, so the type
  // stands four rows above it.
  EXPECT_EQ(s.findInColumn(1, "Тип стационара: дневной при стационаре."), s.findInColumn(1, "четвертый") - 4);
}

// An independent reader sees the same workbook.
TEST(CombinedAct, WorkbookReadsBackWithOpenpyxl) {
  Acts acts;
  acts.add(1, QStringLiteral("Кр0302_0905.txt"), fullAct());
  ScriptedOperator op;
  const CombinedActResult r = BuildCombinedAct(op, acts.lookup(), kTemplates, kMonth);
  ASSERT_EQ(r.status, CombinedActResult::Opened);
  // Skipped rather than failed when python3 is absent; the build is already checked above.
  if (!QFileInfo::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // The script prints the chosen values, a font flag, merge tests and border styles one per line,
  // writing UTF-8 bytes so the Cyrillic text survives the pipe.
  const QString script = QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
merged = {str(m) for m in ws.merged_cells.ranges}
out = [
  ws['A3'].value, str(ws['A3'].font.b), ws['A7'].value,
  ws['A14'].value, repr(ws['C14'].value), ws['D14'].value[:20], str('D14:H14' in merged),
  ws['A13'].border.left.style, ws['H16'].border.bottom.style,
  ws['F22'].value, ws['F25'].value.strip(),
  ws['A54'].value, str('A55:B55' in merged), repr(ws['C55'].value),
  ws['G62'].value, ws['A65'].value, ws['A67'].value,
]
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)");
  QString out;
  ASSERT_TRUE(fixtures::runPython(script, {r.workbookPath}, &out)) << out.toStdString();
  // repr of C14 and C55 gives 1500.5 and 700 without quotes, so both are stored as numbers, while
  // A14 reads back as the text 0012345.
  EXPECT_EQ(out.split('\n'), (QStringList{"ЛПУ: ГБУЗ Областная клиническая больница.", "True",
                                          "Тип стационара: круглосуточный.", "0012345", "1500.5",
                                          kLongError.left(20), "True", "thin", "thin", "По иногородним: ",
                                          "Сумма по расчетам: 200.00", "Наименование СМО", "True", "700",
                                          "89.33%", QString(18, '-'), "Подпись экономиста:"}));
}
