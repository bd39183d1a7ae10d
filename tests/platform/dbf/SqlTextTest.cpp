/*
 * Checks three text routines used on SQL aimed at .dbf tables. rewrite turns each file-name table
 * reference into a lower-cased, double-quoted name, and throws dbf::Error on paths and
 * unterminated text. qualifyColumn prefixes bare uses of a column with the first table's alias or
 * name. wholeTableRead returns a table name only for a plain read of a whole single table. Each
 * test feeds literal statements and compares the exact resulting text.
 */
#include "platform/dbf/RowSet.h"
#include "platform/dbf/SqlText.h"

#include <gtest/gtest.h>

// Each case pairs input with the exact expected text. A .dbf name loses its extension and is
// lower-cased whether bare, single- or double-quoted. Where an update or delete target that was a
// .dbf name carries an alias, AS is inserted and the alias prefix is dropped from set columns.
// String literals, line comments and statements without a .dbf name pass through unchanged.
TEST(DbfSqlText, RewritesFileNamesAndAliasForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"select * from stacion.dbf s where s.id=:id", R"(select * from "stacion" s where s.id=:id)"},
      {"SELECT * FROM Operat.DBF", R"(SELECT * FROM "operat")"},
      {R"(select * from "Stacion.dbf")", R"(select * from "stacion")"},
      {"delete from 'sank.dbf' where id=:id", R"(delete from "sank" where id=:id)"},
      {"select 'x.dbf' from mtl", "select 'x.dbf' from mtl"},
      {"update stacion.dbf s set s.oplat=7 where (select m.vid_pom from mtl.dbf m where m.nom_mtl=1 and m.id=s.id)=5",
       R"(update "stacion" AS s set oplat=7 where (select m.vid_pom from "mtl" m where m.nom_mtl=1 and m.id=s.id)=5)"},
      {"update mtl.dbf m set m.oplat=7, m.vid_pom=5", R"(update "mtl" AS m set oplat=7, vid_pom=5)"},
      {"update stacion.dbf s set s.REPEAT_UPL=null\nwhere s.id=:idcase",
       "update \"stacion\" AS s set REPEAT_UPL=null\nwhere s.id=:idcase"},
      {"update t set a=(select max(x.b) from u x), c=1", "update t set a=(select max(x.b) from u x), c=1"},
      {"DELETE FROM MTL WHERE ID in (SELECT ID FROM STACION)", "DELETE FROM MTL WHERE ID in (SELECT ID FROM STACION)"},
      {"delete from stacion.dbf s where s.id=1", R"(delete from "stacion" AS s where s.id=1)"},
      {"select 1 -- mtl.dbf\nfrom t", "select 1 -- mtl.dbf\nfrom t"},
  };
  // The input is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(dbf::sqltext::rewrite(c.in).sql.toStdString(), c.out) << c.in;
}

// POSIX and drive-letter paths are refused just like an open quote or block comment: all four
// throw instead of returning text.
TEST(DbfSqlText, RefusesPathsAndUnterminatedText) {
  EXPECT_THROW(dbf::sqltext::rewrite(R"(select * from "/tmp/stacion.dbf")"), dbf::Error);
  EXPECT_THROW(dbf::sqltext::rewrite("update 'C:\\kelmar\\stacion.dbf' s set s.x=1"), dbf::Error);
  EXPECT_THROW(dbf::sqltext::rewrite("select 'abc from t"), dbf::Error);
  EXPECT_THROW(dbf::sqltext::rewrite("select 1 /* open"), dbf::Error);
}

// Only bare uses of the column, in any case, gain the first table's alias s. m.id, the alias x,
// the output name id and the subquery's own id stay as written.
TEST(DbfSqlText, QualifiesAnAmbiguousColumnByTheFirstTable) {
  using dbf::sqltext::qualifyColumn;
  EXPECT_EQ(qualifyColumn("select ID, m.id x, count(id) as id from \"stacion\" s join \"mtl\" m on m.id=s.id "
                          "where ID in (select id from t) group by ID",
                          "ID")
                .toStdString(),
            "select s.ID, m.id x, count(s.id) as id from \"stacion\" s join \"mtl\" m on m.id=s.id "
            "where s.ID in (select id from t) group by s.ID");
  // With no aliases, the first table's own name becomes the qualifier.
  EXPECT_EQ(qualifyColumn("select id from stacion join mtl on mtl.id=stacion.id where id>0", "id").toStdString(),
            "select stacion.id from stacion join mtl on mtl.id=stacion.id where stacion.id>0");
  // Text that names no table yields an empty string.
  EXPECT_TRUE(qualifyColumn("select 1", "id").isEmpty());
}

// An empty expected table means wholeTableRead declines. It does so on a filter, alias, ordering,
// extra column, distinct, second table, schema prefix, bracketed or non-Latin name, or a
// non-select statement. Comments, semicolons and letter case are tolerated, and the name comes
// back lower-cased.
TEST(DbfSqlText, FindsTheTableOfAPlainWholeTableRead) {
  struct Case {
    const char* sql;
    const char* table;
  } cases[] = {
      {R"(select * from "mtl")", "mtl"},
      {"SELECT *\n FROM Operat ; ", "operat"},
      {"select /* all */ * from \"stacion\" -- rows\n", "stacion"},
      {R"(select * from "mtl" where id=1)", ""},
      {R"(select * from "mtl" m)", ""},
      {R"(select * from "mtl" order by id)", ""},
      {R"(select *, id from "mtl")", ""},
      {R"(select distinct * from "mtl")", ""},
      {R"(select * from "mtl", "stacion")", ""},
      {"select * from main.mtl", ""},
      {"select * from [mtl]", ""},
      {"select * from \"таблица\"", ""},
      {R"(update "mtl" set id=1)", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dbf::sqltext::wholeTableRead(c.sql).toStdString(), std::string(c.table)) << c.sql;
}
