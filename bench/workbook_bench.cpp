// Writing a large register: a 20-column template row copied 10,000 times, filled through the
// typed-text rule, gridded and saved.

#include "documents/ExcelHelpers.h"
#include "platform/workbook/Workbook.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

// A book whose row 1 title is bold and merged over columns 1 to 20, and whose row 8 is the styled
// template row: 8-point font, wrapped column 3, right-aligned columns 7 to 20, and a two-decimal
// format for columns 14 to 20.
std::unique_ptr<workbook::Workbook> registerTemplate() {
  using namespace workbook;
  auto book = Workbook::create(QStringLiteral("Реестр"));
  Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("Реестр пролеченных больных"));
  s.setBold(Range(1, 1, 1, 20), true);
  s.merge(Range(1, 1, 1, 20));
  const Range block(8, 1, 8, 20);
  s.setFontSize(block, 8);
  s.setWrap(Range(8, 3, 8, 3), true);
  s.setHorizontalAlignment(Range(8, 7, 8, 20), xlRight);
  s.setNumberFormat(Range(8, 14, 8, 20), QStringLiteral("0.00"));
  s.setRowHeight(8, 22);
  return book;
}

void BM_WriteRegister(benchmark::State& state) {
  const int rows = int(state.range(0));
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("Sreestr1.xlsx"));
  for (auto _ : state) {
    // Building the template is kept out of the timing.
    state.PauseTiming();
    auto book = registerTemplate();
    state.ResumeTiming();
    workbook::Sheet& s = book->active();
    for (int i = 0; i < rows; ++i) {
      const int r = 8 + i;
      // Row 8 is the template itself; each later row first copies A8:T8 to take its styles and is
      // then filled, so 10,000 rows end at row 10007.
      if (i > 0) CopyRangeToCell(s, QStringLiteral("A8:T8"), r, 1);
      s.setText(r, 1, QStringLiteral("1234567890123456"));
      s.setText(r, 2, QString::number(100000 + i));
      s.setText(r, 3, QStringLiteral("Иванов%1 И.И.").arg(i % 500));
      s.setText(r, 4, QStringLiteral("15.07.1980"));
      s.setText(r, 5, QStringLiteral("I21.0"));
      s.setText(r, 6, QStringLiteral("0012"));
      for (int c = 7; c <= 11; ++c) s.setNumber(r, c, (i + c) % 30);
      s.setText(r, 12, QStringLiteral("кардиоло"));
      s.setText(r, 13, QStringLiteral("выздоров"));
      // Money columns are written as text with two decimals: for i 1 and column 14, 51 % 100000 /
      // 100 gives 0.51.
      for (int c = 14; c <= 20; ++c) s.setText(r, c, QString::number((i * 37 + c) % 100000 / 100.0, 'f', 2));
    }
    GridCells(s, 8, 1, 8 + rows - 1, 20);
    book->saveAs(out);
  }
  // Items are the rows written, counted over all iterations.
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_WriteRegister)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadRegister(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Sreestr1.xlsx"));
  {
    auto book = registerTemplate();
    workbook::Sheet& s = book->active();
    // The file is built once, outside the timing. Every cell holds digits, so the search for ИТОГО
    // in column 2 from row 8 finds nothing.
    for (int r = 8; r < 8 + 10000; ++r)
      for (int c = 1; c <= 20; ++c) s.setText(r, c, QString::number(r * c));
    book->saveAs(path);
  }
  for (auto _ : state) {
    auto book = workbook::openBook(path);
    benchmark::DoNotOptimize(book->activeSheet().findInColumn(2, QStringLiteral("ИТОГО"), 8));
  }
}
BENCHMARK(BM_ReadRegister)->Unit(benchmark::kMillisecond);

}  // namespace
