#pragma once

#include <QString>

struct RunContext;
struct RunState;

// The joint report button: rebuilds one report in the report folder (ctx.in.ReportFolder) from
// its payer subfolders "2778", "2779", "2989" and "Иногородние" and runs the reception on it with
// the window's period, payment kind, mode, hospital type and institution. A failure of the
// rebuilding is shown and ends the click without a run. Returns true when the run took place.
bool obVornakClick(RunContext& ctx);

namespace joint {

// Name of the list of files the joint report wrote into the report folder (one name a line).
inline constexpr const char* kJointListName = ".joint";
// Subfolder that receives the report folder's own files before the first rebuild.
inline constexpr const char* kOwnFilesFolder = "До объединения";

// Clears the joint files of the folder and seeds and merges them from the subfolders; nothing
// happens when the folder has none of the four subfolders. Joint files written by an earlier
// click are deleted; the folder's own files of those names are moved into kOwnFilesFolder, so
// nothing of the institution's is lost. Throws JointStop, dbf::Error or workbook::Error.
// attachedVariant: day hospital of an institution with an attached population.
void SeedJointReport(const QString& folder, int hospitalType, bool attachedVariant);

// Sets the run's report numbers, its institution and its numeric totals to zero.
void ResetRunNumbers(RunState& st);

}  // namespace joint
