#pragma once

#include <array>
#include <unordered_map>

#include <QString>
#include <QStringList>

#include "common/Money.h"
#include "reception/CheckRules.h"

struct RunContext;
struct CheckRow;

namespace workbook {
class SheetReader;
}

// Error checks of the loaded cases of a population (0 local residents, 1 out-of-region
// patients): every treatment record of the population's report slot goes through the check
// rules; its findings are listed in the act's error table, its МЭК errors posted as sanctions,
// and a stay with a blocking finding is deleted from the fund's database. The phase commits the
// run's transaction at its end and goes on in a new one. Returns false, having shown only its
// progress texts, when it does not run: forming in a work mode other than 1. Failures raise
// RunError, ConversionError or workbook::Error.
bool RunErrorChecks(RunContext& ctx, int population);

namespace reception {

// Per stay of the reports (up to four, 0 for none): whether it has records of the run's payment
// kind (oplat) and a record of kind 1.
std::unordered_map<int, StayFacts> ReadStayFacts(const QSqlDatabase& db, int oplat, const std::array<int, 4>& repns);
std::unordered_map<int, StayFacts> ReadStayFacts(RunContext& ctx, const std::array<int, 4>& repns);

// The amount of a record's case in the institution's register: from row 7 down to the row whose
// column 2 holds the program's name (or the last used row), column 14 of the row of the case
// history (one treatment record) or of the case's "ИТОГО" row (several); empty when not found.
QString RegisterCaseSumFor(const workbook::SheetReader& sheet, const CheckRow& row);

// The number in a register amount; raises ConversionError for a text that is not a number.
Money RegisterAmount(const QString& text);

}  // namespace reception
