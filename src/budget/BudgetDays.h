#pragma once

#include "budget/BudgetContext.h"

#include <QDate>

namespace budget {

// Day counting, recount of the loaded records' bed-days, ending licences.
int CountStayDaysBudget(BudgetContext& c, int kind, const QDate& dateIn, const QDate& dateOut);
void RecountBudgetBedDays(BudgetContext& c, int repn);
void WarnEndingLicencesBudget(BudgetContext& c);
QDate EndOfMonthDate(int year, int month);

}  // namespace budget
