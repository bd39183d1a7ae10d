/*
 * Table-driven checks of the loader's pure helpers: reading typed values from XML node lists with
 * per-key defaults, splitting and reformatting date text, previous-month dates, document series,
 * case codes, admission of a case to the report, choosing three accompanying diagnosis places, and
 * converting values to column types. Each test lists inputs with their expected outputs and loops
 * over them, streaming the input when a check fails. Nodes builds the node lists the XML readers
 * take.
 */
#include "common/ConversionError.h"
#include "packages/PackageLoader.h"
#include "packages/PackageLoaderCases.h"
#include "packages/PackageLoaderRows.h"
#include "packages/PackageLoaderXml.h"
#include "packages/PackagePersons.h"

#include <gtest/gtest.h>

using namespace packages;

namespace {

// A list of elements <V>text</V> (the document lives as long as the list is used).
struct Nodes {
  // doc is declared before list so it is built first; the nodes in list belong to it.
  xml::Document doc = xml::Document::create("R");
  std::vector<XmlNode> list;
  explicit Nodes(const QStringList& texts) {
    for (const QString& t : texts) doc.root().append("V", t);
    list = doc.root().children("V");
  }
};

}  // namespace

TEST(PackageXmlValues, ReadXmlValueByKindAndDefaultKey) {
  // A null QVariant of type int, which is what kind 3 gives for a missing value without a key.
  const QVariant none(QMetaType::fromType<int>());
  struct Case {
    QStringList texts;
    // index picks the node to read; with no texts, index 0 is past the end and reads as a missing
    // value.
    int index;
    const char* key;
    int kind;
    QVariant expected;
  } cases[] = {
      {{}, 0, "RSLT", 1, QStringLiteral("104")},
      {{"  "}, 0, "ISHOD", 2, QStringLiteral("102")},  // blanks only count as empty
      {{}, 0, "SPEC_CODE", 1, QStringLiteral("null")},
      {{}, 0, "NOVOR", 3, QStringLiteral("0")},
      {{}, 0, "", 1, 0},
      {{}, 0, "OTHER", 1, 0},  // a key outside the table is no key
      {{}, 0, "rslt", 2, QString()},  // keys match case-sensitively
      {{}, 0, "", 3, none},
      {{}, 0, "", 2, QString()},
      {{}, 0, "", 4, 0},
      {{" 12 "}, 0, "RSLT", 1, 12},
      {{"a", " b "}, 1, "", 2, QStringLiteral("b")},
      {{"12,5"}, 0, "", 4, 12.5},
      {{"7"}, 0, "", 3, 7},
  };
  // From the table: a missing value with a key from the table gives that key's text whatever the
  // kind, while without one kinds 1 and 4 give 0, kind 2 a null string and kind 3 a null int.
  // Present values are trimmed; kinds 1 and 3 read integers and kind 4 accepts a decimal comma.
  for (const Case& c : cases) {
    Nodes n(c.texts);
    const QVariant v = ReadXmlValue(n.list, c.index, QString::fromLatin1(c.key), c.kind);
    EXPECT_EQ(v, c.expected) << c.texts.join('|').toStdString() << " " << c.key << " kind " << c.kind;
    // QVariant equality treats a null QString as equal to an empty one, so nullness is compared on
    // its own.
    EXPECT_EQ(v.isNull(), c.expected.isNull());
  }
  // Another kind gives the value back.
  Nodes empty({});
  // Kind 9 is none of the read kinds, and the fifth argument comes back as given.
  EXPECT_EQ(ReadXmlValue(empty.list, 0, QString(), 9, QStringLiteral("kept")), QStringLiteral("kept"));
  // Both texts throw for the integer kind and the decimal kind alike; the second comma makes
  // "1,234,5" no number.
  for (const char* bad : {"1,234,5", "x"}) {
    Nodes n({QString::fromLatin1(bad)});
    EXPECT_THROW(ReadXmlValue(n.list, 0, QString(), 4), ConversionError) << bad;
    EXPECT_THROW(ReadXmlValue(n.list, 0, QString(), 1), ConversionError) << bad;
  }
}

TEST(PackageXmlValues, SplitDateTokenAndXmlDateToDmy) {
  struct Split {
    const char* text;
    const char* head;
    const char* rest;
  } splits[] = {{"2016-06-01", "2016", "06-01"}, {"2016", "2016", ""}, {"2016-", "2016", ""}, {"", "", ""},
                {"01 -x5", "01", "5"}};
  // The text is cut at the first '-': head gets what comes before it and rest what follows, and in
  // "01 -x5" the space and the x are dropped, giving "01" and "5".
  for (const Split& s : splits) {
    // Both outputs start as "old" so that every case, even the empty text, proves they are
    // overwritten.
    QString rest = QStringLiteral("old"), head = QStringLiteral("old");
    SplitDateToken(QString::fromLatin1(s.text), rest, head);
    EXPECT_EQ(head, QString::fromLatin1(s.head)) << s.text;
    EXPECT_EQ(rest, QString::fromLatin1(s.rest)) << s.text;
  }
  struct Date {
    const char* text;
    const char* result;
  } dates[] = {{"2016-06-01", "01.06.2016"},
               {"2016-06-01 10:20:30", "01.06.2016"},
               {"2016-06-01T10:20:30", "2016-06-01T10:20:30"},
               {"2016-6-1", "2016-6-1"},
               {"16-06-01", "16-06-01"},
               {"", ""},
               {"01.06.2016", "01.06.2016"}};
  // Only yyyy-mm-dd, alone or followed by a space and a time, becomes dd.mm.yyyy; a T separator,
  // unpadded parts, a two-digit year or a dotted date come back unchanged.
  for (const Date& d : dates) EXPECT_EQ(XmlDateToDmy(QString::fromLatin1(d.text)), QString::fromLatin1(d.result)) << d.text;
}

// The cases cross a year boundary and both a leap and a common February: March 2016 gives 29
// February as the previous month's last day.
TEST(PackageLoaderHelpers, DatesOfTheLoad) {
  struct Case {
    QDate first, last, prevFirst, prevLast;
  } cases[] = {
      {{2017, 1, 1}, {2017, 1, 31}, {2016, 12, 1}, {2016, 12, 31}},
      {{2016, 3, 1}, {2016, 3, 31}, {2016, 2, 1}, {2016, 2, 29}},
      {{2017, 3, 1}, {2017, 3, 31}, {2017, 2, 1}, {2017, 2, 28}},
      {{2017, 5, 1}, {2017, 5, 31}, {2017, 4, 1}, {2017, 4, 30}},
  };
  for (const Case& c : cases) {
    const LoadDates d = LoadDatesFor(c.first, c.last);
    EXPECT_EQ(d.PrevFirst, c.prevFirst);
    EXPECT_EQ(d.PrevLast, c.prevLast);
  }
}

// For type 14 a four-digit series gets a space after its second digit and a run of spaces shrinks
// to one; a space elsewhere, another type or an empty series keep the text as it is.
TEST(PackageLoaderHelpers, IdentitySeriesOfTypeFourteen) {
  struct Case {
    const char* type;
    const char* series;
    const char* result;
  } cases[] = {{"14", "4506", "45 06"}, {"14", "45 06", "45 06"}, {"14", "45  06", "45 06"},
               {"14", "4 506", "4 506"}, {"3", "4506", "4506"},   {"14", "", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(NormalizedDocSeries(QString::fromLatin1(c.type), QString::fromLatin1(c.series)),
              QString::fromLatin1(c.result))
        << c.series;
}

TEST(PackageLoaderHelpers, CodesOfACase) {
  // USL_OK 1, 11 and 12 map to hospital type 1, 22 to 2 and 24 to 4.
  EXPECT_EQ(HospitalTypeOfUslOk(1), 1);
  EXPECT_EQ(HospitalTypeOfUslOk(11), 1);
  EXPECT_EQ(HospitalTypeOfUslOk(12), 1);
  EXPECT_EQ(HospitalTypeOfUslOk(22), 2);
  EXPECT_EQ(HospitalTypeOfUslOk(24), 4);
  struct Kind {
    int vidpom, funding, kind;
  } kinds[] = {{31, 12, 2}, {31, 8, 1}, {32, 0, 6}, {5, 0, 7}, {13, 0, 1}, {11, 19, 2}, {31, 3, 5}, {2, 0, 2}};
  // Pairs of VIDPOM and FUNDING with their payment kind; the loader tests rely on 31 with 12
  // giving 2 and 32 giving 6.
  for (const Kind& k : kinds) EXPECT_EQ(RecordPaymentKind(k.vidpom, k.funding), k.kind) << k.vidpom << "/" << k.funding;
  // The code is upper-cased and only a trailing point is dropped.
  EXPECT_EQ(DiagnosisCode(QStringLiteral("K35.")), "K35");
  EXPECT_EQ(DiagnosisCode(QStringLiteral("k35.8")), "K35.8");
  EXPECT_EQ(DiagnosisCode(QStringLiteral("k35")), "K35");
  // The number is what follows the four yymm digits after the underscore: 1702101 gives 101, 17023
  // gives 3, and 1702 alone gives 0.
  EXPECT_EQ(PackageNumberOfStem(QStringLiteral("HS45001M450092_1702101")), 101);
  EXPECT_EQ(PackageNumberOfStem(QStringLiteral("HS45001M450092_1702")), 0);
  EXPECT_EQ(PackageNumberOfStem(QStringLiteral("HS45001M450092_17023")), 3);
  // A seven-character code gives 1 and the sixteen-character one its twelfth character, 3; an
  // empty or one-character code gives 0.
  EXPECT_EQ(StandardLevel(QStringLiteral("1234567")), 1);
  EXPECT_EQ(StandardLevel(QStringLiteral("ABCDEFGHIJK3MNOP")), 3);
  EXPECT_EQ(StandardLevel(QString()), 0);
  EXPECT_EQ(StandardLevel(QStringLiteral("X")), 0);
  // A 13-digit code splits into parts of 2, 3, 3 and 3 digits with the fifth part null, and a
  // one-digit code gives a null first part.
  const auto k13 = KladrParts(QStringLiteral("3700000100000"));
  EXPECT_EQ(k13[0], "37");
  EXPECT_EQ(k13[1], "000");
  EXPECT_EQ(k13[2], "001");
  EXPECT_EQ(k13[3], "000");
  EXPECT_TRUE(k13[4].isNull());
  EXPECT_TRUE(KladrParts(QStringLiteral("3"))[0].isNull());
  // Everything from the first point on is dropped and the name upper-cased; a long name is clipped
  // to 16 characters.
  EXPECT_EQ(WorkstationNameForReports(QStringLiteral("desk-07.fund.local")), "DESK-07");
  EXPECT_EQ(WorkstationNameForReports(QStringLiteral("averyveryverylongname")).size(), 16);
}

TEST(PackageLoaderHelpers, CaseInTheReportByDischargeResultAndRepeat) {
  // Report month March 2017, so February is the previous month.
  const LoadDates d = LoadDatesFor(QDate(2017, 3, 1), QDate(2017, 3, 31));
  struct Case {
    QDate out;
    int rslt, prNov;
    bool in;
  } cases[] = {
      {{2017, 3, 1}, 101, 0, true},  {{2017, 3, 31}, 101, 0, true}, {{2017, 2, 28}, 105, 0, true},
      {{2017, 2, 28}, 205, 0, true}, {{2017, 2, 28}, 102, 0, false}, {{2017, 1, 15}, 105, 0, false},
      {{2017, 1, 15}, 101, 1, true}, {{2017, 4, 1}, 101, 1, false}, {{2017, 4, 1}, 101, 0, false},
  };
  // A discharge inside March is in; on 28 February only with result 105 or 205; in January only
  // when prNov is 1; in April never, even with prNov 1.
  for (const Case& c : cases)
    EXPECT_EQ(CaseInReport(d, c.out, c.rslt, c.prNov), c.in) << c.out.toString().toStdString() << " " << c.rslt;
}

TEST(PackageLoaderHelpers, FurtherDiagnosesCompeteForThreePlaces) {
  const QHash<QString, int> groups{{"A1", 10}, {"A2", 10}, {"A3", 20}, {"A4", 30}, {"A5", 30},
                                   {"B1", 10}, {"B2", 20}, {"B3", 30}, {"C1", 10}, {"C3", 10}};
  // Codes missing from the table get group 0.
  auto groupOf = [&](const QString& c) { return groups.value(c, 0); };
  auto places = [&](const QStringList& codes, bool compete) {
    std::vector<DiagnosisItem> items;
    // Each item pairs a code with a second value made by appending m; only the code is read back.
    for (const QString& c : codes) items.push_back({c, c + QStringLiteral("m")});
    QStringList out;
    for (const DiagnosisPlace& p : ChooseDiagnosisPlaces(items, compete, groupOf))
      out << (p.Code.isNull() ? QStringLiteral("-") : p.Code.toString());
    return out.join(',');
  };
  // With competition, A2, whose group 10 A1 already holds, gives place 2 to A4 of group 30;
  // without it the first three codes keep their order.
  EXPECT_EQ(places({"A1", "A2", "A3", "A4", "A5"}, true), "A1,A4,A3");
  EXPECT_EQ(places({"A1", "A2", "A3", "A4", "A5"}, false), "A1,A2,A3");
  // With fewer than three codes the empty place holds a null code, shown as -.
  EXPECT_EQ(places({"A1", "A2"}, true), "A1,A2,-");
  EXPECT_EQ(places({"X", "A1", "A3", "A4"}, true), "A4,A1,A3");  // a place without a group is taken first
  EXPECT_EQ(places({"B1", "B2", "B3", "A5", "Z"}, true), "B1,B2,B3");  // all groups differ, or no group: dropped
  EXPECT_EQ(places({"C1", "B2", "C3", "A4"}, true), "C1,B2,A4");  // groups 1 and 3 equal: place 3
  EXPECT_EQ(places({"C1", "C3", "A1", "A4"}, true), "C1,C3,A4");  // all three equal: place 3 wins over place 2
}

// Text is trimmed before conversion, and an empty text converts to null and succeeds; dates are
// read as yyyy-MM-dd or dd.MM.yyyy, and an impossible month fails.
TEST(PackageLoaderRows, ValuesConvertToTheirColumnTypes) {
  QVariant out;
  EXPECT_TRUE(ConvertForColumn(QStringLiteral(" 12 "), QMetaType::Int, &out));
  EXPECT_EQ(out.toInt(), 12);
  EXPECT_TRUE(ConvertForColumn(QString(), QMetaType::Int, &out));
  EXPECT_TRUE(out.isNull());
  EXPECT_FALSE(ConvertForColumn(QStringLiteral("12a"), QMetaType::Int, &out));
  EXPECT_TRUE(ConvertForColumn(QStringLiteral("2017-03-01"), QMetaType::QDate, &out));
  EXPECT_EQ(out.toDate(), QDate(2017, 3, 1));
  EXPECT_TRUE(ConvertForColumn(QStringLiteral("01.03.2017"), QMetaType::QDate, &out));
  EXPECT_EQ(out.toDate(), QDate(2017, 3, 1));
  EXPECT_FALSE(ConvertForColumn(QStringLiteral("2017-13-01"), QMetaType::QDate, &out));
  EXPECT_TRUE(ConvertForColumn(QString(), QMetaType::QDate, &out));
  EXPECT_TRUE(out.isNull());
  EXPECT_TRUE(ConvertForColumn(5, QMetaType::QString, &out));
  EXPECT_EQ(out, QStringLiteral("5"));
  EXPECT_TRUE(ConvertForColumn(QStringLiteral("4"), QMetaType::Short, &out));
  EXPECT_EQ(out.toInt(), 4);
  EXPECT_TRUE(ConvertForColumn(QStringLiteral("12.5"), QMetaType::Double, &out));
  EXPECT_DOUBLE_EQ(out.toDouble(), 12.5);
}
