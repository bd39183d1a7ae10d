/*
 * Checks the text helpers against fixed inputs: trimming and reversing, pulling a tagged value out
 * of a string, replacing substrings, finding separators, turning a level digit into text, reading
 * the level of a МЭС code, and matching a diagnosis against a code list. Most tests keep a table
 * of cases and loop over it, putting the input into the failure message so a broken case can be
 * found. Bad numeric input is expected to raise ConversionError.
 */
#include "common/ConversionError.h"
#include "common/Text.h"

#include <gtest/gtest.h>

TEST(TextHelpers, TrimSpacesRemovesControlCharactersAndBlanksOnly) {
  // Tabs, carriage return, line feed and blanks go from both ends, while the inner blank and the
  // Cyrillic letters stay.
  EXPECT_EQ(TrimSpaces(QString::fromUtf8("\t Иванов Пётр \r\n")), QString::fromUtf8("Иванов Пётр"));
  EXPECT_EQ(TrimSpaces("   "), "");
  // Control characters 1 and 31 at the ends are stripped like blanks.
  EXPECT_EQ(TrimSpaces(QString("\x01x\x1f")), "x");
  // The no-break space (code 160) lies above the control range, so trimming leaves it.
  EXPECT_EQ(TrimSpaces(QString(QChar(0xA0)) + "x"), QString(QChar(0xA0)) + "x");  // code 160 is kept
  // The text is trimmed first and then reversed: "  abc " becomes "abc" and then "cba".
  EXPECT_EQ(ReverseTrimmed("  abc "), "cba");
  EXPECT_EQ(ReverseTrimmed(" "), "");
}

TEST(TextHelpers, ExtractTaggedValueForwardAndBackwards) {
  // Going forward, the value after the first marker is taken. Going backwards, the value starts
  // after the last marker and runs to the last delimiter: in "  _1=123;_2=456;_3=789; " the last
  // "_" comes before "3=789", so the result is "3".
  struct Case {
    const char* marker;
    const char* delimiter;
    const char* source;
    bool backwards;
    const char* expected;
  } cases[] = {
      {"_2=", ";", "X_1=AB;X_2=CD", false, "CD"},
      {"_1=", ";", "X_1=AB;X_2=CD", false, "AB"},
      {"_3=", ";", "X_1=AB;X_2=CD", false, "unchanged"},
      {"_1=", ";", "_1=AB", false, "AB"},            // no delimiter after the marker
      {"_1=", ";", "_1=;_2=X", false, ""},           // empty value
      {"_", "=", "ABC_12=34", true, "12"},
      {"_", "=", "  _1=123;_2=456;_3=789; ", true, "3"},  // the count of a МЭС list
      {" _ ", " = ", "ABC_12=34", true, "12"},       // marker and delimiter are trimmed
      {"_", "=", "ABC_12", true, "12"},              // no delimiter after the last marker
      {"_", "=", "_3=4=5", true, "3=4"},             // up to the last delimiter
      {"_", "=", "ABC12=34", true, "unchanged"},
  };
  for (const Case& c : cases) {
    // The value is preset so that a case with no marker shows the output argument left as it was.
    QString value = "unchanged";
    ExtractTaggedValue(c.marker, c.delimiter, c.source, c.backwards, value);
    EXPECT_EQ(value, c.expected) << c.marker << " in " << c.source;
  }
}

TEST(TextHelpers, ReplaceAllAndFindSeparators) {
  EXPECT_EQ(ReplaceAll("A00.1", ".", ""), "A001");
  // The first "aa" becomes "a" and scanning goes on after it, so the one "a" that is left is not
  // matched again.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "a"), "aa");  // left to right, replacements not rescanned
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("abc", "z", "x"), "abc");
  // Here 300 replacements each make the text one character longer, 600 characters growing to 900.
  const QString longText = QString("ab").repeated(300);
  EXPECT_EQ(ReplaceAll(longText, "b", "cd"), QString("acd").repeated(300));

  // Each separator is listed once and in a fixed order, not the order it is met: "A\\B_C;D:E,F"
  // gives ",:;_\\". A point counts only when it is at the start or end, and "A.B." gives nothing.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"ИВАНОВ", ""},
      {".ИВАНОВ", "."},
      {"ИВАНОВ.", "."},
      {"ИВ.АНОВ", ""},
      {"A.B.", ""},  // the first point is neither first nor last
      {".A,.", ".,"},
      {"A\\B_C;D:E,F", ",:;_\\"},
      {"A,,B", ","},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSeparators(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(TextHelpers, AccompLevelTextAndMesCodeLevel) {
  // The digits act as bit sets, with 1, 2 and 4 standing for levels 1, 2 and 3. So 5 = 4 + 1 gives
  // "(13)" and 7 gives "(123)".
  const char* texts[] = {"(1)", "(2)", "(12)", "(3)", "(13)", "(23)", "(123)"};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(AccompLevelText(QString::number(i)), texts[i - 1]);
  EXPECT_EQ(AccompLevelText(""), "");
  EXPECT_EQ(AccompLevelText("0"), "");
  EXPECT_EQ(AccompLevelText("8"), "");
  EXPECT_THROW(AccompLevelText("x"), ConversionError);

  // A seven-character code, once trimmed, gives its first character. A twelve- or
  // sixteen-character code gives its 12th character plus 2: in "1234567890135678" that character
  // is 3, so the result is 5. Other lengths give 0.
  EXPECT_EQ(MesCodeLevel("1234567"), 1);
  EXPECT_EQ(MesCodeLevel("  7654321 "), 7);
  EXPECT_EQ(MesCodeLevel("123456789012"), 4);  // 12th character 2, plus 2
  EXPECT_EQ(MesCodeLevel("1234567890135678"), 5);
  EXPECT_EQ(MesCodeLevel("12345"), 0);
  EXPECT_EQ(MesCodeLevel("12345678"), 0);
  EXPECT_EQ(MesCodeLevel(""), 0);
  // A non-digit at the position that is read raises an error.
  EXPECT_THROW(MesCodeLevel("A234567"), ConversionError);
  EXPECT_THROW(MesCodeLevel("12345678901X"), ConversionError);
}

// Items are split on commas and are not trimmed. A trailing "*" or "+" on the code is ignored. The
// cases cover a plain stem with its subcodes, a stem ending in a point, stems with one to three
// decimals, and ranges whose ends have or lack decimals.
TEST(TextHelpers, DiagnosisInCodeListCoversEveryItemForm) {
  struct Case {
    const char* code;
    const char* list;
    bool expected;
  } cases[] = {
      {"A04.7", "A00-A09", true},
      {"A04.7", "A00-A09, B01", true},
      {"B01", "A00-A09, B01", false},  // the item has a leading blank
      {"B01", "A00-A09,B01", true},
      {"I10*", "I10", true},
      {"I10+", "I10", true},
      {"F12.2", "F10.0-F19.9", true},
      {"F19.9", "F10.0-F19.9", true},
      {"F20", "F10.0-F19.9", false},
      {"A00", "", false},
      // three characters: the code and its subcodes
      {"A00", "A00", true},
      {"A00.1", "A00", true},
      {"A00.01", "A00", true},
      {"A00.12", "A00", true},
      {"A00.123", "A00", false},
      {"A001", "A00", false},
      {"a00", "A00", false},
      // four characters ending in a point
      {"A00.", "A00.", true},
      {"A00", "A00.", true},
      {"A00.1", "A00.", false},
      // five, six and seven characters with a point
      {"A00.1", "A00.1", true},
      {"A00.12", "A00.1", true},
      {"A00.2", "A00.1", false},
      {"A00", "A00.1", false},
      {"A00.12", "A00.12", true},
      {"A00.1", "A00.12", false},
      {"A00.123", "A00.123", true},
      // A00-A09
      {"A00", "A00-A09", true},
      {"A09.99", "A00-A09", true},
      {"A10", "A00-A09", false},
      {"B05", "A00-B09", false},  // different letters: no form
      // A00.1-A05
      {"A00.1", "A00.1-A05", true},
      {"A00.0", "A00.1-A05", true},  // the stem followed by any digit
      {"A00", "A00.1-A05", false},
      {"A01", "A00.1-A05", true},
      {"A03.4", "A00.1-A05", true},
      {"A05.9", "A00.1-A05", true},
      {"A06", "A00.1-A05", false},
      {"A00.12", "A00.1-A05", false},
      // A00-A05.9
      {"A05.9", "A00-A05.9", true},
      {"A00", "A00-A05.9", true},
      {"A05.3", "A00-A05.9", true},
      {"A06", "A00-A05.9", false},
      // A00.1-A00.5 (equal stems)
      {"A00.3", "A00.1-A00.5", true},
      {"A00.35", "A00.1-A00.5", true},
      {"A00.1", "A00.1-A00.5", true},
      {"A00", "A00.1-A00.5", true},
      {"A00.6", "A00.1-A00.5", false},
      {"A00.0", "A00.1-A00.5", false},
      // A00.1-A05.9
      {"A00.1", "A00.1-A05.9", true},
      {"A00.15", "A00.1-A05.9", true},
      {"A05", "A00.1-A05.9", true},
      {"A03.2", "A00.1-A05.9", true},
      {"A05.9", "A00.1-A05.9", true},
      {"A00.2", "A00.1-A05.9", false},
      {"A06", "A00.1-A05.9", false},
      // A00.10-A00.15 and ranges below ten
      {"A00.12", "A00.10-A00.15", true},
      {"A00.16", "A00.10-A00.15", false},
      {"A00.1", "A00.10-A00.15", false},
      {"A00.5", "A00.05-A00.12", true},
      {"A00.05", "A00.05-A00.12", true},
      {"A00.10", "A00.05-A00.12", true},
      {"A00.13", "A00.05-A00.12", false},
      // other shapes match nothing
      {"A00", "A00-", false},
      {"A00", "A 00", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DiagnosisInCodeList(QString(c.code), QString(c.list)), c.expected) << c.code << " in " << c.list;
}

// A range end whose digits cannot be read raises ConversionError.
TEST(TextHelpers, DiagnosisRangeWithoutDigitsRaises) {
  EXPECT_THROW(DiagnosisInCodeList("A00", "AXX-AYY"), ConversionError);
  // Every item is examined: a malformed later item raises even after a match.
  EXPECT_THROW(DiagnosisInCodeList("A00", "A00,AXX-AYY"), ConversionError);
  EXPECT_THROW(DiagnosisInCodeList("A00", "A00.X-A00.5"), ConversionError);
}
