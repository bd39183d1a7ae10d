#pragma once

#include <QString>

struct RunContext;

// The run's output base is the report folder; its scratch folder "temp" is emptied (or made).
// A scratch folder still holding the output of a forming run that could not be moved to its
// folder is never emptied: the run stops with RunError.
// The run holds the scratch folder from here until ReleaseScratchFolder (or the end of its
// context): a run of another desk or process on the same report folder stops with RunError
// naming the desk that holds it. The hold of a run that died is taken over.
void PrepareScratchFolder(RunContext& ctx);
void ReleaseScratchFolder(RunContext& ctx);
// Marks a scratch folder as holding such output (intended: the folder it was to become).
bool MarkUnmovedOutput(const QString& scratch, const QString& intended);
// Why a scratch folder so marked may not be emptied; empty when it is not marked.
QString UnmovedOutputRefusal(const QString& scratch);
