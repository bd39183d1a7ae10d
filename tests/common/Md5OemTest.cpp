/*
 * Google Test cases for the MD5 routines and for detecting and converting DOS code page 866 text.
 * Digests are checked against known values and against QCryptographicHash as an independent
 * reference. The OEM tests count byte classes in buffers encoded with each code page and check
 * when text is judged to be 866 and re-read as Windows-1251.
 */
#include "common/Md5.h"
#include "platform/codepage/Oem.h"
#include "platform/codepage/Codepage.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {
// The reference digest is uppercase hex, in the same form as Md5String.
QString independentMd5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}
}  // namespace

// These are the well-known MD5 digests of these strings, in uppercase hex.
TEST(Md5, KnownDigests) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5String(QString::fromLatin1(c.text)), c.digest) << c.text;
}

TEST(Md5, PaddingBoundariesAndPiecewiseUpdates) {
  // The lengths sit around the padding limits: 55 bytes leave room for the 0x80 byte and the
  // 8-byte length in one block, while 56 forces a second block. 119 and 120 do the same for the
  // second block.
  for (int len : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    QByteArray bytes;
    for (int i = 0; i < len; ++i) bytes.append(char('A' + i % 26));
    EXPECT_EQ(Md5StringOfBytes(bytes), independentMd5(bytes)) << len;

    // The same message fed in uneven pieces, and the context is reusable after Md5Final.
    Md5Context ctx;
    Md5Init(ctx);
    for (int i = 0; i < len;) {
      // Pieces run from 1 to 7 bytes depending on i, so the updates fall across 64-byte block
      // boundaries at odd offsets.
      const int n = qMin(1 + i % 7, len - i);
      Md5Update(ctx, bytes.constData() + i, n);
      i += n;
    }
    const Md5Digest d = Md5Final(ctx);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.data()), 16).toHex().toUpper(),
              independentMd5(bytes).toLatin1()) << len;
    // Md5Final leaves count and lengthLo at zero, which is what lets the context be reused.
    EXPECT_EQ(ctx.count, 0);
    EXPECT_EQ(ctx.lengthLo, 0u);
  }
  // Rotation moves the top bit round to bit 0.
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
}

TEST(Md5, DigestOfTheWindows1251Bytes) {
  // Md5String hashes the Windows-1251 bytes of the text, so the Cyrillic part gives a different
  // digest than UTF-8 would.
  const QString key = QString::fromUtf8("12345") + QString::fromUtf8("370001") + QString::fromUtf8("ЕНП7001");
  EXPECT_EQ(Md5String(key), independentMd5(codepage::toCp1251(key)));
  EXPECT_NE(Md5String(key), independentMd5(key.toUtf8()));
}

TEST(Oem, CountsAndVerdicts) {
  const QByteArray ascii("IVANOV 123");
  EXPECT_FALSE(LooksLikeOemBuf(ascii.constData(), ascii.size()));
  EXPECT_EQ(OemToAnsiIfNeeded(ascii), ascii);

  // Both В letters fall on 0xC2, which is why that histogram slot holds 2. The histogram is
  // indexed from 0xB0.
  const QByteArray win = codepage::toCp1251(QString::fromUtf8("ИВАНОВ"));  // C0-DF
  CharClassCounts c = CountCharClasses(win.constData(), win.constData() + win.size());
  EXPECT_EQ(c.c866, 0);
  EXPECT_EQ(c.c1251, 6);
  EXPECT_EQ(c.box, 6);
  EXPECT_EQ(c.boxHistogram[0xC2 - 0xB0], 2);
  EXPECT_FALSE(LooksLikeOemBuf(win.constData(), win.size()));
  EXPECT_EQ(OemToAnsiIfNeeded(win), win);

  const QByteArray dos = codepage::toCp866(QString::fromUtf8("ИВАНОВ"));  // 80-9F
  c = CountCharClasses(dos.constData(), dos.constData() + dos.size());
  EXPECT_EQ(c.c866, 6);
  EXPECT_EQ(c.c1251, 0);
  EXPECT_TRUE(LooksLikeOem(dos.constData(), dos.constData() + dos.size()));
  // Buffers judged to be 866 are converted to the Windows-1251 bytes of the same text.
  EXPECT_EQ(OemToAnsiIfNeeded(dos), win);

  struct Case {
    const char* text;
    codepage::Page page;
    bool oem;
  } cases[] = {
      {"иванов", codepage::Page::Cp1251, false},       // E0-EF count for both pages: a tie
      {"Иванов Пётр", codepage::Page::Cp1251, false},
      {"иванов", codepage::Page::Cp866, true},
      {"Рыжий", codepage::Page::Cp866, true},
      {"АБ", codepage::Page::Cp1251, false},           // box 2, no value more than once
      {"═══", codepage::Page::Cp866, true},            // one box value above half of box
  };
  for (const Case& k : cases) {
    const QByteArray b = codepage::encode(QString::fromUtf8(k.text), k.page);
    EXPECT_EQ(LooksLikeOemBuf(b.constData(), b.size()), k.oem) << k.text;
  }
}

// The QString overload re-encodes the text as Windows-1251, tests the bytes, and decodes them as
// 866 when they look like DOS text. A name that was read correctly comes back unchanged.
TEST(Oem, TextReadAsWindows1251IsReadAgainAsDos) {
  // A name stored in code page 866 and read as Windows-1251, "Ш" (byte 98) included.
  const QString name = QString::fromUtf8("ШИШКИНА Наталья");
  const QString misread = codepage::fromCp1251(codepage::toCp866(name));
  EXPECT_NE(misread, name);
  EXPECT_EQ(OemToAnsiIfNeeded(misread), name);
  EXPECT_EQ(OemToAnsiIfNeeded(name), name);
  const QString longName = name.repeated(30);  // longer than 255 characters: converted whole
  EXPECT_EQ(OemToAnsiIfNeeded(codepage::fromCp1251(codepage::toCp866(longName))), longName);
}
