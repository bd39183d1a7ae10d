#pragma once

#include <QString>

struct RunContext;

// The accept/form button: checks the preconditions, resets and prepares the run state and
// hands the run to the reception or the budget intake. Returns true when the institution list
// is to be refreshed afterwards.
bool bbVornakClick(RunContext& ctx);

// The reporting period of the run (the fixed 2012 calendar included).
void CalcRunPeriod(RunContext& ctx);
