// The registry-package loader (PackageLoader), each case read back from the fund tables. One file:
// every case runs on the loader's test fixture (PackageLoadTest) with packages built by PackageFiles.

#include "packages/PackageLoader.h"
#include "packages/PackageLoaderFixture.h"

#include <gtest/gtest.h>

#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "fixtures/CaseRows.h"
#include "fixtures/Packages.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace {

// Builds a QString from a UTF-8 literal for the Cyrillic texts and expected messages.
QString S(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(PackageLoader, LoadsTheCasesOfAPackageIntoTheFundTables) {
  PackageLoadTest t;
  t.seed();
  t.start();
  PackageFiles pkg;
  // addCase takes the case id, then overrides for the stay card, the treatment record and the
  // person; values checked below but not given here, such as the surname, birth date and amounts,
  // come from PackageFiles. Both DOST_P elements reach the parents row.
  const xml::Element zap = pkg.addCase(
      "P1", {{"DS0", "k35."}, {"REF_COST_DATE", "2017-02-01"}, {"TAL_D", "2017-02-20"}},
      {{"FUNDING", "0"}},
      {{"FAM_P", "Петрова"}, {"IM_P", "Анна"}, {"OT_P", "Сергеевна"}, {"W_P", "2"}, {"DR_P", "1955-01-02"},
       {"DOST_P", "1"}, {"DOST_P", "3"}});
  // The returned element is not needed here; Q_UNUSED silences the unused-variable warning.
  Q_UNUSED(zap);
  const QString folder = pkg.write(t.folder.path());
  // A kPartyInsurer recipient is read by part 0, the part load(0) runs, as
  // EachPartReadsItsOwnRecipients shows.
  t.addRecipient(pkg, kPartyInsurer, 1);
  // A slot in list 0 for hospital type 1; without any slot the part reads nothing.
  t.addSlot(0, 1);

  // The result is the report number of the slot the load filled.
  const int repn = t.load(0);
  RunState& st = t.ctx().st;
  // front() in the failure text runs only when the list has an element.
  ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors.front().Message.toStdString();
  EXPECT_GT(repn, 0);
  EXPECT_EQ(st.ReportLists[0][0].Repn, repn);
  EXPECT_TRUE(st.DataPresent);
  EXPECT_FALSE(st.UnknownInsurerFound);
  EXPECT_EQ(st.RegistrySource, 2);
  // No record row may belong to a report other than its case's.
  EXPECT_EQ(CaseRows::recordsOfAnotherReport(t.ctx().db), 0);

  ASSERT_EQ(st.XmlPatients.size(), 1u);
  const oPacient& p = st.XmlPatients.front();
  EXPECT_EQ(p.IdPac, "P1");
  EXPECT_EQ(p.NHistory, "100");
  ASSERT_EQ(p.Sheets.size(), 1u);
  EXPECT_EQ(p.Sheets[0].NomMtl, 1);
  EXPECT_DOUBLE_EQ(p.Sheets[0].Sumv, 1234.56);
  EXPECT_DOUBLE_EQ(p.Sheets[0].SumvOne, 100.5);
  // Slot sums are Money values and are compared exactly with the parsed decimal text, not as
  // doubles.
  EXPECT_EQ(st.ReportLists[0][0].SumSf, Money::parse(u"1234.56").value());
  EXPECT_EQ(st.ReportLists[0][0].SumOne, Money::parse(u"100.5").value());

  QSqlQuery s = t.query("select * from stacion where id_ill=?", {p.CaseId});
  ASSERT_TRUE(s.next());
  const QSqlRecord r = s.record();
  EXPECT_EQ(r.value("REPN").toInt(), repn);
  // family is expected upper-case, as the parent's surname below is.
  EXPECT_EQ(r.value("FAMILY").toString(), S("ИВАНОВ"));
  EXPECT_EQ(r.value("DR").toDate(), QDate(1980, 5, 15));
  // POLIS and POL_OBL are o_cod and o_terr of the seeded smo row with smocod 45001, the package's
  // insurer.
  EXPECT_EQ(r.value("POLIS").toString(), "2778");
  EXPECT_EQ(r.value("POL_OBL").toString(), "1137");
  // DS0 "k35." becomes K35 by the same rule DiagnosisCode follows.
  EXPECT_EQ(r.value("NAPR_DIAG").toString(), "K35");
  EXPECT_EQ(r.value("STAC_DIAGS").toString(), "I10");
  EXPECT_EQ(r.value("IN_STAC").toDate(), QDate(2017, 3, 1));
  EXPECT_EQ(r.value("OUT_STAC").toDate(), QDate(2017, 3, 10));
  EXPECT_EQ(r.value("SRES_LECHEN").toInt(), 11);  // the row valid at the discharge date
  EXPECT_EQ(r.value("SISHOD_LECE").toInt(), 3);
  // Age at admission: born 15 May 1980 and admitted 1 March 2017 gives 36 full years and 441 full
  // months (36 × 12 + 9).
  EXPECT_EQ(r.value("VOZRAST").toInt(), 36);
  EXPECT_EQ(r.value("VOZRASTM").toInt(), 441);
  EXPECT_EQ(r.value("IDCASE").toInt(), 501);
  EXPECT_EQ(r.value("KL_REG").toString(), "37");
  EXPECT_EQ(r.value("KL_STREET").toString(), "0012");
  // SPRAV_DATE and TAL_D come from the stay's REF_COST_DATE and TAL_D, while TAL_P and OBL stay
  // null.
  EXPECT_EQ(r.value("SPRAV_DATE").toDate(), QDate(2017, 2, 1));
  EXPECT_EQ(r.value("TAL_D").toDate(), QDate(2017, 2, 20));
  EXPECT_TRUE(r.value("TAL_P").isNull());
  EXPECT_TRUE(r.value("OBL").isNull());
  EXPECT_EQ(r.value("SOOTVTSTV").toInt(), 1);
  EXPECT_EQ(r.value("MTLCNT").toInt(), 1);
  EXPECT_EQ(r.value("F_DOCS").toInt(), 14);
  EXPECT_TRUE(r.value("SUM_MEK").isNull());  // no SANK_IT

  QSqlQuery m = t.query("select * from mtl where id_ill=?", {p.CaseId});
  ASSERT_TRUE(m.next());
  const QSqlRecord mr = m.record();
  EXPECT_EQ(mr.value("NOM_MTL").toInt(), 1);
  EXPECT_EQ(mr.value("OPLAT").toInt(), 1);
  EXPECT_EQ(mr.value("STAC_DIAG").toString(), "I10");
  // PROFILE and PR_OMS match the seeded lst_koiki row with tip 5 and oms 7.
  EXPECT_EQ(mr.value("PROFILE").toInt(), 5);
  EXPECT_EQ(mr.value("PR_OMS").toInt(), 7);
  EXPECT_EQ(mr.value("KASH_MES").toInt(), 2);
  EXPECT_EQ(mr.value("URMES").toInt(), 5);
  EXPECT_EQ(mr.value("EXTREN").toInt(), 0);
  EXPECT_EQ(mr.value("KDGUZO").toInt(), 9);
  EXPECT_DOUBLE_EQ(mr.value("COST_SF").toDouble(), 1234.56);
  EXPECT_TRUE(mr.value("OCNCOST").isNull());
  EXPECT_EQ(mr.value("TIP_VRSPR").toString(), "V015");
  EXPECT_FALSE(m.next());

  QSqlQuery par = t.query("select family, name, father, dr, pol, obl, dost from parents where id_ill=?", {p.CaseId});
  ASSERT_TRUE(par.next());
  EXPECT_EQ(par.value(0).toString(), S("ПЕТРОВА"));
  EXPECT_EQ(par.value(3).toDate(), QDate(1955, 1, 2));
  EXPECT_EQ(par.value(4).toInt(), 2);
  // The parent's obl is the insurer's o_terr, 1137.
  EXPECT_EQ(par.value(5).toString(), "1137");
  // The two DOST_P values 1 and 3 are joined into 13.
  EXPECT_EQ(par.value(6).toString(), "13");

  QSqlQuery xf = t.query("select smo_mcod, num, code, nschet, dschet, date_beg, lpu_mcod from xml_files where repn=?",
                         {repn});
  ASSERT_TRUE(xf.next());
  EXPECT_EQ(xf.value(0).toInt(), 45001);
  // num 101 is the package number of the stem, as PackageNumberOfStem reads it.
  EXPECT_EQ(xf.value(1).toInt(), 101);
  EXPECT_EQ(xf.value(2).toInt(), 7);
  EXPECT_EQ(xf.value(3).toString(), "12");
  // dschet is the invoice date addRecipient set.
  EXPECT_EQ(xf.value(4).toDateTime().date(), QDate(2017, 4, 5));
  EXPECT_EQ(xf.value(5).toDate(), QDate(2017, 3, 1));
  EXPECT_EQ(xf.value(6).toInt(), 450001);
  EXPECT_FALSE(xf.next());

  // One reports row is written for the filled slot.
  QSqlQuery rep = t.query("select lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, file_osh, sum_sf, xmlrep, "
                          "who_prin from reports where repn=?",
                          {repn});
  ASSERT_TRUE(rep.next());
  EXPECT_EQ(rep.value(0).toInt(), 1);
  EXPECT_EQ(rep.value(1).toInt(), 1);
  EXPECT_EQ(rep.value(2).toInt(), 1);
  EXPECT_EQ(rep.value(3).toString().trimmed(), "0");
  EXPECT_EQ(rep.value(4).toDateTime().date(), QDate(2017, 3, 1));
  EXPECT_EQ(rep.value(5).toDateTime().date(), QDate(2017, 3, 31));
  EXPECT_EQ(rep.value(6).toInt(), 0);
  // file_osh holds the path of the act file start() created.
  EXPECT_EQ(rep.value(7).toString(), st.ActFilePath);
  EXPECT_DOUBLE_EQ(rep.value(8).toDouble(), 1234.56);
  // xmlrep is 1 here, where RegistrySource is 2.
  EXPECT_EQ(rep.value(9).toInt(), 1);
  EXPECT_FALSE(rep.value(10).toString().isEmpty());

  // The recipient's unzipped files and folder are gone.
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PackageLoader, APartWithoutSlotsReadsAndWritesNothing) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  pkg.addCase("P1");
  const QString folder = pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  // These flags and this old error are set before the load, and the load is expected to clear them
  // although it reads nothing.
  st.UnknownInsurerFound = true;
  st.XmlLoadErrors.push_back({"old", "", ""});

  // With no slot in part 0 the load returns 0 and leaves the unzipped case file in place.
  EXPECT_EQ(t.load(0), 0);
  EXPECT_TRUE(st.XmlLoadErrors.empty());
  EXPECT_FALSE(st.UnknownInsurerFound);
  EXPECT_FALSE(st.DataPresent);
  EXPECT_TRUE(QFileInfo::exists(folder + "/" + pkg.stem() + ".xml"));
  EXPECT_EQ(t.count("select count(*) from reports"), 0);
  EXPECT_EQ(t.count("select count(*) from stacion"), 0);
}

TEST(PackageLoader, CasesGoToTheSlotOfTheirHospitalType) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  // The arguments give the insurer code and the stem's tail after the underscore; 1703 carries no
  // package number, so xml_files.num is 0.
  PackageFiles pkg(QStringLiteral("S45001"), QStringLiteral("1703"));
  // USL_OK 11 and 12 give hospital type 1 and 23 goes to the type 3 slot, while 22 finds no slot
  // of type 2 and is passed over.
  pkg.addCase("P11", {{"USL_OK", "11"}, {"NHISTORY", "11"}});
  pkg.addCase("P12", {{"USL_OK", "12"}, {"NHISTORY", "12"}});
  pkg.addCase("P23", {{"USL_OK", "23"}, {"NHISTORY", "23"}});
  pkg.addCase("P22", {{"USL_OK", "22"}, {"NHISTORY", "22"}});  // no slot of type 2
  pkg.write(t.folder.path(), true);
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);
  t.addSlot(0, 3);

  // The number returned is that of the last slot, the second in list 0.
  const int repn = t.load(0);
  ASSERT_TRUE(st.XmlLoadErrors.empty());
  const int first = st.ReportLists[0][0].Repn;
  EXPECT_EQ(repn, st.ReportLists[0][1].Repn);
  EXPECT_NE(first, repn);
  QStringList loaded;
  for (const oPacient& p : st.XmlPatients) loaded << p.IdPac;
  EXPECT_EQ(loaded.join(','), "P11,P12,P23");
  // The type 1 slot gets P11 and P12, and the type 3 slot gets P23.
  EXPECT_EQ(t.count("select count(*) from stacion where repn=?", {first}), 2);
  EXPECT_EQ(t.count("select count(*) from stacion where repn=?", {repn}), 1);
  EXPECT_EQ(t.count("select count(*) from reports where repn in (?, ?)", {first, repn}), 2);
  EXPECT_EQ(t.count("select tip_stac from reports where repn=?", {repn}), 3);
  // One account per slot; the stem without a number after the month gives 0.
  EXPECT_EQ(t.count("select count(*) from xml_files"), 2);
  EXPECT_EQ(t.count("select max(num) from xml_files"), 0);
  // Both slots carry their cases' amounts.
  EXPECT_EQ(st.ReportLists[0][0].SumSf, Money::parse(u"2469.12").value());
  // Two cases of 1234.56 give 2469.12 in the first slot.
  EXPECT_EQ(st.ReportLists[0][1].SumSf, Money::parse(u"1234.56").value());
}

TEST(PackageLoader, AdmissionByDischargeResultRepeatAndPaymentKind) {
  // Each payment kind runs on a fresh fixture, since start() reads curOplat.
  for (int oplat : {1, 6}) {
    SCOPED_TRACE(oplat);
    PackageLoadTest t;
    t.seed();
    t.curOplat = oplat;
    RunState& st = t.start().st;
    PackageFiles pkg;
    // Both discharges fall on 28 February: with result 105 the case counts for March, and with 102
    // it does not.
    pkg.addCase("PREV105", {{"DATE_2", "2017-02-28 10:00:00"}, {"RSLT", "105"}});
    pkg.addCase("PREV102", {{"DATE_2", "2017-02-28 10:00:00"}, {"RSLT", "102"}});
    pkg.addPerson("REPEAT");
    // The third argument of addZap is 1, which lets the January discharge in, as prNov 1 does in
    // CaseInReport.
    const xml::Element repeat = pkg.addZap("REPEAT", {}, "1");
    pkg.addStayCard(repeat, {{"DATE_2", "2017-01-15 10:00:00"}});
    pkg.addRecord(repeat, 1);
    // A person and stay card without any treatment record: not loaded, and no error is listed.
    pkg.addPerson("CARDONLY");
    pkg.addStayCard(pkg.addZap("CARDONLY"));
    // VIDPOM 32 gives payment kind 6, so this case alone loads when CurOplat is 6 and is left out
    // under 1.
    pkg.addCase("VMP", {}, {{"VIDPOM", "32"}});
    // A discharge after the report month is never loaded.
    pkg.addCase("APRIL", {{"DATE_2", "2017-04-01 10:00:00"}});
    pkg.write(t.folder.path());
    t.addRecipient(pkg, kPartyInsurer, 1);
    t.addSlot(0, 1);

    t.load(0);
    EXPECT_TRUE(st.XmlLoadErrors.empty());
    QStringList loaded;
    for (const oPacient& p : st.XmlPatients) loaded << p.IdPac;
    EXPECT_EQ(loaded.join(','), oplat == 1 ? "PREV105,REPEAT" : "VMP");
    // Each loaded patient has exactly one stacion row.
    EXPECT_EQ(t.count("select count(*) from stacion"), int(loaded.size()));
  }
}

TEST(PackageLoader, EachPartReadsItsOwnRecipients) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  // Part 0 reads the kPartyInsurer recipient of S45001, and part 1 the kPartyFund recipient of
  // T45.
  PackageFiles local(QStringLiteral("S45001"));
  local.addCase("L1", {}, {}, {{"FAM_P", "Мать"}});
  PackageFiles inog(QStringLiteral("T45"));
  inog.addCase("I1", {}, {}, {{"FAM_P", "Мать"}});
  local.write(t.folder.path());
  const QString inogFolder = inog.write(t.folder.path());
  t.addRecipient(local, kPartyInsurer, 1);
  t.addRecipient(inog, kPartyFund, 1);
  t.addSlot(0, 1);
  t.addSlot(1, 1);

  const int localRepn = t.load(0);
  // After load(0) the other part's folder is still there for load(1).
  EXPECT_TRUE(QFileInfo::exists(inogFolder));
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  // DataPresent is cleared by hand so the check after load(1) shows only what that call did;
  // XmlPatients keeps growing across the loads.
  st.DataPresent = false;
  const int inogRepn = t.load(1);
  ASSERT_EQ(st.XmlPatients.size(), 2u);
  EXPECT_EQ(st.XmlPatients[1].IdPac, "I1");
  EXPECT_TRUE(st.DataPresent);
  EXPECT_FALSE(QFileInfo::exists(inogFolder));
  // inogor is 1 for part 1, against 0 for part 0.
  EXPECT_EQ(t.scalar("select inogor from reports where repn=?", {inogRepn}).toString().trimmed(), "1");
  // smo_mcod follows the recipient code: 45 for T45 and 45001 for S45001.
  EXPECT_EQ(t.count("select smo_mcod from xml_files where repn=?", {inogRepn}), 45);
  EXPECT_EQ(t.count("select smo_mcod from xml_files where repn=?", {localRepn}), 45001);
  EXPECT_EQ(t.scalar("select obl from parents where repn=?", {localRepn}).toString(), "1137");
  // For part 1 the parent's obl is empty instead of the insurer's territory.
  EXPECT_EQ(t.scalar("select obl from parents where repn=?", {inogRepn}).toString(), "");
}

TEST(PackageLoader, DataPresentTellsWhetherThisCallLoadedAPatient) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles local(QStringLiteral("S45001"));
  local.addCase("L1");
  PackageFiles inog(QStringLiteral("T45"));
  inog.addCase("I1", {{"DATE_2", "2017-04-02 10:00:00"}});  // after the report month: passed over
  local.write(t.folder.path());
  inog.write(t.folder.path());
  t.addRecipient(local, kPartyInsurer, 1);
  t.addRecipient(inog, kPartyFund, 1);
  t.addSlot(0, 1);
  t.addSlot(1, 1);

  t.load(0);
  EXPECT_TRUE(st.DataPresent);
  st.DataPresent = false;
  t.load(1);
  EXPECT_EQ(st.XmlPatients.size(), 1u);  // the local patient stays listed for the writer
  EXPECT_FALSE(st.DataPresent);
}

TEST(PackageLoader, UnknownInsurersAreListedOtherRegionsBookedTo77011) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  pkg.addPerson("U1", {{"FAM", "Сидоров"}});
  // SMO 45009 has no seeded smo row, so the case is refused with the unknown-insurer error.
  xml::Element zap = pkg.addZap("U1", {{"SMO", "45009"}});
  pkg.addStayCard(zap, {{"NHISTORY", "77"}});
  pkg.addRecord(zap, 1);
  pkg.addPerson("O1");
  // SMO 46001 has no smo row either, but with SMO_OK 46000 the case is booked to the seeded smocod
  // 77011, whose o_cod is 1775.
  zap = pkg.addZap("O1", {{"SMO", "46001"}, {"SMO_OK", "46000"}});
  pkg.addStayCard(zap, {{"NHISTORY", "78"}});
  pkg.addRecord(zap, 1);
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  EXPECT_TRUE(st.UnknownInsurerFound);
  EXPECT_TRUE(st.XmlLoadErrorsFound);
  ASSERT_EQ(st.XmlLoadErrors.size(), 1u);
  EXPECT_EQ(st.XmlLoadErrors[0].Message, S("Неизвестная СМО;"));
  // Nomib is the stay's NHISTORY, and Family is the person's FAM upper-cased.
  EXPECT_EQ(st.XmlLoadErrors[0].Nomib, "77");
  EXPECT_EQ(st.XmlLoadErrors[0].Family, S("СИДОРОВ"));
  ASSERT_EQ(st.XmlPatients.size(), 2u);  // the unknown insurer's case keeps its id, without rows
  EXPECT_EQ(t.count("select count(*) from stacion where id_ill=?", {st.XmlPatients[0].CaseId}), 0);
  // Only O1's record is written.
  EXPECT_EQ(t.count("select count(*) from mtl"), 1);
  EXPECT_EQ(t.scalar("select polis from stacion where id_ill=?", {st.XmlPatients[1].CaseId}).toString(), "1775");
}

TEST(PackageLoader, AFaultyCaseIsListedAndLeavesNoRow) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  // kOmit leaves DATE_2 out of the stay card.
  pkg.addCase("NODATE", {{"DATE_2", kOmit}, {"NHISTORY", "1"}});
  // No person of that id.
  pkg.addStayCard(pkg.addZap("NOBODY"), {{"NHISTORY", "2"}});
  // NOCARD has a person and a record but no stay card.
  pkg.addPerson("NOCARD");
  pkg.addRecord(pkg.addZap("NOCARD"), 1);
  pkg.addPerson("BADPOLICY");
  // A non-numeric VPOLIS fails its case.
  xml::Element zap = pkg.addZap("BADPOLICY", {{"VPOLIS", "x"}});
  pkg.addStayCard(zap, {{"NHISTORY", "4"}});
  pkg.addRecord(zap, 1);
  // A medicine without its dates fails after the stay and its record are written.
  zap = pkg.addCase("LATE", {{"NHISTORY", "5"}});
  // The LEKAR has MNN, TNN and FORMA but neither DATE_1 nor DATE_2.
  AddFields(zap.children("SLUCH").back(), "LEKAR", {{"MNN", "1"}, {"TNN", "2"}, {"FORMA", "3"}});
  pkg.addCase("GOOD", {{"NHISTORY", "6"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  QStringList errors;
  // Each entry is the NHISTORY, a colon and the message; an error without a case number starts
  // with the colon.
  for (const rOsh& e : st.XmlLoadErrors) errors << e.Nomib + ":" + e.Message;
  ASSERT_EQ(errors.size(), 5) << errors.join('\n').toStdString();
  EXPECT_EQ(errors[0], S("1:Случай не загружен: Нет элемента DATE_2"));
  EXPECT_EQ(errors[1], S(":Запись NOBODY не найдена в файле PERS_LIST"));
  EXPECT_EQ(errors[2], S(":У пациента NOCARD не заполнена стат.карта"));
  EXPECT_TRUE(errors[3].startsWith(S("4:Случай не загружен: "))) << errors[3].toStdString();
  EXPECT_TRUE(errors[4].startsWith(S("5:Случай не загружен: "))) << errors[4].toStdString();
  EXPECT_TRUE(st.XmlLoadErrorsFound);
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  EXPECT_EQ(st.XmlPatients[0].IdPac, "GOOD");
  // Only GOOD's rows remain: the stacion and mtl rows LATE wrote before its medicine failed are
  // not kept.
  EXPECT_EQ(t.count("select count(*) from stacion"), 1);
  EXPECT_EQ(t.count("select count(*) from mtl"), 1);
  EXPECT_EQ(t.count("select count(*) from lekar"), 0);
  // The slot sums only GOOD's amount.
  EXPECT_EQ(st.ReportLists[0][0].SumSf, Money::parse(u"1234.56").value());
}

TEST(PackageLoader, RefusedRowsAreWrittenColumnByColumn) {
  PackageLoadTest t;
  t.seed();
  // Rows that fit their columns but that the database refuses.
  t.fund.exec("alter table stacion add constraint test_nomib check (nomib <> '666');\n"
              "alter table mtl add constraint test_iddokt check (iddokt <> 'DR0');\n");
  RunState& st = t.start().st;
  PackageFiles pkg;
  // NHISTORY 666 and IDDOKT DR0 break the two constraints; each is expected as null, with the rest
  // of its row kept.
  pkg.addCase("P1", {{"NHISTORY", "666"}}, {{"IDDOKT", "DR0"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  // The case is not listed as an error: its rows are stored.
  ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors[0].Message.toStdString();
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  const int id = st.XmlPatients[0].CaseId;
  QSqlQuery s = t.query("select nomib, family, repn, out_stac, mtlcnt from stacion where id_ill=?", {id});
  ASSERT_TRUE(s.next());
  // nomib is null while the other stacion columns hold their values.
  EXPECT_TRUE(s.value(0).isNull());
  EXPECT_EQ(s.value(1).toString(), S("ИВАНОВ"));
  EXPECT_EQ(s.value(2).toInt(), st.ReportLists[0][0].Repn);
  EXPECT_EQ(s.value(3).toDate(), QDate(2017, 3, 10));
  EXPECT_EQ(s.value(4).toInt(), 1);
  QSqlQuery m = t.query("select iddokt, kod_mes, id_ill, cost_sf from mtl where id_ill=?", {id});
  ASSERT_TRUE(m.next());
  EXPECT_TRUE(m.value(0).isNull());
  EXPECT_EQ(m.value(1).toString(), "5011001");
  EXPECT_DOUBLE_EQ(m.value(3).toDouble(), 1234.56);
  EXPECT_EQ(CaseRows::recordsOfAnotherReport(t.ctx().db), 0);

  // The notices wait until the rows the load wrote are let go.
  EXPECT_TRUE(t.op.messages.empty());
  // Committing lets the rows go, and the four notices follow.
  t.ctx().tx.commit();
  QStringList shown;
  for (const auto& msg : t.op.messages) shown << msg.text;
  // Two notices per refused row: one naming the case and its family and ending with the
  // column-by-column write, then one naming the refused column and its value; the stacion pair
  // comes before the mtl pair.
  ASSERT_EQ(shown.size(), 4) << shown.join("\n---\n").toStdString();
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("id_ill = %1\rfam = ").arg(id) + S("ИВАНОВ\r")));
  EXPECT_TRUE(shown[0].endsWith(S("\rзапуск резервной записи")));
  EXPECT_EQ(shown[1], S("Вылет на поле: NOMIB = 666"));
  EXPECT_TRUE(shown[2].endsWith(S("\rзапуск резервной записи")));
  EXPECT_EQ(shown[3], S("Ошибка записи поля - \"IDDOKT\" = \"DR0\""));
}

// Values longer than their columns (or out of their range) fail their case before anything is
// written; the error names the column and shows the value clipped, and no message is shown.
TEST(PackageLoader, OverlongValuesFailTheirCaseNamingTheField) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  const QString hugeName(100000, QChar(0x0418));  // "И" x 100000
  pkg.addCase("HUGE", {{"NHISTORY", "1"}}, {}, {{"FAM", hugeName}});
  pkg.addCase("HISTORY", {{"NHISTORY", QString(60, QLatin1Char('7'))}});  // NOMIB holds 50
  // 30 characters against MTL.IDDOKT, which holds 25.
  xml::Element zap = pkg.addCase("DOCTOR", {{"NHISTORY", "3"}}, {{"IDDOKT", QString(30, QLatin1Char('D'))}});
  zap = pkg.addCase("DIAG", {{"NHISTORY", "4"}});
  AddFields(zap.children("SLUCH").back(), "DS2", {{"CODE_DS", "A01.123456789"}});  // DIAG holds 10
  zap = pkg.addCase("OPER", {{"NHISTORY", "5"}});
  // 21 characters against OPERAT.USLUG, which holds 20.
  AddFields(zap.children("SLUCH").back(), "USL", {{"CODE_USL", QString(21, QLatin1Char('A'))}});
  pkg.addCase("SMALL", {{"NHISTORY", "6"}}, {{"PODR", "99999999999"}});  // not a 32-bit integer
  // 41 characters against PARENTS.FAMILY, which holds 40.
  pkg.addCase("PARENT", {{"NHISTORY", "8"}}, {}, {{"FAM_P", QString(41, QChar(0x041F))}});
  pkg.addCase("GOOD", {{"NHISTORY", "7"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  QStringList errors;
  for (const rOsh& e : st.XmlLoadErrors) errors << e.Nomib + ":" + e.Message;
  ASSERT_EQ(errors.size(), 7) << errors.join('\n').toStdString();
  // A value over 100 characters is shown as its first 100 and "...", both in the message and in
  // Family.
  const QString clipped = QString(100, QChar(0x0418)) + "...";
  EXPECT_EQ(errors[0], S("1:Случай не загружен: поле STACION.FAMILY = \"") + clipped + S("\" - длиннее 40 знаков"));
  EXPECT_EQ(st.XmlLoadErrors[0].Family, clipped);
  const QString history(60, QLatin1Char('7'));
  // The 60-character history is under 100, so it is shown whole, and it also leads the entry as
  // the case's Nomib.
  EXPECT_EQ(errors[1], history + S(":Случай не загружен: поле STACION.NOMIB = \"") + history + S("\" - длиннее 50 знаков"));
  EXPECT_EQ(errors[2], S("3:Случай не загружен: поле MTL.IDDOKT = \"") + QString(30, QLatin1Char('D')) +
                           S("\" - длиннее 25 знаков"));
  EXPECT_EQ(errors[3], S("4:Случай не загружен: поле DIAGS.DIAG = \"A01.123456789\" - длиннее 10 знаков"));
  EXPECT_EQ(errors[4], S("5:Случай не загружен: поле OPERAT.USLUG = \"") + QString(21, QLatin1Char('A')) +
                           S("\" - длиннее 20 знаков"));
  // PODR fails as an element that is not an integer, not as an overlong field.
  EXPECT_EQ(errors[5], S("6:Случай не загружен: элемент PODR = \"99999999999\" - не целое число"));
  EXPECT_EQ(errors[6], S("8:Случай не загружен: поле PARENTS.FAMILY = \"") + QString(41, QChar(0x041F)) +
                           S("\" - длиннее 40 знаков"));
  // Unlike rows the database refuses, these failures raise no notice.
  EXPECT_TRUE(t.op.messages.empty()) << t.op.messages.front().text.left(200).toStdString();
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  EXPECT_EQ(st.XmlPatients[0].IdPac, "GOOD");
  EXPECT_EQ(t.count("select count(*) from stacion"), 1);
  EXPECT_EQ(t.count("select count(*) from mtl"), 1);
  // No diags or operat rows remain: DIAG and OPER fail before anything is written, and GOOD has no
  // DS2 or USL.
  EXPECT_EQ(t.count("select count(*) from diags"), 0);
  EXPECT_EQ(t.count("select count(*) from operat"), 0);
}

// Values that are not finite are not numbers: an amount counts 0, a quantity fails its case; the
// act's lines name the element in Russian.
TEST(PackageLoader, NonFiniteNumbersAreNotNumbers) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  // NAN and INF carry non-finite amounts and still load, with amounts of 0.
  pkg.addCase("NAN", {{"NHISTORY", "1"}}, {{"SUMV", "nan"}, {"SUMV_ONE", "nan"}});
  pkg.addCase("INF", {{"NHISTORY", "2"}}, {{"SUMV", "inf"}, {"SUMV_ONE", "-inf"}});
  // A SUMV_ONE of 1e300 also counts 0 in the checks below, while SUMV keeps 1234.56.
  pkg.addCase("HUGE", {{"NHISTORY", "3"}}, {{"SUMV_ONE", "1e300"}});
  xml::Element zap = pkg.addCase("DOSE", {{"NHISTORY", "4"}});
  const xml::Element lek = AddFields(zap.children("SLUCH").back(), "LEKAR",
                                     {{"MNN", "1"}, {"TNN", "2"}, {"FORMA", "3"}, {"DATE_1", "2017-03-02"},
                                      {"DATE_2", "2017-03-05"}});
  // A dose VALUE of nan fails its case, because quantities must be numbers.
  AddFields(lek, "DOZ", {{"ED", "4"}, {"VALUE", "nan"}});
  // Month 13, day 45 is no date.
  pkg.addCase("DATE", {{"NHISTORY", "5"}, {"DATE_2", "2017-13-45"}});
  // A non-finite sanction total fails its case, unlike a non-finite SUMV.
  pkg.addCase("SANK", {{"NHISTORY", "6"}, {"SANK_IT", "inf"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  QStringList errors;
  for (const rOsh& e : st.XmlLoadErrors) errors << e.Nomib + ":" + e.Message;
  EXPECT_EQ(errors, (QStringList{S("4:Случай не загружен: элемент VALUE = \"nan\" - не число"),
                                 S("5:Случай не загружен: элемент DATE_2 = \"2017-13-45\" - не дата"),
                                 S("6:Случай не загружен: элемент SANK_IT = \"inf\" - не сумма")}));
  // NAN, INF and HUGE load; DOSE, DATE and SANK do not.
  ASSERT_EQ(st.XmlPatients.size(), 3u);
  for (const oPacient& p : st.XmlPatients) {
    SCOPED_TRACE(p.IdPac.toStdString());
    ASSERT_EQ(p.Sheets.size(), 1u);
    EXPECT_DOUBLE_EQ(p.Sheets[0].Sumv, p.IdPac == "HUGE" ? 1234.56 : 0.0);
    EXPECT_DOUBLE_EQ(p.Sheets[0].SumvOne, 0.0);
  }
  EXPECT_EQ(st.ReportLists[0][0].SumSf, Money::parse(u"1234.56").value());
  EXPECT_TRUE(st.ReportLists[0][0].SumOne.isZero());
  // NAN and INF write cost_sf 0, while HUGE keeps 1234.56.
  EXPECT_EQ(t.count("select count(*) from mtl where cost_sf = 0"), 2);
}

TEST(PackageLoader, TreatmentRecordColumns) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg;
  pkg.addPerson("P1");
  const xml::Element zap = pkg.addZap("P1");
  pkg.addStayCard(zap);
  // With QUALITY_MES1 left out, kash_mes reads 1 instead of the default case's 2, and the
  // seven-character CODE_MES1 gives urmes 1, as StandardLevel does.
  const xml::Element r1 = pkg.addRecord(
      zap, 1, {{"FUNDING", "12"}, {"EXTR", "2"}, {"QUALITY_MES1", kOmit}, {"CODE_MES1", "1234567"}, {"DS1", "K35."}});
  AddFields(r1, "DS2", {{"CODE_DS", "E11.9"}, {"CODE_MES", "M1"}});
  // DS3 is a plain text element; its spaces are trimmed, giving comp1 T81.
  r1.append("DS3", " T81 ");
  AddFields(r1, "LEKAR",
            {{"MNN", "10"}, {"TNN", "20"}, {"FORMA", "30"}, {"DATE_1", "2017-03-02"}, {"DATE_2", "2017-03-05"}});
  const xml::Element lek = r1.children("LEKAR").front();
  // The dose uses a decimal comma and reads as 0.5.
  AddFields(lek, "DOZ", {{"ED", "4"}, {"VALUE", "0,5"}});
  AddFields(lek, "KOL", {{"ED", "5"}, {"VALUE", "2"}});
  AddFields(r1, "USL", {{"CODE_USL", "A16.01"}, {"CODE_ANEST", "2"}, {"DATE_IN", "2017-03-03 09:00:00"},
                        {"PRVS", "76"}, {"CODE_MD", "555"}, {"NPL", "1"}});
  // A blank CODE_USL: the service that must leave no operat row.
  AddFields(r1, "USL", {{"CODE_USL", " "}, {"DATE_IN", "2017-03-03"}});
  // Record 2 is missing: record 3 follows.
  pkg.addRecord(zap, 3,
                {{"VIDPOM", "32"}, {"FUNDING", kOmit}, {"EXTR", kOmit}, {"CODE_MES1", "ABCDEFGHIJK3MNOP"},
                 {"VID_HMP", "01.00.001.002"}, {"METOD_HMP", "12"}, {"RSLT", kOmit}, {"MES_IT", "5"}, {"KD_IT", "3"},
                 {"STAN_OBSL", "2"}, {"STAN_LECEN", "3"}, {"SUMV", "10,5"}, {"VERS_SPEC", " "}, {"PROFIL", ""}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors[0].Message.toStdString();
  const oPacient& p = st.XmlPatients.at(0);
  ASSERT_EQ(p.Sheets.size(), 3u);
  // Sheets are placed by record number, so the missing record 2 leaves a sheet with NomMtl 0,
  // while mtlcnt counts only the two records written.
  EXPECT_EQ(p.Sheets[1].NomMtl, 0);
  EXPECT_EQ(p.Sheets[2].NomMtl, 3);
  EXPECT_DOUBLE_EQ(p.Sheets[2].Sumv, 0);  // not an amount with a point
  EXPECT_EQ(t.count("select mtlcnt from stacion where id_ill=?", {p.CaseId}), 2);

  QSqlQuery m = t.query("select nom_mtl, oplat, oplat_rmis, extren, kash_mes, urmes, stac_diag, kod_mes, vmp_met, "
                        "rslt, ishod, intensiv, kod_mes_it, reanim, stan_obsl, stan_lecen, accomp1, mes_acc1, comp1, "
                        "vid_pom, tip_vrspr, pr_fed, id from mtl where id_ill=? order by nom_mtl",
                        {p.CaseId});
  ASSERT_TRUE(m.next());
  EXPECT_EQ(m.value(0).toInt(), 1);
  // oplat 2 and oplat_rmis 12 follow from VIDPOM 31 with FUNDING 12, the pair RecordPaymentKind
  // maps to 2.
  EXPECT_EQ(m.value(1).toInt(), 2);
  EXPECT_EQ(m.value(2).toInt(), 12);
  // EXTR 2 gives extren 1; record 3 without EXTR gets 0.
  EXPECT_EQ(m.value(3).toInt(), 1);
  EXPECT_EQ(m.value(4).toInt(), 1);
  // urmes 1 comes from the seven-character CODE_MES1; record 3's sixteen-character code gives 3.
  EXPECT_EQ(m.value(5).toInt(), 1);
  EXPECT_EQ(m.value(6).toString(), "K35");
  EXPECT_TRUE(m.value(8).isNull());
  EXPECT_EQ(m.value(9).toInt(), 101);
  EXPECT_EQ(m.value(11).toInt(), 0);
  EXPECT_TRUE(m.value(12).isNull());
  EXPECT_EQ(m.value(14).toInt(), 1);
  // accomp1 and mes_acc1 take the first DS2's CODE_DS and CODE_MES.
  EXPECT_EQ(m.value(16).toString(), "E11.9");
  EXPECT_EQ(m.value(17).toString(), "M1");
  EXPECT_EQ(m.value(18).toString(), "T81");
  EXPECT_EQ(m.value(19).toInt(), 31);
  EXPECT_EQ(m.value(21).toInt(), 97);
  const int firstId = m.value(22).toInt();
  ASSERT_TRUE(m.next());
  EXPECT_EQ(m.value(0).toInt(), 3);
  // VIDPOM 32 gives oplat 6 and, with FUNDING left out, oplat_rmis 0.
  EXPECT_EQ(m.value(1).toInt(), 6);
  EXPECT_EQ(m.value(2).toInt(), 0);
  EXPECT_EQ(m.value(3).toInt(), 0);
  EXPECT_EQ(m.value(5).toInt(), 3);
  EXPECT_EQ(m.value(7).toString(), "0100001002");
  EXPECT_EQ(m.value(8).toInt(), 12);
  // With RSLT left out, rslt and ishod are both null.
  EXPECT_TRUE(m.value(9).isNull());
  EXPECT_TRUE(m.value(10).isNull());
  EXPECT_EQ(m.value(11).toInt(), 3);
  EXPECT_EQ(m.value(12).toString(), "5");
  EXPECT_EQ(m.value(13).toInt(), 5);
  EXPECT_EQ(m.value(14).toInt(), 2);
  EXPECT_EQ(m.value(15).toInt(), 3);
  EXPECT_TRUE(m.value(16).isNull());
  EXPECT_EQ(m.value(19).toInt(), 32);
  // A blank VERS_SPEC and an empty PROFIL leave tip_vrspr and pr_fed null, where record 1 had
  // pr_fed 97.
  EXPECT_TRUE(m.value(20).isNull());
  EXPECT_TRUE(m.value(21).isNull());

  // DS2 rows carry status 23 and DS3 rows 22, so sorting by status descending gives E11.9 first.
  QSqlQuery d = t.query("select diag, mes, status from diags where mtl_id=? order by status desc", {firstId});
  ASSERT_TRUE(d.next());
  EXPECT_EQ(d.value(0).toString(), "E11.9");
  EXPECT_EQ(d.value(2).toInt(), 23);
  ASSERT_TRUE(d.next());
  EXPECT_EQ(d.value(0).toString(), "T81");
  // DS3 carries no MES, so mes is null.
  EXPECT_TRUE(d.value(1).isNull());
  EXPECT_EQ(d.value(2).toInt(), 22);
  QSqlQuery l = t.query("select mnn, tnn, forma, doz_ed, doz_val, kol_ed, kol_val, dbeg, dend from lekar where mtl_id=?",
                        {firstId});
  ASSERT_TRUE(l.next());
  EXPECT_EQ(l.value(0).toInt(), 10);
  EXPECT_DOUBLE_EQ(l.value(4).toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(l.value(6).toDouble(), 2);
  EXPECT_EQ(l.value(8).toDate(), QDate(2017, 3, 5));
  QSqlQuery o = t.query("select uslug, anaesthes, date_oper, iddokt, prvs, npl, nom_mtl, repn from operat where id_ill=?",
                        {p.CaseId});
  ASSERT_TRUE(o.next());
  EXPECT_EQ(o.value(0).toString(), "A16.01");
  EXPECT_EQ(o.value(1).toInt(), 2);
  // date_oper keeps only the date of DATE_IN, and iddokt comes from CODE_MD.
  EXPECT_EQ(o.value(2).toDate(), QDate(2017, 3, 3));
  EXPECT_EQ(o.value(3).toString(), "555");
  EXPECT_EQ(o.value(6).toInt(), 1);
  EXPECT_FALSE(o.next());  // the service without a code writes nothing
}

TEST(PackageLoader, FurtherAccompanyingDiagnosesFromJune2016) {
  // May and June 2016 each run on a fresh fixture; only from June do the places compete.
  for (int month : {5, 6}) {
    SCOPED_TRACE(month);
    PackageLoadTest t;
    t.seed();
    // With ts 1, A01 and A02 are in group 10, A03 in 20, A04 and A05 in 30, the same groups as the
    // helper test; the A04 row with ts 5 does not change the expected order.
    t.fund.exec(
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (10, 'A01', 1, '2016-01-01');\n"
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (10, 'A02', 1, '2016-01-01');\n"
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (20, 'A03', 1, '2016-01-01');\n"
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (30, 'A04', 1, '2016-01-01');\n"
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (30, 'A05', 1, '2016-01-01');\n"
        "insert into ksg16_group (ksg_id, dop_mkb, ts, dbeg) values (5, 'A04', 5, '2016-01-01');\n");
    RunState& st = t.start(month, 2016).st;
    PackageFiles pkg(QStringLiteral("S45001"), QStringLiteral("1606101"));
    // Discharge on the 10th of the report month, zero-padded, for example 2016-06-10 10:00:00.
    const QString out = QStringLiteral("2016-%1-10 10:00:00").arg(month, 2, 10, QLatin1Char('0'));
    pkg.addPerson("P1");
    const xml::Element zap = pkg.addZap("P1");
    pkg.addStayCard(zap, {{"DATE_2", out}});
    const xml::Element rec = pkg.addRecord(zap, 1, {{"DATE_2", out}});
    for (const char* code : {"A01", "A02", "A03", "A04", "A05"}) AddFields(rec, "DS2", {{"CODE_DS", code}});
    pkg.write(t.folder.path());
    t.addRecipient(pkg, kPartyInsurer, 1);
    t.addSlot(0, 1);

    t.load(0);
    ASSERT_TRUE(st.XmlLoadErrors.empty());
    QSqlQuery m = t.query("select accomp1, accomp2, accomp3, id from mtl");
    ASSERT_TRUE(m.next());
    // June matches ChooseDiagnosisPlaces with competition, and May the plain first three.
    EXPECT_EQ(m.value(0).toString() + "," + m.value(1).toString() + "," + m.value(2).toString(),
              month == 6 ? "A01,A04,A03" : "A01,A02,A03");
    // All five DS2 diagnoses are written, whatever places they got.
    EXPECT_EQ(t.count("select count(*) from diags where mtl_id=? and status=23", {m.value(3)}), 5);
    // Every diagnosis keeps its place in the package in NUM.
    QSqlQuery d = t.query("select diag, num from diags where mtl_id=? and status=23 order by num", {m.value(3)});
    QStringList order;
    while (d.next()) order << d.value(0).toString() + "=" + d.value(1).toString();
    EXPECT_EQ(order.join(','), "A01=1,A02=2,A03=3,A04=4,A05=5");
  }
}

TEST(PackageLoader, FormingWritesNoAmountsAndPreparesTheDocumentFolders) {
  PackageLoadTest t;
  t.seed();
  // ReportMode 1 is the forming named in the test.
  t.in.ReportMode = 1;
  RunState& st = t.start().st;
  PackageFiles pkg;
  // A sanction total is given, yet sum_mek is expected to stay null.
  pkg.addCase("P1", {{"SANK_IT", "100.00"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  EXPECT_DOUBLE_EQ(st.XmlPatients[0].Sheets.at(0).Sumv, 0);
  EXPECT_TRUE(st.ReportLists[0][0].SumSf.isZero());
  QSqlQuery m = t.query("select cost_sf, ocncost from mtl");
  ASSERT_TRUE(m.next());
  EXPECT_TRUE(m.value(0).isNull());
  EXPECT_TRUE(m.value(1).isNull());
  EXPECT_TRUE(t.scalar("select sum_mek from stacion").isNull());
  // A folder named after the insurer's o_cod, 2778, is created under temp.
  EXPECT_TRUE(QFileInfo(t.folder.filePath("temp/2778")).isDir());
}

TEST(PackageLoader, HeaderGivesTheSourceAndTheProducerVersion) {
  struct Case {
    const char* format;  // nullptr: no DATA_FORMAT
    int month, year, mode;
    int source;
    const char* version;
  } cases[] = {
      {"DBF", 10, 2017, 0, 1, "7.9.1"}, {"dbf", 9, 2017, 0, 2, "old"}, {nullptr, 12, 2016, 0, 2, "old"},
      {"XML", 10, 2017, 1, 2, "old"},
      // Every month from October 2017 on carries the version, the first nine of a year too.
      {nullptr, 9, 2018, 0, 2, "7.9.1"}, {nullptr, 1, 2019, 0, 2, "7.9.1"},
  };
  // Source 1 comes only from DATA_FORMAT DBF in upper case; lower-case dbf, no format, or XML in
  // mode 1 give 2. VORNAK_VER replaces "old" only in mode 0 from October 2017 on, so XML in mode 1
  // in October 2017 keeps "old".
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "." << c.year);
    PackageLoadTest t;
    t.seed();
    t.in.ReportMode = c.mode;
    RunState& st = t.start(c.month, c.year).st;
    // "old" marks a version the load left alone.
    st.ProducerVersionText = "old";
    // The stem stays 1710101 whatever the report month.
    PackageFiles pkg(QStringLiteral("S45001"), QStringLiteral("1710101"));
    Fields header{{"VORNAK_VER", "7.9.1"}};
    if (c.format) header.append({"DATA_FORMAT", QString::fromLatin1(c.format)});
    pkg.header(header);
    const QString date = QStringLiteral("%1-%2-05 10:00:00").arg(c.year).arg(c.month, 2, 10, QLatin1Char('0'));
    pkg.addCase("P1", {{"DATE_1", date}, {"DATE_2", date}}, {{"DATE_1", date}, {"DATE_2", date}});
    pkg.write(t.folder.path());
    t.addRecipient(pkg, kPartyInsurer, 1);
    t.addSlot(0, 1);

    const int repn = t.load(0);
    EXPECT_EQ(st.RegistrySource, c.source);
    EXPECT_EQ(st.ProducerVersionText, QString::fromLatin1(c.version));
    // xmlrep is 1 exactly when the source is 2, and dschet is null exactly when it is 1.
    EXPECT_EQ(t.count("select xmlrep from reports where repn=?", {repn}), c.source == 2 ? 1 : 0);
    EXPECT_EQ(t.scalar("select dschet from xml_files where repn=?", {repn}).isNull(), c.source == 1);
  }
}

TEST(PackageLoader, AnUnreadablePackageEndsTheLoad) {
  PackageLoadTest t;
  t.seed();
  t.start();
  PackageFiles pkg;
  pkg.addCase("P1");
  const QString folder = pkg.write(t.folder.path());
  // Without its case file the load throws RunError.
  QFile::remove(folder + "/" + pkg.stem() + ".xml");
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);
  EXPECT_THROW(t.load(0), RunError);

  // A second fixture whose person file is cut off after its opening tags, so it is not well-formed
  // XML.
  PackageLoadTest u;
  u.start();
  PackageFiles broken;
  broken.addCase("P1");
  const QString f2 = broken.write(u.folder.path());
  QFile bad(f2 + "/" + broken.persStem() + ".xml");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  bad.write("<PERS_LIST><PERS>");
  bad.close();
  u.addRecipient(broken, kPartyInsurer, 1);
  u.addSlot(0, 1);
  EXPECT_THROW(u.load(0), RunError);
}

// FILENAME1 must name the package's own case file: a header pointing elsewhere refuses the
// package before any case file is read.
TEST(PackageLoader, AHeaderNamingAnotherCaseFileRefusesThePackage) {
  // The names point up the tree with either separator, at an absolute path, into a subfolder, at
  // another package's stem, or at nothing.
  for (const char* name : {"../../elsewhere", "..\\..\\elsewhere", "/tmp/elsewhere", "sub/HS45001M450001_1703101",
                           "HS45002M450001_1703101", ""}) {
    SCOPED_TRACE(name);
    PackageLoadTest t;
    t.seed();
    t.start();
    PackageFiles pkg;
    pkg.header({{"FILENAME1", QString::fromUtf8(name)}});
    pkg.addCase("P1");
    pkg.write(t.folder.path());
    // What the hostile name points at: a loadable case file outside the package folder.
    pkg.cases.save(t.folder.filePath("elsewhere.xml"));
    pkg.cases.save(t.folder.filePath("temp/HS45002M450001_1703101.xml"));
    t.addRecipient(pkg, kPartyInsurer, 1);
    t.addSlot(0, 1);
    try {
      t.load(0);
      ADD_FAILURE() << "loaded";
    } catch (const RunError& e) {
      EXPECT_EQ(e.text(), S("Пакет HS45001M450001_1703101.zip отклонён: FILENAME1 \"") + QString::fromUtf8(name) +
                              S("\" не является именем файла случаев пакета"));
    }
    // Nothing is loaded from the files the names point at.
    EXPECT_EQ(t.count("select count(*) from stacion"), 0);
  }

  // The package's own name in another letter case is its own.
  PackageLoadTest t;
  t.seed();
  t.start();
  PackageFiles pkg;
  // The package's own stem in lower case is accepted and its case loads.
  pkg.header({{"FILENAME1", pkg.stem().toLower()}});
  pkg.addCase("P1");
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);
  t.load(0);
  EXPECT_EQ(t.count("select count(*) from stacion"), 1);
}

// The hostile package in a report folder: the run stops with an act line naming it and keeps
// nothing.
TEST(PackageLoader, AHostilePackageStopsTheRunWithAnActLine) {
  PackageLoadTest t;
  t.seed();
  // Report month March 2017, set on the input before click() starts the run.
  t.in.MonthIndex = 2;
  t.in.YearText = "2017";
  PackageFiles pkg;
  pkg.header({{"FILENAME1", "../../elsewhere"}});
  pkg.addCase("P1");
  // The archive is written directly, holding the case and person files under the package's stems.
  fixtures::WriteZip(t.folder.filePath(pkg.archiveName()),
                     {{pkg.stem() + ".xml", pkg.cases.serialize()}, {pkg.persStem() + ".xml", pkg.pers.serialize()}});
  pkg.cases.save(t.folder.filePath("elsewhere.xml"));

  // click() runs the reception over the folder, and the act is read back afterwards.
  t.click(t.folder.path());
  const QStringList act = t.actLines();
  // The act line puts its prefix before the RunError text.
  EXPECT_TRUE(act.contains(S("Прием прерван из-за ошибки: Пакет HS45001M450001_1703101.zip отклонён: FILENAME1 "
                             "\"../../elsewhere\" не является именем файла случаев пакета")))
      << act.join('\n').toStdString();
  EXPECT_EQ(t.count("select count(*) from stacion"), 0);
  EXPECT_EQ(t.count("select count(*) from reports"), 0);
}

TEST(PackageLoader, LoadsWhatThePackageSearchUnzipped) {
  PackageLoadTest t;
  t.seed();
  t.in.MonthIndex = 2;
  t.in.YearText = "2017";
  // Built by hand instead of with start(): there is no transaction, recipient or slot yet.
  RunContext& ctx = t.newRun(t.folder.path());
  ctx.st.CurOplat = 1;
  ctx.st.CurLpuId = 1;
  PackageFiles pkg;
  pkg.addCase("P1");
  xml::Document emp = xml::Document::create("EMP_LIST");
  AddFields(emp.root(), "EMPLOYEE", {{"EMP_ID", "9"}, {"SURNAME", "A"}});
  // The entries use upper-case .XML names, and the staff file travels inside the archive.
  fixtures::WriteZip(t.folder.filePath(pkg.archiveName()), {{pkg.stem() + ".XML", pkg.cases.serialize()},
                                                             {pkg.persStem() + ".XML", pkg.pers.serialize()},
                                                             {"EMP_LIST_450001.XML", emp.serialize()}});
  bool found = false, confirmed = false;
  // PrepareXmlPackages is expected to find and unzip the archive and to set both flags.
  t.packages.PrepareXmlPackages(ctx, 0, found, confirmed);
  ASSERT_TRUE(found && confirmed);
  const ReportPeriod p = CalcReportPeriod(3, 2017, 1, 1);
  ctx.st.PeriodBeg = p.PeriodBeg;
  ctx.st.PeriodEnd = p.PeriodEnd;
  // The transaction opens only after the packages are prepared.
  ASSERT_TRUE(ctx.tx.begin());

  // This overload takes the text "LM" ahead of the part.
  const int repn = t.packages.LoadXmlRegistry(ctx, "LM", 0);
  EXPECT_GT(repn, 0);
  EXPECT_TRUE(ctx.st.XmlLoadErrors.empty());
  ASSERT_EQ(ctx.st.XmlPatients.size(), 1u);
  EXPECT_EQ(t.count("select count(*) from stacion where repn=?", {repn}), 1);
  EXPECT_EQ(t.count("select count(*) from vrachi"), 1);
  // nschet, read as an integer, is 12.
  EXPECT_EQ(t.count("select nschet from xml_files where repn=?", {repn}), 12);
  EXPECT_TRUE(QFileInfo::exists(t.folder.filePath("temp/EMP_LIST_450001.XML")));
  // Only the directory file lands in temp, not the archive.
  EXPECT_FALSE(QFileInfo::exists(t.folder.filePath("temp/" + pkg.archiveName())));
}

// A whole reception of received packages with cases refused at loading. Every refused case is
// listed in the act with its reason, the package's cases count in what the institution declares,
// the sums never agree, a cause common to the run is told once with its count (never a box per
// case), and a package of which nothing was loaded keeps no report row.
TEST(PackageLoader, RefusedCasesOfAReceivedPackageAreListedAndNeverAgree) {
  struct Case {
    const char* name;
    bool siblingMissing;   // the sibling program's tables are missing: every case is refused
    bool oneBadAmount;     // case 1 carries an unreadable sanction total and is refused alone
    int refused;
    int reports;
  };
  const Case cases[] = {
      {"every case refused", true, false, 3, 0},
      {"one case of three refused", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageLoadTest t;
    t.seed();
    // sibling lives to the end of the iteration, so KelmarBasePath points at an existing, empty
    // folder.
    QTemporaryDir sibling;  // no stacion.dbf there
    if (c.siblingMissing) t.dm.KelmarBasePath = sibling.path() + "/";
    t.in.MonthIndex = 2;
    t.in.YearText = "2017";
    // The header declares SUMMAV 3000.30, the sum of the three cases' SUMV of 1000.10.
    PackageFiles pkg(QStringLiteral("S45001"), QStringLiteral("1703101"), QStringLiteral("450001"),
                     {{"SUMMAV", "3000.30"}});
    for (int i = 1; i <= 3; ++i) {
      Fields stay = {{"NHISTORY", QString::number(i)}};
      // A decimal comma is not a sum, so case 1 alone is refused.
      if (c.oneBadAmount && i == 1) stay.append(qMakePair(QStringLiteral("SANK_IT"), QStringLiteral("1,5")));
      pkg.addCase(QStringLiteral("P%1").arg(i), stay, {{"SUMV", "1000.10"}, {"SUMV_ONE", "0.00"}});
    }
    // writeZip puts the archive in the folder for click() to find.
    pkg.writeZip(t.folder.path());

    t.click(t.folder.path());
    const QString act = t.actText();
    int listed = 0;
    for (const QString& line : t.actLines())
      if (line.contains(S("Случай не загружен: "))) ++listed;
    EXPECT_EQ(listed, c.refused) << act.toStdString();
    if (c.siblingMissing) {
      EXPECT_TRUE(act.contains(S("Случай не загружен: Файл stacion.dbf не найден в папке"))) << act.toStdString();
    }
    // With any case refused the sums must not be reported as agreeing, and the declared 3000.30 is
    // still shown.
    EXPECT_FALSE(act.contains(S("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << act.toStdString();
    EXPECT_TRUE(act.contains(S("3000.30"))) << act.toStdString();

    int causes = 0;
    for (const auto& m : t.op.messages)
      if (m.text.contains(S("не загруженных по этой причине: "))) {
        ++causes;
        // The common cause carries the number of cases it refused, followed by a point.
        EXPECT_TRUE(m.text.contains(QStringLiteral("причине: %1.").arg(c.refused))) << m.text.toStdString();
      }
    EXPECT_EQ(causes, c.siblingMissing ? 1 : 0);  // a fault of one case's data is told in the act only
    for (const auto& m : t.op.messages)
      EXPECT_FALSE(m.text.contains(S("Случай не загружен"))) << m.text.toStdString();
    // With every case refused no report row remains; with one refused the package keeps its row.
    EXPECT_EQ(t.count("select count(*) from reports"), c.reports);
    EXPECT_EQ(t.count("select count(*) from stacion"), 3 - c.refused);
  }
}
