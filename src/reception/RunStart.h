#pragma once

#include <QString>

struct RunContext;

// The accept/form button: checks the preconditions, resets and prepares the run state and
// hands the run to the reception or the budget intake. Returns true when the institution list
// is to be refreshed afterwards.
bool bbVornakClick(RunContext& ctx);

// The reporting period of the run (the fixed 2012 calendar included).
void CalcRunPeriod(RunContext& ctx);

// The run's output base is the report folder; its scratch folder "temp" is emptied (or made).
// A scratch folder still holding the output of a forming run that could not be moved to its
// folder is never emptied: the run stops with RunError.
void PrepareScratchFolder(RunContext& ctx);
// Marks a scratch folder as holding such output (intended: the folder it was to become).
bool MarkUnmovedOutput(const QString& scratch, const QString& intended);
// Why a scratch folder so marked may not be emptied; empty when it is not marked.
QString UnmovedOutputRefusal(const QString& scratch);
