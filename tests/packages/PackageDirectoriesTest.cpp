/*
 * Checks how the staff (EMP_LIST) and department (DEP_LIST) directory files are merged into
 * vrachi, departament and profile_list, both when a merge is called directly and when it runs as
 * part of a package load. Each test builds the XML with AddFields, saves it in the fixture's
 * temporary folder and calls the merge on a run whose transaction start() has opened. It then
 * reads the tables and the folder back. A merged file is expected to leave the package folder and
 * to have a copy in temp, while a file that fails stays where it was. Notices of a failure reach
 * t.op.messages only once the transaction is committed or rolled back.
 */
#include "packages/PackageDirectories.h"
#include "packages/PackageLoaderFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Builds a QString from a UTF-8 literal; every Cyrillic value in these tests goes through it.
QString S(const char* s) { return QString::fromUtf8(s); }

// ASSERT_TRUE returns from the enclosing function, so it needs a void function; when the file
// cannot be opened nothing is written and the test fails fatally.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A missing or unopenable file yields an empty array, which compares unequal to any expected
// content.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields stay in this order because the tests edit them by index: 1 is END_DATE, 8 is MCOD, 9
// is SPEC_CODE and 10, the last, is CATEGORY_CODE. The empty END_DATE is expected to read back as
// null.
Fields employee(const QString& id, const QString& surname) {
  return {{"EMP_ID", id},        {"END_DATE", ""},      {"BIRTH_DT", "1970-01-02"}, {"START_DATE", "2000-02-03"},
          {"MD_CODE", "7"},      {"SURNAME", surname},  {"NAME", S("Анна")},        {"PATR_NAME", S("Петровна")},
          {"MCOD", "450001"},    {"SPEC_CODE", "76"},   {"CATEGORY_CODE", "1"}};
}

}  // namespace

TEST(PackageDirectories, StaffDirectoryIsMergedAndPassedOn) {
  PackageLoadTest t;
  t.seed();
  RunContext& ctx = t.start();
  // Stored: 2 equals the file (its stored END_DATE shows that no statement touched it), 3 equals it
  // but the file closes it, 4 has another surname.
  t.fund.exec(
      "insert into vrachi (emp_id, spec_code, md_code, mcod, category_code, surname, name, patr_name, birth_dt, "
      "start_date, end_date) values (2, 76, 7, 450001, 1, 'Смирнова', 'Анна', 'Петровна', '1970-01-02', "
      "'2000-02-03', '2030-01-01');\n"
      "insert into vrachi (emp_id, spec_code, md_code, mcod, category_code, surname, name, patr_name, birth_dt, "
      "start_date, end_date) values (3, 76, 7, 450001, 1, 'Орлова', 'Анна', 'Петровна', '1970-01-02', "
      "'2000-02-03', null);\n"
      "insert into vrachi (emp_id, spec_code, md_code, mcod, category_code, surname, name, patr_name, birth_dt, "
      "start_date, end_date) values (4, 76, 7, 450001, 1, 'Старая', 'Анна', 'Петровна', '1970-01-02', "
      "'2000-02-03', '2030-01-01');\n");
  xml::Document doc = xml::Document::create("EMP_LIST");
  // Employee 1 has no stored row, so it is inserted; the apostrophe in the surname must reach the
  // table as typed.
  AddFields(doc.root(), "EMPLOYEE", employee("1", S("О'Коннор")));
  AddFields(doc.root(), "EMPLOYEE", employee("2", S("Смирнова")));
  Fields closed = employee("3", S("Орлова"));
  // Index 1 is END_DATE: the file closes employee 3, whose stored end_date is null.
  closed[1].second = "2017-01-31";
  AddFields(doc.root(), "EMPLOYEE", closed);
  Fields renamed = employee("4", S("Новая"));
  // Removing the last field first keeps SPEC_CODE at index 9; appending CATEGORY_CODE again
  // restores it, so only SPEC_CODE is missing.
  renamed.removeLast();
  renamed.removeAt(9);  // no SPEC_CODE
  renamed.append(qMakePair(QStringLiteral("CATEGORY_CODE"), QStringLiteral("1")));
  AddFields(doc.root(), "EMPLOYEE", renamed);
  const QString path = t.folder.filePath("EMP_LIST_450001.XML");
  doc.save(path);
  // A copy already waits in temp under the same name, and the checks after the merge expect it
  // untouched.
  writeFile(t.folder.filePath("temp/EMP_LIST_450001.XML"), "earlier");

  packages::MergeStaffDirectory(ctx, path);
  // The text after << is built only when the expectation fails, that is when messages has an
  // element, so front() is never called on an empty list.
  EXPECT_TRUE(t.op.messages.empty()) << t.op.messages.front().text.toStdString();
  // Rows come back as emp_id 1 to 4, and each q.next() below steps to the next one.
  QSqlQuery q = t.query("select emp_id, surname, end_date, spec_code, birth_dt from vrachi order by emp_id");
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1).toString(), S("О'Коннор"));  // an apostrophe is just a character
  EXPECT_TRUE(q.value(2).isNull());
  EXPECT_EQ(q.value(4).toDate(), QDate(1970, 1, 2));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(2).toDate(), QDate(2030, 1, 1));  // unchanged: not rewritten
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(2).toDate(), QDate(2017, 1, 31));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1).toString(), S("Новая"));
  EXPECT_TRUE(q.value(2).isNull());
  EXPECT_TRUE(q.value(3).isNull());  // a missing speciality is written as null
  // The last progress text is the one the merge set while loading the staff directory.
  EXPECT_EQ(t.op.progressTexts.back(), S("Загрузка справочника врачей..."));
  // The file in temp stays as it was; the package's copy is gone.
  EXPECT_EQ(readFile(t.folder.filePath("temp/EMP_LIST_450001.XML")), "earlier");
  EXPECT_FALSE(QFileInfo::exists(path));

  // A value that is not a number stops the merge with the employee and its position.
  t.fund.exec("insert into vrachi (emp_id, md_code, mcod, surname) values (6, 7, 450001, 'Вторая')");
  xml::Document bad = xml::Document::create("EMP_LIST");
  AddFields(bad.root(), "EMPLOYEE", employee("5", S("Первая")));
  Fields wrong = employee("6", S("Вторая"));
  // Index 8 is MCOD, so employee 6, the second EMPLOYEE element, carries a non-numeric code.
  wrong[8].second = "x";
  AddFields(bad.root(), "EMPLOYEE", wrong);
  AddFields(bad.root(), "EMPLOYEE", employee("7", S("Третья")));
  bad.save(path);
  packages::MergeStaffDirectory(ctx, path);
  EXPECT_TRUE(t.op.messages.empty());  // not while the run holds the rows it merged
  ctx.tx.commit();
  ASSERT_EQ(t.op.messages.size(), 1u);
  // The message is the EMP_ID of the failing employee and 1, joined by a carriage return.
  EXPECT_EQ(t.op.messages[0].text, "6\r1");
  // Only one of employees 5 and 7 is stored after the commit, in line with the merge stopping at
  // employee 6.
  EXPECT_EQ(t.count("select count(*) from vrachi where emp_id in (5, 7)"), 1);
  // A file that failed is not moved out of its folder.
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(PackageDirectories, DepartmentDirectoryAndItsProfiles) {
  PackageLoadTest t;
  t.seed();
  RunContext& ctx = t.start();
  // Departments 11 to 13 are stored with their profiles; profile rows for 14 exist without any
  // department row.
  t.fund.exec(
      "insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address) values "
      "(11, 'Терапия', '2015-01-01', null, 450001, 1, 'ул. Мира, 1');\n"
      "insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address) values "
      "(12, 'Хирургия', null, null, 450001, 1, null);\n"
      "insert into departament (dep_code, name, from_dt, to_dt, mcod, type, address) values "
      "(13, 'Кардиология', null, null, 450001, 1, null);\n"
      "insert into profile_list (dep_code, profile) values (12, 10);\n"
      "insert into profile_list (dep_code, profile) values (12, 30);\n"
      "insert into profile_list (dep_code, profile) values (13, 10);\n"
      "insert into profile_list (dep_code, profile) values (13, 20);\n"
      "insert into profile_list (dep_code, profile) values (14, 5);\n");
  xml::Document doc = xml::Document::create("DEP_LIST");
  // Adds one DEPARTMENT with its fields; a null profiles pointer leaves out the PROFILE_LIST
  // element altogether, which is not the same as an empty list.
  auto dep = [&](const QString& code, const QString& name, const QString& from, const QString& address,
                 const QStringList* profiles) {
    const xml::Element d = AddFields(doc.root(), "DEPARTMENT",
                                     {{"DEP_CODE", code}, {"FROM_DT", from}, {"TO_DT", ""}, {"MCOD", "450001"},
                                      {"TYPE", "1"}, {"NAME", name}, {"ADDRESS", address}});
    if (profiles) {
      const xml::Element list = d.append("PROFILE_LIST");
      for (const QString& p : *profiles) list.append("PROFILE", p);
    }
  };
  // p10_20 lists 20 twice, and p20_10 holds the same codes as p10_20b in another order.
  const QStringList p10_20{"10", "20", "20"}, p20_10{"20", "10"}, p10_20b{"10", "20"};
  dep("10", S("Новое отделение"), "2017-01-01", "", &p10_20);
  dep("11", S("Терапия"), "2016-01-01", S("ул. Мира, 1"), &p10_20b);  // both dates filled: equal
  // Department 12 is stored with a null address; with the empty ADDRESS here the check below
  // expects an empty string, while the new department 10 with the same empty ADDRESS gets null.
  dep("12", S("Хирургия д'Арк"), "", "", &p10_20b);
  // Department 13 already holds 10 and 20, while 12 held 10 and 30 and is expected to end with 10
  // and 20, so the file's list replaces the stored one.
  dep("13", S("Кардиология"), "", "", &p20_10);
  dep("14", S("Без профилей"), "", "", nullptr);
  const QString path = t.folder.filePath("DEP_LIST_450001.XML");
  doc.save(path);

  packages::MergeDepartmentDirectory(ctx, path);
  EXPECT_TRUE(t.op.messages.empty()) << t.op.messages.front().text.toStdString();
  EXPECT_EQ(t.scalar("select name from departament where dep_code=10").toString(), S("Новое отделение"));
  EXPECT_TRUE(t.scalar("select address from departament where dep_code=10").isNull());
  EXPECT_EQ(t.scalar("select from_dt from departament where dep_code=11").toDate(), QDate(2015, 1, 1));
  EXPECT_EQ(t.scalar("select name from departament where dep_code=12").toString(), S("Хирургия д'Арк"));
  EXPECT_EQ(t.scalar("select address from departament where dep_code=12").toString(), "");
  auto profiles = [&](int dep) {
    QStringList list;
    // Profiles come back sorted and joined by commas, for example "10,20".
    QSqlQuery q = t.query("select profile from profile_list where dep_code=? order by profile", {dep});
    while (q.next()) list << q.value(0).toString();
    return list.join(',');
  };
  EXPECT_EQ(profiles(10), "10,20");  // a profile listed twice goes in once
  EXPECT_EQ(profiles(11), "10,20");
  EXPECT_EQ(profiles(12), "10,20");
  EXPECT_EQ(profiles(13), "10,20");
  EXPECT_EQ(profiles(14), "5");  // no profile list: the stored profiles stay
  EXPECT_TRUE(QFileInfo::exists(t.folder.filePath("temp/DEP_LIST_450001.XML")));
  EXPECT_FALSE(QFileInfo::exists(path));

  xml::Document bad = xml::Document::create("DEP_LIST");
  AddFields(bad.root(), "DEPARTMENT", {{"DEP_CODE", "20"}, {"NAME", "A"}});
  // Department 21 carries a non-numeric TYPE; department 20 comes before it.
  AddFields(bad.root(), "DEPARTMENT", {{"DEP_CODE", "21"}, {"TYPE", "x"}});
  bad.save(path);
  packages::MergeDepartmentDirectory(ctx, path);
  EXPECT_TRUE(t.op.messages.empty());  // not while the run holds the rows it merged
  // Rolling back, like committing, releases the held notice.
  ctx.tx.rollback();
  ASSERT_EQ(t.op.messages.size(), 1u);
  // The message starts with dep, then the DEP_CODE and 1, joined by carriage returns.
  EXPECT_EQ(t.op.messages[0].text, "dep\r21\r1");
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(PackageDirectories, ALoadMergesTheSendersDirectoriesOfItsPackage) {
  PackageLoadTest t;
  t.seed();
  t.start();
  PackageFiles pkg;
  pkg.addCase("P1");
  const QString folder = pkg.write(t.folder.path());
  xml::Document emp = xml::Document::create("EMP_LIST");
  AddFields(emp.root(), "EMPLOYEE", employee("9", S("Врач")));
  emp.save(folder + "/EMP_LIST_450001.XML");
  xml::Document dep = xml::Document::create("DEP_LIST");
  AddFields(dep.root(), "DEPARTMENT", {{"DEP_CODE", "9"}, {"NAME", "A"}});
  // The department file is saved under a lower-case name and is still expected to be merged.
  dep.save(folder + "/dep_list_450001.xml");
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  // Loading the package's slot also merges both directory files found in the package folder.
  t.load(0);
  EXPECT_EQ(t.count("select count(*) from vrachi"), 1);
  EXPECT_EQ(t.count("select count(*) from departament"), 1);
  EXPECT_TRUE(QFileInfo::exists(t.folder.filePath("temp/EMP_LIST_450001.XML")));
  EXPECT_TRUE(QFileInfo::exists(t.folder.filePath("temp/dep_list_450001.xml")));
  // The whole unzipped package folder is gone after the load.
  EXPECT_FALSE(QFileInfo::exists(folder));
}
