#include "packages/RegistryPair.h"

#include "data/ActsDatabase.h"
#include "packages/DbfForXml.h"
#include "packages/PayerDocuments.h"
#include "platform/xml/Xml.h"
#include "platform/zip/Zip.h"
#include "reception/documents/DocumentsFixture.h"

#include <QFile>
#include <QSqlQuery>

using namespace doctest;

namespace {

// Acts database stand-in: the sanctions of the cases a test names.
class FakeActs : public ActsDatabase {
 public:
  bool Connect() override { return true; }
  void Disconnect() override {}
  bool IsConnected() const override { return true; }
  void SetSank(const SankParams&) override {}
  std::vector<SankRow> CaseSanctions(int idCase, const QDate& date, int repn) override {
    asked.push_back({idCase, repn});
    lastDate = date;
    return sanctions.value(idCase);
  }
  std::vector<int> SanctionSources(const QDate&, const std::vector<int>&) override { return {}; }

  QMap<int, std::vector<SankRow>> sanctions;
  std::vector<std::pair<int, int>> asked;
  QDate lastDate;
};

QStringList childNames(const xml::Element& e) {
  QStringList out;
  for (const xml::Element& c : e.children()) out << c.name();
  return out;
}

class RegistryPairTest : public DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    if (HasFatalFailure()) return;
    QSqlQuery q(fund.db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "select count(*) from rdb$procedures where rdb$procedure_name = 'SP_CONV_DBFTOXML'")));
    ASSERT_TRUE(q.next());
    if (q.value(0).toInt() == 0)
      fund.exec(QStringLiteral("create procedure sp_conv_dbftoxml (repn integer) as begin end"));
    ctx->in.PaymentKindIndex = 0;
    ctx->in.YearText = QStringLiteral("2017");
    ctx->in.MonthIndex = 2;
    app.VersionText = QStringLiteral("7.8.18");
    ASSERT_TRUE(unzipped.isValid());
  }

  // A local dBase report prepared for the registries, on the package route of a forming run.
  void prepareLocal() {
    addLocalReport();
    packages::PrepareDbfReportForXml(*ctx, localRepn, 0);
    ctx->st.XmlPackagesFound = true;
  }

  // The zip's entries, and its two documents read back.
  struct Pair {
    QStringList entries;
    xml::Document pers, cases;
    QByteArray persBytes;
  };
  Pair readPair(const QString& zipPath, const QString& stem) {
    Pair p;
    EXPECT_TRUE(QFileInfo::exists(zipPath)) << S(zipPath);
    if (!QFileInfo::exists(zipPath)) return p;
    p.entries = zipfile::entryNames(zipPath);
    const QString out = unzipped.filePath(QFileInfo(zipPath).completeBaseName());
    QDir().mkpath(out);
    zipfile::extract(zipPath, out, [](const QString&) { return true; });
    QFile f(out + QStringLiteral("/L") + stem.mid(1) + QStringLiteral(".xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    p.persBytes = f.readAll();
    p.pers = xml::Document::load(f.fileName());
    p.cases = xml::Document::load(out + QStringLiteral("/") + stem + QStringLiteral(".xml"));
    return p;
  }

  int uploaded(int repn) {
    QSqlQuery q(fund.db());
    q.prepare(QStringLiteral("select uploaded from reports where repn = ?"));
    q.addBindValue(repn);
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toInt();
  }

  QTemporaryDir unzipped;
};

TEST_F(RegistryPairTest, InsurerPairOfADbaseReport) {
  prepareLocal();
  ASSERT_EQ(uploaded(localRepn), 0);
  packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(2778), 0, report);

  const QString stem = QStringLiteral("HM370001S45001_1703101");
  const QString zip = temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip"));
  const Pair p = readPair(zip, stem);
  EXPECT_EQ(p.entries, (QStringList{QStringLiteral("LM370001S45001_1703101.xml"), stem + QStringLiteral(".xml"),
                                    QStringLiteral("Sreestr1(ОМС)_Велнор.xlsx")}));
  // The two documents live only in the zip.
  EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("2778/") + stem + QStringLiteral(".xml"))));
  EXPECT_EQ(uploaded(localRepn), 1);
  EXPECT_EQ(ctx->st.RegistrySource, 1);

  // Windows-1251 with its declaration.
  EXPECT_TRUE(p.persBytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  EXPECT_TRUE(p.persBytes.contains(QByteArray("<FAM>\xC8\xE2\xE0\xED\xEE\xE2</FAM>")));

  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  const xml::Element zglv = p.pers.first("ZGLV");
  EXPECT_EQ(childNames(zglv),
            (QStringList{"VERSION", "DATA_FORMAT", "DATA", "FILENAME", "FILENAME1", "VORNAK_VER"}));
  EXPECT_EQ(S(zglv.childText("DATA_FORMAT")), "DBF");
  EXPECT_EQ(S(zglv.childText("DATA")), S(today));
  EXPECT_EQ(S(zglv.childText("FILENAME")), "LM370001S45001_1703101");
  EXPECT_EQ(S(zglv.childText("FILENAME1")), S(stem));
  EXPECT_EQ(S(zglv.childText("VORNAK_VER")), "7.8.18");

  // The insurer's stays: S1 (three records), S3 (reserve), S4 (another payment kind), by ID_ILL.
  const auto pers = p.pers.elements("PERS");
  ASSERT_EQ(pers.size(), 3u);
  EXPECT_EQ(S(pers[0].childText("ID_PAC")), S(QString::number(s1)));
  EXPECT_EQ(S(pers[0].childText("FAM")), "Иванов");
  EXPECT_EQ(S(pers[0].childText("IM")), "Иван");
  EXPECT_EQ(S(pers[0].childText("DR")), "1980-05-15");
  EXPECT_EQ(S(pers[0].childText("DOCSER")), "24 05");
  EXPECT_EQ(S(pers[0].childText("KLADRG")), "");  // written (March 2017), no address codes
  EXPECT_TRUE(pers[0].firstChild("KLADRG"));
  EXPECT_FALSE(pers[0].firstChild("FAM_P"));

  const xml::Element schet = p.cases.first("SCHET");
  EXPECT_EQ(S(schet.childText("CODE")), "1");
  EXPECT_EQ(S(schet.childText("CODE_MO")), "370001");
  EXPECT_EQ(S(schet.childText("YEAR")), "2017");
  EXPECT_EQ(S(schet.childText("MONTH")), "3");
  EXPECT_EQ(S(schet.childText("NSCHET")), "1");
  EXPECT_EQ(S(schet.childText("DSCHET")), S(today));
  EXPECT_EQ(S(schet.childText("SUMMAV")), "3199.50");  // 1800.50 + 400 + 999
  const auto kolKd = schet.children("KOL_KD");
  ASSERT_EQ(kolKd.size(), 4u);
  EXPECT_EQ(S(kolKd[0].text()), "24");
  EXPECT_EQ(S(kolKd[0].attribute("TS")), "1");
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(S(kolKd[size_t(i)].text()), "");
    EXPECT_FALSE(kolKd[size_t(i)].hasAttribute("TS"));
  }

  const auto zaps = p.cases.elements("ZAP");
  ASSERT_EQ(zaps.size(), 3u);
  EXPECT_EQ(S(zaps[0].childText("N_ZAP")), "1");
  EXPECT_EQ(S(zaps[2].childText("N_ZAP")), "3");
  const xml::Element pacient = zaps[0].firstChild("PACIENT");
  EXPECT_EQ(S(pacient.childText("ID_PAC")), S(QString::number(s1)));
  EXPECT_EQ(S(pacient.childText("NPOLIS")), "3755210812345678");
  EXPECT_EQ(S(pacient.childText("SMO")), "37001");
  EXPECT_EQ(S(pacient.childText("SMO_OK")), "37000");
  EXPECT_EQ(S(pacient.childText("NOVOR")), "0");

  const auto sluch = zaps[0].children("SLUCH");
  ASSERT_EQ(sluch.size(), 4u);  // the stay and its three main records
  EXPECT_EQ(childNames(sluch[0]),
            (QStringList{"IDCASE", "NUM_MTL",  "USL_OK", "VIDPOM", "DZ",        "FOR_POM", "EXTR", "LPU",
                         "PODR",   "PROFIL",   "DET",    "NHISTORY", "P_PER",   "DATE_1",  "DATE_2", "DS1",
                         "CODE_MES1", "RSLT",  "RANKIN", "ISHOD",  "PRVS",      "VERS_SPEC", "IDDOKT", "IDSP",
                         "ED_KOL", "SUMV",     "DOPFOND"}));
  EXPECT_EQ(S(sluch[0].childText("NUM_MTL")), "0");
  EXPECT_EQ(S(sluch[0].childText("USL_OK")), "1");
  EXPECT_EQ(S(sluch[0].childText("DZ")), "2017-03-15");
  EXPECT_EQ(S(sluch[0].childText("DATE_1")), "2017-03-06 00:00:00");
  EXPECT_EQ(S(sluch[0].childText("IDSP")), "33");
  EXPECT_EQ(S(sluch[0].childText("SUMV")), "1800.50");
  EXPECT_EQ(S(sluch[1].childText("NUM_MTL")), "1");
  EXPECT_EQ(S(sluch[1].childText("SUMV")), "1000.50");
  EXPECT_EQ(S(sluch[1].childText("SUMV_ONE")), "100.12");
  EXPECT_EQ(S(sluch[1].childText("PRVS")), "0");
  EXPECT_EQ(S(sluch[1].childText("VR_FIO")), "ПЕТРОВ П.П.");
  EXPECT_EQ(S(sluch[2].childText("SUMV")), "500.00");
  EXPECT_EQ(S(sluch[3].childText("SUMV")), "300.00");
  EXPECT_FALSE(sluch[0].firstChild("OPLATA"));  // the fund's default desk writes no payment block
}

TEST_F(RegistryPairTest, RecordsServicesAndOperationsOfOneStay) {
  const int repn = rows.addReport();
  const int stay = rows.addStay(repn, {{"POLIS", QStringLiteral("2779")}});
  const int main = rows.addRecord(stay, {{"OCNCOST", 100}, {"COST_SF", 90}, {"ONECH_COST", 10}});
  const int extra = rows.addRecord(stay, {{"VIDMTL", 1}, {"OCNCOST", 20.5}, {"ONECH_COST", 1}});
  rows.addDiag(main, QStringLiteral("E11"), 23, {{"MES", QStringLiteral("5011002")}});
  // Complications of the record without numbers, and the stay's diagnoses in the order of theirs.
  rows.addDiag(main, QStringLiteral("T81.0"), 22);
  rows.addDiag(main, QStringLiteral("T81.4"), 22);
  rows.addDiag(stay, QStringLiteral("J18"), 13, {{"NUM", 2}});
  rows.addDiag(stay, QStringLiteral("K29"), 13, {{"NUM", 1}});
  rows.addMedicine(extra);
  for (int i = 0; i < 2; ++i) {
    rows.addOperation(stay, {{"NOM_MTL", 2}, {"USLUG", QStringLiteral("A16.%1").arg(i)}, {"COST", 5}});
    rows.addService(stay, 2, {{"USLUG", QStringLiteral("B01.%1").arg(i)}, {"KOLVO", 2}});
  }
  setSlots(0, {{repn, 1, {}, {}, {}}});
  ctx->st.SavedLocalRepn = 0;
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  // The operations keep the record they were given.
  rows.exec(QStringLiteral("update operat set nom_mtl = 2"));
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2779), 0, {}));

  const QString stem = QStringLiteral("HM370001S45002_1703101");
  const Pair p = readPair(temp(QStringLiteral("2779/") + stem + QStringLiteral(".zip")), stem);
  const auto zaps = p.cases.elements("ZAP");
  ASSERT_EQ(zaps.size(), 1u);
  const auto sluch = zaps[0].children("SLUCH");
  ASSERT_EQ(sluch.size(), 2u);  // the second record (VIDMTL 1) opens no SLUCH of its own
  QStringList ds2, ds3;
  for (const xml::Element& d : sluch[0].children("DS2")) ds2 << d.childText("CODE_DS");
  EXPECT_EQ(ds2, (QStringList{"K29", "J18"}));
  for (const xml::Element& d : sluch[1].children("DS3")) ds3 << d.text();
  ds3.sort();
  EXPECT_EQ(ds3, (QStringList{"T81.0", "T81.4"}));
  EXPECT_EQ(S(sluch[0].childText("SUMV")), "120.50");
  EXPECT_EQ(S(sluch[1].childText("SUMV")), "120.50");  // both records, each once
  EXPECT_EQ(S(sluch[1].childText("SUMV_ONE")), "11.00");
  EXPECT_EQ(S(sluch[1].firstChild("DS2").childText("CODE_MES")), "5011002");
  ASSERT_EQ(sluch[1].children("LEKAR").size(), 1u);
  const auto usl = sluch[1].children("USL");
  ASSERT_EQ(usl.size(), 4u);  // two operations and two services, each once though the rows repeat them
  QStringList codes, ids;
  for (const xml::Element& u : usl) {
    codes << u.childText("CODE_USL");
    ids << u.childText("IDSERV");
  }
  EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4"}));
  codes.sort();
  EXPECT_EQ(codes, (QStringList{"A16.0", "A16.1", "B01.0", "B01.1"}));
  for (const xml::Element& u : usl) {
    if (u.childText("CODE_USL").startsWith(QLatin1Char('A'))) {
      EXPECT_EQ(S(u.childText("SUMV_USL")), "5.00");
      EXPECT_EQ(S(u.childText("KOL_USL")), "1.00");
      EXPECT_TRUE(u.firstChild("NPL"));
    } else {
      EXPECT_EQ(S(u.childText("KOL_USL")), "2.00");
      EXPECT_EQ(S(u.childText("TARIF")), "0.00");
      EXPECT_EQ(S(u.childText("SUMV_USL")), "20.50");
      EXPECT_FALSE(u.firstChild("NPL"));
    }
  }
}

TEST_F(RegistryPairTest, PaymentBlockWhenFormingAtAnInsurersDesk) {
  prepareLocal();
  ctx->in.WhoDetail = 2778;
  rows.exec(QStringLiteral("update stacion set sum_mek = 100.25 where id_ill = ?"), {s1});
  rows.exec(QStringLiteral("update mtl set cost_sf = ocncost - 1"));

  // Without the acts database: sanctions known only as SUM_MEK, the operator told.
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Выгрузка санкций: ID - " + std::to_string(s1) + "\rНет соединения с базой актов");
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  {
    const Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
    const auto sluch = p.cases.elements("ZAP")[0].children("SLUCH");
    EXPECT_EQ(S(sluch[0].childText("SUMV")), "1797.50");  // invoice costs
    EXPECT_EQ(S(sluch[0].childText("OPLATA")), "2");
    EXPECT_EQ(S(sluch[0].childText("SUMP")), "1700.25");  // cost less the sanctions
    EXPECT_EQ(S(sluch[0].childText("SANK_IT")), "100.25");
    EXPECT_FALSE(sluch[0].firstChild("SANK"));
    EXPECT_EQ(S(sluch[1].childText("SUMV")), "999.50");
    EXPECT_EQ(S(sluch[1].childText("SUMP")), "0");
    // A stay without sanctions: paid in full.
    const auto other = p.cases.elements("ZAP")[1].children("SLUCH");
    EXPECT_EQ(S(other[0].childText("OPLATA")), "1");
    EXPECT_FALSE(other[0].firstChild("SANK_IT"));
    EXPECT_EQ(S(other[1].childText("SUMP")), "400.00");
  }

  // With the acts database: its sanction rows, whatever SUM_MEK says.
  auto acts = std::make_unique<FakeActs>();
  FakeActs* fake = acts.get();
  SankRow r;
  r.SCode = QStringLiteral(" 12 ");
  r.SSum = Money::fromRaw(1002500);
  r.SOsn = 51;
  r.SCom = QStringLiteral("повтор");
  r.SIst = 1;
  fake->sanctions[s3] = {r};
  dm.SetActs(std::move(acts));
  dm.ActsDbEnabled = true;
  op.messages.clear();
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(fake->lastDate, QDate(2017, 3, 31));
  const Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
  const auto zaps = p.cases.elements("ZAP");
  EXPECT_EQ(S(zaps[0].children("SLUCH")[0].childText("OPLATA")), "1");  // no rows for S1
  const xml::Element s3Sluch = zaps[1].children("SLUCH")[0];
  EXPECT_EQ(S(s3Sluch.childText("OPLATA")), "2");
  EXPECT_EQ(S(s3Sluch.childText("SANK_IT")), "0.00");
  const xml::Element sank = s3Sluch.firstChild("SANK");
  ASSERT_TRUE(sank);
  EXPECT_EQ(childNames(sank), (QStringList{"S_CODE", "S_SUM", "S_TIP", "S_OSN", "S_COM", "S_IST"}));
  EXPECT_EQ(S(sank.childText("S_CODE")), "12");
  EXPECT_EQ(S(sank.childText("S_SUM")), "100.25");
  EXPECT_EQ(S(sank.childText("S_TIP")), "1");
  // Forming at a desk names the patients by their stay.
  EXPECT_EQ(S(p.pers.elements("PERS")[0].childText("ID_PAC")), S(QString::number(s1)));
}

TEST_F(RegistryPairTest, ReceivedPackageNamesPatientsByThePackageIds) {
  prepareLocal();
  rows.exec(QStringLiteral("update reports set xmlrep = 1"));
  ctx->st.XmlPatients = {{s1, QStringLiteral("P-1"), {}, {}}, {s3, QStringLiteral("P-3"), {}, {}}};
  ASSERT_FALSE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Запись не найдена в архиве: " + std::to_string(s4));
  EXPECT_TRUE(files(temp(QStringLiteral("2778"))).isEmpty());
  EXPECT_EQ(uploaded(localRepn), 0);

  op.messages.clear();
  ctx->st.XmlPatients.push_back({s4, QStringLiteral("P-4"), {}, {}});
  ctx->st.Senders[0].Adresats[0].Files[0].Dschet = QDateTime(QDate(2017, 4, 2), QTime(10, 0));
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  EXPECT_EQ(ctx->st.RegistrySource, 2);
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  const Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
  EXPECT_EQ(S(p.pers.elements("PERS")[2].childText("ID_PAC")), "P-4");
  EXPECT_EQ(S(p.cases.elements("ZAP")[0].firstChild("PACIENT").childText("ID_PAC")), "P-1");
  EXPECT_FALSE(p.pers.first("DATA_FORMAT"));
  EXPECT_EQ(S(p.cases.first("SCHET").childText("DSCHET")), "2017-04-02");
  const xml::Element treatment = p.cases.elements("ZAP")[0].children("SLUCH")[1];
  EXPECT_EQ(S(treatment.childText("PRVS")), "76");
  EXPECT_FALSE(treatment.firstChild("VR_FIO"));
  EXPECT_FALSE(p.cases.elements("ZAP")[0].children("SLUCH")[0].firstChild("DZ"));
}

TEST_F(RegistryPairTest, OutOfRegionPairWithItsExtraFilesAndDirectories) {
  addOutOfRegionReports();
  packages::PrepareDbfReportForXml(*ctx, inogRepn1, 1);
  setSlots(1, {{inogRepn1, 1, {}, {}, {}}, {inogRepn2, 2, {}, {}, {}}});
  ctx->st.XmlPackagesFound = true;
  const QString extra = dir.filePath(QStringLiteral("Sreestri1(ОМС).xlsx"));
  QFile(extra).open(QIODevice::WriteOnly);
  ctx->st.ExtraZipFiles = {extra, dir.filePath(QStringLiteral("missing.xlsx"))};
  QFile(temp(QStringLiteral("EMP_LIST_370001.XML"))).open(QIODevice::WriteOnly);

  packages::WritePayerDocuments(*ctx, PayerCondition::OutOfRegionPatients(), 1, report);
  const QString stem = QStringLiteral("HM370001T45_1703101");
  const Pair p = readPair(inog(stem + QStringLiteral(".zip")), stem);
  EXPECT_EQ(p.entries, (QStringList{QStringLiteral("LM370001T45_1703101.xml"), stem + QStringLiteral(".xml"),
                                    QStringLiteral("EMP_LIST_370001.XML"), QStringLiteral("Sreestri1(ОМС).xlsx")}));
  // Both slots' reports: O1, O2 (round-the-clock) and O3 (day hospital at a polyclinic).
  const auto zaps = p.cases.elements("ZAP");
  ASSERT_EQ(zaps.size(), 3u);
  EXPECT_EQ(S(zaps[2].children("SLUCH")[0].childText("USL_OK")), "22");
  EXPECT_EQ(S(zaps[2].children("SLUCH")[0].childText("IDSP")), "34");
  EXPECT_EQ(S(zaps[0].firstChild("PACIENT").childText("SMO")), "45001");
  EXPECT_EQ(S(zaps[1].firstChild("PACIENT").childText("SMO")), "77011");
  const auto kolKd = p.cases.first("SCHET").children("KOL_KD");
  EXPECT_EQ(S(kolKd[0].text()), "7");
  EXPECT_EQ(S(kolKd[1].text()), "3");
  EXPECT_EQ(S(kolKd[1].attribute("TS")), "2");
  EXPECT_EQ(uploaded(inogRepn1), 1);
  EXPECT_EQ(uploaded(inogRepn2), 1);
  // No Excel document for the out-of-region patients.
  EXPECT_EQ(files(inog(QString())), QStringList{stem + QStringLiteral(".zip")});
}

TEST_F(RegistryPairTest, UnknownTerritoryEndsThePhase) {
  addOutOfRegionReports();
  rows.exec(QStringLiteral("update stacion set polis = '9999' where id_ill = ?"), {o2});
  packages::PrepareDbfReportForXml(*ctx, inogRepn1, 1);
  ctx->st.XmlPackagesFound = true;
  EXPECT_FALSE(packages::WriteRegistryPair(*ctx, PayerCondition::OutOfRegionPatients(), 1, {}));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Не определена территория страхования!");
  EXPECT_FALSE(QFileInfo::exists(inog(QStringLiteral("HM370001T45_1703101.zip"))));
  EXPECT_EQ(uploaded(inogRepn1), 0);
}

TEST_F(RegistryPairTest, AddressCodeOnlyFromFebruary2016) {
  struct Case {
    const char* year;
    int monthIndex;
    bool written;
  };
  addLocalReport();
  rows.exec(QStringLiteral("update stacion set kl_reg = '37', kl_ray = '000', kl_g = '', kl_punkt = '001'"));
  packages::PrepareDbfReportForXml(*ctx, localRepn, 0);
  ctx->st.XmlPackagesFound = true;
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  for (const Case c : {Case{"2017", 2, true}, Case{"2016", 1, true}, Case{"2017", 0, false}, Case{"2015", 5, false}}) {
    SCOPED_TRACE(std::string(c.year) + "/" + std::to_string(c.monthIndex + 1));
    ctx->in.YearText = QString::fromLatin1(c.year);
    ctx->in.MonthIndex = c.monthIndex;
    ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
    const Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
    const xml::Element kladrg = p.pers.elements("PERS")[0].firstChild("KLADRG");
    EXPECT_EQ(bool(kladrg), c.written);
    if (kladrg) EXPECT_EQ(S(kladrg.text()), "37000");  // stops before the first empty part
  }
}

TEST_F(RegistryPairTest, NoPairForAnInsurerWithoutRecipient) {
  prepareLocal();
  EXPECT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2989), 0, {}));
  ctx->st.Senders.clear();
  EXPECT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("2778/HM370001S45001_1703101.zip"))));
  EXPECT_EQ(uploaded(localRepn), 0);
}

TEST(CapitalizeNameTest, Pieces) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ИВАНОВ  ", "Иванов"},
      {"салтыков-щедрин", "Салтыков-Щедрин"},
      {"АННА МАРИЯ", "Анна Мария"},
      {"оглы-ага  ибрагим", "Оглы-Ага  Ибрагим"},
      {"ИВАН_ОВ", "ИВАН_ОВ"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(S(packages::CapitalizeName(QString::fromUtf8(in))), out) << in;
}

}  // namespace
