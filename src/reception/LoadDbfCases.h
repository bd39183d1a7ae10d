#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct RunContext;

// The load of one pass of a report received as dBase tables (pass 0 local residents, 1
// out-of-region patients): every selected stay becomes a STACION row under a new id with its
// treatment records (MTL), their further diagnoses (DIAGS), operations (OPERAT), representatives
// (PARENTS) and services (MTLUSL); then the newborns are numbered. The rows are written with the
// bed profile (PROFIL_BED), the count of records (MTLCNT), NOVOR 0, the federal codes of
// SP_CONV_DBFTOXML where they are certain and the treatment record of every operation, so that
// the hand-over updates no row the conversion can do without. Values are bound, never put
// into statement text. A stay with a value that does not convert or does not fit its column is
// not loaded and gets an act line instead; stays with a badly filled identity document are
// listed in DocumentErrorCases. The rows are written in the run's transaction through the client
// library (a row per execution; the error of a row that fails is that of the first failing row in
// the order written), and nothing is committed here.
void LoadDbfCases(RunContext& ctx, int pass);

// NOVOR of the newborns of the current report: the children admitted before the same day of the
// month after their birth, numbered per representative.
void NumberNewborns(RunContext& ctx, int pass);

// Recomputes the index statistics of the case tables after a load (in the run's transaction).
void RefreshCaseStatistics(RunContext& ctx);

// The end of a pass: commits the run's transaction when the pass has data and prepares a dBase
// report, as the load wrote it, for the registries.
void HandOverPass(RunContext& ctx, int pass);

namespace reception {

// A table the load writes, with the columns it fills.
struct LoadedTable {
  QString name;
  QStringList columns;
};
// STACION, MTL, DIAGS, OPERAT, PARENTS, MTLUSL.
const std::vector<LoadedTable>& LoadedTables();

// The act line of a stay that was not loaded.
QString NotLoadedLine(const QString& nomib, const QString& shortName, const QString& file, const QString& field,
                      const QString& value, const QString& reason);

}  // namespace reception
