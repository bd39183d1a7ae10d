#pragma once

#include "pricing/KsgRules.h"
#include "pricing/PricingTypes.h"

#include <QString>
#include <vector>

class Pricing;

// Clinical-statistical group pricing of one row of payment kind 1 or 7: under the 2017 rules
// for a discharge month from January 2017, under the 2016 rules before. They open the row's stay,
// collect its segments in StayClassList and close the previous stay when a new one begins.
void PriceKsgCase2017(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row);
void PriceKsgCase2016(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row);

// The statements of the group rules (exposed for the tests that prepare every variant).
// Candidates of a record at a tariff column (R_UR, G_UR, K_UR, F_UR).
QString KsgCandidateSql(int rulesYear, const QString& column);
// Services of a record with their tariffs, groups and coefficients.
QString KsgServicesSql(int rulesYear);
// The records of a report's stays discharged (or dead) within a month, and their operations'
// services: read apart, they give each record's rows of the statement above.
QString KsgReportRecordsSql();
QString KsgReportOperationsSql(int rulesYear);

// The services of a record (hospital type ts 1 or 5) for the discharge month in pricing.st, as
// the group rules read them: from those of its report, read once per pass and month, unless the
// report's rows cannot tell the record's own exactly.
std::vector<KsgServiceRow> KsgServicesOf(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts);
// The same by the statement of the one record.
std::vector<KsgServiceRow> KsgRecordServices(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts);
// Body areas of the record's diagnoses.
QString KsgBodyAreaSql();
// Base tariff of the polytrauma group at a tariff column.
QString KsgPolytraumaCostSql(int rulesYear, const QString& column);
// End of the report holding the patient's first in-vitro fertilisation stage.
QString KsgFirstIvfStageSql();
