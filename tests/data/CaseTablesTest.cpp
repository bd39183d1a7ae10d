/*
 * Checks the fund database's links between reports, stays, treatment records and the rows that
 * hang on them. Deletes cascade down and leave other stays whole, rows that refer to no stay are
 * refused, and columns accept the kinds of values the loaders bind. CaseRows writes the rows,
 * fillStay builds one filled stay, and rowsOf tallies its tables through count so that two tallies
 * compare with the defaulted operator==.
 */
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Runs a prepared query with positional binds and returns the first column of its first row as an
// int. If the execution fails or there is no row, it records a non-fatal failure and returns -1,
// so the test continues and the comparisons that use the value fail.
int count(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
  QSqlQuery q(db);
  q.prepare(sql);
  for (const auto& b : binds) q.addBindValue(b);
  if (!q.exec() || !q.next()) {
    ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << sql.toStdString();
    return -1;
  }
  return q.value(0).toInt();
}

// Rows hanging on one stay, table by table.
struct StayRows {
  // diagsOfRecords counts diagnoses with status 22 or 23 on the stay's treatment records.
  // diagsOfStay counts those with status 12 or 13 stored under the stay's own id.
  int mtl, diagsOfRecords, diagsOfStay, medicines, operations, parents, services, leaves;
  bool operator==(const StayRows&) const = default;
};

StayRows rowsOf(const QSqlDatabase& db, int idIll, const QList<int>& mtlIds) {
  // The struct is zeroed first because the per-record counts are added into it; a -1 from a failed
  // count lowers the sum.
  StayRows r{};
  r.mtl = count(db, "select count(*) from mtl where id_ill = ?", {idIll});
  for (int id : mtlIds) {
    r.diagsOfRecords += count(db, "select count(*) from diags where mtl_id = ? and status in (22, 23)", {id});
    r.medicines += count(db, "select count(*) from lekar where mtl_id = ?", {id});
  }
  // The stay's own diagnosis sits in DIAGS with MTL_ID holding the stay's ID_ILL, as fillStay
  // writes it.
  r.diagsOfStay = count(db, "select count(*) from diags where mtl_id = ? and status in (12, 13)", {idIll});
  r.operations = count(db, "select count(*) from operat where id_ill = ?", {idIll});
  r.parents = count(db, "select count(*) from parents where id_ill = ?", {idIll});
  r.services = count(db, "select count(*) from mtlusl where id_ill = ?", {idIll});
  r.leaves = count(db, "select count(*) from otpusk where id_ill = ?", {idIll});
  return r;
}

// A stay with two treatment records and one row of every kind that hangs on it, written in
// the loaders' order (diagnoses and medicines before their record).
QList<int> fillStay(CaseRows& rows, int idIll) {
  QList<int> ids;
  for (int nom = 1; nom <= 2; ++nom) {
    // The record's id is drawn from GEN_MTL_ID in advance because its diagnoses and medicines are
    // written before it. addRecord is then given this ID and must return it.
    QSqlQuery q("select next value for gen_mtl_id from rdb$database", rows.db());
    q.next();
    const int id = q.value(0).toInt();
    // One diagnosis of each record status: 23 with a MES value and 22 without.
    rows.addDiag(id, "I11.9", 23, {{"MES", "5011001"}});
    rows.addDiag(id, "J18.9", 22);
    rows.addMedicine(id);
    EXPECT_EQ(rows.addRecord(idIll, {{"ID", id}, {"NOM_MTL", nom}}), id);
    rows.addService(idIll, nom);
    rows.addLeave(idIll, nom);
    ids << id;
  }
  rows.addDiag(idIll, "I10", 12);
  rows.addOperation(idIll);
  rows.addParent(idIll);
  return ids;
}

}  // namespace

TEST(CaseTables, DeletingAStayLeavesNothingBehind) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  CaseRows rows(fund.db());
  const int repn = rows.addReport();
  const int gone = rows.addStay(repn);
  const int kept = rows.addStay(repn);
  const QList<int> goneIds = fillStay(rows, gone);
  const QList<int> keptIds = fillStay(rows, kept);
  // Each stay has 2 records, 2 diagnoses per record = 4, 1 diagnosis of the stay, 1 medicine per
  // record = 2, 1 operation, 1 representative, and 1 service and 1 leave per record = 2 each.
  const StayRows full{2, 4, 1, 2, 1, 1, 2, 2};
  ASSERT_EQ(rowsOf(fund.db(), gone, goneIds), full);

  // the run deletes a blocked stay and then its treatment records
  rows.exec("delete from stacion where id_ill = ?", {gone});
  rows.exec("delete from mtl where id_ill = ?", {gone});
  // After both deletes every tally of the deleted stay is zero, while the other stay on the same
  // report keeps all its rows.
  EXPECT_EQ(rowsOf(fund.db(), gone, goneIds), StayRows{});
  EXPECT_EQ(rowsOf(fund.db(), kept, keptIds), full);
}

TEST(CaseTables, DeletingARecordTakesItsDiagnosesAndMedicinesOnly) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  CaseRows rows(fund.db());
  const int idIll = rows.addStay(rows.addReport());
  const QList<int> ids = fillStay(rows, idIll);
  // Only the first record goes. Records drop from 2 to 1, record diagnoses from 4 to 2 and
  // medicines from 2 to 1, while the rows keyed on the stay keep their counts.
  rows.exec("delete from mtl where id = ?", {ids[0]});
  const StayRows left = rowsOf(fund.db(), idIll, ids);
  EXPECT_EQ(left, (StayRows{1, 2, 1, 1, 1, 1, 2, 2}));
}

TEST(CaseTables, DeletingAReportTakesItsStays) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  CaseRows rows(fund.db());
  const CaseRows::Case a = rows.addCase();
  const CaseRows::Case b = rows.addCase();
  rows.exec("insert into xml_files (repn, smo_mcod, num) values (?, 45001, 1)", {a.repn});
  rows.exec("delete from reports where repn = ?", {a.repn});
  EXPECT_EQ(count(fund.db(), "select count(*) from stacion where repn = ?", {a.repn}), 0);
  EXPECT_EQ(count(fund.db(), "select count(*) from mtl where id_ill = ?", {a.idIll}), 0);
  EXPECT_EQ(count(fund.db(), "select count(*) from xml_files where repn = ?", {a.repn}), 0);
  // Case b, on another report, keeps its one treatment record.
  EXPECT_EQ(count(fund.db(), "select count(*) from mtl where id_ill = ?", {b.idIll}), 1);
}

TEST(CaseTables, KeysFollowTheLoadersOrder) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  CaseRows rows(fund.db());
  // a package load writes its stays before its report row
  QSqlQuery q(fund.db());
  // Report 77 has no REPORTS row, and the stay is still accepted.
  ASSERT_TRUE(q.exec("insert into stacion (id_ill, repn) values (900, 77)")) << q.lastError().text().toStdString();
  // a budget load writes treatment records without an id
  ASSERT_TRUE(q.exec("insert into mtl (id_ill, nom_mtl, oplat, vidmtl) values (900, 0, 0, -1)"));
  EXPECT_GT(count(fund.db(), "select id from mtl where id_ill = 900"), 0);
  // GETMTL_ID must give a number above every id already in MTL, so an id taken from it does not
  // collide with a record written without one.
  const int next = count(fund.db(), "select mtl_id from getmtl_id");
  EXPECT_GT(next, count(fund.db(), "select max(id) from mtl"));
  // a treatment record, operation, representative or service of no stay is refused
  EXPECT_FALSE(q.exec("insert into mtl (id, id_ill, nom_mtl) values (901, 12345, 1)"));
  EXPECT_FALSE(q.exec("insert into operat (id_ill, repn) values (12345, 77)"));
  EXPECT_FALSE(q.exec("insert into parents (id_ill, repn) values (12345, 77)"));
  EXPECT_FALSE(q.exec("insert into mtlusl (id_ill, repn) values (12345, 77)"));
}

// The loaders bind values of their own kinds (text into number columns, numbers into text
// columns, date-times into date columns); the column types accept each of them.
TEST(CaseTables, ColumnsTakeWhatEveryLoaderBinds) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlQuery q(fund.db());
  ASSERT_TRUE(q.prepare(
      "insert into stacion (id_ill, repn, obl, bl1_first, bl1_povod, bl1_pol, bl1_vozr, sootvtstv, novor, expert, "
      "nomib, kod_mess, number, prik_start, sum_mek) values (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  // The values follow placeholder order. They are id_ill 1, empty texts for OBL to BL1_VOZR, texts
  // for SOOTVTSTV, NOVOR and EXPERT, numbers for NOMIB and KOD_MESS, a text with leading spaces
  // for NUMBER, a date for PRIK_START and a fraction for SUM_MEK.
  for (const QVariant& v : QVariantList{1, QString(""), QString(""), QString(""), QString(""), QString(""),
                                        QString("1"), QString("11003171"), QString("4"), 20140012, 4011001,
                                        QString("   1234567890123456789012"), QDate(2017, 1, 1), 1234.5678})
    q.addBindValue(v);
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  ASSERT_TRUE(q.exec("select obl, bl1_first, sootvtstv, novor, expert, nomib, kod_mess, sum_mek from stacion where id_ill = 1"));
  ASSERT_TRUE(q.next());
  // Read back by position, an empty text becomes 0, number texts become their numbers, numbers
  // become their digits, and the fraction keeps four decimals.
  EXPECT_EQ(q.value(0).toInt(), 0);
  EXPECT_EQ(q.value(2).toInt(), 1);
  EXPECT_EQ(q.value(3).toInt(), 11003171);
  EXPECT_EQ(q.value(4).toInt(), 4);
  EXPECT_EQ(q.value(5).toString(), "20140012");
  EXPECT_EQ(q.value(6).toString(), "4011001");
  EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 1234.5678);

  ASSERT_TRUE(q.prepare("insert into mtl (id, id_ill, kod_mes, mes_acc1, kod_mes_it) values (1, 1, ?, ?, ?)"));
  for (const QVariant& v : QVariantList{0, 0, 0}) q.addBindValue(v);
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  ASSERT_TRUE(q.prepare("insert into parents (id_ill, repn, dr, obl) values (1, 1, ?, ?)"));
  // A date-time at midnight goes into DR and an empty text into OBL.
  q.addBindValue(QDateTime(QDate(1990, 2, 1), QTime(0, 0)));
  q.addBindValue(QString(""));
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  ASSERT_TRUE(q.prepare("insert into mtlusl (id_ill, repn, nom_mtl, dokaz, kolvo) values (?, 1, 1, ?, 1)"));
  // ID_ILL is bound as a double, and DOKAZ as a date-time whose time of day reads back unchanged.
  q.addBindValue(1.0);
  q.addBindValue(QDateTime(QDate(2017, 3, 6), QTime(9, 30)));
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  ASSERT_TRUE(q.exec("select dokaz from mtlusl"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toDateTime(), QDateTime(QDate(2017, 3, 6), QTime(9, 30)));
}
