// The outgoing registry pair of a payer: PERS_LIST and ZL_LIST built from the run's reports in
// one pass over the stays, their treatment records, operations and services.

#include "packages/RegistryPair.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "packages/PackageNames.h"
#include "packages/XmlPackage.h"
#include "platform/fs/Fs.h"
#include "platform/xml/XmlStream.h"
#include "platform/zip/Zip.h"
#include "reception/RunContext.h"
#include "reception/documents/DocumentCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

using documents::FieldText;
using documents::IntOf;
using documents::MoneyOf;
using documents::Query;

namespace packages {

namespace {

const char* const kSource =
    "select s.id_ill sid, s.idcase, s.family, s.name, s.father, s.dr, s.pol, s.snils, s.f_docs, s.d_seria,\n"
    "  s.d_nomber, s.seria, s.number, s.nomib, s.okatog, s.okatop, s.vpolis, s.in_stac, s.out_stac, s.mcod,\n"
    "  s.podr sPODR, s.mtlcostmtl, s.prik_start, s.prik_finish, s.rslt sRSLT, s.ishod sISHOD, s.kod_mess,\n"
    "  s.stac_diags, s.dise_time, s.vozrast, s.vozrastm, s.novor, s.vnov_d, s.vnov_m, s.sprav_date, s.sum_MEK,\n"
    "  s.dopfond, s.pol_obl, s.pr_nov, s.dz, coalesce(s.kl_reg,'') kl_reg, coalesce(s.kl_ray,'') kl_ray,\n"
    "  coalesce(s.kl_g,'') kl_g, coalesce(s.kl_punkt,'') kl_punkt, coalesce(s.kl_street,'') kl_street,\n"
    "  s.P_PER, s.TAL_D, s.TAL_P, s.emergency, s.napr_diag, s.pr_fed sPR_FED, s.rankin,\n"
    "  pr.pol W_p, pr.pol p_pol, pr.family p_FAM, pr.name p_IM, pr.father p_OT, pr.dr p_DR,\n"
    "  smo.ogrn smo_ogrn, smo.smocod smo_cod, smo.terr_okato smo_ok,\n"
    "  m.id mid, m.vid_pom, m.vidmtl, m.vmp_met, m.podr, m.pr_fed, m.profil_bed, m.startd, m.finish, m.oplat,\n"
    "  m.nom_mtl, m.stac_diag, m.kod_mes, m.vr_spec, m.vr_fio, m.kash_mes, m.rslt, m.ishod, m.prvs, m.tip_vrspr,\n"
    "  m.iddokt, m.stan_obsl, m.stan_lecen, m.app_kd, m.ocncost, m.cost_sf, m.onech_cost,\n"
    "  coalesce(m.oplat_rmis,0) oplat_rmis, coalesce(m.KURACIA,0) KURACIA, coalesce(m.telemed,0) telemed,\n"
    "  m.extren, m.pr_oms, m.kod_mes_it, m.dreanim, m.intensiv,\n"
    "  v.vmp_mes, v.vmp_kod, lm.mcod lpu_mcod,\n"
    "  o.id oID, o.anaesthes, o.date_oper, o.uslug oUSLUG, o.iddokt oIDDOKT, o.prvs oPRVS, o.cost usl_cost, o.NPL,\n"
    "  mu.id uID, mu.dokaz, mu.uslug, mu.kolvo,\n"
    "  r.repn, r.tip_stac, r.inogor, r.date_end, coalesce(r.xmlrep,0) xmlrep\n"
    "from stacion s\n"
    "join reports r on r.repn=s.repn\n"
    "left join smo on smo.o_cod=s.polis\n"
    "join lpu_mcod lm on lm.lpu_id=r.lpu\n"
    "join mtl m on m.id_ill=s.id_ill\n"
    "left join parents pr on pr.id_ill=s.id_ill\n"
    "left join mtlusl mu on mu.id_ill=m.id_ill and mu.nom_mtl=m.nom_mtl\n"
    "left join operat o on o.id_ill=s.id_ill and o.nom_mtl=m.nom_mtl\n"
    "left join vmp v on v.met_kod=m.vmp_met and v.datefrom<=s.out_stac and (v.dateto>=s.out_stac or v.dateto is null)\n"
    "where (r.repn=:repn1 or r.repn=:repn2 or r.repn=:repn3 or r.repn=:repn4) and\n"
    "  (s.polis=:smo or (1=:inogor and s.pol_obl<>'1137'))\n"
    "order by s.id_ill, m.nom_mtl";

const char* const kTotals =
    "select r.tip_stac, sum(m.ocncost) ocn, sum(coalesce(m.cost_sf,0)) cost_sf, sum(m.kdoms) kdoms,\n"
    "  sum(coalesce(s.sum_mek,0)) SUM_MEK from stacion s\n"
    "join mtl m on m.id_ill=s.id_ill\n"
    "join reports r on r.repn=s.repn\n"
    "where (r.repn=:repn1 or r.repn=:repn2 or r.repn=:repn3 or r.repn=:repn4) and\n"
    "  ((s.polis=:smo and 0=:inogor) or (1=:inogor and s.pol_obl<>'1137'))\n"
    "group by r.tip_stac";

const char* const kDiags =
    "select d.mes, d.diag from diags d\n"
    "where d.mtl_id=:id and d.status=:status\n"
    "order by d.num";

// The further diagnoses of the stays and of their records of the reports.
const char* const kAllDiags =
    "select d.mtl_id, d.status, d.num, d.mes, d.diag from diags d join stacion s on s.id_ill=d.mtl_id\n"
    "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and d.status in (12, 13)\n"
    "union all\n"
    "select d.mtl_id, d.status, d.num, d.mes, d.diag from diags d join mtl m on m.id=d.mtl_id\n"
    "join stacion s on s.id_ill=m.id_ill\n"
    "where (s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4) and d.status in (22, 23)";

const char* const kLekar =
    "select l.mnn, l.tnn, l.forma, l.doz_ed, l.doz_val, l.kol_ed, l.kol_val, l.dbeg, l.dend from lekar l "
    "where l.mtl_id=:mtl_id";

// Whether any treatment record of the reports carries medicines.
const char* const kAnyLekar =
    "select first 1 l.mtl_id from lekar l join mtl m on m.id=l.mtl_id join stacion s on s.id_ill=m.id_ill\n"
    "where s.repn=:repn1 or s.repn=:repn2 or s.repn=:repn3 or s.repn=:repn4";

const char* const kTerritory = "select smo.terr_okato, smo.smocod, smo.ogrn from smo where smo.o_terr=:terr";

const char* const kProfile =
    "select ft.kod_new oms, l.tip from fed_to_tfoms ft join lst_koiki l on l.oms=ft.kod_old\n"
    "where ft.kod_old=:prf\n"
    "order by ft.kod_new, l.tip";

const char* const kUploaded = "update reports r set r.uploaded=1 where r.repn in ( :repn1, :repn2, :repn3, :repn4)";

QString sql(const char* text) { return QString::fromUtf8(text); }

// Trimmed text of a value; a null of any type gives an empty text.
QString trimmed(const QVariant& v) { return TrimSpaces(FieldText(v)); }

QString dateText(const QVariant& v) { return v.isNull() ? QString() : XmlDate(v.toDate()); }

QString dateTimeText(const QVariant& v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDateTime) return XmlDateTime(v.toDateTime());
  return XmlDateTime(QDateTime(v.toDate(), QTime(0, 0)));
}

// "0" for a null, a number's digits, a text as stored.
QString numberText(const QVariant& v) { return v.isNull() ? QStringLiteral("0") : FieldText(v); }

bool isZero(const QVariant& v) { return v.isNull() || v.toString().trimmed() == QLatin1String("0") || v.toString().isEmpty(); }

}  // namespace

QString CapitalizeName(const QString& text) {
  const QString s = TrimSpaces(text);
  if (s.isEmpty() || s.contains(QLatin1Char('_'))) return s;
  QString out;
  out.reserve(s.size());
  bool startOfPiece = true;
  for (const QChar c : s) {
    out += startOfPiece ? c.toUpper() : c.toLower();
    startOfPiece = c == QLatin1Char(' ') || c == QLatin1Char('-');
  }
  return out;
}

namespace {

class PairWriter {
 public:
  PairWriter(RunContext& ctx, const PayerCondition& cond, int mode) : ctx_(ctx), cond_(cond), mode_(mode) {}

  bool write(const QStringList& documentFiles);

 private:
  struct Sums {
    Money stayCost, stayInvoice, staySanctions, recordCost, recordInvoice, recordOneChannel;
  };

  const rAdresat* recipient() const;
  bool formingAtDesk() const { return !ctx_.in.Accepting() && ctx_.in.WhoDetail >= 2; }
  // A column of the source row; the column positions are looked up once.
  QVariant v(const char* field) const;
  QString tx(const char* field) const { return TrimSpaces(FieldText(v(field))); }
  QString profileOf(const QVariant& fedProfile, const QVariant& omsProfile);
  // The further diagnoses of a stay (status 12, 13) or record (22, 23), as DIAGS orders them.
  QStringList diags(const QVariant& id, int status, QStringList* mes = nullptr);
  void readDiags(const std::array<int, 4>& repns);
  bool newStay(xml::Element persList, xml::Element zlList);
  void openTreatmentSluch();
  void writeTreatmentSums();
  void writeStaySums();
  void addOperation();
  void addService();

  RunContext& ctx_;
  PayerCondition cond_;
  int mode_;
  QSqlQuery src_;
  QHash<QString, int> columns_;
  mutable std::unordered_map<const char*, int> byLiteral_;
  std::unique_ptr<Query> diags_, lekar_, territory_, profile_;
  struct DiagRow {
    QVariant num, mes, diag;
  };
  std::map<std::pair<qint64, int>, std::vector<DiagRow>> diagRows_;  // by (DIAGS.MTL_ID, status), read at once
  std::set<std::pair<qint64, int>> askAlone_;
  QHash<QString, QString> profiles_;  // ОМС profile -> federal profile
  struct Territory {
    bool found = false;
    QString okato, smo, ogrn;
  };
  QHash<QString, Territory> territories_;  // POL_OBL -> insurer of that territory
  int registrySource_ = 1;

  Sums sums_;
  SluchElements staySluch_, treatmentSluch_;
  bool stayOpen_ = false, treatmentOpen_ = false;
  xml::Element zap_, lastSluch_;
  xml::RootStream* casesOut_ = nullptr;  // the cases file, written a stay at a time
  int nZap_ = 0, idServ_ = 0;
  QSet<qint64> operations_, services_;
  QVariant stayId_, recordId_;
};

const rAdresat* PairWriter::recipient() const {
  const RunState& st = ctx_.st;
  if (st.Senders.empty()) return nullptr;
  for (const rAdresat& a : st.Senders.front().Adresats) {
    if (mode_ == 1) {
      if (a.Kind == kPartyFund) return &a;
    } else if (a.Kind == kPartyInsurer &&
               ((cond_.insurer() == 2778 && a.InsurerIndex == 1) || (cond_.insurer() == 2779 && a.InsurerIndex == 2))) {
      return &a;
    }
  }
  return nullptr;
}

QVariant PairWriter::v(const char* field) const {
  // The names are literals: each is looked up once, then by its address.
  auto at = byLiteral_.find(field);
  if (at == byLiteral_.end()) {
    const auto it = columns_.constFind(QString::fromLatin1(field).toUpper());
    if (it == columns_.constEnd()) throw RunError(QStringLiteral("Нет поля ") + QString::fromLatin1(field));
    at = byLiteral_.emplace(field, *it).first;
  }
  return src_.value(at->second);
}

QString PairWriter::profileOf(const QVariant& fedProfile, const QVariant& omsProfile) {
  const QString fed = TrimSpaces(FieldText(fedProfile));
  if (!fed.isEmpty()) return fed;
  const QString key = FieldText(omsProfile);
  const auto it = profiles_.constFind(key);
  if (it != profiles_.constEnd()) return *it;
  profile_->bind(QStringLiteral(":prf"), omsProfile);
  const QString found = profile_->first() ? TrimSpaces(FieldText(profile_->value(0))) : QString();
  profiles_.insert(key, found);
  return found;
}

void PairWriter::readDiags(const std::array<int, 4>& repns) {
  Query q(ctx_.db, sql(kAllDiags));
  q.bindSlots(repns).exec();
  while (q.next()) {
    auto& rows = diagRows_[{q.value(0).toLongLong(), q.value(1).toInt()}];
    rows.push_back({q.value(2), q.value(3), q.value(4)});
  }
  // In the order of their numbers (none first); the order of rows of one number is the
  // database's own, so such a group is asked for alone.
  for (auto& [key, rows] : diagRows_) {
    std::stable_sort(rows.begin(), rows.end(), [](const DiagRow& a, const DiagRow& b) {
      return !b.num.isNull() && (a.num.isNull() || a.num.toLongLong() < b.num.toLongLong());
    });
    for (size_t i = 1; i < rows.size(); ++i)
      if (rows[i].num.isNull() == rows[i - 1].num.isNull() &&
          (rows[i].num.isNull() || rows[i].num.toLongLong() == rows[i - 1].num.toLongLong()))
        askAlone_.insert(key);
  }
}

QStringList PairWriter::diags(const QVariant& id, int status, QStringList* mes) {
  const std::pair<qint64, int> key{id.toLongLong(), status};
  if (!askAlone_.contains(key)) {
    QStringList out;
    const auto it = diagRows_.find(key);
    if (it != diagRows_.end())
      for (const DiagRow& d : it->second) {
        out << trimmed(d.diag);
        if (mes) *mes << trimmed(d.mes);
      }
    return out;
  }
  diags_->bind(QStringLiteral(":id"), id).bind(QStringLiteral(":status"), status);
  diags_->exec();
  QStringList out;
  while (diags_->next()) {
    out << trimmed(diags_->value(1));
    if (mes) *mes << trimmed(diags_->value(0));
  }
  return out;
}

bool PairWriter::newStay(xml::Element persList, xml::Element zlList) {
  RunState& st = ctx_.st;
  const QVariant sid = v("sid");
  QString idPac;
  if (formingAtDesk() || registrySource_ == 1) {
    idPac = sid.toString();
  } else {
    const qint32 caseId = sid.toInt();
    const auto it = std::find_if(st.XmlPatients.begin(), st.XmlPatients.end(),
                                 [&](const oPacient& p) { return p.CaseId == caseId; });
    if (it == st.XmlPatients.end()) {
      ctx_.op.message(QStringLiteral("Запись не найдена в архиве: ") + sid.toString());
      return false;
    }
    idPac = it->IdPac;
  }

  QString territory, insurerCode, ogrn;
  if (!trimmed(v("smo_cod")).isEmpty()) {
    territory = trimmed(v("smo_ok"));
    insurerCode = trimmed(v("smo_cod"));
    ogrn = trimmed(v("smo_ogrn"));
  } else {
    const QString terr = trimmed(v("pol_obl"));
    auto it = territories_.find(terr);
    if (it == territories_.end()) {
      Territory found;
      territory_->bind(QStringLiteral(":terr"), terr);
      if (territory_->first()) {
        found.found = true;
        found.okato = TrimSpaces(FieldText(territory_->value(0)));
        found.smo = TrimSpaces(FieldText(territory_->value(1)));
        found.ogrn = TrimSpaces(FieldText(territory_->value(2)));
      }
      it = territories_.insert(terr, found);
    }
    if (!it->found) {
      ctx_.op.message(QStringLiteral("Не определена территория страхования!"));
      return false;
    }
    territory = it->okato;
    insurerCode = it->smo;
    ogrn = it->ogrn;
  }

  PersRecord p;
  p.IdPac = idPac;
  p.Fam = CapitalizeName(v("family").toString());
  p.Im = CapitalizeName(v("name").toString());
  p.Ot = CapitalizeName(v("father").toString());
  p.W = FieldText(v("pol"));
  p.Dr = dateText(v("dr"));
  p.FamP = CapitalizeName(v("p_FAM").toString());
  p.ImP = CapitalizeName(v("p_IM").toString());
  p.OtP = CapitalizeName(v("p_OT").toString());
  p.WP = FieldText(v("W_p"));
  p.DrP = dateText(v("p_DR"));
  p.DocType = FieldText(v("F_DOCS"));
  p.DocSer = FieldText(v("D_SERIA"));
  p.DocNum = FieldText(v("D_NOMBER"));
  p.Snils = trimmed(v("snils"));
  p.Okatog = trimmed(v("OKATOG"));
  if (ctx_.in.YearText >= QLatin1String("2016") && ctx_.in.Month() != 1) {
    QString code;
    for (const char* part : {"kl_reg", "kl_ray", "kl_g", "kl_punkt", "kl_street"}) {
      const QString t = trimmed(v(part));
      if (t.isEmpty()) break;
      code += t;
    }
    p.Kladrg = code;
  }
  p.Okatop = trimmed(v("OKATOP"));
  AppendPers(persList, p);

  ++nZap_;
  if (treatmentOpen_) writeTreatmentSums();
  if (stayOpen_) writeStaySums();
  sums_ = Sums();
  if (formingAtDesk()) sums_.staySanctions = MoneyOf(v("sum_MEK"));
  operations_.clear();
  services_.clear();

  // The stays before this one are complete: out to the file they go.
  if (casesOut_) casesOut_->writeChildren();
  zap_ = AppendZap(zlList, QString::number(nZap_), FieldText(v("pr_nov")));
  PacientRecord pc;
  pc.IdPac = idPac;
  pc.Vpolis = FieldText(v("vpolis"));
  pc.Spolis = trimmed(v("seria"));
  pc.Npolis = trimmed(v("number"));
  pc.StOkato = territory;
  pc.Smo = insurerCode;
  pc.SmoOgrn = ogrn;
  pc.SmoOk = territory;
  pc.Mcod = trimmed(v("mcod"));
  pc.PrDate1 = dateText(v("PRIK_START"));
  pc.PrDate2 = dateText(v("PRIK_FINISH"));
  const QVariant novor = v("NOVOR");
  if (IntOf(v("vozrastM")) == 0 && ctx_.in.Month() <= 3)
    pc.Novor = FieldText(novor);
  else
    pc.Novor = FieldText(novor).isEmpty() ? QStringLiteral("0") : FieldText(novor);
  pc.VnovD = FieldText(v("VNOV_D"));
  AppendPacient(zap_, pc);

  const int tip = IntOf(v("tip_stac"));
  const bool emergency = IntOf(v("EXTREN")) == 1;
  StaySluchRecord s;
  s.IdCase = FieldText(v("IDCASE"));
  s.UslOk = tip == 1 ? QStringLiteral("1") : QStringLiteral("2") + QString::number(tip);
  s.Vidpom = FieldText(v("VID_POM"));
  if (registrySource_ == 1) s.Dz = dateText(v("DZ"));
  s.ForPom = emergency ? QStringLiteral("1") : QStringLiteral("3");
  s.Extr = emergency ? QStringLiteral("2") : QStringLiteral("1");
  s.Lpu = trimmed(v("lpu_mcod"));
  s.Podr = FieldText(v("sPODR"));
  s.Profil = profileOf(v("sPR_FED"), v("pr_oms"));
  s.Det = IntOf(v("VOZRAST")) > 17 ? QStringLiteral("0") : QStringLiteral("1");
  s.TalD = tx("TAL_D");
  s.TalP = tx("TAL_P");
  s.NHistory = trimmed(v("NOMIB"));
  s.PPer = tx("P_PER");
  s.Date1 = dateTimeText(v("in_stac"));
  s.Date2 = dateTimeText(v("out_stac"));
  s.Ds0 = trimmed(v("napr_diag"));
  s.Ds1 = trimmed(v("stac_diags"));
  s.Ds2 = diags(sid, 13);
  s.Ds3 = diags(sid, 12);
  s.VnovM = FieldText(v("VNOV_M"));
  s.RefCostDate = FieldText(v("SPRAV_DATE"));
  s.CodeMes1 = trimmed(v("kod_mess"));
  s.Rslt = tx("sRSLT");
  s.Rankin = tx("rankin");
  s.Ishod = tx("sISHOD");
  s.Prvs = tx("PRVS");
  s.VersSpec = trimmed(v("TIP_VRSPR"));
  s.Iddokt = trimmed(v("IDDOKT"));
  s.Idsp = tip == 1 ? QStringLiteral("33") : QStringLiteral("34");
  s.DiseTime = FieldText(v("dise_time"));
  if (formingAtDesk()) {
    s.PaymentBlock = true;
    const Money sanctions = sums_.staySanctions;
    std::vector<SankRow> rows;
    bool withRows = false;
    if (ctx_.dm.ActsDbEnabled) {
      rows = ctx_.dm.Acts().CaseSanctions(sid.toInt(), v("date_end").toDate(), IntOf(v("repn")));
      withRows = !rows.empty();
      s.Oplata = withRows ? QStringLiteral("2") : QStringLiteral("1");
    } else if (sanctions > Money()) {
      s.Oplata = QStringLiteral("2");
      ctx_.op.message(QStringLiteral("Выгрузка санкций: ID - ") + sid.toString() + QStringLiteral("\r") +
                      QStringLiteral("Нет соединения с базой актов"));
    } else {
      s.Oplata = QStringLiteral("1");
    }
    if (withRows || (!ctx_.dm.ActsDbEnabled && sanctions > Money())) {
      s.SankIt = FormatMoney(sanctions);
      for (const SankRow& r : rows)
        s.Sank.push_back({TrimSpaces(r.SCode), r.SSum.shortText(), QStringLiteral("1"), QString::number(r.SOsn),
                          TrimSpaces(r.SCom), QString::number(r.SIst)});
    }
  }
  if (registrySource_ == 1) s.Dopfond = FieldText(v("dopfond"));
  staySluch_ = AppendStaySluch(zap_, s);
  lastSluch_ = staySluch_.Sluch;
  stayOpen_ = true;
  treatmentOpen_ = false;
  return true;
}

void PairWriter::openTreatmentSluch() {
  const int tip = IntOf(v("tip_stac"));
  const int extren = IntOf(v("EXTREN"));
  TreatmentSluchRecord t;
  t.IdCase = FieldText(v("IDCASE"));
  t.NumMtl = FieldText(v("nom_mtl"));
  t.UslOk = tip == 1 ? QStringLiteral("1") : QStringLiteral("2") + QString::number(tip);
  t.Vidpom = FieldText(v("VID_POM"));
  t.ForPom = extren == 1 ? QStringLiteral("1") : QStringLiteral("3");
  t.VidHmp = trimmed(v("vmp_kod"));
  t.MetodHmp = FieldText(v("vmp_met"));
  t.Extr = QString::number(extren + 1);
  t.Lpu = trimmed(v("lpu_mcod"));
  t.Podr = FieldText(v("PODR"));
  t.Profil = profileOf(v("pr_fed"), v("pr_oms"));
  t.ProfilBed = FieldText(v("profil_bed"));
  t.Det = IntOf(v("VOZRAST")) > 17 ? QStringLiteral("0") : QStringLiteral("1");
  t.NHistory = trimmed(v("NOMIB"));
  t.Date1 = dateTimeText(v("startd"));
  t.Date2 = dateTimeText(v("finish"));
  t.Ds1 = trimmed(v("stac_diag"));
  QStringList mes;
  const QStringList codes = diags(recordId_, 23, &mes);
  for (int i = 0; i < codes.size(); ++i) t.Ds2.push_back({codes[i], mes[i]});
  t.Ds3 = diags(recordId_, 22);
  t.CodeMes1 = trimmed(v("kod_mes"));
  t.QualityMes1 = trimmed(v("kash_mes"));
  t.MesIt = FieldText(v("kod_mes_it"));
  t.DsIt = FieldText(v("dreanim"));
  t.KdIt = FieldText(v("intensiv"));
  t.Telemed = FieldText(v("telemed"));
  t.Rslt = tx("RSLT");
  t.Ishod = tx("ISHOD");
  t.Curation = FieldText(v("KURACIA"));
  if (registrySource_ == 2) {
    t.Prvs = tx("PRVS");
    t.VersSpec = trimmed(v("TIP_VRSPR"));
    t.Iddokt = trimmed(v("IDDOKT"));
  } else {
    t.DoctorAsText = true;
    t.VrSpec = trimmed(v("VR_SPEC"));
    t.VrFio = trimmed(v("VR_FIO"));
  }
  t.Idsp = tip == 1 ? QStringLiteral("33") : QStringLiteral("34");
  t.StanObsl = FieldText(v("stan_obsl"));
  t.StanLecen = FieldText(v("stan_lecen"));
  if (IntOf(v("app_kd")) > 0) t.SovmP = FieldText(v("app_kd"));
  t.Funding = FieldText(v("oplat_rmis"));
  t.PaymentBlock = formingAtDesk();
  treatmentSluch_ = AppendTreatmentSluch(zap_, t);
  lastSluch_ = treatmentSluch_.Sluch;
  treatmentOpen_ = true;
}

void PairWriter::writeTreatmentSums() {
  if (formingAtDesk()) {
    treatmentSluch_.Sumv.setText(FormatMoney(sums_.recordInvoice));
    treatmentSluch_.SumvOne.setText(FormatMoney(sums_.recordOneChannel));
    treatmentSluch_.Sump.setText(sums_.staySanctions > Money() ? QStringLiteral("0") : FormatMoney(sums_.recordCost));
  } else {
    treatmentSluch_.Sumv.setText(FormatMoney(sums_.recordCost));
    treatmentSluch_.SumvOne.setText(FormatMoney(sums_.recordOneChannel));
  }
  treatmentOpen_ = false;
}

void PairWriter::writeStaySums() {
  if (formingAtDesk()) {
    staySluch_.Sumv.setText(FormatMoney(sums_.stayInvoice));
    staySluch_.Sump.setText(FormatMoney(sums_.stayCost - sums_.staySanctions));
  } else {
    staySluch_.Sumv.setText(FormatMoney(sums_.stayCost));
  }
  stayOpen_ = false;
}

void PairWriter::addOperation() {
  UslRecord u;
  u.Idserv = QString::number(++idServ_);
  u.Lpu = trimmed(v("lpu_mcod"));
  u.Podr = FieldText(v("podr"));
  u.Profil = FieldText(v("pr_fed"));
  u.Det = IntOf(v("VOZRAST")) > 17 ? QStringLiteral("0") : QStringLiteral("1");
  u.DateIn = u.DateOut = dateTimeText(v("date_oper"));
  u.Ds = trimmed(v("stac_diag"));
  u.CodeUsl = trimmed(v("oUSLUG"));
  if (!isZero(v("ANAESTHES"))) u.CodeAnest = FieldText(v("ANAESTHES"));
  u.KolUsl = QStringLiteral("1.00");
  u.Tarif = u.SumvUsl = FormatMoney(MoneyOf(v("usl_cost")));
  u.SumvUslOne = QStringLiteral("0.00");
  u.Prvs = tx("oPRVS");
  u.CodeMd = trimmed(v("oIDDOKT"));
  u.Npl = tx("NPL");
  AppendUsl(lastSluch_, u);
}

void PairWriter::addService() {
  UslRecord u;
  u.Idserv = QString::number(++idServ_);
  u.Lpu = trimmed(v("lpu_mcod"));
  u.Podr = FieldText(v("podr"));
  u.Profil = FieldText(v("pr_fed"));
  u.Det = IntOf(v("VOZRAST")) > 17 ? QStringLiteral("0") : QStringLiteral("1");
  u.DateIn = u.DateOut = dateTimeText(v("dokaz"));
  u.Ds = trimmed(v("stac_diag"));
  u.CodeUsl = trimmed(v("USLUG"));
  u.KolUsl = FormatMoney(MoneyOf(v("kolvo")));
  u.Tarif = QStringLiteral("0.00");
  u.SumvUsl = FormatMoney(MoneyOf(v("ocncost")));
  u.SumvUslOne = FormatMoney(MoneyOf(v("onech_cost")));
  u.Prvs = tx("PRVS");
  u.CodeMd = trimmed(v("IDDOKT"));
  AppendUsl(lastSluch_, u);
}

bool PairWriter::write(const QStringList& documentFiles) {
  RunContext& ctx = ctx_;
  RunState& st = ctx.st;
  if (mode_ == 0 && cond_.insurer() != 2778 && cond_.insurer() != 2779) return true;
  const rAdresat* to = recipient();
  if (!to || to->Files.empty()) return true;
  const rFile package = to->Files.front();

  // The unzipped received package of that name gives way to the pair.
  const QString unzipped = UnzippedPackageFolder(st.OutputBaseDir, package.ArchiveName);
  if (!package.ArchiveName.isEmpty() && QFileInfo(unzipped).isDir()) {
    QFile::remove(unzipped + package.PersFileName + QStringLiteral(".xml"));
    QFile::remove(unzipped + package.CaseFileName + QStringLiteral(".xml"));
    QDir().rmdir(unzipped);
  }

  const int list = mode_ == 0 ? 0 : 1;
  const std::array<int, 4> repns = documents::SlotParams(st, list);
  const QString smo = mode_ == 0 ? cond_.insurerText() : QStringLiteral("0");
  src_ = QSqlQuery(ctx.db);
  src_.setForwardOnly(true);
  if (!src_.prepare(sql(kSource))) throw RunError(src_.lastError().text());
  for (int i = 0; i < 4; ++i) src_.bindValue(QStringLiteral(":repn") + QString::number(i + 1), repns[size_t(i)]);
  src_.bindValue(QStringLiteral(":smo"), smo);
  src_.bindValue(QStringLiteral(":inogor"), mode_);
  if (!src_.exec()) throw RunError(src_.lastError().text());
  const QSqlRecord record = src_.record();
  for (int i = 0; i < record.count(); ++i) columns_.insert(record.fieldName(i).toUpper(), i);
  if (!src_.next()) return true;
  registrySource_ = IntOf(v("xmlrep")) != 0 ? 2 : 1;
  st.RegistrySource = registrySource_;

  diags_ = std::make_unique<Query>(ctx.db, sql(kDiags));
  readDiags(repns);
  lekar_ = std::make_unique<Query>(ctx.db, sql(kLekar));
  bool anyLekar = false;  // without medicines in the reports no record is asked for them
  {
    Query any(ctx.db, sql(kAnyLekar));
    any.bindSlots(repns).exec();
    anyLekar = any.next();
  }
  territory_ = std::make_unique<Query>(ctx.db, sql(kTerritory));
  profile_ = std::make_unique<Query>(ctx.db, sql(kProfile));

  const QString today = XmlDate(QDate::currentDate());
  xml::Document pers = NewPersList(
      {registrySource_ == 1, today, package.PersFileName, package.CaseFileName, ctx.app.VersionText});
  xml::Document cases = NewZlList({today, package.CaseFileName});

  SchetRecord schet;
  {
    Query totals(ctx.db, sql(kTotals));
    totals.bindSlots(repns).bind(QStringLiteral(":smo"), smo).bind(QStringLiteral(":inogor"), mode_);
    totals.exec();
    Money total;
    while (totals.next()) {
      const int tip = IntOf(totals.value(0));
      if (tip >= 1 && tip <= 4) schet.BedDays[size_t(tip - 1)] = IntOf(totals.value(3));
      total += MoneyOf(totals.value(1));
    }
    schet.Summav = FormatMoney(total);
  }
  schet.Code = QString::number(package.Code);
  schet.CodeMo = trimmed(v("lpu_mcod"));
  const QDate end = v("date_end").toDate();
  schet.Year = QString::number(end.year());
  schet.Month = QString::number(end.month());
  schet.Nschet = package.Nschet;
  schet.Dschet = registrySource_ == 2 ? XmlDate(package.Dschet.date()) : today;
  AppendSchet(cases.root(), schet);

  const QString folder = OutgoingFolder(st.OutputBaseDir, mode_ == 1 ? QStringLiteral("Иногородние") : cond_.insurerText());
  QString error;
  if (!fs::makePath(folder, &error)) throw RunError(error);
  const QString persPath = OutgoingPersPath(folder, package);
  const QString casePath = OutgoingCasePath(folder, package);
  // The cases of a large month would not fit in memory as one document.
  xml::RootStream casesOut(cases, casePath);
  casesOut_ = &casesOut;

  bool first = true;
  do {
    const QVariant sid = v("sid");
    if (first || sid != stayId_) {
      stayId_ = sid;
      recordId_ = QVariant();
      if (!newStay(pers.root(), cases.root())) return false;
    }
    first = false;
    const QVariant mid = v("mid");
    if (mid != recordId_) {
      recordId_ = mid;
      if (IntOf(v("vidmtl")) == 0) {
        if (treatmentOpen_) writeTreatmentSums();
        sums_.recordCost = sums_.recordInvoice = sums_.recordOneChannel = Money();
        openTreatmentSluch();
      }
      const Money ocn = MoneyOf(v("ocncost")), sf = MoneyOf(v("cost_sf")), one = MoneyOf(v("onech_cost"));
      sums_.stayCost += ocn;
      sums_.recordCost += ocn;
      sums_.stayInvoice += sf;
      sums_.recordInvoice += sf;
      sums_.recordOneChannel += one;
      if (anyLekar) {
        lekar_->bind(QStringLiteral(":mtl_id"), mid);
        lekar_->exec();
      }
      while (anyLekar && lekar_->next()) {
        auto l = [&](int i) { return lekar_->value(i); };
        AppendLekar(lastSluch_, {FieldText(l(0)), FieldText(l(1)), FieldText(l(2)), FieldText(l(3)), FieldText(l(4)),
                                 FieldText(l(5)), FieldText(l(6)), dateText(l(7)), dateText(l(8))});
      }
    }
    const qint64 oId = v("oID").toLongLong();
    if (oId != 0 && !operations_.contains(oId)) {
      operations_.insert(oId);
      addOperation();
    }
    const qint64 uId = v("uID").toLongLong();
    if (uId != 0 && !services_.contains(uId)) {
      services_.insert(uId);
      addService();
    }
  } while (src_.next());
  if (treatmentOpen_) writeTreatmentSums();
  if (stayOpen_) writeStaySums();

  Query uploaded(ctx.db, sql(kUploaded));
  uploaded.bindSlots(repns).exec();

  pers.save(persPath);
  casesOut.close();
  casesOut_ = nullptr;

  std::vector<zipfile::Input> inputs{{persPath, QFileInfo(persPath).fileName()},
                                     {casePath, QFileInfo(casePath).fileName()}};
  QStringList extra;
  const QString scratch = ScratchFolder(st.OutputBaseDir);
  if (!st.Senders.empty()) {
    extra << scratch + EmpListFileName(st.Senders.front().Number) << scratch + DepListFileName(st.Senders.front().Number);
  }
  extra += mode_ == 1 ? st.ExtraZipFiles : documentFiles;
  for (const QString& path : extra)
    if (QFileInfo(path).isFile()) inputs.push_back({path, QFileInfo(path).fileName()});
  zipfile::create(OutgoingZipPath(folder, package), inputs);
  QFile::remove(persPath);
  QFile::remove(casePath);
  return true;
}

}  // namespace

bool WriteRegistryPair(RunContext& ctx, const PayerCondition& condition, int mode, const QStringList& documentFiles) {
  PairWriter writer(ctx, condition, mode);
  return writer.write(documentFiles);
}

}  // namespace packages
