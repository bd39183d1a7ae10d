/*
 * Writes the fixture workbooks of the joint report tests: a register, an invoice and a bed-profile
 * sheet, each a new workbook saved to the given path. The fixed rows and columns are those the
 * tests read back, such as row 17, columns 3 and 8 of a main invoice.
 */
#include "joint/JointBooks.h"

#include "platform/workbook/Workbook.h"

namespace jointtest {

using workbook::Workbook;

// Patients start at firstRow, numbered from 1, each with 100 in column 7. With firstRow 8 and two
// patients, row ends at 10 and v = 14: totals go to row 10, columns 7..11, and row 11, columns
// 14..19 skipping 17; the doctor goes to row 12 and the version to row 14, which is returned. Zero
// footer values are left blank.
int writeRegister(const QString& path, const Register& r) {
  auto book = Workbook::create();
  workbook::Sheet& s = book->active();
  s.setText(1, 2, QStringLiteral("Приложение"));
  s.setText(4, 2, r.heading);
  s.setText(6, 2, QStringLiteral("Фамилия"));
  int row = r.firstRow;
  for (const QString& p : r.patients) {
    s.setText(row, 1, QString::number(row - r.firstRow + 1));
    s.setText(row, 2, p);
    s.setNumber(row, 7, 100);
    ++row;
  }
  const int v = row + 4;
  static const std::pair<int, int> cells[] = {{-4, 7}, {-4, 8}, {-4, 9},  {-4, 10}, {-4, 11},
                                              {-3, 14}, {-3, 15}, {-3, 16}, {-3, 18}, {-3, 19}};
  s.setText(v - 4, 2, QStringLiteral("Итого"));
  for (int i = 0; i < 10; ++i)
    if (r.footer[i] != 0) s.setNumber(v + cells[i].first, cells[i].second, r.footer[i]);
  s.setText(v - 2, 2, QStringLiteral("Главный врач"));
  s.setText(v, 2, r.version);
  book->saveAs(path);
  return v;
}

// Main puts the total in row 17 and money in column 8; AdditionalTariff moves them to row 18 and
// column 9, Tr only the money column. NonAttached has no total row: rows 17 up to signatureRow
// carry filler text, then two signature lines.
void writeInvoice(const QString& path, const Invoice& i) {
  auto book = Workbook::create();
  workbook::Sheet& s = book->active();
  s.setText(2, 1, QStringLiteral("СЧЕТ-ФАКТУРА"));
  int total = 17, money = 8;
  switch (i.layout) {
    case joint::InvoiceLayout::Main: break;
    case joint::InvoiceLayout::NonAttached: total = 0; break;
    case joint::InvoiceLayout::AdditionalTariff: total = 18, money = 9; break;
    case joint::InvoiceLayout::Tr: money = 9; break;
  }
  s.setText(16, 1, QStringLiteral("Стационарная медицинская помощь"));
  s.setNumber(16, 3, i.days);
  s.setNumber(16, 5, i.count);
  s.setNumber(16, money, i.amount);
  if (total) {
    s.setText(total, 1, QStringLiteral("ВСЕГО:"));
    s.setNumber(total, 3, i.days);
    s.setNumber(total, money, i.amount);
    s.setText(total + 3, 1, QStringLiteral("Руководитель"));
  } else {
    for (int r = 17; r < i.signatureRow; ++r) s.setText(r, 2, QStringLiteral("строка %1").arg(r));
    s.setText(i.signatureRow, 1, QStringLiteral("Руководитель учреждения"));
    s.setText(i.signatureRow + 1, 1, QStringLiteral("Главный бухгалтер"));
  }
  book->saveAs(path);
}

// Rows start at 7 and the last is labelled as the total, so with two rows the total sits in row 8;
// the seven values fill columns 2 to 8.
void writeProfiles(const QString& path, const QList<std::array<double, 7>>& rows) {
  auto book = Workbook::create();
  workbook::Sheet& s = book->active();
  s.setText(3, 1, QStringLiteral("Профили коек"));
  int r = 7;
  for (const auto& values : rows) {
    s.setText(r, 1, r - 7 == rows.size() - 1 ? QStringLiteral("ИТОГО") : QStringLiteral("Профиль %1").arg(r - 6));
    for (int c = 0; c < 7; ++c) s.setNumber(r, c + 2, values[c]);
    ++r;
  }
  s.setText(r + 1, 1, QStringLiteral("Главный врач"));
  book->saveAs(path);
}

}  // namespace jointtest
