#include "packages/PackageLoader.h"
#include "packages/PackageLoaderFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(PackageLoader, LoadsTheCasesOfAPackageIntoTheFundTables) {
  PackageLoadTest t;
  t.seed();
  t.start();
  PackageFiles pkg;
  const xml::Element zap = pkg.addCase(
      "P1", {{"DS0", "k35."}, {"REF_COST_DATE", "2017-02-01"}, {"TAL_D", "2017-02-20"}},
      {{"FUNDING", "0"}},
      {{"FAM_P", "Петрова"}, {"IM_P", "Анна"}, {"OT_P", "Сергеевна"}, {"W_P", "2"}, {"DR_P", "1955-01-02"},
       {"DOST_P", "1"}, {"DOST_P", "3"}});
  Q_UNUSED(zap);
  const QString folder = pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  const int repn = t.load(0);
  RunState& st = t.ctx().st;
  ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors.front().Message.toStdString();
  EXPECT_GT(repn, 0);
  EXPECT_EQ(st.ReportLists[0][0].Repn, repn);
  EXPECT_TRUE(st.DataPresent);
  EXPECT_FALSE(st.UnknownInsurerFound);
  EXPECT_EQ(st.RegistrySource, 2);

  ASSERT_EQ(st.XmlPatients.size(), 1u);
  const oPacient& p = st.XmlPatients.front();
  EXPECT_EQ(p.IdPac, "P1");
  EXPECT_EQ(p.NHistory, "100");
  ASSERT_EQ(p.Sheets.size(), 1u);
  EXPECT_EQ(p.Sheets[0].NomMtl, 1);
  EXPECT_DOUBLE_EQ(p.Sheets[0].Sumv, 1234.56);
  EXPECT_DOUBLE_EQ(p.Sheets[0].SumvOne, 100.5);
  EXPECT_EQ(st.ReportLists[0][0].SumSf, Money::parse(u"1234.56").value());
  EXPECT_EQ(st.ReportLists[0][0].SumOne, Money::parse(u"100.5").value());

  QSqlQuery s = t.query("select * from stacion where id_ill=?", {p.CaseId});
  ASSERT_TRUE(s.next());
  const QSqlRecord r = s.record();
  EXPECT_EQ(r.value("REPN").toInt(), repn);
  EXPECT_EQ(r.value("FAMILY").toString(), S("ИВАНОВ"));
  EXPECT_EQ(r.value("DR").toDate(), QDate(1980, 5, 15));
  EXPECT_EQ(r.value("POLIS").toString(), "2778");
  EXPECT_EQ(r.value("POL_OBL").toString(), "1137");
  EXPECT_EQ(r.value("NAPR_DIAG").toString(), "K35");
  EXPECT_EQ(r.value("STAC_DIAGS").toString(), "I10");
  EXPECT_EQ(r.value("IN_STAC").toDate(), QDate(2017, 3, 1));
  EXPECT_EQ(r.value("OUT_STAC").toDate(), QDate(2017, 3, 10));
  EXPECT_EQ(r.value("SRES_LECHEN").toInt(), 11);  // the row valid at the discharge date
  EXPECT_EQ(r.value("SISHOD_LECE").toInt(), 3);
  EXPECT_EQ(r.value("VOZRAST").toInt(), 36);
  EXPECT_EQ(r.value("VOZRASTM").toInt(), 441);
  EXPECT_EQ(r.value("IDCASE").toInt(), 501);
  EXPECT_EQ(r.value("KL_REG").toString(), "37");
  EXPECT_EQ(r.value("KL_STREET").toString(), "0012");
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
  EXPECT_EQ(par.value(5).toString(), "1137");
  EXPECT_EQ(par.value(6).toString(), "13");

  QSqlQuery xf = t.query("select smo_mcod, num, code, nschet, dschet, date_beg, lpu_mcod from xml_files where repn=?",
                         {repn});
  ASSERT_TRUE(xf.next());
  EXPECT_EQ(xf.value(0).toInt(), 45001);
  EXPECT_EQ(xf.value(1).toInt(), 101);
  EXPECT_EQ(xf.value(2).toInt(), 7);
  EXPECT_EQ(xf.value(3).toString(), "12");
  EXPECT_EQ(xf.value(4).toDateTime().date(), QDate(2017, 4, 5));
  EXPECT_EQ(xf.value(5).toDate(), QDate(2017, 3, 1));
  EXPECT_EQ(xf.value(6).toInt(), 450001);
  EXPECT_FALSE(xf.next());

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
  EXPECT_EQ(rep.value(7).toString(), st.ActFilePath);
  EXPECT_DOUBLE_EQ(rep.value(8).toDouble(), 1234.56);
  EXPECT_EQ(rep.value(9).toInt(), 1);
  EXPECT_FALSE(rep.value(10).toString().isEmpty());

  // The recipient's unzipped files and folder are gone.
  EXPECT_FALSE(QFileInfo::exists(folder));
}
