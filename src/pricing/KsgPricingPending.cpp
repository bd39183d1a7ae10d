#include "pricing/KsgPricing.h"

#include <stdexcept>

// The group rules are not built yet.

void PriceKsgCase2017(Pricing&, const PricingContext&, const PricingCursorRow&) {
  throw std::logic_error("PriceKsgCase2017: not built");
}

void PriceKsgCase2016(Pricing&, const PricingContext&, const PricingCursorRow&) {
  throw std::logic_error("PriceKsgCase2016: not built");
}
