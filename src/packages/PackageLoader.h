#pragma once

#include <QString>

struct RunContext;

namespace packages {

// Loads one population of the confirmed registry packages (kind 0 the local part, 1 the
// out-of-region part) into the fund's database, in the run's transaction: a new report number per
// slot of the part, the cases of every recipient of the part, the sender's staff and department
// directories, one XML_FILES row per account and one REPORTS row per slot (none, and a line in the
// act, when no case of the part was loaded). Fills XmlLoadErrors (a case that cannot be loaded is
// listed there, leaves no row and is counted in RefusedCases with what it declared), XmlPatients,
// UnknownInsurerFound, RegistrySource, ProducerVersionText and the slots; sets DataPresent when
// XmlPatients is not empty. Returns the report number of the part's last slot, 0 when the part
// has no slot (then nothing is read or written). A package that cannot be read raises RunError.
// The out-of-region call ends by telling each cause of refused cases once (TellRefusalCauses).
int LoadXmlRegistry(RunContext& ctx, int kind);

// One message per cause of the cases refused so far in the run, with their number; then none is left.
void TellRefusalCauses(RunContext& ctx);

// One XML_FILES row per account of every slot of the part and one REPORTS row per slot.
void RegisterPackageReports(RunContext& ctx, int kind);

// The computer's name as REPORTS.WHO_PRIN keeps it: upper case, at most 16 characters.
QString WorkstationNameForReports(const QString& hostName);

}  // namespace packages
