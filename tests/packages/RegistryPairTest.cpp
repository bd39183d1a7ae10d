// The outgoing registry pair (RegistryPair), each zip read back and passed through an independent
// check. One file: every case runs on one fixture, the documents' fund database with its reports.

#include "packages/RegistryPair.h"

#include "data/ActsDatabase.h"
#include "packages/DbfForXml.h"
#include "packages/PayerDocuments.h"
#include "packages/RegistryPackages.h"
#include "packages/RegistryPairRecords.h"
#include "platform/codepage/Codepage.h"
#include "platform/xml/Xml.h"
#include "platform/zip/Zip.h"
#include "reception/documents/DocumentsFixture.h"
#include "support/HeldRows.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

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

// The independent check of a written zip (tests/packages/check_registry.py, lxml): "OK" or its
// findings.
QString independentCheck(const QString& zip, const QStringList& flags) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/usr/bin/python3"),
          QStringList{QStringLiteral(VORNAK_SOURCE_DIR "/tests/packages/check_registry.py"), zip} + flags);
  if (!p.waitForFinished(60000)) return QStringLiteral("the check did not finish");
  return QString::fromUtf8(p.readAll()).trimmed();
}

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

  // S1 with a representative, an address, a medicine, an operation, a service and further
  // diagnoses whose places differ from the order they were stored in.
  void enrichS1() {
    rows.exec(QStringLiteral("update stacion set kl_reg = '37', kl_ray = '000', kl_g = '001', kl_punkt = '000', "
                             "kl_street = '0012', okatop = '37401000001' where id_ill = ?"),
              {s1});
    rows.addParent(s1);
    const int first = recordOf(s1, 1);
    rows.addMedicine(first, {{"DOZ_VAL", 0.25}, {"KOL_VAL", 4.0}});
    rows.addDiag(first, QStringLiteral("E11.9"), 23, {{"NUM", 2}});
    rows.addDiag(first, QStringLiteral("I11"), 23, {{"NUM", 1}, {"MES", QStringLiteral("5011001")}});
    rows.addDiag(first, QStringLiteral("T81"), 22, {{"NUM", 1}});
    rows.addDiag(s1, QStringLiteral("J18"), 13, {{"NUM", 1}});
    rows.addOperation(s1, {{"NOM_MTL", 1}, {"COST", 5}});
    rows.addService(s1, 1);
  }

  int recordOf(int idIll, int nomMtl) {
    QSqlQuery q(fund.db());
    q.prepare(QStringLiteral("select id from mtl where id_ill = ? and nom_mtl = ?"));
    q.addBindValue(idIll);
    q.addBindValue(nomMtl);
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toInt();
  }

  // Checks a written zip independently; the flags tell the desk and the source.
  void expectValid(const QString& zip, const QStringList& flags) {
    SCOPED_TRACE(S(QFileInfo(zip).fileName()));
    ASSERT_TRUE(QFileInfo::exists(zip)) << S(zip);
    EXPECT_EQ(S(independentCheck(zip, flags)), "OK");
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
  // In the order of the source rows, by operation and then by service: each as it first appears.
  EXPECT_EQ(codes, (QStringList{"A16.0", "B01.0", "B01.1", "A16.1"}));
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

  // Without the acts database: sanctions known only as SUM_MEK, the operator told once the run's
  // written rows are let go.
  HoldWrittenRows(ctx->tx);
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  EXPECT_TRUE(op.messages.empty());
  ctx->tx.commit();
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Выгрузка санкций: ID - " + std::to_string(s1) + "\rНет соединения с базой актов");
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  {
    const Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
    const auto sluch = p.cases.elements("ZAP")[0].children("SLUCH");
    // The account total is the sum of the stays' SUMV, the invoice costs at this desk.
    EXPECT_EQ(S(p.cases.first("SCHET").childText("SUMMAV")), "3194.50");  // 1797.50 + 399 + 998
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
  HoldWrittenRows(ctx->tx);
  ASSERT_FALSE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  EXPECT_TRUE(op.messages.empty());  // told once the run's written rows are let go
  ctx->tx.rollback();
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

// A patient of the package missing from the archive: a message, no pair, the reports not marked
// as uploaded and nothing left in the outgoing folder; with the patient the pair is zipped with
// the documents and the reports marked.
TEST_F(RegistryPairTest, MissingPatientLeavesNoPairAndThePairAfterIsWhole) {
  prepareLocal();
  rows.exec(QStringLiteral("update reports set xmlrep = 1"));
  ctx->st.XmlPatients = {{s1, QStringLiteral("P-1"), {}, {}}, {s3, QStringLiteral("P-3"), {}, {}}};
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  const QString zip = temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip"));
  QDir().mkpath(temp(QStringLiteral("2778")));
  EXPECT_FALSE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), "Запись не найдена в архиве: " + std::to_string(s4));
  EXPECT_EQ(ctx->st.RegistrySource, 2);
  EXPECT_EQ(uploaded(localRepn), 0);
  EXPECT_FALSE(QFileInfo::exists(zip));

  op.messages.clear();
  ctx->st.XmlPatients.push_back({s4, QStringLiteral("P-4"), {}, {}});
  const QString document = temp(QStringLiteral("2778/Sreestr1.xlsx"));
  QFile(document).open(QIODevice::WriteOnly);
  EXPECT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {document}));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(uploaded(localRepn), 1);
  const Pair p = readPair(zip, stem);
  EXPECT_EQ(p.entries, (QStringList{QStringLiteral("LM370001S45001_1703101.xml"), stem + QStringLiteral(".xml"),
                                    QStringLiteral("Sreestr1.xlsx")}));
  EXPECT_EQ(S(p.pers.elements("PERS")[2].childText("ID_PAC")), "P-4");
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
  // The act was shown and closed before the pair is written: the line goes to its end.
  QTemporaryDir actDir;
  ctx->st.ActFilePath = actDir.filePath(QStringLiteral("act.txt"));
  ctx->act.create(ctx->st.ActFilePath);
  ctx->act.line(QStringLiteral("Акт"));
  ctx->act.close();
  HoldWrittenRows(ctx->tx);
  EXPECT_FALSE(packages::WriteRegistryPair(*ctx, PayerCondition::OutOfRegionPatients(), 1, {}));
  EXPECT_TRUE(op.messages.empty());  // told once the run's written rows are let go
  ctx->tx.commit();
  ASSERT_EQ(op.messages.size(), 1u);
  const QString told = QStringLiteral(
      "Не определена территория страхования! Пациент БОРИСОВ ИВАН ИВАНОВИЧ (история болезни 2), код территории "
      "страхования \"1150\" не найден в справочнике СМО.");
  EXPECT_EQ(op.messages[0].text, told);
  EXPECT_EQ(codepage::readCp1251File(ctx->st.ActFilePath), QStringLiteral("Акт\r\n") + told + QStringLiteral("\r\n"));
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
    if (kladrg) {  // stops before the first empty part
      EXPECT_EQ(S(kladrg.text()), "37000");
    }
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

// The four pairs of a forming run (insurers 2778 and 2779, the out-of-region patients, the 2778
// pair at the insurer's desk with sanctions) and the out-of-region pair at the other
// territories' desk, each read back by an independent XML reader.
TEST_F(RegistryPairTest, EveryPairPassesTheIndependentCheck) {
  if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no /usr/bin/python3";
  prepareLocal();
  enrichS1();
  addOutOfRegionReports();
  packages::PrepareDbfReportForXml(*ctx, inogRepn1, 1);
  setSlots(1, {{inogRepn1, 1, {}, {}, {}}, {inogRepn2, 2, {}, {}, {}}});
  const QStringList fromDbf{QStringLiteral("--source"), QStringLiteral("dbf")};
  const QStringList atDesk = QStringList{QStringLiteral("--desk")} + fromDbf;
  const QString zip2778 = temp(QStringLiteral("2778/HM370001S45001_1703101.zip"));
  const QString inogZip = inog(QStringLiteral("HM370001T45_1703101.zip"));

  packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(2778), 0, report);
  expectValid(zip2778, fromDbf);
  {
    const Pair p = readPair(zip2778, QStringLiteral("HM370001S45001_1703101"));
    const xml::Element record = p.cases.elements("ZAP")[0].children("SLUCH")[1];
    // Further diagnoses in their places, whatever order they were stored in.
    QStringList ds2;
    for (const xml::Element& d : record.children("DS2")) ds2 << d.childText("CODE_DS");
    EXPECT_EQ(ds2, (QStringList{"I11", "E11.9"}));
    EXPECT_EQ(S(p.cases.first("SCHET").childText("SUMMAV")), "3199.50");
  }
  packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(2779), 0, report);
  expectValid(temp(QStringLiteral("2779/HM370001S45002_1703101.zip")), fromDbf);
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::OutOfRegionPatients(), 1, {}));
  expectValid(inogZip, fromDbf);

  // The insurer's desk: invoice costs, sanctions from the acts database.
  ctx->in.WhoDetail = 2778;
  rows.exec(QStringLiteral("update stacion set sum_mek = 100.25 where id_ill = ?"), {s1});
  rows.exec(QStringLiteral("update mtl set cost_sf = ocncost - 1"));
  auto acts = std::make_unique<FakeActs>();
  SankRow r;
  r.SCode = QStringLiteral("12");
  r.SSum = Money::fromRaw(1002500);
  r.SOsn = 51;
  r.SCom = QStringLiteral("повтор");
  r.SIst = 1;
  acts->sanctions[s1] = {r, r};
  dm.SetActs(std::move(acts));
  dm.ActsDbEnabled = true;
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2778), 0, {}));
  expectValid(zip2778, atDesk);
  EXPECT_EQ(readPair(zip2778, QStringLiteral("HM370001S45001_1703101")).cases.elements("SANK").size(), 2u);

  // The other territories' desk.
  ctx->in.WhoDetail = 2;
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::OutOfRegionPatients(), 1, {}));
  expectValid(inogZip, atDesk);
  // 1234.565 - 1 rounds to 1233.56; the account total adds the stays as written.
  EXPECT_EQ(S(readPair(inogZip, QStringLiteral("HM370001T45_1703101")).cases.first("SCHET").childText("SUMMAV")),
            "1381.56");
}

// The check itself finds what a receiving side refuses.
TEST_F(RegistryPairTest, TheIndependentCheckFindsFaults) {
  if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no /usr/bin/python3";
  prepareLocal();
  packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(2778), 0, report);
  const QString stem = QStringLiteral("HM370001S45001_1703101");
  Pair p = readPair(temp(QStringLiteral("2778/") + stem + QStringLiteral(".zip")), stem);
  p.cases.first("SCHET").firstChild("SUMMAV").setText(QStringLiteral("3194.50"));
  p.cases.elements("ZAP")[0].children("SLUCH")[0].firstChild("DATE_1").setText(QStringLiteral("2017-03-06"));
  const QString casePath = dir.filePath(stem + QStringLiteral(".xml"));
  const QString persPath = dir.filePath(QStringLiteral("L") + stem.mid(1) + QStringLiteral(".xml"));
  p.cases.save(casePath);
  QFile pers(persPath);
  ASSERT_TRUE(pers.open(QIODevice::WriteOnly));
  pers.write(p.persBytes);
  pers.close();
  const QString zip = dir.filePath(stem + QStringLiteral(".zip"));
  zipfile::create(zip, {{persPath, QFileInfo(persPath).fileName()}, {casePath, QFileInfo(casePath).fileName()}});
  const QString found = independentCheck(zip, {QStringLiteral("--source"), QStringLiteral("dbf")});
  EXPECT_TRUE(found.contains(QStringLiteral("SUMMAV 3194.50, the stays' SUMV add up to 3199.50"))) << S(found);
  EXPECT_TRUE(found.contains(QStringLiteral("not a date-time"))) << S(found);
}

// A part with more slots than four: every slot's report reaches the pair and is marked uploaded.
TEST_F(RegistryPairTest, EverySlotReachesThePair) {
  addOutOfRegionReports();
  packages::PrepareDbfReportForXml(*ctx, inogRepn1, 1);
  std::vector<rRepn> slots{{inogRepn1, 1, {}, {}, {}}, {inogRepn2, 2, {}, {}, {}}};
  for (int i = 0; i < 4; ++i) {
    const int repn = rows.addReport({{"INOGOR", QStringLiteral("1")}});
    record(rows.addStay(repn, {{"FAMILY", QStringLiteral("ЕГОРОВ")}, {"POLIS", QStringLiteral("2990")},
                               {"POL_OBL", QStringLiteral("1145")}}),
           1, 10 + i, 0, 0);
    slots.push_back({repn, 1, {}, {}, {}});
  }
  setSlots(1, slots);
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::OutOfRegionPatients(), 1, {}));
  const QString stem = QStringLiteral("HM370001T45_1703101");
  const Pair p = readPair(inog(stem + QStringLiteral(".zip")), stem);
  EXPECT_EQ(p.cases.elements("ZAP").size(), 7u);  // O1, O2, O3 and the four new stays
  EXPECT_EQ(S(p.cases.first("SCHET").childText("SUMMAV")), "1430.56");  // 1384.56 + 10 + 11 + 12 + 13
  for (const rRepn& slot : slots) EXPECT_EQ(uploaded(slot.Repn), 1) << slot.Repn;
}

// A written pair found and loaded back at the receiving desk: what the pair carries survives.
TEST_F(RegistryPairTest, APairLoadsBackAtTheReceivingDesk) {
  prepareLocal();
  enrichS1();
  packages::WritePayerDocuments(*ctx, PayerCondition::ForInsurer(2778), 0, report);
  const QString zipName = QStringLiteral("HM370001S45001_1703101.zip");
  QTemporaryDir desk;
  ASSERT_TRUE(QFile::copy(temp(QStringLiteral("2778/") + zipName), desk.filePath(zipName)));

  // The insurer 2778 accepts the package.
  app.WhoDetail = 2778;
  RegistryPackages services;
  RunContext rc(app, dm, op, fund.db());
  rc.packages = &services;
  rc.in = ctx->in;
  rc.in.ReportMode = 0;
  rc.in.WhoDetail = 2778;
  rc.in.ReportFolder = desk.path();
  rc.st.PeriodBeg = QDate(2017, 3, 1);
  rc.st.PeriodEnd = QDate(2017, 3, 31);
  rc.st.CurOplat = 1;
  rc.st.CurLpuId = 1;
  rc.st.ActFilePath = desk.filePath(QStringLiteral("act.txt"));
  bool found = false, confirmed = false;
  services.PrepareXmlPackages(rc, 0, found, confirmed);
  ASSERT_TRUE(found && confirmed);
  ASSERT_TRUE(rc.tx.begin());
  const int repn = services.LoadXmlRegistry(rc, QStringLiteral("LM"), 0);
  ASSERT_GT(repn, 0);
  EXPECT_TRUE(rc.st.XmlLoadErrors.empty()) << S(rc.st.XmlLoadErrors.front().Message);
  EXPECT_EQ(rc.st.RegistrySource, 1);

  // The stays of the pair (S1, S3, S4), each loaded once under a new id.
  QMap<int, int> loaded;  // original stay -> loaded stay
  for (const oPacient& p : rc.st.XmlPatients) loaded.insert(p.IdPac.toInt(), p.CaseId);
  EXPECT_EQ(loaded.keys(), (QList<int>{s1, s3, s4}));
  auto one = [&](const QString& sql, int id) {
    QSqlQuery q(rc.db);
    q.prepare(sql);
    q.addBindValue(id);
    EXPECT_TRUE(q.exec() && q.next()) << S(sql);
    return q.record();
  };
  const QString stayColumns = QStringLiteral(
      "select family, name, father, dr, pol, d_seria, d_nomber, f_docs, seria, number, vpolis, polis, okatog, okatop, "
      "kl_reg, kl_ray, kl_g, kl_punkt, kl_street, in_stac, out_stac, stac_diags, nomib, idcase, dopfond "
      "from stacion where id_ill = ?");
  for (auto it = loaded.begin(); it != loaded.end(); ++it) {
    SCOPED_TRACE(it.key());
    const QSqlRecord a = one(stayColumns, it.key()), b = one(stayColumns, it.value());
    for (int i = 0; i < a.count(); ++i)
      EXPECT_EQ(S(a.value(i).toString().trimmed()), S(b.value(i).toString().trimmed())) << S(a.fieldName(i));
    const QString recordColumns = QStringLiteral(
        "select list(nom_mtl || ' ' || startd || ' ' || finish || ' ' || stac_diag || ' ' || kod_mes || ' ' || "
        "coalesce(vr_fio, '') || ' ' || vid_pom, '; ') from (select * from mtl where id_ill = ? and vidmtl = 0 "
        "order by nom_mtl)");
    EXPECT_EQ(S(one(recordColumns, it.key()).value(0).toString()), S(one(recordColumns, it.value()).value(0).toString()));
  }
  EXPECT_EQ(one(QStringLiteral("select count(*) from stacion where repn = ?"), repn).value(0).toInt(), 3);

  // S1's representative, medicine, diagnoses in their order, operation and service.
  const int back = loaded.value(s1);
  const QString parent = QStringLiteral("select family || ' ' || name || ' ' || father || ' ' || dr || ' ' || pol "
                                        "from parents where id_ill = ?");
  EXPECT_EQ(S(one(parent, back).value(0).toString()), S(one(parent, s1).value(0).toString()));
  const QString medicine = QStringLiteral(
      "select l.mnn || ' ' || l.tnn || ' ' || l.forma || ' ' || l.doz_ed || ' ' || l.doz_val || ' ' || l.kol_ed || ' ' "
      "|| l.kol_val || ' ' || l.dbeg || ' ' || l.dend from lekar l join mtl m on m.id = l.mtl_id "
      "where m.id_ill = ? and m.nom_mtl = 1");
  EXPECT_EQ(S(one(medicine, back).value(0).toString()), S(one(medicine, s1).value(0).toString()));
  const QString diagnoses = QStringLiteral(
      "select list(status || ':' || diag || ':' || coalesce(mes, ''), ' ') from (select d.* from diags d join mtl m on "
      "m.id = d.mtl_id where m.id_ill = ? and m.nom_mtl = 1 order by d.status desc, d.num, d.id)");
  EXPECT_EQ(S(one(diagnoses, back).value(0).toString()), "23:I11:5011001 23:E11.9: 22:T81:");
  const QString operations = QStringLiteral(
      "select list(uslug || ' ' || coalesce(date_oper, ''), '; ') from (select * from operat where id_ill = ? "
      "order by uslug)");
  EXPECT_EQ(S(one(operations, back).value(0).toString()),
            "A16.12.004.009 2017-03-07; B01.001.001 2017-03-06");
}

namespace {

// The elements of a document below e, a line per element: its path, then its children that
// hold only text; ID_PAC, which names the stay, is left out.
void describe(const xml::Element& e, const QString& path, QStringList& out) {
  QString line = path + QLatin1Char(':');
  std::vector<xml::Element> inner;
  for (const xml::Element& c : e.children()) {
    if (!c.children().empty())
      inner.push_back(c);
    else if (c.name() != QLatin1String("ID_PAC"))
      line += QLatin1Char(' ') + c.name() + QLatin1Char('=') + c.text();
  }
  out << line;
  for (const xml::Element& c : inner) describe(c, path + QLatin1Char('/') + c.name(), out);
}

}  // namespace

// Each stay, record, operation and service is taken from the rows of the stay, record and number
// it belongs to, whatever the representatives, ВМП methods, records sharing a number, and
// operations and services of a number multiply.
TEST_F(RegistryPairTest, StaysRecordsOperationsAndServicesOfTheirRows) {
  const int repn = rows.addReport();
  const QString payer = QStringLiteral("2779");
  const int a = rows.addStay(repn, {{"POLIS", payer}, {"IDCASE", 1}});
  const int b = rows.addStay(repn, {{"POLIS", payer}, {"IDCASE", 2}});
  const int other = rows.addStay(repn, {{"POLIS", QStringLiteral("2778")}, {"IDCASE", 3}});
  rows.addStay(repn, {{"POLIS", payer}, {"IDCASE", 4}});  // without records: no patient
  rows.addRecord(a, {{"PRVS", 71}, {"IDDOKT", QStringLiteral("D1")}, {"PODR", 11}, {"STAC_DIAG", QStringLiteral("I10")},
                     {"OCNCOST", 100}});
  rows.addRecord(a, {{"NOM_MTL", 1}, {"PRVS", 72}, {"IDDOKT", QStringLiteral("D2")}, {"PODR", 12}, {"OCNCOST", 50}});
  rows.addRecord(a, {{"NOM_MTL", 2}, {"VID_POM", 32}, {"VMP_MET", 901}, {"PRVS", 73}, {"OCNCOST", 10}});
  rows.addRecord(a, {{"NOM_MTL", 3}, {"VIDMTL", 1}, {"PRVS", 74}, {"OCNCOST", 1}});
  rows.addRecord(a, {{"NOM_MTL", 4}, {"PRVS", 75}, {"STAC_DIAG", QStringLiteral("K29")}});
  rows.addRecord(a, {{"NOM_MTL", 5}, {"PRVS", 76}});
  rows.addRecord(b, {{"NOM_MTL", 1}, {"PRVS", 81}});
  rows.addRecord(b, {{"NOM_MTL", QVariant()}, {"PRVS", 82}});
  rows.addRecord(other, {{"PRVS", 91}});
  setSlots(0, {{repn, 1, {}, {}, {}}});
  ctx->st.SavedLocalRepn = 0;
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  ctx->st.XmlPackagesFound = true;

  // Two representatives of A, the lower id first; two methods valid at discharge, and one expired.
  rows.addParent(a, {{"ID", 9002}, {"FAMILY", QStringLiteral("ВТОРАЯ")}});
  rows.addParent(a, {{"ID", 9001}, {"FAMILY", QStringLiteral("ПЕРВАЯ")}});
  rows.exec(QStringLiteral("insert into vmp (id, met_kod, vmp_kod, datefrom, dateto) values "
                           "(?, 901, ?, '2000-01-01', ?)"),
            {9102, QStringLiteral("V2"), QVariant()});
  rows.exec(QStringLiteral("insert into vmp (id, met_kod, vmp_kod, datefrom, dateto) values "
                           "(?, 901, ?, '2000-01-01', ?)"),
            {9101, QStringLiteral("V1"), QVariant()});
  rows.exec(QStringLiteral("insert into vmp (id, met_kod, vmp_kod, datefrom, dateto) values "
                           "(?, 901, ?, '2000-01-01', ?)"),
            {9100, QStringLiteral("V0"), QDate(2001, 1, 1)});
  // Number 1 of A (two records): three operations and two services stored out of their id order.
  for (const auto& [id, code] : {std::pair{9203, "A3"}, {9201, "A1"}, {9202, "A2"}})
    rows.addOperation(a, {{"ID", id}, {"NOM_MTL", 1}, {"USLUG", QString::fromLatin1(code)}, {"COST", 5}, {"PRVS", 1}});
  for (const auto& [id, code] : {std::pair{9302, "B2"}, {9301, "B1"}})
    rows.addService(a, 1, {{"ID", id}, {"USLUG", QString::fromLatin1(code)}, {"KOLVO", 2}});
  rows.addService(a, 4, {{"ID", 9303}, {"USLUG", QStringLiteral("B4")}});
  rows.addOperation(a, {{"ID", 9204}, {"NOM_MTL", 5}, {"USLUG", QStringLiteral("A5")}});
  rows.addOperation(b, {{"ID", 9205}, {"NOM_MTL", 1}, {"USLUG", QStringLiteral("A6")}});
  rows.addOperation(b, {{"ID", 9206}, {"NOM_MTL", QVariant()}, {"USLUG", QStringLiteral("A7")}});
  rows.addService(b, 1, {{"ID", 9304}, {"USLUG", QStringLiteral("B5")}});
  rows.addOperation(other, {{"ID", 9207}, {"NOM_MTL", 1}, {"USLUG", QStringLiteral("A8")}});

  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2779), 0, {}));
  const QString stem = QStringLiteral("HM370001S45002_1703101");
  const Pair p = readPair(temp(QStringLiteral("2779/") + stem + QStringLiteral(".zip")), stem);
  QStringList pers, cases;
  for (const xml::Element& e : p.pers.elements("PERS")) describe(e, QStringLiteral("PERS"), pers);
  for (const xml::Element& e : p.cases.elements("ZAP")) describe(e, QStringLiteral("ZAP"), cases);
  // A the lower representative; the record of the lowest number (B: the one without) for the stay;
  // the method of the lowest id; number 1 written with its first record: the first operation,
  // the services, the other operations; a service and an operation each of their own number.
  // As the stays, records, operations and services joined in one statement gave them.
  QFile expected(QStringLiteral(VORNAK_SOURCE_DIR "/tests/packages/registry_pair_rows.txt"));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  EXPECT_EQ(S((pers + cases).join(u'\n') + QLatin1Char('\n')), S(QString::fromUtf8(expected.readAll())));
}

// The code of a ВМП method is the one valid at each stay's discharge, whatever stay asked for the
// same method before; a stay of another payer lends none of its diagnoses.
TEST_F(RegistryPairTest, HighTechCodeValidAtEachDischarge) {
  const int repn = rows.addReport();
  const QString payer = QStringLiteral("2779");
  struct Case {
    const char* discharge;
    int method;
    const char* code;
  };
  const Case cases[] = {
      {"2017-03-15", 901, "OLD"}, {"2018-06-10", 901, "NEW"}, {"2017-03-15", 902, ""},
      {"2018-06-10", 902, "X"},   {"2017-03-16", 901, "OLD"}, {"2017-12-31", 901, "OLD"},
  };
  for (const Case& c : cases) {
    const int stay = rows.addStay(repn, {{"POLIS", payer}, {"OUT_STAC", QDate::fromString(QLatin1String(c.discharge), Qt::ISODate)}});
    rows.addRecord(stay, {{"VID_POM", 32}, {"VMP_MET", c.method}});
  }
  const int other = rows.addStay(repn, {{"POLIS", QStringLiteral("2778")}});
  rows.addDiag(rows.addRecord(other), QStringLiteral("T81"), 22);
  rows.addDiag(other, QStringLiteral("J18"), 13);
  const char* const vmp = "insert into vmp (id, met_kod, vmp_kod, datefrom, dateto) values (?, ?, ?, ?, ?)";
  rows.exec(QString::fromLatin1(vmp), {9110, 901, QStringLiteral("OLD"), QDate(2000, 1, 1), QDate(2017, 12, 31)});
  rows.exec(QString::fromLatin1(vmp), {9111, 901, QStringLiteral("NEW"), QDate(2018, 1, 1), QVariant()});
  rows.exec(QString::fromLatin1(vmp), {9112, 902, QStringLiteral("X"), QDate(2018, 1, 1), QVariant()});
  setSlots(0, {{repn, 1, {}, {}, {}}});
  ctx->st.SavedLocalRepn = 0;
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  ctx->st.XmlPackagesFound = true;
  ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2779), 0, {}));

  const QString stem = QStringLiteral("HM370001S45002_1703101");
  const Pair p = readPair(temp(QStringLiteral("2779/") + stem + QStringLiteral(".zip")), stem);
  const auto zaps = p.cases.elements("ZAP");
  ASSERT_EQ(zaps.size(), std::size(cases));
  for (size_t i = 0; i < zaps.size(); ++i) {
    const auto sluch = zaps[i].children("SLUCH");
    ASSERT_EQ(sluch.size(), 2u) << i;
    EXPECT_EQ(S(sluch[1].childText("VID_HMP")), cases[i].code) << cases[i].discharge << ' ' << cases[i].method;
    EXPECT_EQ(S(sluch[1].childText("METOD_HMP")), std::to_string(cases[i].method)) << i;
    EXPECT_TRUE(sluch[0].children("DS2").empty()) << i;
    EXPECT_TRUE(sluch[1].children("DS3").empty()) << i;
  }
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

// A payer of many stays: the statements give hundreds of rows each, and the operations come for
// some stays only, the services only for the last ones. Each stay still gets
// its own, in their order; a stay with two representatives, one without records, and the other
// payer's stays between them change nothing.
TEST_F(RegistryPairTest, ManyStaysKeepTheirOwnRows) {
  const int repn = rows.addReport();
  const QString payer = QStringLiteral("2779");
  constexpr int kStays = 700;
  std::vector<int> stays;
  QStringList expected;
  for (int i = 1; i <= kStays; ++i) {
    const int id = rows.addStay(repn, {{"POLIS", payer}, {"IDCASE", i}});
    if (i % 97 == 0) {
      rows.addStay(repn, {{"POLIS", QStringLiteral("2778")}, {"IDCASE", 10000 + i}});
      continue;  // no records: no patient
    }
    stays.push_back(id);
    rows.addRecord(id, {{"NOM_MTL", 1}, {"PRVS", 70}, {"OCNCOST", i}});
    QStringList usl;
    if (i % 2 == 0) {
      rows.addOperation(id, {{"NOM_MTL", 1}, {"USLUG", QStringLiteral("A%1").arg(i)}});
      usl << QStringLiteral("A%1").arg(i);
    }
    if (i > kStays - 40) {
      rows.addService(id, 1, {{"USLUG", QStringLiteral("B%1").arg(i)}});
      usl << QStringLiteral("B%1").arg(i);
    }
    if (i % 5 == 0 && i % 2 == 0) {
      rows.addOperation(id, {{"NOM_MTL", 1}, {"USLUG", QStringLiteral("C%1").arg(i)}});
      usl << QStringLiteral("C%1").arg(i);
    }
    expected << QStringLiteral("%1:%2").arg(i).arg(usl.join(u','));
  }
  setSlots(0, {{repn, 1, {}, {}, {}}});
  ctx->st.SavedLocalRepn = 0;
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  ctx->st.XmlPackagesFound = true;
  for (int i : {255, 256, 257, 511, 512})  // representatives around the batches' ends
    for (int n = 0; n < 2; ++n) rows.addParent(stays[size_t(i)]);

  {
    ASSERT_TRUE(packages::WriteRegistryPair(*ctx, PayerCondition::ForInsurer(2779), 0, {}));
    const QString stem = QStringLiteral("HM370001S45002_1703101");
    const Pair p = readPair(temp(QStringLiteral("2779/") + stem + QStringLiteral(".zip")), stem);
    QStringList written;
    for (const xml::Element& zap : p.cases.elements("ZAP")) {
      QString idCase;
      QStringList usl;
      for (const xml::Element& sluch : zap.children()) {
        if (sluch.name() != QLatin1String("SLUCH")) continue;
        if (idCase.isEmpty()) idCase = sluch.firstChild("IDCASE").text();
        for (const xml::Element& u : sluch.children())
          if (u.name() == QLatin1String("USL")) usl << u.firstChild("CODE_USL").text();
      }
      written << idCase + QLatin1Char(':') + usl.join(u',');
    }
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(S(written.join(u'\n')), S(expected.join(u'\n')));
    EXPECT_EQ(p.pers.elements("PERS").size(), stays.size());
  }
}
