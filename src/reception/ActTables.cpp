/*
 * Writes the fixed-width tables of the act as ActWriter rows: the error table of stays and the
 * difference table of patient sums. Callers write a head, then the rows, then the total. In the
 * error table each stay's error text is cut into 65-character pieces. The first piece goes on the
 * stay's own row; the rest go on continuation rows whose first three cells are blank, so the text
 * stays in one column. Heads and totals are framed by rules as wide as the rows.
 */
#include "reception/ActTables.h"

#include "common/Text.h"
#include "run/ActWriter.h"

namespace reception {

namespace {

// A row is "|" plus each cell and its closing "|": 1 + 15 + 20 + 10 + 65 + 4 = 115 characters, so
// the rule matches the row's width.
constexpr int kErrorTableWidth = 115;
// 1 + 10 + 30 + 15 + 15 + 16 + 5 = 92, the width of a difference row.
constexpr int kDifferenceWidth = 92;

// The three blank cells keep the same widths as the stay's row, so every later piece lines up
// under the error column.
void ErrorTableContinuation(ActWriter& act, const QString& piece) {
  act.row({{QString(), 15}, {QString(), 20}, {QString(), 10}, {piece, 65}});
}

QString Initial(const QString& s) { return TrimSpaces(s).left(1); }

}  // namespace

QStringList ErrorTextPieces(const QString& text) {
  QStringList pieces;
  // A 140-character text gives three pieces of 65, 65 and 10 characters, the last padded to 65; an
  // empty text gives an empty list.
  for (qsizetype i = 0; i < text.size(); i += 65) pieces << text.mid(i, 65).leftJustified(65, QLatin1Char(' '));
  return pieces;
}

void WriteErrorTableHead(ActWriter& act) {
  act.rule(kErrorTableWidth);
  act.row({{QStringLiteral("Ист.бол."), 15},
           {QStringLiteral("Фамилия"), 20},
           {QStringLiteral("Сумма"), 10},
           {QStringLiteral("Ошибка:").leftJustified(65, QLatin1Char(' ')), 65}});
  act.rule(kErrorTableWidth);
}

void WriteErrorTableRow(ActWriter& act, const QString& nomib, const QString& family, const QString& amount,
                        const QString& text) {
  QStringList pieces = ErrorTextPieces(text);
  // An empty error text still needs a row for the stay, so it gets a single blank piece.
  if (pieces.isEmpty()) pieces << QString(65, QLatin1Char(' '));
  act.row({{nomib, 15}, {family, 20}, {amount, 10}, {pieces.front(), 65}});
  for (qsizetype i = 1; i < pieces.size(); ++i) ErrorTableContinuation(act, pieces[i]);
}

void WriteErrorTableNextRecord(ActWriter& act, const QString& text) {
  ErrorTableContinuation(act, QStringLiteral("Следующий МТЛ:").leftJustified(65, QLatin1Char(' ')));
  for (const QString& piece : ErrorTextPieces(text)) ErrorTableContinuation(act, piece);
}

void WriteErrorTableTotal(ActWriter& act, Money total) {
  act.rule(kErrorTableWidth);
  // 36 is the first two columns with the bar between them (15 + 1 + 20), so the total lands under
  // the amount column; the line is 1 + 36 + 1 + 10 + 1 = 49 characters, the width of the rule
  // after it.
  act.row({{QStringLiteral("ИТОГО СУММА "), 36}, {total.shortText(), 10}});
  act.rule(49);
}

void WriteDifferenceHead(ActWriter& act, const QString& computedTitle) {
  act.rule(kDifferenceWidth);
  act.row({{QStringLiteral("Ист.бол."), 10},
           {QStringLiteral("Фамилия И.О."), 30},
           {QStringLiteral("Сумма в ЛПУ"), 15},
           {computedTitle, 15},
           {QStringLiteral("Разница в суммах"), 16}});
  act.rule(kDifferenceWidth);
}

void WriteDifferenceRow(ActWriter& act, const DifferenceRow& row) {
  // Family, Name and Father are trimmed and reduced to initials: "Иванов", "Пётр", "Ильич" gives
  // "Иванов П.И."; a blank name or patronymic leaves only its point.
  const QString patient = TrimSpaces(row.Family) + QStringLiteral(" ") + Initial(row.Name) + QStringLiteral(".") +
                          Initial(row.Father) + QStringLiteral(".");
  act.row({{row.Nomib, 10},
           {patient, 30},
           {row.LpuAmount, 15},
           {row.Computed.shortText(), 15},
           {row.Difference.shortText(), 16}});
}

void WriteDifferenceTotal(ActWriter& act, Money total) {
  act.rule(kDifferenceWidth);
  // 73 spans the first four columns and their bars (10 + 1 + 30 + 1 + 15 + 1 + 15), so the total
  // sits under the difference column.
  act.row({{QStringLiteral("ИТОГО"), 73}, {total.shortText(), 16}});
  act.rule(kDifferenceWidth);
}

}  // namespace reception
