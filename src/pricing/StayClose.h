#pragma once

#include "pricing/PricingTypes.h"

#include <vector>

// One write of a closed stay: a segment of a class, paid or zero, with its amount and comment.
struct StayCloseWrite {
  int ClassIndex = 0;
  int SegmentIndex = 0;
  bool Paid = false;
  Money Amount;
  QString Comment;               // whole; the writer cuts it to 150 characters
  bool ReportLongComment = false;  // a displaced kept segment: a cut comment is shown
};

// Longest comment written into MTL.CALC_COMMENT.
inline constexpr int kMaxCalcComment = 150;

// Value of a segment for the comparison, rounded to kopecks.
Money StaySegmentValue(const rGRP& s, int rulesYear);

// Paid amount of the kept segment before its services sum, rounded to kopecks (the 1.8 limit
// applied).
Money StayPaidAmount(const rGRP& s, int rulesYear);

// The writes that close a stay under the 2016 or 2017 rules: in every class the dearest record
// is paid with its coefficients and its services sum, every other record gets its services sum
// alone and a "ZERO" comment. Every record keeps the services sum of its own segments.
std::vector<StayCloseWrite> PlanStayClose(const std::vector<rLMKB>& classes, int rulesYear);
