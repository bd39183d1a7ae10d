/*
 * Checks the writers and readers of registry XML packages. Value helpers turn dates, times, money
 * and integers into and out of element text. The list builders put header, account, person and
 * case elements into one tree in a fixed order, and the handles they return let sums be filled in
 * after the tree is built. The last test saves a tree in the registry encoding and reads its
 * account back. Render flattens a tree into text so that each test can compare a whole tree,
 * element order included, in one assertion.
 */
#include "packages/XmlPackage.h"

#include "common/ConversionError.h"
#include "platform/codepage/Codepage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The element tree as lines "  NAME[TS]=text", children indented.
void Render(const xml::Element& e, int depth, QStringList& out) {
  // Only leaf elements get "=text", so an element with children shows its name alone, and an empty
  // leaf shows as "NAME=".
  const auto kids = e.children();
  QString line = QString(depth * 2, QLatin1Char(' ')) + e.name();
  // Only the TS attribute is rendered, which is the one the KOL_KD elements carry.
  if (e.hasAttribute("TS")) line += QStringLiteral("[TS=%1]").arg(e.attribute("TS"));
  if (kids.empty()) line += QLatin1Char('=') + e.text();
  out << line;
  for (const xml::Element& k : kids) Render(k, depth + 1, out);
}

// Joins the lines with newlines and adds no trailing one, so expected strings end on their last
// element.
QString Render(const xml::Element& e) {
  QStringList out;
  Render(e, 0, out);
  return out.join(QLatin1Char('\n'));
}

// A filled stay record that the case tests share; each test changes only the fields it checks.
StaySluchRecord Stay() {
  StaySluchRecord s;
  s.IdCase = "501";
  s.UslOk = "1";
  s.Vidpom = "31";
  s.ForPom = "3";
  s.Extr = "1";
  s.Lpu = "450092";
  s.Podr = "12";
  s.Profil = "97";
  s.Det = "0";
  s.NHistory = "И-15";
  s.PPer = "1";
  s.Date1 = XmlDateTime(QDateTime(QDate(2017, 2, 1), QTime(8, 5, 0)));
  s.Date2 = XmlDateTime(QDateTime(QDate(2017, 2, 10), QTime(12, 0, 0)));
  s.Ds1 = "I21.0";
  s.Ds2 = {"E11.9"};
  s.Rslt = "101";
  // Empty but not null, so the stay test can show that RANKIN is still written, as "RANKIN=".
  s.Rankin = "";
  s.Ishod = "101";
  s.Prvs = "76";
  s.VersSpec = "V004";
  s.Iddokt = "123";
  s.Idsp = "33";
  return s;
}

}  // namespace

TEST(XmlPackage, ValueForms) {
  EXPECT_EQ(XmlDate(QDate(2017, 3, 5)), "2017-03-05");
  // An invalid date or date-time gives empty text, not an exception.
  EXPECT_EQ(XmlDate(QDate()), "");
  EXPECT_EQ(XmlDateTime(QDateTime(QDate(2017, 3, 5), QTime(7, 4, 9))), "2017-03-05 07:04:09");
  EXPECT_EQ(XmlDateTime(QDateTime()), "");
  // Written by hand, as the format text would write them.
  for (const QDate d : {QDate(1, 1, 1), QDate(999, 12, 31), QDate(2026, 11, 30), QDate(9999, 12, 31), QDate(-5, 1, 2)}) {
    // Years below 1000, year 9999 and a negative year must match Qt's own format text, so the
    // helper pads and signs years the same way Qt does.
    EXPECT_EQ(XmlDate(d), d.toString(QStringLiteral("yyyy-MM-dd")));
    // The 23:59:59.999 case shows that milliseconds are dropped, not rounded up to the next
    // second.
    for (const QTime t : {QTime(0, 0), QTime(9, 5, 7), QTime(23, 59, 59, 999)})
      EXPECT_EQ(XmlDateTime(QDateTime(d, t)), QDateTime(d, t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  }
  // The raw value 12345 is written as 1.23, so one rouble is 10000 raw units; fromRoubles(1500)
  // always gets two decimals.
  EXPECT_EQ(XmlMoney(Money::fromRaw(12345)), "1.23");
  EXPECT_EQ(XmlMoney(Money::fromRoubles(1500)), "1500.00");

  // Each text is read with XmlDateValue; a valid expected date means it must parse, an invalid one
  // means it must throw.
  struct Case {
    const char* text;
    QDate date;  // invalid: a conversion error
  } cases[] = {
      {"2016-06-01", QDate(2016, 6, 1)},
      {"2016-06-01 10:20:30", QDate(2016, 6, 1)},
      {" 2016-06-01 ", QDate(2016, 6, 1)},
      {"01.06.2016", QDate(2016, 6, 1)},  // the program's own date form is taken as it stands
      {"2016-06-01T10:20:30", QDate()},
      {"2016-6-1", QDate()},
      {"16-06-01", QDate()},
      {"2016-02-30", QDate()},
      {"", QDate()},
  };
  for (const Case& c : cases) {
    if (c.date.isValid()) {
      EXPECT_EQ(XmlDateValue(QString::fromUtf8(c.text)), c.date) << c.text;
    } else {
      // The rejected forms show that parsing is strict: a T separator, unpadded month or day, a
      // two-digit year, an impossible date like February 30, and empty text all fail.
      EXPECT_THROW(XmlDateValue(QString::fromUtf8(c.text)), ConversionError) << c.text;
    }
  }
  // Surrounding spaces are trimmed before the integer is read, but trailing letters or empty text
  // throw ConversionError.
  EXPECT_EQ(XmlIntValue(" 42 "), 42);
  EXPECT_THROW(XmlIntValue("4a"), ConversionError);
  EXPECT_THROW(XmlIntValue(""), ConversionError);
}

TEST(XmlPackage, PersListInFormatOrder) {
  // The leading true adds DATA_FORMAT=DBF to the header, as the check at the end of the test
  // shows.
  xml::Document doc = NewPersList({true, "2017-03-02", "LM450092T45_1702101", "HM450092T45_1702101", "5.1.3"});
  PersRecord p;
  p.IdPac = "501";
  p.Fam = QStringLiteral("Иванов");
  p.Im = QStringLiteral("Пётр");
  p.W = "1";
  p.Dr = "1950-01-31";
  p.DocType = "14";
  // An empty but non-null OKATOG is still written, as an empty element.
  p.Okatog = "";
  p.Kladrg = QString();
  p.Okatop = "37401";
  // Both records leave Kladrg null, yet only this one gets a KLADRG element, so whether it is
  // written depends on other fields of the record.
  AppendPers(doc.root(), p);
  PersRecord q;
  q.IdPac = "502";
  AppendPers(doc.root(), q);  // January: no KLADRG
  // A default record keeps ID_PAC, W, DR and OKATOG as empty elements and drops FAM, IM, DOCTYPE
  // and OKATOP.
  EXPECT_EQ(Render(doc.root()), QStringLiteral("PERS_LIST\n"
                                               "  ZGLV\n"
                                               "    VERSION=2.1\n"
                                               "    DATA_FORMAT=DBF\n"
                                               "    DATA=2017-03-02\n"
                                               "    FILENAME=LM450092T45_1702101\n"
                                               "    FILENAME1=HM450092T45_1702101\n"
                                               "    VORNAK_VER=5.1.3\n"
                                               "  PERS\n"
                                               "    ID_PAC=501\n"
                                               "    FAM=Иванов\n"
                                               "    IM=Пётр\n"
                                               "    W=1\n"
                                               "    DR=1950-01-31\n"
                                               "    DOCTYPE=14\n"
                                               "    OKATOG=\n"
                                               "    KLADRG=\n"
                                               "    OKATOP=37401\n"
                                               "  PERS\n"
                                               "    ID_PAC=502\n"
                                               "    W=\n"
                                               "    DR=\n"
                                               "    OKATOG="));
  // With the flag false, the header has no DATA_FORMAT element at all.
  EXPECT_FALSE(Render(NewPersList({false, "d", "L", "H", "v"}).root()).contains("DATA_FORMAT"));
}

TEST(XmlPackage, CaseListInFormatOrderWithSumsFilledLater) {
  xml::Document doc = NewZlList({"2017-03-02", "HS45001M450092_17021"});
  // The last member is the KOL_KD counts; each nonzero count gets TS set to its position from 1,
  // and a zero gives an empty element without TS. Here 12 is first (TS=1) and 3 is fourth (TS=4).
  SchetRecord schet{"7", "450092", "2017", "2", "15", "2017-03-02", "1500.00", {12, 0, 0, 3}};
  AppendSchet(doc.root(), schet);
  // The two values become N_ZAP and PR_NOV.
  const xml::Element zap = AppendZap(doc.root(), "1", "0");
  PacientRecord pac;
  pac.IdPac = "501";
  pac.Vpolis = "3";
  pac.Npolis = "4550000000000001";
  pac.StOkato = "37000";
  pac.Smo = "45001";
  pac.SmoOk = "37000";
  pac.Novor = "0";
  // VnovD gives no element in PACIENT, while SPOLIS and SMO_OGRN are written empty even though
  // they are not set.
  pac.VnovD = "0";
  AppendPacient(zap, pac);
  StaySluchRecord s = Stay();
  // The payment block adds OPLATA, SUMP, SANK_IT and the SANK elements after SUMV.
  s.PaymentBlock = true;
  s.Oplata = "2";
  s.SankIt = "100.00";
  // The empty fifth field of the sanction gives no element, so SANK has five children here.
  s.Sank = {{"1", "100", "1", "53", "", "1"}};
  // A null Dopfond writes no DOPFOND; the next test sets it to "1" and DOPFOND appears last.
  s.Dopfond = QString();
  // NUM_MTL is written as 0 for a stay, ED_KOL=1.00 is added, and with VersSpec V004 no VERS_SPEC
  // element appears.
  const SluchElements stay = AppendStaySluch(zap, s);
  TreatmentSluchRecord t;
  t.IdCase = "501";
  t.NumMtl = "1";
  t.UslOk = "1";
  t.Vidpom = "32";
  t.VidHmp = "09.00.001";
  t.ForPom = "3";
  // A second member that is not empty adds CODE_MES under that DS2.
  t.Ds2 = {{"E11.9", ""}, {"I10", "st36.001"}};
  // The doctor as text writes PRVS=0 and IDDOKT=0, followed by VR_SPEC and VR_FIO.
  t.DoctorAsText = true;
  t.VrSpec = QStringLiteral("хирург");
  t.Idsp = "33";
  t.SovmP = "";
  t.Funding = "2";
  t.PaymentBlock = true;
  const SluchElements rec = AppendTreatmentSluch(zap, t);
  // DOZ and KOL each become an element holding ED and VALUE, from the dose and quantity pairs.
  AppendLekar(rec.Sluch, {"m", "t", "f", "mg", "5", "шт", "2", "2017-02-02", "2017-02-03"});
  AppendUsl(rec.Sluch, {"1", "450092", "12", "97", "0", "2017-02-02 10:00:00", "2017-02-02 10:00:00", "I21.0",
                        "A16.12.004", "2", "1.00", "100.00", "100.00", "0.00", "76", "123", QString("1")});
  // The sums are set through the handles after everything else is appended, and the render shows
  // the new text, so the handles point into the tree.
  rec.Sumv.setText("900.00");
  rec.SumvOne.setText("10.00");
  rec.Sump.setText("0");
  stay.Sumv.setText("1500.00");
  stay.Sump.setText("1400.00");

  // The empty SovmP writes no SOVM_P, and with VIDPOM 32 the VID_HMP element comes right after
  // FOR_POM.
  EXPECT_EQ(Render(doc.root()), QStringLiteral("ZL_LIST\n"
                                               "  ZGLV\n"
                                               "    VERSION=2.1\n"
                                               "    DATA=2017-03-02\n"
                                               "    FILENAME=HS45001M450092_17021\n"
                                               "  SCHET\n"
                                               "    CODE=7\n"
                                               "    CODE_MO=450092\n"
                                               "    YEAR=2017\n"
                                               "    MONTH=2\n"
                                               "    NSCHET=15\n"
                                               "    DSCHET=2017-03-02\n"
                                               "    SUMMAV=1500.00\n"
                                               "    KOL_KD[TS=1]=12\n"
                                               "    KOL_KD=\n"
                                               "    KOL_KD=\n"
                                               "    KOL_KD[TS=4]=3\n"
                                               "  ZAP\n"
                                               "    N_ZAP=1\n"
                                               "    PR_NOV=0\n"
                                               "    PACIENT\n"
                                               "      ID_PAC=501\n"
                                               "      VPOLIS=3\n"
                                               "      SPOLIS=\n"
                                               "      NPOLIS=4550000000000001\n"
                                               "      ST_OKATO=37000\n"
                                               "      SMO=45001\n"
                                               "      SMO_OGRN=\n"
                                               "      SMO_OK=37000\n"
                                               "      NOVOR=0\n"
                                               "    SLUCH\n"
                                               "      IDCASE=501\n"
                                               "      NUM_MTL=0\n"
                                               "      USL_OK=1\n"
                                               "      VIDPOM=31\n"
                                               "      FOR_POM=3\n"
                                               "      EXTR=1\n"
                                               "      LPU=450092\n"
                                               "      PODR=12\n"
                                               "      PROFIL=97\n"
                                               "      DET=0\n"
                                               "      NHISTORY=И-15\n"
                                               "      P_PER=1\n"
                                               "      DATE_1=2017-02-01 08:05:00\n"
                                               "      DATE_2=2017-02-10 12:00:00\n"
                                               "      DS1=I21.0\n"
                                               "      DS2\n"
                                               "        CODE_DS=E11.9\n"
                                               "      RSLT=101\n"
                                               "      RANKIN=\n"
                                               "      ISHOD=101\n"
                                               "      PRVS=76\n"
                                               "      IDDOKT=123\n"
                                               "      IDSP=33\n"
                                               "      ED_KOL=1.00\n"
                                               "      SUMV=1500.00\n"
                                               "      OPLATA=2\n"
                                               "      SUMP=1400.00\n"
                                               "      SANK_IT=100.00\n"
                                               "      SANK\n"
                                               "        S_CODE=1\n"
                                               "        S_SUM=100\n"
                                               "        S_TIP=1\n"
                                               "        S_OSN=53\n"
                                               "        S_IST=1\n"
                                               "    SLUCH\n"
                                               "      IDCASE=501\n"
                                               "      NUM_MTL=1\n"
                                               "      USL_OK=1\n"
                                               "      VIDPOM=32\n"
                                               "      FOR_POM=3\n"
                                               "      VID_HMP=09.00.001\n"
                                               "      EXTR=\n"
                                               "      LPU=\n"
                                               "      PODR=\n"
                                               "      PROFIL=\n"
                                               "      PROFIL_BED=\n"
                                               "      DET=\n"
                                               "      NHISTORY=\n"
                                               "      DATE_1=\n"
                                               "      DATE_2=\n"
                                               "      DS1=\n"
                                               "      DS2\n"
                                               "        CODE_DS=E11.9\n"
                                               "      DS2\n"
                                               "        CODE_DS=I10\n"
                                               "        CODE_MES=st36.001\n"
                                               "      CODE_MES1=\n"
                                               "      QUALITY_MES1=\n"
                                               "      TELEMED=\n"
                                               "      RSLT=\n"
                                               "      ISHOD=\n"
                                               "      CURATION=\n"
                                               "      PRVS=0\n"
                                               "      IDDOKT=0\n"
                                               "      VR_SPEC=хирург\n"
                                               "      VR_FIO=\n"
                                               "      IDSP=33\n"
                                               "      ED_KOL=1.00\n"
                                               "      SUMV=900.00\n"
                                               "      SUMV_ONE=10.00\n"
                                               "      FUNDING=2\n"
                                               "      SUMP=0\n"
                                               "      LEKAR\n"
                                               "        MNN=m\n"
                                               "        TNN=t\n"
                                               "        FORMA=f\n"
                                               "        DOZ\n"
                                               "          ED=mg\n"
                                               "          VALUE=5\n"
                                               "        KOL\n"
                                               "          ED=шт\n"
                                               "          VALUE=2\n"
                                               "        DATE_1=2017-02-02\n"
                                               "        DATE_2=2017-02-03\n"
                                               "      USL\n"
                                               "        IDSERV=1\n"
                                               "        LPU=450092\n"
                                               "        PODR=12\n"
                                               "        PROFIL=97\n"
                                               "        DET=0\n"
                                               "        DATE_IN=2017-02-02 10:00:00\n"
                                               "        DATE_OUT=2017-02-02 10:00:00\n"
                                               "        DS=I21.0\n"
                                               "        CODE_USL=A16.12.004\n"
                                               "        CODE_ANEST=2\n"
                                               "        KOL_USL=1.00\n"
                                               "        TARIF=100.00\n"
                                               "        SUMV_USL=100.00\n"
                                               "        SUMV_USL_ONE=0.00\n"
                                               "        PRVS=76\n"
                                               "        CODE_MD=123\n"
                                               "        NPL=1"));
}

// A document made directly with only a root, so the test needs no header or account.
TEST(XmlPackage, OptionalStayElementsAndTheDefaultDesk) {
  const xml::Document doc = xml::Document::create("ZL_LIST");
  const xml::Element zap = AppendZap(doc.root(), "1", "0");
  StaySluchRecord s = Stay();
  // DZ goes right after VIDPOM and TAL_D right after DET, as the list of names below shows.
  s.Dz = "2017-01-15";
  s.TalD = "2017-01-20";
  s.Ds0 = "I20";
  s.Ds3 = {"Z95.1", "Z95.5"};
  s.VnovM = "2500";
  // The text is given in the dd.MM.yyyy form, and the element still appears in the list.
  s.RefCostDate = "01.01.2017";
  s.CodeMes1 = "st25.004";
  s.VersSpec = "V015";
  s.DiseTime = "2";
  s.Dopfond = "1";
  const SluchElements e = AppendStaySluch(zap, s);
  // Without a payment block the returned Sump handle is null, so callers must check it before
  // setting text.
  EXPECT_TRUE(e.Sump.isNull());  // no payment block at the default desk
  QStringList names;
  for (const xml::Element& c : e.Sluch.children()) names << c.name();
  // Each Ds3 entry becomes its own DS3 element; VERS_SPEC appears with V015, and DISE_TIME comes
  // between ED_KOL and SUMV.
  EXPECT_EQ(names.join(' '), "IDCASE NUM_MTL USL_OK VIDPOM DZ FOR_POM EXTR LPU PODR PROFIL DET TAL_D NHISTORY P_PER "
                             "DATE_1 DATE_2 DS0 DS1 DS2 DS3 DS3 VNOV_M REF_COST_DATE CODE_MES1 RSLT RANKIN ISHOD "
                             "PRVS VERS_SPEC IDDOKT IDSP ED_KOL DISE_TIME SUMV DOPFOND");

  // A treatment record received as XML: doctor by code; VID_HMP only for VIDPOM 32.
  TreatmentSluchRecord t;
  // With VIDPOM 31 the VID_HMP value is dropped.
  t.Vidpom = "31";
  t.VidHmp = "09.00.001";
  t.Prvs = "76";
  t.VersSpec = "V015";
  t.Iddokt = "9";
  t.StanObsl = "1";
  t.SovmP = "3";
  // A FUNDING of "0" writes no FUNDING element, whereas "2" in the previous test wrote FUNDING=2.
  t.Funding = "0";
  const SluchElements r = AppendTreatmentSluch(zap, t);
  names.clear();
  for (const xml::Element& c : r.Sluch.children()) names << c.name();
  // Without a payment block no SUMP is written, and STAN_OBSL and SOVM_P come between ED_KOL and
  // SUMV.
  EXPECT_EQ(names.join(' '), "IDCASE NUM_MTL USL_OK VIDPOM FOR_POM EXTR LPU PODR PROFIL PROFIL_BED DET NHISTORY "
                             "DATE_1 DATE_2 DS1 CODE_MES1 QUALITY_MES1 TELEMED RSLT ISHOD CURATION PRVS VERS_SPEC "
                             "IDDOKT IDSP ED_KOL STAN_OBSL SOVM_P SUMV SUMV_ONE");
}

// Round trip through a file: writing with the registry encoding, then reading the account from the
// loaded document.
TEST(XmlPackage, PairSavedInWindows1251AndTheAccountReadBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath("HS45001M450092_17021.xml");
  xml::Document doc = NewZlList({"2017-03-02", "HS45001M450092_17021"});
  // The number has spaces around it, so the read-back checks that NSCHET is trimmed; the empty
  // count list writes no KOL_KD.
  AppendSchet(doc.root(), {"7", "450092", "2017", "2", " 15 ", "2017-03-02", "0.00", {}});
  AppendZap(doc.root(), "1", "0").append("NOTE", QStringLiteral("Ёлкин"));
  // The file must open with a windows-1251 declaration, and its Cyrillic text must be written as
  // cp1251 bytes, not as UTF-8.
  doc.save(path, kRegistryEncoding);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  EXPECT_TRUE(bytes.contains(codepage::toCp1251(QStringLiteral("Ёлкин"))));

  // CODE becomes an int and DSCHET becomes a date-time at midnight.
  const PackageAccount a = ReadPackageAccount(xml::Document::load(path));
  EXPECT_EQ(a.Code, 7);
  EXPECT_EQ(a.Nschet, "15");
  EXPECT_EQ(a.Dschet, QDateTime(QDate(2017, 3, 2), QTime(0, 0)));

  // Builds a ZL_LIST around the given fragment in memory, so each case needs no file.
  const auto account = [](const char* schet) {
    return ReadPackageAccount(xml::Document::parse(QByteArray("<ZL_LIST>") + schet + "</ZL_LIST>", "t"));
  };
  // A blank NSCHET reads back as "0".
  EXPECT_EQ(account("<SCHET><CODE>3</CODE><NSCHET> </NSCHET><DSCHET>2017-01-31</DSCHET></SCHET>").Nschet, "0");
  // A CODE that is not a number or a DSCHET in a slash form throws ConversionError.
  EXPECT_THROW(account("<SCHET><CODE>x</CODE><DSCHET>2017-01-31</DSCHET></SCHET>"), ConversionError);
  EXPECT_THROW(account("<SCHET><CODE>1</CODE><DSCHET>31/01/2017</DSCHET></SCHET>"), ConversionError);
  // A list with no SCHET element throws xml::Error, not ConversionError.
  EXPECT_THROW(account("<ZGLV/>"), xml::Error);
}
