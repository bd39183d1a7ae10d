/*
 * Tests of dbf::LocalSql, which runs SQL statements against a folder of dBASE tables, along with
 * the fixtures that write such folders and the table, pack and append helpers used beside it. Each
 * test builds a report folder from Stay records through ReportFolder or writeReport, opens
 * LocalSql on that folder, then checks select results, exec row counts and the bytes left on disk.
 * Statements take named or positional Params. Writes reach the files at once, or at commit when
 * made between begin and commit. A rollback or a failing statement leaves the files as they were.
 * The helpers below read whole files, pull one column as text and turn a thrown dbf::Error into
 * its message.
 */
#include "common/Md5.h"
#include "fixtures/ReportFolder.h"
#include "platform/dbf/Dbf.h"
#include "platform/dbf/LocalSql.h"
#include "platform/dbf/TableFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using dbf::LocalSql;
using dbf::Params;
using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

// Bounds of the reporting period used by the period queries: the whole of March 2014, both ends
// given as dates.
const QDate kPs(2014, 3, 1);
const QDate kPp(2014, 3, 31);

// Returns the whole content of a file, so tables can be compared byte by byte before and after a
// statement.
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Collects one column of every row as text, in row order, so a result can be compared with a
// QStringList.
QStringList column(const dbf::RowSet& rows, const QString& name) {
  QStringList out;
  for (const auto row : rows) out.append(row.toText(name));
  return out;
}

// Runs the callable and returns the message of a dbf::Error it throws, or an empty string when
// nothing is thrown; exceptions of other types pass through.
template <class F>
QString errorOf(F&& f) {
  try {
    f();
  } catch (const dbf::Error& e) {
    return e.message();
  }
  return QString();
}

// Builds a stay with only a family name and admission and discharge dates set; every other field
// keeps its Stay default.
Stay person(const QString& family, QDate in, QDate out) {
  Stay s;
  s.family = family;
  s.inStac = in;
  s.outStac = out;
  return s;
}

// The stays of the period as the pre-tests select them (the macro forms become bound values).
const char* kQMtl =
    "select nomib from stacion.dbf s where (s.tip_stac=:tip_stac) and family is not null and name is not null "
    "and father is not null and pol is not null and dr is not null and obl is not null and nomib is not null "
    "and socium is not null and in_stac is not null and out_stac is not null and dz is not null "
    "and pol_obl is not null and num_karta is not null and "
    "(((out_stac>=:ps) and (out_stac<=:pp) and (res_lecen<>6)) or ((dz>=:ps) and (dz<=:pp) and (res_lecen=6)))";

}  // namespace

// Five stays against the March period: two identical ИВАНОВ stays, one discharged on the first
// day, one discharged after the period and one death whose date is the last day.
TEST(LocalSql, DuplicateAndOverlapQueriesOfTheReport) {
  QList<Stay> stays = {
      person("ИВАНОВ", QDate(2014, 3, 1), QDate(2014, 3, 10)),
      person("ИВАНОВ", QDate(2014, 3, 1), QDate(2014, 3, 10)),  // duplicate
      person("ПЕТРОВ", QDate(2014, 2, 20), QDate(2014, 3, 1)),  // discharged on the first day
      person("СИДОРОВ", QDate(2014, 3, 20), QDate(2014, 4, 2)),  // after the period
  };
  Stay died = person("КУЗНЕЦОВ", QDate(2014, 2, 1), QDate(2014, 4, 5));
  died.resLecen = 6;
  died.dz = QDate(2014, 3, 31);  // selected by the date of death, last day included
  stays.append(died);
  ReportFolder folder(stays);
  LocalSql sql(folder.path());

  // Parameter names bind regardless of case: "dps" and "DPP" fill :dPS and :dPP. Inclusive bounds
  // keep both ИВАНОВ stays, ПЕТРОВ and КУЗНЕЦОВ, and grouping by person and dates leaves only the
  // ИВАНОВ pair, with count 2.
  const dbf::RowSet doubles = sql.select(
      "select FAMILY, NAME, FATHER, DR, IN_STAC, OUT_STAC, count(*) from Stacion.dbf where "
      "(((out_stac>=:dPS) and (out_stac<=:dPP) and (res_lecen<>6)) or\n"
      "((dz>=:dPS) and (dz<=:dPP) and (res_lecen=6)))\n"
      "group by FAMILY,NAME,FATHER,DR,IN_STAC,OUT_STAC\nhaving count(*)>1",
      {{"dps", kPs}, {"DPP", kPp}});
  ASSERT_EQ(doubles.size(), 1);
  EXPECT_EQ(doubles[0].toText("FAMILY"), QStringLiteral("ИВАНОВ"));
  // A date column keeps its QDate value, while toText gives the same date in day.month.year form.
  EXPECT_EQ(doubles[0].value("IN_STAC"), QVariant(QDate(2014, 3, 1)));
  EXPECT_EQ(doubles[0].toText("OUT_STAC"), QStringLiteral("10.03.2014"));
  // Index 6 is the seventh selected column, count(*), which is read by position because it has no
  // name of its own.
  EXPECT_EQ(doubles[0].toInt(6), 2);

  // Strict bounds, date-time parameters: the stay discharged on the first day is not read.
  const dbf::RowSet dat = sql.select(
      "select NOMIB, FAMILY, NAME, FATHER, DR, TIP_STAC, IN_STAC, OUT_STAC from Stacion.dbf where "
      "(((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or\n((dz>:ps) and (dz<:pp) and (res_lecen=6)))\n"
      "order by family, name, father, dr, in_stac, out_stac",
      {{"ps", QDateTime(kPs, QTime(0, 0))}, {"pp", QDateTime(kPp, QTime(0, 0))}});
  // With > and <, ПЕТРОВ (out_stac equal to the start) and КУЗНЕЦОВ (dz equal to the end) drop
  // out; midnight date-time values must compare with the stored dates as those same days.
  EXPECT_EQ(column(dat, "FAMILY"), (QStringList{"ИВАНОВ", "ИВАНОВ"}));

  // Inclusive bounds again: every stay but СИДОРОВ, discharged in April, passes, so the fourth
  // stay's number is the one missing from the list.
  const dbf::RowSet period = sql.select(kQMtl, {{"tip_stac", 1}, {"ps", kPs}, {"pp", kPp}});
  EXPECT_EQ(column(period, "NOMIB"), (QStringList{"И1", "И2", "И3", "И5"}));
}

TEST(LocalSql, PreTestQueriesFindDoubleIdsAndCaseNumbers) {
  Stay a = person("А", QDate(2014, 3, 1), QDate(2014, 3, 5));
  a.nomib = "100";
  Stay b = person("Б", QDate(2014, 3, 2), QDate(2014, 3, 6));
  b.nomib = "100";
  Stay c = person("В", QDate(2014, 3, 2), QDate(2014, 3, 6));
  c.nomib = "200";
  c.id = 1;  // same ID as the first
  // d's January dates put it outside March, so it counts in plain selects but not in the period
  // ones.
  Stay d = person("Г", QDate(2014, 1, 2), QDate(2014, 1, 6));  // outside the period
  d.nomib = "200";
  ReportFolder folder({a, b, c, d});
  LocalSql sql(folder.path());

  // Four rows but three distinct IDs, because c reuses the ID 1 of a.
  EXPECT_EQ(sql.select("select id from stacion.dbf order by id").size(), 4);
  EXPECT_EQ(sql.select("select distinct id from stacion.dbf").size(), 3);

  const Params p{{"tip_stac", 1}, {"ps", kPs}, {"pp", kPp}};
  // a, b and c fall in March, giving three rows; their distinct NOMIB values are 100 and 200,
  // giving two.
  EXPECT_EQ(sql.select(kQMtl, p).size(), 3);
  EXPECT_EQ(sql.select(QString(kQMtl).replace("select nomib", "select distinct nomib"), p).size(), 2);
  const dbf::RowSet groups =
      sql.select(QString(kQMtl) + " group by nomib having count(*) > 1", p);
  // Only 100 occurs twice within the period; the second 200 belongs to d, which lies outside
  // March.
  EXPECT_EQ(column(groups, "nomib"), QStringList{"100"});

  // Structure tests read the column lists.
  EXPECT_TRUE(sql.select("select * from mtl.dbf").columns().contains("VR_SPEC"));
  // Table names match regardless of case, and the extension may be left off, as with "Operat" here
  // and "stacion" and "mtl" elsewhere.
  EXPECT_TRUE(sql.columns("STACION.dbf").contains("HASH"));
  EXPECT_TRUE(sql.hasTable("Operat"));
  // The default fixture writes no otpusk.dbf (a later test sets otpusk to get one), so hasTable
  // answers false while columns throws.
  EXPECT_FALSE(sql.hasTable("otpusk.dbf"));
  EXPECT_THROW(sql.columns("otpusk.dbf"), dbf::Error);
}

TEST(LocalSql, JoinOfStaysAndRecordsWithBoundConditions) {
  Stay local = person("МЕСТНЫЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  // Designated initializers set only OPLAT: local's records hold 1 and 0, outer's holds 0, paid's
  // hold 6 and 7.
  local.treatments = {{.oplat = 1}, {.oplat = 0}};
  Stay outer = person("ИНОГОРОДНИЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  outer.polObl = "4501";
  outer.treatments = {{.oplat = 0}};
  Stay paid = person("ОПЛАЧЕН", QDate(2014, 3, 1), QDate(2014, 3, 5));
  paid.treatments = {{.oplat = 6}, {.oplat = 7}};
  ReportFolder folder({local, outer, paid});
  LocalSql sql(folder.path());

  // qOplNull: the macro "uslovie" is a bound flag: (pol_obl = '1137') = :local.
  const char* oplNull =
      "select s.Nomib, s.Family, s.Name, s.Father from stacion.dbf s where (s.tip_stac=:tip_stac) and "
      "((s.pol_obl = '1137') = :local) and "
      "(s.id in (select m.id from mtl.dbf m where m.oplat is null or m.oplat<1))";
  // Only МЕСТНЫЙ and ИНОГОРОДНИЙ have a record with OPLAT below 1. The bound flag then chooses
  // between them by whether POL_OBL equals '1137': true takes the local stay, false the
  // out-of-region one.
  EXPECT_EQ(column(sql.select(oplNull, {{"tip_stac", 1}, {"local", true}}), "Family"), QStringList{"МЕСТНЫЙ"});
  EXPECT_EQ(column(sql.select(oplNull, {{"tip_stac", 1}, {"local", false}}), "Family"),
            QStringList{"ИНОГОРОДНИЙ"});

  // Only paid has a record with OPLAT 6, and distinct keeps its single joined row.
  const dbf::RowSet ident = sql.select(
      "select distinct s.id, s.polis, s.mcod, s.hash, family, name, father, nomib, s.pol_obl "
      "from stacion.dbf s join mtl.dbf m on m.id=s.id where (s.tip_stac=:tip_stac) and "
      "(m.oplat=:oplat and m.oplat in (1,6,7)) order by s.id",
      {{"tip_stac", 1}, {"oplat", 6}});
  ASSERT_EQ(ident.size(), 1);
  EXPECT_EQ(ident[0].toText("family"), QStringLiteral("ОПЛАЧЕН"));
  // The stored hash is the fixture's digest of the stay's ID, MCOD and POLIS, here for the third
  // stay.
  EXPECT_EQ(ident[0].toText("hash"), fixtures::stayHash("3", "450001", "2778"));

  // The stays of a pass: at least one record of the payment kind, all records come along.
  const dbf::RowSet stays = sql.select(
      "Select s.* from stacion.dbf s Where (s.tip_stac=:tip_stac) and (s.pol_obl = '1137') and "
      "(s.id in (select m.id from mtl.dbf m where m.oplat=:oplat group by m.id) )",
      {{"tip_stac", 1}, {"oplat", 1}});
  // Only МЕСТНЫЙ is local and has an OPLAT 1 record; the grouped subquery lists each ID once.
  ASSERT_EQ(stays.size(), 1);
  // s.* must give every column of stacion and no more.
  EXPECT_EQ(stays.columnCount(), sql.columns("stacion").size());
  const dbf::RowSet records = sql.select("select * from mtl.dbf where id=:id", {{"id", stays[0].toInt("ID")}});
  // Both of that stay's records come back in file order, including the OPLAT 0 record the pass did
  // not select on.
  EXPECT_EQ(column(records, "OPLAT"), (QStringList{"1", "0"}));

  // Whether a statement selects anything, read up to its first row; errors are raised as by select.
  const char* recordsOfKind = "select m.* from mtl.dbf m where m.oplat=:oplat";
  // paid has an OPLAT 7 record, and no record has OPLAT 3.
  EXPECT_TRUE(sql.selectsAny(recordsOfKind, {{"oplat", 7}}));
  EXPECT_FALSE(sql.selectsAny(recordsOfKind, {{"oplat", 3}}));
  // An unknown column makes selectsAny throw dbf::Error rather than return false.
  EXPECT_THROW(sql.selectsAny("select nosuch from mtl.dbf"), dbf::Error);

  // Positional parameters, and upper() on Cyrillic text.
  EXPECT_EQ(sql.select("select id from stacion.dbf where upper(?)=family and tip_stac=?",
                       Params::positional({QStringLiteral("оплачен"), 1}))
                .size(),
            1);
}

TEST(LocalSql, StatementsOfTheBudgetIntakeAndTheOutOfRegionCheck) {
  Stay a = person("ОДИН", QDate(2014, 3, 3), QDate(2014, 3, 9));
  a.treatments = {{.oplat = 2}};
  // b is copied here, before a gets its leaves below, so only a has otpusk rows.
  Stay b = a;  // same person, document and dates
  Stay c = person("ДВА", QDate(2014, 3, 3), QDate(2014, 3, 9));
  c.polObl = "4501";
  // c comes from another region and has two OPLAT 1 records, the second with a KOD_MES value.
  c.treatments = {{.oplat = 1}, {.oplat = 1, .kodMes = "3000001"}};
  c.parents = {{}};
  fixtures::ReportOptions budget;
  budget.otpusk = true;
  // Adds an N(10) KOD_MES column to mtl.dbf in this folder only.
  budget.fields["mtl.dbf"] = {dbf::Field::number("KOD_MES", 10)};
  // Two leaves for a, the second with NOM_MTL 1; under a's ID 1 they are the two otpusk rows found
  // below.
  a.leaves = {{}, {{"NOM_MTL", 1}}};
  ReportFolder folder({a, b, c}, budget);
  LocalSql sql(folder.path());

  const QString cond =
      " from Stacion.dbf where (((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or\n"
      "((dz>:ps) and (dz<:pp) and (res_lecen=6)))";
  const Params p{{"ps", kPs}, {"pp", kPp}};
  // All three stays lie strictly inside March, from the 3rd to the 9th.
  EXPECT_EQ(sql.select("select NOMIB, NUM_KARTA, ID, FAMILY, NAME, FATHER, DOKUMENT, SERIA, NUMBER, IN_STAC, "
                       "OUT_STAC, TIP_STAC" + cond, p).size(), 3);
  // NUMBER differs by stay in the fixture; the duplicate check compares the person and dates.
  EXPECT_EQ(sql.select("select distinct FAMILY, NAME, FATHER, DOKUMENT, SERIA, IN_STAC, OUT_STAC" + cond, p).size(), 2);
  EXPECT_EQ(sql.select("SELECT * FROM otpusk.dbf WHERE id=:id", {{"id", 1}}).size(), 2);
  // ID 2 is b, which copied a's single OPLAT 2 record.
  EXPECT_EQ(sql.select("select * from mtl.dbf where id=:id and oplat=2", {{"id", 2}}).size(), 1);

  // Only c lies outside region 1137; its two OPLAT 1 records join to two rows, and grouping by
  // every selected column folds them into one.
  const dbf::RowSet ing = sql.select(
      "select POL,DR,DOKUMENT,POLIS,SOCIUM,IN_STAC,OUT_STAC,RES_LECEN,ISHOD_LECE,DZ,D_SERIA,D_NOMBER,\n"
      "             POL_OBL,NUMBER,SERIA,F_STREET,F_NPUNKT,F_OKSM,F_DELEGAT,F_STATUS,F_DOCS,DATE_N,NOMIB,FAMILY,NAME,"
      "FATHER,\n             TIP_STAC,OBL,ID,DATE_E,F_PLACEW,\n             VPOLIS\n from stacion.dbf s  \n"
      "join mtl.dbf m on m.id=s.id\n where (POL_OBL<>'1137') and  \n"
      "              (((out_stac>=:ps) and (out_stac<=:pp) and (res_lecen<>6)) or\n"
      "              ((dz>=:ps) and (dz<=:pp) and (res_lecen=6))) and  (m.oplat=1) and (tip_stac=:ts)\n"
      "group by POL,DR,DOKUMENT,POLIS,SOCIUM,IN_STAC,OUT_STAC,RES_LECEN,ISHOD_LECE,DZ,D_SERIA,D_NOMBER,POL_OBL,"
      "NUMBER,SERIA,F_STREET,F_NPUNKT,F_OKSM,F_DELEGAT,F_STATUS,F_DOCS,DATE_N,NOMIB,FAMILY,NAME,FATHER,TIP_STAC,OBL,"
      "ID,DATE_E,F_PLACEW,VPOLIS",
      {{"ps", kPs}, {"pp", kPp}, {"ts", 1}});
  ASSERT_EQ(ing.size(), 1);
  // DATE_N must come back as null, not as an empty date.
  EXPECT_TRUE(ing[0].isNull("DATE_N"));
  const dbf::RowSet ingMtl =
      sql.select("select * from mtl.dbf\nwhere id=:id and oplat=1\norder by NOM_MTL", {{"id", ing[0].toInt("ID")}});
  // Ordered by NOM_MTL, the second record is the one given KOD_MES 3000001, read back as an int
  // from the added column.
  EXPECT_EQ(ingMtl[1].toInt("KOD_MES"), 3000001);
  // c's single parent record, stored under c's ID 3.
  EXPECT_EQ(sql.select("select * from parents.dbf\nwhere id=:id", {{"id", 3}}).size(), 1);
}

TEST(LocalSql, FixUpsAreWrittenBackKeepingTheRestOfTheFile) {
  Stay rehab = person("РЕАБ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  // rehab's first record has VID_POM 5 and plain's first has 31; only the first record (NOM_MTL 1)
  // decides the update below.
  rehab.treatments = {{.vidPom = 5}, {.vidPom = 31}};
  Stay plain = person("ОБЫЧНЫЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  plain.treatments = {{.vidPom = 31}, {.vidPom = 5}};
  fixtures::ReportOptions o;
  o.codepage = codepage::Page::Cp866;
  // The files are written under these mixed-case names while statements name them in lower case.
  o.fileNames = {{"stacion.dbf", "STACION.DBF"}, {"mtl.dbf", "Mtl.Dbf"}};
  ReportFolder folder({rehab, plain}, o);
  const QByteArray stacBefore = readAll(folder.file("STACION.DBF"));
  LocalSql sql(folder.path());

  // The correlated subquery reads rehab's first record, VID_POM 5, so exactly one stacion row is
  // updated.
  EXPECT_EQ(sql.exec("update stacion.dbf s set s.oplat=7 where (select m.vid_pom from mtl.dbf m where m.nom_mtl=1 "
                     "and m.id=s.id)=5"),
            1);
  // Visible at once to the next statement and in the file, which keeps its code page.
  EXPECT_EQ(column(sql.select("select oplat from STACION order by id"), "oplat"), (QStringList{"7", "1"}));
  const dbf::Table stac = dbf::Table::open(folder.file("STACION.DBF"));
  EXPECT_EQ(stac.codepage(), codepage::Page::Cp866);
  EXPECT_EQ(stac.value(0, "OPLAT").toInt(), 7);
  EXPECT_EQ(stac.value(0, "FAMILY").toString(), QStringLiteral("РЕАБ"));
  // Only the OPLAT bytes of the first record changed.
  const QByteArray stacAfter = readAll(folder.file("STACION.DBF"));
  ASSERT_EQ(stacAfter.size(), stacBefore.size());
  int differing = 0;
  // Bytes 1 to 3 of a dBASE header hold the date of last update and can change on any write, so
  // the first four bytes are skipped; the one remaining difference is OPLAT going from 1 to 7, a
  // single digit.
  for (int i = 0; i < stacAfter.size(); ++i)
    if (stacAfter[i] != stacBefore[i] && i > 3) ++differing;
  EXPECT_EQ(differing, 1);

  // With no where clause all four mtl records, two per stay, change, with two fields set in one
  // statement.
  EXPECT_EQ(sql.exec("update mtl.dbf m set m.oplat=7, m.vid_pom=5"), 4);
  EXPECT_EQ(sql.select("select count(*) from mtl.dbf where oplat=7 and vid_pom=5")[0].toInt(0), 4);
  // Record 3, the last of the four, is read straight from Mtl.Dbf to see the write on disk.
  EXPECT_EQ(dbf::Table::open(folder.file("Mtl.Dbf")).value(3, "VID_POM").toInt(), 5);
}

TEST(LocalSql, CuttingACopyDownToOneInsurerThenPacking) {
  Stay a = person("А", QDate(2014, 3, 1), QDate(2014, 3, 5));
  a.polis = "2779";
  a.operations = {{}};
  a.parents = {{}};
  Stay b = person("Б", QDate(2014, 3, 1), QDate(2014, 3, 5));
  b.operations = {{}, {}};
  b.services = {{}};
  Stay c = person("В", QDate(2014, 3, 1), QDate(2014, 3, 5));
  // c has no POLIS, so every delete must also catch a null POLIS, hence the "is null" branch.
  c.polis.clear();
  c.treatments = {{}, {}};
  ReportFolder folder({a, b, c});
  LocalSql sql(folder.path());

  const Params code{{"code", "2779"}};
  // The child tables are cut before STACION because the subquery finds b's and c's IDs only while
  // their stays still exist.
  const QString cond = "\nWHERE ID in (SELECT ID FROM STACION WHERE POLIS<>:code or POLIS is null)";
  // b's and c's records go and a's one remains, as the count after packing shows.
  EXPECT_EQ(sql.exec("DELETE FROM MTL" + cond, code), 3);
  EXPECT_EQ(sql.exec("DELETE FROM OPERAT" + cond, code), 2);
  // Only a has a parent record, and a is kept.
  EXPECT_EQ(sql.exec("DELETE FROM PARENTS" + cond, code), 0);
  EXPECT_EQ(sql.exec("DELETE FROM MTLUSL" + cond, code), 1);
  EXPECT_EQ(sql.exec("DELETE FROM STACION\nWHERE POLIS<>:code or polis is null", code), 2);

  // Deletes only mark records; packing rewrites each file without them, so the record counts drop.
  // Table names may be given in any case.
  for (const char* t : {"Operat.dbf", "MTL.dbf", "Stacion.dbf", "Parents.dbf", "mtlusl.dbf"})
    dbf::PackDbfTable(folder.path(), t);
  EXPECT_EQ(dbf::Table::open(folder.file("stacion.dbf")).recordCount(), 1);
  EXPECT_EQ(dbf::Table::open(folder.file("mtl.dbf")).recordCount(), 1);
  EXPECT_EQ(dbf::Table::open(folder.file("mtlusl.dbf")).recordCount(), 0);
  // The packed files are loaded again when the next statement names them.
  EXPECT_EQ(column(sql.select("select s.family from stacion.dbf s join mtl.dbf m on m.id=s.id"), "family"),
            QStringList{"А"});
  // A delete of every row works row by row as well.
  EXPECT_EQ(sql.exec("delete from operat.dbf"), 1);
  // After the row-by-row delete, no live record is left in operat.dbf.
  EXPECT_EQ(dbf::Table::open(folder.file("operat.dbf")).liveRecords().size(), 0u);
}

TEST(LocalSql, AppendingAnInsurerSubfolderByPosition) {
  QTemporaryDir joint;
  Stay mine = person("СВОЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  mine.polis = "2779";
  mine.treatments = {{}, {}};
  Stay foreign = person("ЧУЖОЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  foreign.polis = "2779";
  foreign.polObl = "4501";
  Stay other = person("ДРУГОЙ", QDate(2014, 3, 1), QDate(2014, 3, 5));
  // The joint folder starts with a single stay, ПЕРВЫЙ, at ID 1.
  fixtures::writeReport(joint.path(), {person("ПЕРВЫЙ", QDate(2014, 3, 1), QDate(2014, 3, 5))});
  const QString sub = QDir(joint.path()).filePath("2779");
  QDir().mkpath(sub);
  fixtures::ReportOptions oneMore;
  // The subfolder's mtl.dbf carries one field more than the joint one.
  oneMore.fields["mtl.dbf"] = {dbf::Field::number("NEWFIELD", 3)};
  fixtures::writeReport(sub, {mine, foreign, other}, oneMore);

  LocalSql part(sub);
  const dbf::RowSet stays =
      part.select("SELECT * FROM STACION\nWHERE (POLIS='2779') AND (POL_OBL='1137')");
  const dbf::RowSet records = part.select(
      "SELECT MTL.*\nFROM MTL\nLEFT JOIN STACION ON MTL.ID=STACION.ID\n"
      "WHERE (STACION.POLIS='2779') AND (STACION.POL_OBL='1137')\nORDER BY MTL.ID, MTL.NOM_MTL");
  ASSERT_EQ(stays.size(), 1);
  ASSERT_EQ(records.size(), 2);
  // MTL.* gives exactly mtl's columns, NEWFIELD included, and none of STACION's.
  EXPECT_EQ(records.columnCount(), part.columns("mtl").size());

  dbf::Table stacion = dbf::Table::open(QDir(joint.path()).filePath("stacion.dbf"));
  // Values go in by column position, so the fields of both tables must line up in order up to the
  // joint table's last field.
  dbf::appendByPosition(stacion, stays);
  stacion.save();
  dbf::Table mtl = dbf::Table::open(QDir(joint.path()).filePath("mtl.dbf"));
  dbf::appendByPosition(mtl, records);  // the subfolder's extra last field is passed over
  mtl.save();

  LocalSql all(joint.path());
  EXPECT_EQ(column(all.select("select family from stacion order by family"), "family"),
            (QStringList{"ПЕРВЫЙ", "СВОЙ"}));
  // ПЕРВЫЙ's one record plus СВОЙ's two: СВОЙ also had ID 1 in the subfolder and keeps it.
  EXPECT_EQ(all.select("select * from mtl.dbf where id=1").size(), 3);  // same ID appended again
}

TEST(LocalSql, SanctionsOfTheSiblingProgramInOneBatch) {
  QTemporaryDir kelmar;
  Stay s = person("КЕЙС", QDate(2014, 3, 1), QDate(2014, 3, 5));
  s.id = 501;
  // REPEAT_UPL is set through the overrides map; post clears it again.
  s.set["REPEAT_UPL"] = 1;
  fixtures::writeReport(kelmar.path(), {s});
  dbf::Table::create(QDir(kelmar.path()).filePath("sank.dbf"),
                     {dbf::Field::number("ID", 10), dbf::Field::number("S_CODE", 5), dbf::Field::number("S_SUM", 12, 2),
                      dbf::Field::number("S_TIP", 2), dbf::Field::number("S_OSN", 5), dbf::Field::text("S_COM", 60),
                      dbf::Field::number("PENALTY", 12, 2), dbf::Field::number("S_IST", 2),
                      dbf::Field::number("USL_OK", 2), dbf::Field::date("DATEREP")});
  LocalSql sql(kelmar.path());
  const QDate rep(2014, 3, 1);
  // Replaces a case's sanctions for one report date: it clears the repeat flag, deletes that
  // date's rows for the ID and inserts two new rows, k=1 and k=2, with S_SUM 100.5 and 201.0.
  auto post = [&](int id) {
    sql.exec("update stacion.dbf s set s.REPEAT_UPL=null\nwhere s.id=:idcase", {{"idcase", id}});
    sql.exec("delete from sank.dbf where id=:id and daterep=:daterep", {{"id", id}, {"daterep", rep}});
    for (int k = 1; k <= 2; ++k)
      sql.exec("insert into sank.dbf (id, s_code, s_sum, s_tip, s_osn, s_com, PENALTY, s_ist, usl_ok, daterep)\r"
               "values(:id, :s_code, :s_sum, :s_tip, :s_osn, :s_com, 0, :s_ist, :usl_ok, :daterep)",
               {{"id", id}, {"s_code", k}, {"s_sum", 100.5 * k}, {"s_tip", 1}, {"s_osn", 51},
                {"s_com", QStringLiteral("с кавычкой ' внутри")}, {"s_ist", 1}, {"usl_ok", 1}, {"daterep", rep}});
  };
  // Inside a batch, writes stay in memory: the select sees them, and the file does not see them
  // until commit.
  sql.begin();
  post(501);
  EXPECT_EQ(sql.select("select count(*) from sank.dbf")[0].toInt(0), 2);
  EXPECT_EQ(dbf::Table::open(QDir(kelmar.path()).filePath("sank.dbf")).recordCount(), 0);  // not yet written
  sql.commit();
  sql.begin();
  // Deletes the two rows committed before and inserts two fresh ones.
  post(501);  // the month's earlier rows of the case are replaced
  sql.commit();

  const dbf::Table sank = dbf::Table::open(QDir(kelmar.path()).filePath("sank.dbf"));
  const dbf::RowSet rows = sank.rows();
  ASSERT_EQ(rows.size(), 2);
  // Deleted rows stay in the file as marked records: 2 old plus 2 new make 4 records, 2 of them
  // live.
  EXPECT_EQ(sank.recordCount(), 4);  // the replaced rows are marked deleted
  // rows[1] is the k=2 row: 100.5 * 2 = 201.0.
  EXPECT_DOUBLE_EQ(rows[1].toDouble("S_SUM"), 201.0);
  EXPECT_EQ(rows[0].toText("S_COM"), QStringLiteral("с кавычкой ' внутри"));
  EXPECT_EQ(rows[0].toDate("DATEREP"), rep);
  EXPECT_TRUE(dbf::Table::open(QDir(kelmar.path()).filePath("stacion.dbf")).value(0, "REPEAT_UPL").isNull());
  // Inserted rows keep their place: an update after the insert reaches the right records.
  EXPECT_EQ(sql.exec("update sank.dbf set s_code=s_code+10 where s_code=2"), 1);
  EXPECT_EQ(dbf::Table::open(QDir(kelmar.path()).filePath("sank.dbf")).value(3, "S_CODE").toInt(), 12);

  // A rolled-back batch leaves the files as they were.
  const QByteArray before = readAll(QDir(kelmar.path()).filePath("sank.dbf"));
  sql.begin();
  sql.exec("delete from sank.dbf");
  sql.rollback();
  EXPECT_EQ(readAll(QDir(kelmar.path()).filePath("sank.dbf")), before);
  // LocalSql's own view also returns to the two committed rows.
  EXPECT_EQ(sql.select("select count(*) from sank.dbf")[0].toInt(0), 2);
}

TEST(LocalSql, AFailingWriteChangesNothing) {
  ReportFolder folder({person("А", QDate(2014, 3, 1), QDate(2014, 3, 5)), person("Б", QDate(2014, 3, 1), QDate(2014, 3, 5))});
  const QByteArray before = readAll(folder.file("stacion.dbf"));
  LocalSql sql(folder.path());
  // The second row's value is too long for FAMILY (40): the statement fails as a whole.
  const QString msg = errorOf([&] {
    sql.exec("update stacion.dbf s set s.family = case when s.id=2 then :long else 'НОВАЯ' end",
             {{"long", QString(41, QChar(u'Я'))}});
  });
  EXPECT_TRUE(msg.contains("stacion.dbf") && msg.contains("FAMILY")) << msg.toStdString();
  EXPECT_EQ(readAll(folder.file("stacion.dbf")), before);
  EXPECT_EQ(column(sql.select("select family from stacion.dbf order by id"), "family"), (QStringList{"А", "Б"}));
  // POL is N(1), and 123 needs three digits.
  EXPECT_THROW(sql.exec("update stacion.dbf set pol = 123"), dbf::Error);  // N(1)
  EXPECT_EQ(readAll(folder.file("stacion.dbf")), before);
}

TEST(LocalSql, FollowsFilesChangedOnDiskAndRefusesWhatItCannotDo) {
  ReportFolder folder({person("А", QDate(2014, 3, 1), QDate(2014, 3, 5))});
  LocalSql sql(folder.path());
  EXPECT_EQ(sql.select("select * from stacion.dbf").size(), 1);
  // Rewrites the folder behind LocalSql; the next select must load the file again and see two
  // rows.
  fixtures::writeReport(folder.path(), {person("А", QDate(2014, 3, 1), QDate(2014, 3, 5)),
                                        person("Б", QDate(2014, 3, 1), QDate(2014, 3, 5))});
  EXPECT_EQ(sql.select("select * from stacion.dbf").size(), 2);

  // Each statement paired with a fragment its error message must contain.
  struct Case {
    const char* sql;
    const char* expect;
  } errors[] = {
      {"select * from otpusk.dbf", "otpusk.dbf"},
      {"select s.no_such from stacion.dbf s", "no_such"},
      {"select * from stacion.dbf where id=:id", ":id"},
      {"select 1 from stacion.dbf; delete from stacion.dbf", "больше одного"},
      {"drop table stacion", "не разрешён"},
      {"create table x (a int)", "не разрешён"},
      {"attach database 'x.db' as x", "не разрешён"},
      {"pragma table_info(stacion)", "не разрешён"},
      {"select * from '../other/stacion.dbf'", "без пути"},
  };
  for (const auto& c : errors) {
    const QString msg = errorOf([&] { sql.select(c.sql); });
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expect))) << c.sql << " -> " << msg.toStdString();
  }
  // The attach is refused before any file is created.
  EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("x.db")));

  // A damaged table is reported with its file's name.
  QFile f(folder.file("operat.dbf"));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Cut to 40 bytes, shorter than a 32-byte header plus its field descriptors, so the table cannot
  // be read.
  f.resize(40);
  f.close();
  const QString msg = errorOf([&] { sql.select("select * from operat.dbf"); });
  // The message carries the file's full path, not only its name.
  EXPECT_TRUE(msg.contains(folder.file("operat.dbf"))) << msg.toStdString();
}

TEST(LocalSql, FixtureComputesTheChecksumAndTakesOverrides) {
  Stay s;
  s.id = 77;
  // The spaces around POLIS are trimmed, so the hash below is taken over "2779".
  s.polis = " 2779 ";
  s.set["MCOD"] = "450002";
  // An empty QVariant override stores a null.
  s.set["SOCIUM"] = QVariant();
  Stay given;
  given.hash = "ABC";
  fixtures::ReportOptions o;
  // These two fields are left out of mtl.dbf.
  o.without["mtl.dbf"] = {"VID_POM", "VMP_MET"};
  ReportFolder folder({s, given}, o);
  LocalSql sql(folder.path());
  const dbf::RowSet rows = sql.select("select id, hash, socium from stacion.dbf order by id");
  EXPECT_EQ(rows[0].toText("hash"), fixtures::stayHash("77", "450002", "2779"));
  EXPECT_EQ(rows[0].toText("hash").size(), 32);
  EXPECT_TRUE(rows[0].isNull("socium"));
  // given sets no ID and is expected to get 78, following s's 77.
  EXPECT_EQ(rows[1].toInt("id"), 78);
  EXPECT_EQ(rows[1].toText("hash"), QStringLiteral("ABC"));
  EXPECT_FALSE(sql.columns("mtl").contains("VID_POM"));
  // MD5 of the empty text, upper-case; the program's own digest agrees on Cyrillic text too.
  EXPECT_EQ(fixtures::stayHash("", "", ""), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(fixtures::stayHash("12", "МО1", "ЁЖ"), Md5String(QStringLiteral("12МО1ЁЖ")));
}

// A plain SELECT * is read from the table's copy: it must give what SQLite's own rows give
// (same columns, order, kinds and values), whatever the numbers stored in the fields.
TEST(LocalSql, AWholeTableReadGivesWhatTheSameRowsReadThroughSqliteGive) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath("mixed.dbf");
  using dbf::Field;
  // Fields of each kind: N of widths up to 20, N with decimals, an F field 10 wide with 3
  // decimals, a date and a logical, written in code page 866.
  dbf::Table t = dbf::Table::create(path,
                                    {Field::number("ID", 6), Field::text("NAME", 12), Field::number("N5", 5),
                                     Field::number("N18", 18), Field::number("N20", 20), Field::number("SUM", 8, 2),
                                     {"K", 'F', 10, 3}, Field::date("DR"), Field::logical("OK")},
                                    codepage::Page::Cp866);
  t.append({1, "Иванов", 5, 7, 12, 3, 2, QDate(2014, 3, 1), true});
  // Record 2 has every field but ID null.
  t.append({2, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
  t.append({3, "удалённая", 1, 1, 1, 1.5, 1, QDate(2014, 3, 2), false});
  t.append({4, "Ёж", -3, 0, 0, -0.25, 0.125, QDate(2000, 2, 29), false});
  // Index 2 is the ID 3 record; once it is marked deleted, reads return IDs 1, 2 and 4.
  t.markDeleted(2);
  t.save();
  // Numbers as other writers leave them: fractions and exponents in whole-number fields.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // A dBASE header is 32 bytes, plus 32 per field descriptor and one terminator byte: with 9
  // fields, 32 + 288 + 1 = 321.
  const int headerLen = 32 + 32 * int(t.fields().size()) + 1;
  // Overwrites one field of one record in place; the text must fill the field's exact width, at
  // the offset the table reports.
  auto patch = [&](int rec, int field, const QByteArray& text) {
    const auto& l = t.layouts()[field];
    ASSERT_EQ(text.size(), l.length);
    f.seek(headerLen + qint64(rec) * t.recordLength() + l.offset);
    f.write(text);
  };
  // Record 3 (ID 4): a fraction in N5, an exponent in N18 and a 19-digit integer in N20, still
  // below the 64-bit signed limit.
  patch(3, 2, "  1.5");
  patch(3, 3, QByteArray("9.1e18").rightJustified(18, ' '));
  patch(3, 4, QByteArray("9100000000000000000").rightJustified(20, ' '));
  // Record 0 (ID 1): 2.0e3 in N18, and 1e300 in N20, which no 64-bit integer holds.
  patch(0, 3, QByteArray("2.0e3").rightJustified(18, ' '));
  patch(0, 4, QByteArray("1e300").rightJustified(20, ' '));
  f.close();

  LocalSql sql(dir.path());
  // The rows must agree in column names and count, and each cell in both type id and value.
  auto equal = [](const dbf::RowSet& a, const dbf::RowSet& b, const char* what) {
    ASSERT_EQ(a.columns(), b.columns()) << what;
    ASSERT_EQ(a.size(), b.size()) << what;
    for (int r = 0; r < a.size(); ++r)
      for (int c = 0; c < a.columnCount(); ++c) {
        const QVariant x = a[r].value(c), y = b[r].value(c);
        EXPECT_EQ(x.typeId(), y.typeId()) << what << " row " << r << " col " << c;
        EXPECT_EQ(x, y) << what << " row " << r << " col " << c << ": " << x.toString().toStdString();
      }
  };
  // "where 1=1" keeps the statement off the plain SELECT * path, so the SQL engine's rows serve as
  // the reference.
  auto same = [&](const char* whole) { equal(sql.select(whole), sql.select("select * from mixed.dbf where 1=1"), whole); };
  // Read straight from the file, with no local SQL (as a reading on a thread of its own does).
  auto fromFile = [&](const char* what) {
    // The table is named without extension and in upper case.
    const std::optional<dbf::RowSet> read = dbf::ReadWholeTable(dir.path(), "MIXED");
    ASSERT_TRUE(read.has_value());
    equal(*read, sql.select("select * from mixed.dbf where 1=1"), what);
  };
  same("select * from mixed.dbf");
  fromFile("file");
  // A quoted name with extension and a trailing semicolon; row 2 is ID 4, whose 9.1e18 in N18 must
  // come back as a 64-bit integer.
  EXPECT_EQ(sql.select("SELECT * FROM \"MIXED.DBF\" ;")[2].value("N18").typeId(), QMetaType::LongLong);
  // After changes made in a batch the copy and SQLite's rows still agree.
  sql.begin();
  sql.exec("update mixed.dbf set n5 = n5 + 1, name = 'ещё' where id = 1");
  sql.exec("insert into mixed.dbf (id, n20, sum) values (5, 4, 6)");
  sql.exec("delete from mixed.dbf where id = 2");
  // Before commit, the copy must already reflect the pending update, insert and delete.
  same("Select * From Mixed");
  sql.commit();
  same("select * from mixed.dbf");
  fromFile("file after the batch");

  // A table of its ID alone is read through its index, not straight; a missing one is an error.
  dbf::Table::create(QDir(dir.path()).filePath("ids.dbf"), {Field::number("ID", 6)}, codepage::Page::Cp866).save();
  EXPECT_FALSE(dbf::ReadWholeTable(dir.path(), "ids.dbf").has_value());
  // A missing file is an error, not an empty result.
  EXPECT_FALSE(errorOf([&] { dbf::ReadWholeTable(dir.path(), "none.dbf"); }).isEmpty());
}

// A column missing from the rows read is told with the files they came from, whether the statement
// read a whole table, went through the SQL engine or the table was read directly.
TEST(LocalSql, AMissingColumnNamesTheFilesRead) {
  Stay a = person("ОДИН", QDate(2014, 3, 3), QDate(2014, 3, 9));
  a.treatments = {{.oplat = 1}};
  ReportFolder folder({a});
  LocalSql sql(folder.path());
  // Each statement with the exact message expected when an absent column is asked of its first
  // row.
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"select * from mtl.dbf", "Поле NO_SUCH не найдено в mtl.dbf."},
      {"select * from mtl.dbf where oplat=1 order by id", "Поле NO_SUCH не найдено в mtl.dbf."},
      {"select s.id from stacion.dbf s join mtl.dbf m on m.id = s.id", "Поле NO_SUCH не найдено в mtl.dbf, stacion.dbf."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const dbf::RowSet rows = sql.select(QString::fromUtf8(c.statement));
    ASSERT_FALSE(rows.isEmpty());
    // The message names every file the rows came from, so the join lists both tables.
    EXPECT_EQ(errorOf([&] { rows[0].toText(QStringLiteral("NO_SUCH")); }), QString::fromUtf8(c.error));
  }
  const dbf::Table table = dbf::Table::open(folder.file(QStringLiteral("mtl.dbf")));
  // A table read directly, without LocalSql, reports the same message.
  EXPECT_EQ(errorOf([&] { table.rows().requireColumn(QStringLiteral("NO_SUCH")); }),
            QStringLiteral("Поле NO_SUCH не найдено в mtl.dbf."));
}
