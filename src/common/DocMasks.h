#pragma once

#include <QString>
#include <array>

// Series and number masks of the identity-document types 1-27: regular expressions that must
// match the whole text. Index 0 is unused.
struct DocMask {
  const char16_t* series;
  const char16_t* number;
};
extern const std::array<DocMask, 28> DocMasks;

// True when the series and the number match the masks of the document type and the number is
// not one character repeated. Types 0, 19, 20 and above 27 give false. Never raises.
bool CheckDocSeriesNumber(int docType, const QString& series, const QString& number);
