#pragma once

#include <limits>

// The upper limit of a combined pricing coefficient.
inline constexpr double kMaxKf = 1.8;

// The limit as it is compared: the extended-precision value nearest to 1.8, which lies just
// below the double 1.8. (Where long double is no wider than double, the double below 1.8.)
inline constexpr long double kKfLimitCompared =
    std::numeric_limits<long double>::digits > std::numeric_limits<double>::digits ? 1.8L : 1.7999999999999998L;

// Is a coefficient above the limit? A double equal to 1.8 counts as above it.
// Sums and products of coefficients are evaluated in long double (extended precision), as in
// AboveKfLimit(static_cast<long double>(cop) + app + kv - 2): in double arithmetic
// 1.8 + 1 + 1 - 2 falls just below 1.8, in extended arithmetic it is the double 1.8 again.
// A value stored in a double first is compared as that double.
constexpr bool AboveKfLimit(long double kf) { return kf > kKfLimitCompared; }
