#pragma once

#include <QString>

// Text helpers of the runs: trimming, tagged values, separators, МЭС codes and diagnosis lists.
// Conversion failures raise ConversionError (common/ConversionError.h).

// The text without leading and trailing characters of code 0-32.
QString TrimSpaces(const QString& s);

// TrimSpaces, then the characters from last to first.
QString ReverseTrimmed(const QString& s);

// Forward: value := the text after the first marker up to the delimiter (or to the end).
// Backwards: source, marker and delimiter are trimmed; value := the text between the last
// marker and the last delimiter after it (or to the end). Value is left as it is when the
// marker does not occur.
void ExtractTaggedValue(const QString& marker, const QString& delimiter, const QString& source, bool backwards,
                        QString& value);

// Every occurrence of pattern replaced, left to right, without rescanning a replacement.
// An empty pattern changes nothing. Texts of any length.
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement);

// The separators that occur, in the order "." "," ":" ";" "_" "\": "." only when the text
// begins with a point or its first point is its last character.
QString FindSeparators(const QString& s);

// Levels of an accompanying diagnosis as a bit set: "1" -> "(1)" ... "7" -> "(123)"; an empty
// text or another number gives an empty text; a text that is not a number raises.
QString AccompLevelText(const QString& code);

// Level digit of a МЭС code: 7 characters -> the first character, 12 or more -> the 12th
// character plus 2, other lengths 0. A non-digit at that position raises.
int MesCodeLevel(const QString& mesCode);

// Is the ICD-10 code covered by a comma-separated list of codes and ranges (A00, A00.,
// A00.1, A00.12, A00-A09, A00.1-A05, A00-A05.9, A00.1-A00.5, A00.1-A05.9, A00.10-A00.15)?
// Items are not trimmed: an item with a blank matches nothing. "*" and "+" of the code are
// ignored. A range whose number positions are not digits raises. (Callers wanting 1/0 use the
// bool as an integer.)
bool DiagnosisInCodeList(const QString& code, const QString& list);
