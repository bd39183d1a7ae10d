#include "platform/codepage/Codepage.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlRecords.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <malloc.h>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// What readRecords gives: the texts of N_ZAP of the records handed over, and the error.
struct Read {
  QStringList records;
  QString error;
};

Read ReadZaps(const QString& path, const xml::RecordLimits& limits = {}) {
  Read r;
  try {
    xml::readRecords(path, {"ZAP"}, [&](const xml::Element& e) { r.records << e.childText("N_ZAP"); }, limits);
  } catch (const xml::Error& e) {
    r.error = e.text();
  }
  return r;
}

}  // namespace

// A file of many records and much that is no record: each record comes whole and in order, a
// record inside another stays part of it, and the memory held does not grow with the file.
TEST(XmlRecords, HandsOverEachRecordWholeAndKeepsNothingElse) {
  QTemporaryDir dir;
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ZL_LIST><ZGLV><VERSION>2.1</VERSION></ZGLV>";
  constexpr int kRecords = 60000;
  for (int i = 1; i <= kRecords; ++i) {
    xml += "<ZAP><N_ZAP>" + QByteArray::number(i) + "</N_ZAP><PACIENT><FAM>" +
           codepage::toCp1251(QStringLiteral("Иванов")) + "</FAM></PACIENT>";
    if (i == 2) xml += "<ZAP><N_ZAP>inner</N_ZAP></ZAP>";
    xml += "<SLUCH><IDCASE>" + QByteArray::number(i) + "</IDCASE><KOL_KD TS=\"1\">5</KOL_KD></SLUCH></ZAP>\n";
    xml += "<JUNK/><JUNK/><!-- note --><JUNK>text</JUNK>";
  }
  xml += "</ZL_LIST>";
  const QString path = WriteFile(dir, "HM.xml", xml);
  ASSERT_GT(xml.size(), 8 << 20);

  int count = 0;
  size_t heldFirst = 0, heldMost = 0;
  xml::readRecords(path, {"ZAP"}, [&](const xml::Element& zap) {
    ++count;
    EXPECT_EQ(zap.childText("N_ZAP"), QString::number(count));
    EXPECT_EQ(zap.firstChild("PACIENT").childText("FAM"), QStringLiteral("Иванов"));
    EXPECT_EQ(zap.firstChild("SLUCH").firstChild("KOL_KD").attribute("TS"), QStringLiteral("1"));
    EXPECT_EQ(zap.children("ZAP").size(), count == 2 ? 1u : 0u);
    const size_t held = mallinfo2().uordblks;
    if (count == 1) heldFirst = held;
    heldMost = std::max(heldMost, held);
  });
  EXPECT_EQ(count, kRecords);
  // The whole file as a tree takes hundreds of megabytes; one record at a time, next to nothing.
  EXPECT_LT(heldMost - heldFirst, size_t(4 << 20));
}

TEST(XmlRecords, RefusesWhatPassesTheBoundsOrLiesAboutItsEncodingQuietly) {
  QTemporaryDir dir;
  const QByteArray head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ZL_LIST><ZAP><N_ZAP>1</N_ZAP></ZAP>";
  QByteArray manyAttributes = head + "<ZAP><N_ZAP a0=\"0\"";
  for (int i = 1; i < 100000; ++i) manyAttributes += " a" + QByteArray::number(i) + "=\"x\"";
  manyAttributes += ">2</N_ZAP></ZAP></ZL_LIST>";
  QByteArray bigRecord = head + "<ZAP><N_ZAP>2</N_ZAP>";
  for (int i = 0; i < 500; ++i) bigRecord += "<X/>";
  bigRecord += "</ZAP></ZL_LIST>";
  QByteArray attributes65 = head + "<ZAP><N_ZAP";
  for (int i = 0; i < 65; ++i) attributes65 += " a" + QByteArray::number(i) + "='>'";
  attributes65 += ">2</N_ZAP></ZAP></ZL_LIST>";
  // "Петров" in UTF-8 has no byte that Windows-1251 lacks: it would be read as other letters.
  const QByteArray utf8Text = QStringLiteral("<ZAP><N_ZAP>2</N_ZAP><FAM>Петров</FAM></ZAP></ZL_LIST>").toUtf8();
  const QByteArray cp1251Text = codepage::toCp1251(QStringLiteral("<ZAP><N_ZAP>2</N_ZAP><FAM>Петров</FAM></ZAP></ZL_LIST>"));
  const QByteArray utf8Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZL_LIST><ZAP><N_ZAP>1</N_ZAP></ZAP>";
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList fragments;  // in the message
    QStringList records;    // handed over before the fault
  } cases[] = {
      {"attributes", manyAttributes, {QStringLiteral("отклонён: у элемента более 64 атрибутов")}, {}},
      {"attributes65", attributes65, {QStringLiteral("более 64 атрибутов")}, {}},
      {"record", bigRecord, {QStringLiteral("отклонён: запись слишком велика: более 100 элементов")}, {}},
      {"doctype", "<!DOCTYPE z [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ZL_LIST>&e;</ZL_LIST>",
       {QStringLiteral("DOCTYPE")}, {}},
      {"cut", head + "<ZAP><N_ZAP>2</N_ZAP>", {QStringLiteral("повреждён"), QStringLiteral("(строка 2: ")}, {}},
      {"1251 over utf8", head + utf8Text,
       {QStringLiteral("повреждён: объявлена кодировка windows-1251, а текст записан в UTF-8")}, {}},
      {"utf8 over 1251", utf8Head + cp1251Text, {QStringLiteral("повреждён"), QStringLiteral("UTF-8")}, {}},
      {"undefined byte", head + "<ZAP><N_ZAP>\x98</N_ZAP></ZAP></ZL_LIST>", {QStringLiteral("повреждён"), QStringLiteral("(")}, {}},
      {"empty", "", {QStringLiteral("пуст")}, {}},
  };
  xml::RecordLimits limits;
  limits.maxRecordNodes = 100;
  for (const Case& c : cases) {
    const QString path = WriteFile(dir, QString::fromLatin1(c.name) + ".xml", c.bytes);
    testing::internal::CaptureStderr();
    const Read r = ReadZaps(path, limits);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_TRUE(r.error.contains(path)) << c.name << ": " << r.error.toStdString();
    for (const QString& f : c.fragments) EXPECT_TRUE(r.error.contains(f)) << c.name << ": " << r.error.toStdString();
    EXPECT_EQ(r.records, c.records) << c.name;
  }
  // Within the bounds, in either encoding as declared.
  EXPECT_EQ(ReadZaps(WriteFile(dir, "ok1251.xml", head + cp1251Text)).records, (QStringList{"1", "2"}));
  EXPECT_EQ(ReadZaps(WriteFile(dir, "okutf8.xml", utf8Head + utf8Text)).records, (QStringList{"1", "2"}));
}

// libxml2's own messages about a document read whole go into the error, not to standard error.
TEST(XmlRecords, DocumentErrorsCarryTheParsersWordsNotStandardError) {
  testing::internal::CaptureStderr();
  QString error;
  try {
    xml::Document::parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<A>\x98</A>", QStringLiteral("a.xml"));
  } catch (const xml::Error& e) {
    error = e.text();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(error.startsWith(QStringLiteral("Файл a.xml не является документом XML ("))) << error.toStdString();
}
