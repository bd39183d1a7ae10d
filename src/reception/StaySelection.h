#pragma once

#include "platform/dbf/LocalSql.h"

#include <QString>

struct RunContext;

namespace reception {

// The selection of the stays of a pass (qStacion): the stays of the hospital type with their key
// fields filled that end in the period (by OUT_STAC, or by DZ for a death), of the pass's
// population, with a treatment record of the run's payment kind. repeatUplCondition widens the
// period by the stays marked for a repeated presentation.
QString StaySelectionSql(const QString& repeatUplCondition, bool localResidents);
// The treatment records of the run's payment kind of those stays (qMtlOpl).
QString RecordSelectionSql(const QString& repeatUplCondition, bool localResidents);
// tip_stac, ps, pp and oplat of both selections.
dbf::Params SelectionParams(const RunContext& ctx);

}  // namespace reception
