#pragma once

#include <QString>

struct RunContext;

// The sender's directories carried in a registry package: its staff (EMP_LIST) and its
// departments (DEP_LIST), merged into the fund's database.
namespace packages {

// Merges the sender's staff directory file into VRACHI; problems are shown to the operator and
// end the merge (the file then stays where it is). Copies the file to OutputBaseDir + "temp"
// unless one of that name is there, then deletes it.
void MergeStaffDirectory(RunContext& ctx, const QString& path);
// The same for the department directory (DEPARTAMENT and PROFILE_LIST).
void MergeDepartmentDirectory(RunContext& ctx, const QString& path);

}  // namespace packages
