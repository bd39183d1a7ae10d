#pragma once

#include "pricing/PricingTypes.h"

class Pricing;

// Clinical-statistical group pricing of one row of payment kind 1 or 7: under the 2017 rules
// for a discharge month from January 2017, under the 2016 rules before. They open the row's stay,
// collect its segments in StayClassList and close the previous stay when a new one begins.
void PriceKsgCase2017(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row);
void PriceKsgCase2016(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row);
