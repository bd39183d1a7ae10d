#pragma once

#include "common/Money.h"

#include <QString>
#include <QStringList>

class ActWriter;

// Tables of the act shared by the reception run and the budget intake.
namespace reception {

// An error text cut into pieces of 65 characters, the last one padded with blanks.
QStringList ErrorTextPieces(const QString& text);

// The table of erroneous stays: case history (15), surname (20), the institution's amount (10)
// and the error text in pieces of 65 characters, one piece a line.
void WriteErrorTableHead(ActWriter& act);
// A stay's first record; an empty text gives one blank piece.
void WriteErrorTableRow(ActWriter& act, const QString& nomib, const QString& family, const QString& amount,
                        const QString& text);
// A later record of the same stay: "Следующий МТЛ:" and its text under the stay's row.
void WriteErrorTableNextRecord(ActWriter& act, const QString& text);
// The closing rule and the "ИТОГО СУММА" line of the table.
void WriteErrorTableTotal(ActWriter& act, Money total);

// The table of patients whose sums differ between the institution and the fund.
struct DifferenceRow {
  QString Nomib, Family, Name, Father;
  QString LpuAmount;  // the institution's amount as shown
  Money Computed, Difference;
};
// Column titles; computedTitle names the computing side ("Сумма в ОМС").
void WriteDifferenceHead(ActWriter& act, const QString& computedTitle);
// One patient: case history, "Фамилия И.О.", the two amounts and their difference.
void WriteDifferenceRow(ActWriter& act, const DifferenceRow& row);
// The "ИТОГО" line of the differences between two rules.
void WriteDifferenceTotal(ActWriter& act, Money total);

}  // namespace reception
