// The texts of the group rules' statements: candidates, a record's services, a report's records
// and operations, body areas, the polytrauma tariff and the first in-vitro fertilisation stage.

#include "pricing/KsgPricing.h"

#include <QString>

namespace {

// Parameters that Firebird cannot type by themselves (inside a concatenation, a substring or
// on the left of LIKE) are cast to the diagnosis code's type.
const QString kMkb = QStringLiteral("cast(:mkb as varchar(20))");

// The operations of the records with their tariffs and candidate counts (the derived table t):
// those of one record, or of every stay of a report discharged (or dead) within the month
// (so.id_ill+0: the report's stays lead, not a walk over every operation of the database).
QString OperationsTable(int rulesYear, bool wholeReport) {
  const QString typeInner = rulesYear == 2017 ? QStringLiteral(", uc.type_uslug") : QString();
  const QString operations =
      wholeReport ? QStringLiteral("stacion so join operat o on o.id_ill=so.id_ill+0") : QStringLiteral("operat o");
  const QString operationsOf =
      wholeReport ? QStringLiteral("so.repn=:repn and (so.out_stac between :dbeg and :dend or so.dz between :dbeg and :dend)")
                  : QStringLiteral("o.id_ill=:id_ill and o.nom_mtl=:nom_mtl");
  // The candidates are found by their service alone (g.ts+0): by the index of care type and
  // diagnosis the engine reads half the list for each operation.
  return QStringLiteral(
             "(select k.rec_ksg, o.id, o.id_ill, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, uc.cost%1, "
             "count(distinct g.id) g_cnt from %2\n"
             "left join ksg16_group g on g.uslug=o.uslug and g.ts+0=:ts and g.dbeg<=:dbeg and (g.dend>=:dend or g.dend "
             "is null)\n"
             "left join ksg2016 k on k.ts=g.ts and k.ksg_id=g.ksg_id and k.dbeg<=:dbeg and (k.dend>=:dend or k.dend "
             "is null)\n"
             "left join usl_cost uc on uc.uslug=o.uslug and uc.ts=:ts and uc.dbeg<=:dbeg and (uc.dend>=:dend or "
             "uc.dend is null)\n"
             "where coalesce(o.npl,0)=0 and %3\n"
             "group by k.rec_ksg, o.id, o.id_ill, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, uc.cost%1\n"
             "having (uc.cost is not null) or (count(distinct g.id)>0)) t")
      .arg(typeInner, operations, operationsOf);
}

// The service columns of an operation of t with its group and the group's coefficient.
QString ServiceColumns(int rulesYear) {
  return QStringLiteral(
             "t.id, t.uslug, t.cost USLcost,\n"
             "t.date_oper, t.anaesthes, us.grp, us.sgr, gf.kf, t.g_cnt, iif(t.uslug between 'A16.01.001' and "
             "'A16.30.056',1,0) is_oper%1")
      .arg(rulesYear == 2017 ? QStringLiteral(", t.type_uslug") : QString());
}

const QString kServiceGroups = QStringLiteral(
    "left join usl_group us on us.uslug=t.uslug and us.ts=:ts and us.dbeg<=:dbeg and (us.dend>=:dend or "
    "us.dend is null)\n"
    "left join group_kf gf on gf.grp=us.grp and gf.dbeg<=:dbeg and (gf.dend>=:dend or gf.dend is null)\n");

// The standards' terms of a record's code (%1).
QString StandardJoins(const QString& code) {
  return QStringLiteral(
             "left join mes on mes.kod=%1 and mes.datefrom<=:dbeg and (mes.dateto>=:dend or mes.dateto is null)\n"
             "left join mes_it mi on cast(mi.kod as varchar(20) character set win1251)=%1 and mi.datefrom<=:dbeg and "
             "(mi.dateto>=:dend or mi.dateto is null)\n")
      .arg(code);
}

}  // namespace

// The services statement of one record (bound by its stay, number and standard). The operations
// are taken of the record itself inside the derived table (the join keeps only those anyway); the
// intensive-care standard by the index on its code's text. The comorbidity rows are matched
// afterwards (ComorbidityRows): joined here, the engine read the whole list for every record.
QString KsgServicesSql(int rulesYear) {
  return QStringLiteral(
             "select m.id mid, m.stan_obsl, m.stan_lecen, m.pr_oms, mes.srok M_srok, mi.srok MI_srok, %1 from mtl m\n"
             "left join\n%2 on t.id_ill=m.id_ill and t.nom_mtl=m.nom_mtl\n%3%4"
             "where m.id_ill=:id_ill and m.nom_mtl=:nom_mtl\n"
             "order by t.rec_ksg, t.id, us.grp, us.sgr")
      .arg(ServiceColumns(rulesYear), OperationsTable(rulesYear, false), kServiceGroups,
           StandardJoins(QStringLiteral(":mes")));
}

// The records of a report's stays discharged (or dead) within the month with their standards'
// terms, by stay and record number. s.id_ill+0: the report's stays lead (by their report), the
// records follow by their stay; the other way round the engine reads every record of the database.
QString KsgReportRecordsSql() {
  return QStringLiteral(
             "select m.id_ill, m.nom_mtl, m.id mid, m.stan_obsl, m.stan_lecen, mes.srok M_srok, mi.srok MI_srok\n"
             "from stacion s join mtl m on m.id_ill=s.id_ill+0\n%1"
             "where s.repn=:repn and (s.out_stac between :dbeg and :dend or s.dz between :dbeg and :dend)\n"
             "order by m.id_ill, m.nom_mtl")
      .arg(StandardJoins(QStringLiteral("m.kod_mes")));
}

// The services of the operations of the same stays, in the order the statement of one record
// gives its rows, by stay and record number first. Read apart from the records, the derived
// table is evaluated once for the report instead of once for each record.
QString KsgReportOperationsSql(int rulesYear) {
  return QStringLiteral(
             "select t.id_ill, t.nom_mtl, %1 from %2\n%3"
             "order by t.id_ill, t.nom_mtl, t.rec_ksg, t.id, us.grp, us.sgr")
      .arg(ServiceColumns(rulesYear), OperationsTable(rulesYear, true), kServiceGroups);
}

QString KsgCandidateSql(int rulesYear, const QString& column) {
  const QString ageLimit = rulesYear == 2017 ? QStringLiteral("6") : QStringLiteral("5");
  return QStringLiteral(
             "select g.los, g.ksg_id, g.mkb, g.uslug, g.dop_mkb, kp.kod_obl, kc.%1 cost, st.stage, st.cost as "
             "stage_cost, st.kv, k.gr, k.sgr, gf.kf, k.ovshort, k.ovlong, k.rec_ksg from ksg16_group g\n"
             "join ksg2016 k on k.ksg_id=g.ksg_id and k.ts=g.ts and k.dbeg<=:dbeg and (k.dend>=:dend or k.dend is "
             "null)\n"
             "left join ksg16_politravm kp on ( kp.mkb  like '%,'|| %3 ||',%') or (kp.mkb like "
             "'%,'||substring( %3 from 1 for 5)||',%')\n"
             "left join group_kf gf on gf.grp=k.gr and gf.dbeg<=:dbeg and (gf.dend>=:dend or gf.dend is null)\n"
             "left join ksg16_cost kc on kc.ksg=g.ksg_id and kc.ts=g.ts and kc.dbeg<=:dbeg and (kc.dend>=:dend or "
             "kc.dend is null)\n"
             "left join stage_ksg st on st.ksg=g.ksg_id and st.uslug=g.uslug and st.datebeg<=:dbeg and "
             "(st.dateend>=:dend or st.dateend is null)\n"
             "where (g.mkb=:mkb or ( %3 like g.mkb||'%' and char_length(g.mkb)<>3) or g.mkb is null) and "
             "(g.uslug=:uslug or g.uslug is null) and (g.los=:los or g.los is null) and\n"
             "      (g.pol=:pol or g.pol is null) and ((g.vozr>:vozr and %2<>g.vozr) or (g.vozr=:vozr) or g.vozr is "
             "null) and\n"
             "      (g.ts=:ts) and ((g.dop_mkb in (select d.diag from diags d where d.mtl_id=:mtl_id and "
             "d.status=23)) or (g.dop_mkb is null)) and (k.oplat=:oplat) and\n"
             "      g.dbeg<=:dbeg and (g.dend>=:dend or g.dend is null)\n"
             "order by g.los, k.rec_ksg, k.gr, kc.%1")
      .arg(column, ageLimit, kMkb);
}

QString KsgBodyAreaSql() {
  return QStringLiteral(
      "select distinct kp.kod_obl from ksg16_politravm kp\n"
      "left join diags d on (kp.mkb like '%,'||d.diag||',%' or kp.mkb like '%,'||substring(d.diag from 1 for "
      "5)||',%')\n"
      "and (d.status=23 or (d.status=22 and kp.kod_obl=8)) and d.mtl_id=:mtl_id\n"
      "where (kp.mkb like '%,'|| cast(:mkb as varchar(20)) ||',%') or (kp.mkb like '%,'||substring( cast(:mkb as "
      "varchar(20)) from 1 for 5)||',%') or\n"
      "((kp.mkb like '%,'|| cast(:mkb_reanim as varchar(20)) ||',%') and kp.kod_obl=8) or (d.id is not null)\n"
      "order by kp.kod_obl");
}

QString KsgPolytraumaCostSql(int rulesYear, const QString& column) {
  return QStringLiteral(
             "select kc.%1 cost from ksg16_cost kc where kc.ksg=%2 and kc.ts=:ts and kc.dbeg<=:dbeg and "
             "(kc.dend>=:dend or kc.dend is null)")
      .arg(column)
      .arg(rulesYear == 2017 ? 220 : 216);
}

QString KsgFirstIvfStageSql() {
  return QStringLiteral(
      "select first 1 coalesce(cast(R.DATE_END as DATE), date '2016-12-31') as FD from maked_eco mk left join "
      "stacion s on s.id_ill=mk.id_ill left join reports r on r.repn=s.repn where mk.lpu_id=:lpu and mk.dr=:dr and "
      "mk.nomib=:nomib and (mk.out_stac<=:out_stac) and ((((r.see1=1 and r.see2=1) or (s.repn=:repn)) and "
      "s.sum_mek is null) or (extract(year from mk.out_stac) < extract(year from cast(:start_drep as date)))) and "
      "(mk.stage=1) order by mk.out_stac desc, mk.stage desc");
}
