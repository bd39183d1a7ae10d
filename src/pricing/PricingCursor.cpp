#include "pricing/PricingCursor.h"

#include <QVariant>

namespace {

int intOf(const QSqlRecord& r, const char* name) {
  const QVariant v = r.value(QLatin1String(name));
  return v.isNull() ? 0 : v.toInt();
}

QString textOf(const QSqlRecord& r, const char* name) {
  const QVariant v = r.value(QLatin1String(name));
  return v.isNull() ? QString() : v.toString();
}

QDate dateOf(const QSqlRecord& r, const char* name) {
  const QVariant v = r.value(QLatin1String(name));
  if (v.isNull()) return kZeroDate;
  const QDate d = v.toDate();
  return d.isValid() ? d : kZeroDate;
}

double doubleOf(const QSqlRecord& r, const char* name) {
  const QVariant v = r.value(QLatin1String(name));
  return v.isNull() ? 0.0 : v.toDouble();
}

}  // namespace

QString PricingCursorSql() {
  // The stay and record columns are named one by one: STACION and MTL share several column
  // names, and the pricing reads each from its own table.
  return QStringLiteral(
      "select r.tip_stac, iif((coalesce(s.sum_mek, 0)=0) and s.sum_mek is not null ,1,0) is_mek, r.lpu,\n"
      "s.id_ill, s.repn, s.family, s.name, s.father, s.pol, s.dr, s.vozrast, s.nomib, s.out_stac, s.dz,\n"
      "s.sres_lechen, s.sishod_lece, s.rankin,\n"
      "m.id, m.nom_mtl, m.kod_mes, m.profile, m.pr_oms, m.stac_diag, m.dreanim, m.vmp_met, m.stan_obsl,\n"
      "m.stan_lecen, m.intensiv, m.app_kd, m.startd, m.finish, m.cost_sf,\n"
      "lk.oms, coalesce(pr.family,'') pr_fam,\n"
      "coalesce(pr.name,'') pr_name, coalesce(pr.polis,'') pr_polis, lm.mcod lpu_mcod, r.date_end\n"
      "from STACION s\n"
      "left join parents pr on pr.id_ill=s.id_ill\n"
      "join reports r on r.repn=s.repn\n"
      "join lpu_mcod lm on lm.lpu_id=r.lpu\n"
      "left JOIN MTL m on s.id_ill=m.id_ill\n"
      "left JOIN LST_KOIKI lk on lk.tip=m.profile\n"
      "left JOIN MES mes on mes.kod=m.kod_mes and mes.datefrom<=s.out_stac and (mes.dateto>=s.out_stac or mes.dateto is null)\n"
      "left join mes_it mi on cast(mi.kod as varchar(5))=coalesce(m.kod_mes,'')\n"
      "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and (m.oplat=:oplat) and (m.vidmtl=0) and\n"
      " (\n"
      "  ( ((1=:oplat) or (7=:oplat)) and\n"
      "   (((trim(m.kod_mes)<>'') and ( ((mes.datefrom<=:deps) and ((mes.dateto>=:depp) or (mes.dateto is null)) and (char_length(trim(m.kod_mes))>=7)) or\n"
      "       ((mi.datefrom<=:deps) and ((mi.dateto>=:depp) or (mi.dateto is null)) and (char_length(trim(m.kod_mes))<7)) ) ) or\n"
      "    (trim(m.kod_mes)='')) ) or\n"
      "   ( (6=:oplat) and (trim(m.kod_mes)<>'') )\n"
      " )\n"
      "order by s.out_stac, s.id_ill,m.nom_mtl");
}

void BindPricingCursor(QSqlQuery& query, const std::vector<int>& repns, int oplat, const QDate& deps,
                       const QDate& depp) {
  for (int i = 0; i < 4; ++i) {
    int repn = 0;
    if (!repns.empty()) repn = repns[std::min<size_t>(size_t(i), repns.size() - 1)];
    query.bindValue(QStringLiteral(":repn%1").arg(i + 1), repn);
  }
  query.bindValue(QStringLiteral(":oplat"), oplat);
  query.bindValue(QStringLiteral(":deps"), deps);
  query.bindValue(QStringLiteral(":depp"), depp);
}

PricingCursorRow ReadPricingCursorRow(const QSqlRecord& r) {
  PricingCursorRow row;
  row.tip_stac = intOf(r, "TIP_STAC");
  row.is_mek = intOf(r, "IS_MEK");
  row.LPU = intOf(r, "LPU");
  row.ID_ILL = intOf(r, "ID_ILL");
  row.REPN = intOf(r, "REPN");
  row.FAMILY = textOf(r, "FAMILY");
  row.NAME = textOf(r, "NAME");
  row.FATHER = textOf(r, "FATHER");
  row.POL = intOf(r, "POL");
  row.DR = dateOf(r, "DR");
  row.VOZRAST = intOf(r, "VOZRAST");
  row.NOMIB = textOf(r, "NOMIB");
  row.OUT_STAC = dateOf(r, "OUT_STAC");
  row.DZ = dateOf(r, "DZ");
  row.SRES_LECHEN = intOf(r, "SRES_LECHEN");
  row.SISHOD_LECE = intOf(r, "SISHOD_LECE");
  row.RANKIN = intOf(r, "RANKIN");
  row.ID = intOf(r, "ID");
  row.NOM_MTL = intOf(r, "NOM_MTL");
  row.KOD_MES = textOf(r, "KOD_MES");
  row.PROFILE = intOf(r, "PROFILE");
  row.PR_OMS = intOf(r, "PR_OMS");
  row.STAC_DIAG = textOf(r, "STAC_DIAG");
  row.DREANIM = textOf(r, "DREANIM");
  row.VMP_MET = intOf(r, "VMP_MET");
  row.STAN_OBSL = intOf(r, "STAN_OBSL");
  row.STAN_LECEN = intOf(r, "STAN_LECEN");
  row.INTENSIV = intOf(r, "INTENSIV");
  row.APP_KD = intOf(r, "APP_KD");
  row.STARTD = dateOf(r, "STARTD");
  row.FINISH = dateOf(r, "FINISH");
  row.COST_SF = doubleOf(r, "COST_SF");
  row.OMS = intOf(r, "OMS");
  row.pr_fam = textOf(r, "PR_FAM");
  row.pr_name = textOf(r, "PR_NAME");
  row.pr_polis = textOf(r, "PR_POLIS");
  row.lpu_mcod = textOf(r, "LPU_MCOD");
  row.DATE_END = dateOf(r, "DATE_END");
  return row;
}
