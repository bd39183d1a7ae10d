/*
 * Google Test cases for validating document series and numbers by document type, and for finding
 * the archiver program for an extension from the ArchiverPath setting.
 */
#include "common/AssociatedExe.h"
#include "common/Config.h"
#include "common/DocMasks.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

// Each type has its own shape. Type 14 wants a spaced digit series and 6 or 7 digits, and type 26
// allows only an empty series. Types 1 and 3 take Roman numerals, a hyphen and Cyrillic capitals.
// Type 4 takes capitals А to Я without Ё. A number made of one repeated character, or a single
// character, is rejected. Types 0, 19, 20, 28 and -1 fail in every case shown.
TEST(DocMasks, SeriesAndNumberOfEachKindOfMask) {
  struct Case {
    int type;
    const char* series;
    const char* number;
    bool ok;
  } cases[] = {
      {14, "45 06", "123456", true},
      {14, "45 06", "1234567", true},
      {14, "45 06", "000000", false},  // one character repeated
      {14, "4506", "123456", false},
      {14, "45 06", "12345", false},
      {26, "", "123456", true},
      {26, "А", "123456", false},
      {26, " ", "123456", false},
      {1, "XIV-АБ", "123456", true},
      {1, "XIV-AB", "123456", false},  // Latin letters
      {1, "IУ-ЛЖ", "654321", true},
      {1, "XXXXX-АБ", "123456", false},
      {1, "I,-АБ", "123456", true},  // "," is a member of the set
      {3, "X-ЯЯ", "123456", true},
      {19, "", "", false},
      {20, "АБ", "123456", false},
      {0, "", "123456", false},
      {28, "", "123456", false},
      {-1, "", "123456", false},
      {4, "АБ", "1234567", true},
      {4, "ЁЖ", "1234567", false},  // Ё is not in А-Я
      {4, "аб", "1234567", false},
      {4, "АБ", "1111111", false},
      {7, "АБ", "123456", true},
      {7, "АБ", "12345678", false},
      {2, "AB 12-", "12345678", true},
      {2, "АБ-1", "12", true},
      {2, "AБ", "12", false},  // Latin and Cyrillic in one series
      {2, "", "12", true},
      {2, "AB", "", false},
      {2, "AB", "7", false},  // one character
      {11, "AБ 1", "12", true},
      {9, "A", "1234567890", true},
      {9, "A", "12345678901", false},
      {25, "12", "1234567", true},
      {25, "АБ", "1234567", true},
      {25, "A1", "1234567", false},
      {27, "", "123456789012", true},
      {8, "12", "1234567", true},
      {8, "1", "1234567", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckDocSeriesNumber(c.type, QString::fromUtf8(c.series), QString::fromUtf8(c.number)), c.ok)
        << c.type << " '" << c.series << "' '" << c.number << "'";
}

// Only the rar extension, in any letter case, gives a program. A bare name is looked up on PATH. A
// quoted program followed only by "%1" is accepted, while extra arguments, a missing file or an
// empty setting all give an empty string.
TEST(AssociatedExe, ArchiverFromTheSetting) {
  Config config;
  config.ArchiverPath = "sh";
  const QString sh = GetAssociatedExe(config, "rar");
  EXPECT_EQ(sh, QStandardPaths::findExecutable("sh"));
  EXPECT_FALSE(sh.isEmpty());
  EXPECT_EQ(GetAssociatedExe(config, "RAR"), sh);
  EXPECT_EQ(GetAssociatedExe(config, "zip"), "");
  config.ArchiverPath = "\"" + sh + "\" a \"%1\"";
  EXPECT_EQ(GetAssociatedExe(config, "rar"), "");  // a command with arguments names no program file
  config.ArchiverPath = "\"" + sh + "\" \"%1\"";
  EXPECT_EQ(GetAssociatedExe(config, "rar"), sh);
  config.ArchiverPath = "/nonexistent/rar";
  EXPECT_EQ(GetAssociatedExe(config, "rar"), "");
  config.ArchiverPath = "";
  EXPECT_EQ(GetAssociatedExe(config, "rar"), "");
}
