#pragma once

#include <QString>

struct RunContext;
class ActWriter;

// The institution has a care profile with more than one licence row for the hospital type.
bool FindLicenceDuplicates(RunContext& ctx);

// Lists in the act (and in one message box) the licences that end within 30 days of the
// reception date.
void WarnEndingLicences(RunContext& ctx);

// The table of records that failed the identification checksum.
void WriteUnidentifiedHeader(ActWriter& f, bool& written);
void WriteUnidentifiedRow(ActWriter& f, const QString& nomib, const QString& fullName, const QString& reason);
