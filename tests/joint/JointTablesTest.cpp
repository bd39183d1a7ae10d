/*
 * Drives joint::AppendInsurerTables on folders built with fixtures::writeReport, then checks the
 * joint folder's dbf tables by their ID columns and field values. Each test writes a joint report
 * into a temporary directory and a part report into a subfolder. It appends the part and reads
 * back stacion.dbf and the dependent tables mtl, operat, parents and mtlusl. The cases cover which
 * stays of a part are taken, tables absent on one side, differing field layouts, and failures that
 * must leave the joint tables as they were.
 */
#include "fixtures/ReportFolder.h"
#include "joint/JointStop.h"
#include "joint/JointTables.h"
#include "platform/dbf/Dbf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::ReportOptions;
using fixtures::Stay;
using fixtures::Treatment;
using joint::JointPart;

namespace {

dbf::RowSet rowsOf(const QString& dir, const QString& table) { return dbf::Table::open(QDir(dir).filePath(table)).rows(); }

QList<int> idsOf(const QString& dir, const QString& table) {
  QList<int> ids;
  // IDs are listed in record order, so the expected lists also check that appended records come
  // after the joint folder's own.
  for (const auto row : rowsOf(dir, table)) ids << int(row.toInt("ID"));
  return ids;
}

// Each stay gets one empty operation, parent and service, so operat, parents and mtlusl hold one
// record per stay under the stay's ID; polObl defaults to 1137.
Stay stay(int id, const QString& polis, const QString& polObl = "1137") {
  Stay s;
  s.id = id;
  s.polis = polis;
  s.polObl = polObl;
  s.family = QStringLiteral("ПАЦИЕНТ%1").arg(id);
  s.operations = {{}};
  s.parents = {{}};
  s.services = {{}};
  return s;
}

}  // namespace

TEST(JointTables, SecondInsurerAppendsItsLocalResidentsByPosition) {
  QTemporaryDir dir;
  const QString f = dir.path(), sub = dir.filePath("2779");
  QDir().mkpath(sub);
  // Stay 2 has POL_OBL 4501 but is in the joint folder, so it remains: only the part being
  // appended is filtered.
  fixtures::writeReport(f, {stay(1, "2778"), stay(2, "2778", "4501")});
  Stay a = stay(10, "2779");
  // Treatments are written as NOM_MTL 2 then 1; the checks at the end expect them reordered to 1
  // then 2.
  a.treatments = {Treatment{.nomMtl = 2, .kodMes = "1002002"}, Treatment{.nomMtl = 1}};
  // Of the part's stays only 10 qualifies: 11 has POL_OBL 4501 and 12 has POLIS 2778, so neither
  // is appended.
  fixtures::writeReport(sub, {stay(11, "2779", "4501"), a, stay(12, "2778")});
  {
    // A treatment record whose stay is not in the subfolder's stacion.dbf.
    dbf::Table mtl = dbf::Table::open(QDir(sub).filePath("mtl.dbf"));
    // ID 99 matches no stay in the subfolder, so this OPLAT record must not reach the joint
    // mtl.dbf.
    const int rec = mtl.appendBlank();
    mtl.setValue(rec, "ID", 99);
    mtl.setValue(rec, "OPLAT", 1);
    mtl.save();
  }

  joint::AppendInsurerTables(f, sub, JointPart::Insurer2779);

  EXPECT_EQ(idsOf(f, "stacion.dbf"), QList<int>({1, 2, 10}));
  // Stay 10 brings both of its treatments, and the record with ID 99 is absent.
  EXPECT_EQ(idsOf(f, "mtl.dbf"), QList<int>({1, 2, 10, 10}));
  EXPECT_EQ(idsOf(f, "operat.dbf"), QList<int>({1, 2, 10}));
  EXPECT_EQ(idsOf(f, "parents.dbf"), QList<int>({1, 2, 10}));
  EXPECT_EQ(idsOf(f, "mtlusl.dbf"), QList<int>({1, 2, 10}));

  // Every field is carried over, the records ordered by their number within the stay.
  const dbf::RowSet source = rowsOf(sub, "stacion.dbf");
  const dbf::RowSet joint = rowsOf(f, "stacion.dbf");
  // source[1] is stay 10, the second stay written; its row lands at index 2, after the joint
  // folder's two stays.
  EXPECT_EQ(joint[2].values(), source[1].values());
  const dbf::RowSet mtl = rowsOf(f, "mtl.dbf");
  EXPECT_EQ(mtl[2].toInt("NOM_MTL"), 1);
  EXPECT_EQ(mtl[3].toInt("NOM_MTL"), 2);
  EXPECT_EQ(mtl[3].toText("KOD_MES"), "1002002");
}

TEST(JointTables, TablesMissingOnEitherSideAreSkipped) {
  QTemporaryDir dir;
  const QString f = dir.path(), sub = dir.filePath("2989");
  QDir().mkpath(sub);
  ReportOptions noParents;
  noParents.parents = false;
  // The joint side lacks parents.dbf and the part lacks mtlusl.dbf; neither table is created or
  // extended, while stacion still takes stay 5.
  fixtures::writeReport(f, {stay(1, "2778")}, noParents);
  ReportOptions noServices;
  noServices.mtlusl = false;
  fixtures::writeReport(sub, {stay(5, "2989")}, noServices);
  joint::AppendInsurerTables(f, sub, JointPart::Insurer2989);
  EXPECT_EQ(idsOf(f, "stacion.dbf"), QList<int>({1, 5}));
  EXPECT_FALSE(QFile::exists(QDir(f).filePath("parents.dbf")));
  EXPECT_EQ(idsOf(f, "mtlusl.dbf"), QList<int>({1}));
}

TEST(JointTables, OutOfRegionRecordsPassOverFieldsTheJointTableLacks) {
  QTemporaryDir dir;
  const QString f = dir.path(), sub = dir.filePath("Иногородние");
  QDir().mkpath(sub);
  fixtures::writeReport(f, {stay(1, "2778")});
  ReportOptions extra;
  extra.fields["mtl.dbf"] = {dbf::Field::text("EXTRA", 5)};
  // Out of region, stay 7 (POLIS 2778, POL_OBL 4501) is taken and stay 8 (POLIS 2779, default
  // POL_OBL) is not. The part's EXTRA column in mtl.dbf is dropped.
  fixtures::writeReport(sub, {stay(7, "2778", "4501"), stay(8, "2779")}, extra);
  joint::AppendInsurerTables(f, sub, JointPart::OutOfRegion);
  EXPECT_EQ(idsOf(f, "stacion.dbf"), QList<int>({1, 7}));
  EXPECT_EQ(idsOf(f, "mtl.dbf"), QList<int>({1, 7}));
  EXPECT_EQ(idsOf(f, "parents.dbf"), QList<int>({1, 7}));

  // The same extra field in an insurer part is an error: the tables are not of one layout.
  QTemporaryDir other;
  QDir().mkpath(other.filePath("2989"));
  fixtures::writeReport(other.path(), {stay(1, "2778")});
  fixtures::writeReport(other.filePath("2989"), {stay(3, "2989")}, extra);
  // With the same extra column in an Insurer2989 part, a dbf::Error escapes rather than a
  // JointStop.
  EXPECT_THROW(joint::AppendInsurerTables(other.path(), other.filePath("2989"), JointPart::Insurer2989), dbf::Error);
}

TEST(JointTables, FailuresOfTheAppend) {
  QTemporaryDir dir;
  const QString f = dir.path(), sub = dir.filePath("2779");
  QDir().mkpath(sub);
  ReportOptions narrow;
  // The joint mtl.dbf gets a three-character KOD_MES, and the append is expected to stop on the
  // part's mtl.dbf.
  narrow.fields["mtl.dbf"] = {dbf::Field::text("KOD_MES", 3)};
  Stay own = stay(1, "2778");
  own.treatments = {Treatment{.kodMes = "100"}};
  fixtures::writeReport(f, {own}, narrow);
  fixtures::writeReport(sub, {stay(4, "2779")});
  QFile mtl(QDir(f).filePath("mtl.dbf"));
  mtl.open(QIODevice::ReadOnly);
  // These are the raw bytes of the joint mtl.dbf before the attempt, compared again after the
  // stop.
  const QByteArray before = mtl.readAll();
  mtl.close();
  try {
    joint::AppendInsurerTables(f, sub, JointPart::Insurer2779);
    ADD_FAILURE() << "no stop";
  } catch (const joint::JointStop& e) {
    // The stop text names the subfolder and the table, written as MTL.dbf.
    EXPECT_EQ(e.text(), "Ошибка при объединении отчёта: 2779/MTL.dbf");
    EXPECT_EQ(e.caption(), "Ошибка объединения");
  }
  mtl.open(QIODevice::ReadOnly);
  EXPECT_EQ(mtl.readAll(), before);  // nothing half-appended

  // No joint stacion.dbf: the engine's error.
  QTemporaryDir empty;
  EXPECT_THROW(joint::AppendInsurerTables(empty.path(), sub, JointPart::OutOfRegion), dbf::Error);
}
