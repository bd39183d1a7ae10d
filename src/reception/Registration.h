#pragma once

#include "platform/dbf/LocalSql.h"

#include <QString>

struct RunContext;

namespace reception {

// The corrections of the received tables (rehabilitation for October 2015 of institution 77, and
// a stay whose first record has kind of care 5) and the repeat-upload condition. A correction
// whose columns are missing is skipped with an act line.
void PrepareDbfTables(RunContext& ctx);

// The institution's invoice and register workbooks, read when accepting. False after a fatal
// end (the act is closed and shown).
bool ReadInvoiceWorkbooks(RunContext& ctx);

// The institution's out-of-region invoice workbooks (sfakti<N>, sreestri<N>, profilsi<N> and the
// _FF, _ON, _TF invoices), read when accepting. False after a fatal end.
bool ReadInogInvoiceWorkbooks(RunContext& ctx);

// A new report number and the REPORTS row of the pass (INOGOR "0" local, "1" out-of-region);
// sets CurRepn and CurLpuId and returns the number.
int RegisterReportRow(RunContext& ctx, bool localResidents);

// Why a report in which neither population has a patient of the chosen period fails: the period,
// and the month of the report folder where its path holds one ("…/MM_YYYY/…").
QString NoPatientsOfPeriodText(const QDate& periodBeg, const QDate& periodEnd, const QString& reportFolder);
// What follows such a text: " с 01.10.2026 по 31.10.2026. Папка отчета относится к месяцу 11.2026.
// Проверьте …" (the folder's month where its path holds one).
QString ChosenPeriodAndFolderText(const QDate& periodBeg, const QDate& periodEnd, const QString& reportFolder);

}  // namespace reception

// The route of the local residents' part after the pre-tests: on the package route the package
// loader registers and loads; on the dBase route the tables are corrected, the period is tested
// for local patients, the institution's workbooks are read when accepting and the report is
// registered. Sets DataPresent. False when the run ended (a fatal end with the act shown).
bool RegisterLocalReport(RunContext& ctx);

// The start, registration and load of the out-of-region pass and its hand-over. DataPresent tells
// whether its checks and pricing run. False when the run ended (a fatal end with the act shown).
// On the dBase route a report with no patient of the period in either pass raises RunError.
bool RegisterInogReport(RunContext& ctx);
