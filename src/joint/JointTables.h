#pragma once

#include <QString>

// Appending the cases of one payer subfolder to the joint dBase tables of the report folder.
namespace joint {

enum class JointPart {
  Insurer2779,  // local residents insured by 2779
  Insurer2989,  // local residents insured by 2989
  OutOfRegion,  // patients of other regions
};

// Appends the part's stays and, through their stays, its treatment records, operations,
// representatives and services (the last two only when both folders hold the table) to the
// tables of folder, reading the tables of subfolder. Rows are appended by field position in the
// order the selections return them; a table is written only when all its rows were appended.
// A failure raises dbf::Error, except the treatment records of 2779, which end with
// joint::JointStop "Ошибка при объединении отчёта: 2779/MTL.dbf".
void AppendInsurerTables(const QString& folder, const QString& subfolder, JointPart part);

}  // namespace joint
