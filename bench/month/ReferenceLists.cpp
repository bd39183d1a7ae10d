// Reference lists of a real fund's size on top of the demo ones: 400 clinical-statistical groups
// of round-the-clock and day care with 4,000 candidate rows, their tariffs and coefficients for
// every month of a year, 600 services with a year of monthly tariffs, 300 pair-group rows, 300
// comorbidity rows, 300 intensive-care standards, 500 treatment standards over two years and
// 2,200 diagnoses. The codes are outside those the benchmark's report uses (its diagnoses, its
// standard 3011001, its services), and the demo groups' extra tariffs closed a year before the
// report's month: each statement of the run has to find its rows among them.
#include "ReferenceLists.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace bench {

namespace {

void run(const QSqlDatabase& db, const QString& block) {
  QSqlQuery q(db);
  if (!q.exec(block)) qFatal("reference lists: %s", qPrintable(q.lastError().text()));
}

}  // namespace

void AddFundSizeReferenceLists(const QSqlDatabase& db) {
  // Groups 1001..1400 of both care types; a year of tariffs and coefficients from 2025-12 to
  // 2026-11, the last month open-ended.
  run(db, QStringLiteral(R"(
execute block as
declare k integer = 1001;
declare ts smallint;
declare m integer;
declare d integer;
declare b date;
begin
  while (k <= 1400) do begin
    ts = 1;
    while (ts <= 5) do begin
      insert into ksg2016 (ksg_id, ts, gr, sgr, ovshort, ovlong, rec_ksg, oplat, dbeg, dend)
      values (:k, :ts, 0, 0, 0, 0, iif(mod(:k, 7) = 0, ',' || (:k + 1) || ',', null), 1, '2016-01-01', null);
      d = 0;
      while (d < 5) do begin
        insert into ksg16_group (ksg_id, mkb, uslug, dop_mkb, los, pol, vozr, ts, dbeg, dend)
        values (:k, 'C' || lpad(cast(mod(:k * 5 + :d, 100) as varchar(3)), 2, '0') || '.' || cast(mod(:k + :d, 10) as varchar(1)),
                iif(:d = 4, 'A16.99.' || lpad(cast(mod(:k, 600) as varchar(3)), 3, '0'), null),
                iif(:d = 3, 'D' || lpad(cast(mod(:k, 50) as varchar(3)), 2, '0'), null), iif(:d = 2, 1, null), null, null, :ts,
                '2016-01-01', null);
        d = d + 1;
      end
      m = 0;
      while (m < 12) do begin
        b = dateadd(:m month to date '2025-12-01');
        insert into ksg16_cost (ksg, ts, r_ur, g_ur, k_ur, f_ur, dbeg, dend)
        values (:k, :ts, 10000 + :k, 11000 + :k, 12000 + :k, 13000 + :k, :b,
                iif(:m = 11, null, dateadd(-1 day to dateadd(1 month to :b))));
        m = m + 1;
      end
      insert into stage_ksg (ksg, uslug, stage, cost, kv, datebeg, dateend)
      values (:k, 'A16.99.' || lpad(cast(mod(:k, 600) as varchar(3)), 3, '0'), 1, null, 0.9, '2016-01-01', null);
      ts = ts + 4;
    end
    k = k + 1;
  end
  -- The demo groups' tariffs of the year before, closed.
  for select distinct ksg, ts from ksg16_cost where ksg < 1000 into :k, :ts do begin
    m = 0;
    while (m < 12) do begin
      b = dateadd(:m month to date '2025-01-01');
      insert into ksg16_cost (ksg, ts, r_ur, g_ur, k_ur, f_ur, dbeg, dend)
      values (:k, :ts, 1, 1, 1, 1, :b, dateadd(-1 day to dateadd(1 month to :b)));
      m = m + 1;
    end
  end
end)"));

  // Services A16.99.000..599 with a year of monthly tariffs, their pair groups and the groups'
  // coefficients of the year.
  run(db, QStringLiteral(R"(
execute block as
declare u integer = 0;
declare m integer;
declare b date;
declare c varchar(20);
begin
  while (u < 600) do begin
    c = 'A16.99.' || lpad(cast(:u as varchar(3)), 3, '0');
    m = 0;
    while (m < 12) do begin
      b = dateadd(:m month to date '2025-12-01');
      insert into usl_cost (id, uslug, ts, cost, type_uslug, dbeg, dend)
      values (100000 + :u * 12 + :m, :c, iif(mod(:u, 2) = 0, 1, 5), 1000 + :u, 0, :b, iif(:m = 11, null, dateadd(-1 day to dateadd(1 month to :b))));
      m = m + 1;
    end
    if (u < 300) then
      insert into usl_group (uslug, ts, grp, sgr, dbeg, dend) values (:c, 1, 100 + mod(:u, 50), 1, '2016-01-01', null);
    u = u + 1;
  end
  u = 100;
  while (u < 150) do begin
    m = 0;
    while (m < 12) do begin
      b = dateadd(:m month to date '2025-12-01');
      insert into group_kf (grp, kf, dbeg, dend)
      values (:u, 0.5, :b, iif(:m = 11, null, dateadd(-1 day to dateadd(1 month to :b))));
      m = m + 1;
    end
    u = u + 1;
  end
end)"));

  // Comorbidity rows (rubrics of group 1 and subrubrics), intensive-care standards 34001..34300,
  // treatment standards 7000001..7000500 of 2025 (closed) and 2026, and the diagnoses C00-D99.
  run(db, QStringLiteral(R"(
execute block as
declare i integer = 0;
declare j integer;
begin
  while (i < 300) do begin
    insert into cop_kf (mkb, grp, kf, dbeg, dend)
    values (substring('NLM' from :i / 100 + 1 for 1) || lpad(cast(mod(:i, 100) as varchar(3)), 2, '0') ||
              iif(mod(:i, 3) = 0, '', '.' || cast(mod(:i, 10) as varchar(1))),
            iif(mod(:i, 3) = 0, 1, 0), 1.1 + mod(:i, 5) / 10.0, '2016-01-01', null);
    insert into mes_it (kod, srok, datefrom, dateto) values (34001 + :i, 3 + mod(:i, 5), '2012-01-01', null);
    i = i + 1;
  end
  i = 1;
  while (i <= 500) do begin
    insert into mes (kod, srok, datefrom, dateto, nozolog, ur_g, ur_r, ur_k, ts, costtowngb, costrayongb, costoblgb)
    values (7000000 + :i, 10, '2025-01-01', '2025-12-31', 'C00-C97', '+', '+', '+', null, 20000, 19000, 21000);
    insert into mes (kod, srok, datefrom, dateto, nozolog, ur_g, ur_r, ur_k, ts, costtowngb, costrayongb, costoblgb)
    values (7000000 + :i, 10, '2026-01-01', null, 'C00-C97', '+', '+', '+', null, 21000, 20000, 22000);
    i = i + 1;
  end
  i = 0;
  while (i < 200) do begin
    if (not exists (select 1 from mkb10 where code = iif(:i < 100, 'C', 'D') || lpad(cast(mod(:i, 100) as varchar(3)), 2, '0'))) then
      insert into mkb10 (code, name, oms) values (iif(:i < 100, 'C', 'D') || lpad(cast(mod(:i, 100) as varchar(3)), 2, '0'), 'Рубрика', 1);
    j = 0;
    while (j < 10) do begin
      if (not exists (select 1 from mkb10 where code = iif(:i < 100, 'C', 'D') || lpad(cast(mod(:i, 100) as varchar(3)), 2, '0') || '.' || :j)) then
        insert into mkb10 (code, name, oms) values (iif(:i < 100, 'C', 'D') || lpad(cast(mod(:i, 100) as varchar(3)), 2, '0') || '.' || :j, 'Подрубрика', 1);
      j = j + 1;
    end
    i = i + 1;
  end
end)"));
}

}  // namespace bench
