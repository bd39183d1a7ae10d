#pragma once

#include <QString>

struct RunContext;

// The run's output base is the report folder; its scratch folder "temp" is emptied (or made).
// A scratch folder still holding the output of a forming run that could not be moved to its
// folder is never emptied: the run stops with RunError.
void PrepareScratchFolder(RunContext& ctx);
// Marks a scratch folder as holding such output (intended: the folder it was to become).
bool MarkUnmovedOutput(const QString& scratch, const QString& intended);
// Why a scratch folder so marked may not be emptied; empty when it is not marked.
QString UnmovedOutputRefusal(const QString& scratch);
