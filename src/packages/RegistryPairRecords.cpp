/*
 * Builds the element records of the outgoing registry pair from the current source row. SourceRow
 * joins one or more executed statements into a single row: it maps each column name to its
 * statement and index once, then caches that mapping by the address of each field literal. Lookups
 * holds five prepared statements and caches their answers; after preload it serves diagnoses from
 * memory and skips the medicine query when none exist. The builders read fields through SourceRow
 * and look up profiles, diagnoses and ВМП codes through Lookups.
 */
#include "packages/RegistryPairRecords.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QSqlRecord>

using documents::FieldText;

namespace packages {

// Example: "  ivanov-petrov anna " is trimmed, then each piece is capitalised, giving
// "Ivanov-Petrov Anna".
QString CapitalizeName(const QString& text) {
  const QString s = TrimSpaces(text);
  if (s.isEmpty() || s.contains(QLatin1Char('_'))) return s;
  QString out;
  out.reserve(s.size());
  bool startOfPiece = true;
  for (const QChar c : s) {
    out += startOfPiece ? c.toUpper() : c.toLower();
    // The flag comes from the character just written, so only the character after a blank or
    // hyphen is raised to upper case.
    startOfPiece = c == QLatin1Char(' ') || c == QLatin1Char('-');
  }
  return out;
}

}  // namespace packages

namespace packages::pair {

namespace {

// Used only when no preload was made: each stay's or record's diagnoses are then fetched one call
// at a time, ordered by number and then id.
const char* const kDiags =
    "select d.mes, d.diag from diags d\n"
    "where d.mtl_id=:id and d.status=:status\n"
    "order by d.num, d.id";

// Queried per treatment record, and only while anyMedicines_ is true.
const char* const kLekar =
    "select l.mnn, l.tnn, l.forma, l.doz_ed, l.doz_val, l.kol_ed, l.kol_val, l.dbeg, l.dend from lekar l "
    "where l.mtl_id=:mtl_id";

const char* const kTerritory = "select smo.terr_okato, smo.smocod, smo.ogrn from smo where smo.o_terr=:terr";

// The code of a ВМП method valid at discharge: the one of the lowest id.
const char* const kHighTech =
    "select v.vmp_kod from vmp v where v.id=(select min(v1.id) from vmp v1 where v1.met_kod=:met\n"
    "  and v1.datefrom<=:out_stac and (v1.dateto>=:out_stac or v1.dateto is null))";

// Ordered by the new code, so the first row gives the lowest federal code mapped from the ОМС
// profile.
const char* const kProfile =
    "select ft.kod_new oms, l.tip from fed_to_tfoms ft join lst_koiki l on l.oms=ft.kod_old\n"
    "where ft.kod_old=:prf\n"
    "order by ft.kod_new, l.tip";

QString sql(const char* text) { return QString::fromUtf8(text); }

// Trimmed text of a value; a null of any type gives an empty text.
QString trimmed(const QVariant& v) { return TrimSpaces(FieldText(v)); }

// The date goes through toDate, so a date-time value loses its time.
QString dateText(const QVariant& v) { return v.isNull() ? QString() : XmlDate(v.toDate()); }

// A value of "0" counts as zero even with surrounding blanks; an empty text also counts.
bool isZero(const QVariant& v) { return v.isNull() || v.toString().trimmed() == QLatin1String("0") || v.toString().isEmpty(); }

// The rules the stay, its treatment records and their services share.

// USL_OK: "1" for round-the-clock care (hospital type 1), "2" + the type for the day types.
QString careCondition(const SourceRow& r) {
  // Example: tip_stac 1 gives "1", and tip_stac 3 gives "23".
  const int tip = r.number("tip_stac");
  return tip == 1 ? QStringLiteral("1") : QStringLiteral("2") + QString::number(tip);
}

// IDSP: "33" for round-the-clock care, "34" for the day types.
QString paymentMethod(const SourceRow& r) {
  return r.number("tip_stac") == 1 ? QStringLiteral("33") : QStringLiteral("34");
}

// DET: "1" for a patient of 17 years or younger.
QString childMark(const SourceRow& r) { return r.number("VOZRAST") > 17 ? QStringLiteral("0") : QStringLiteral("1"); }

// FOR_POM: "1" emergency, "3" planned.
QString careForm(const SourceRow& r) { return r.number("EXTREN") == 1 ? QStringLiteral("1") : QStringLiteral("3"); }

// The fields an operation and a service share.
UslRecord uslOf(const SourceRow& r, int idServ, const char* dateField) {
  // The service date fills both DATE_IN and DATE_OUT. The profile is taken straight from pr_fed,
  // without the ОМС fallback that stays use.
  UslRecord u;
  u.Idserv = QString::number(idServ);
  u.Lpu = r.trimmed("lpu_mcod");
  u.Podr = r.text("podr");
  u.Profil = r.text("pr_fed");
  u.Det = childMark(r);
  u.DateIn = u.DateOut = r.dateTime(dateField);
  u.Ds = r.trimmed("stac_diag");
  return u;
}

}  // namespace

// With no reader, values come straight from each statement's current row.
SourceRow::SourceRow(const std::vector<const QSqlQuery*>& parts) : SourceRow(parts, nullptr) {}

SourceRow::SourceRow(const std::vector<const QSqlQuery*>& parts, Reader reader)
    : parts_(parts), reader_(std::move(reader)) {
  // Scans the statements in the order given. A name already mapped by an earlier statement is
  // kept, so the first statement wins on duplicates.
  for (size_t p = 0; p < parts.size(); ++p) {
    const QSqlRecord record = parts[p]->record();
    for (int i = 0; i < record.count(); ++i) {
      const QString name = record.fieldName(i).toUpper();
      if (!columns_.contains(name)) columns_.insert(name, {int(p), i});
    }
  }
}

SourceRow::Column SourceRow::column(const QString& field) const {
  const auto it = columns_.constFind(field.toUpper());
  // The message carries the field as the caller spelled it, not upper-cased.
  if (it == columns_.constEnd()) throw RunError(QStringLiteral("Нет поля ") + field);
  return *it;
}

QVariant SourceRow::value(const char* field) const {
  auto at = byLiteral_.find(field);
  // The key is the literal's address, so the name search runs once per distinct literal. Every
  // later call is a pointer lookup.
  if (at == byLiteral_.end()) at = byLiteral_.emplace(field, column(QString::fromLatin1(field))).first;
  const Column c = at->second;
  // With a reader, the reader decides the value; SourceReader::value gives null for a part that is
  // off its rows.
  return reader_ ? reader_(c.part, c.index) : parts_[size_t(c.part)]->value(c.index);
}

QString SourceRow::trimmed(const char* field) const { return pair::trimmed(value(field)); }

QString SourceRow::date(const char* field) const { return dateText(value(field)); }

QString SourceRow::dateTime(const char* field) const {
  const QVariant v = value(field);
  if (v.isNull()) return {};
  // A date-time is formatted in full. A plain date gets " 00:00:00" appended, and an invalid date
  // gives an empty text.
  if (v.typeId() == QMetaType::QDateTime) return XmlDateTime(v.toDateTime());
  const QDate d = v.toDate();
  return d.isValid() ? XmlDate(d) + QStringLiteral(" 00:00:00") : QString();
}

// Each statement is prepared once here and re-bound on every lookup.
Lookups::Lookups(const QSqlDatabase& db)
    :       diags_(std::make_unique<Statement>(db, sql(kDiags))),
      lekar_(std::make_unique<Statement>(db, sql(kLekar))),
      territory_(std::make_unique<Statement>(db, sql(kTerritory))),
      profile_(std::make_unique<Statement>(db, sql(kProfile))),
      highTech_(std::make_unique<Statement>(db, sql(kHighTech))) {}

Lookups::~Lookups() = default;

// A non-empty federal profile always wins. Otherwise the answer is cached by the ОМС profile's
// text, and an empty result is cached too, so a code with no match is queried only once.
QString Lookups::profile(const QVariant& fedProfile, const QVariant& omsProfile) {
  const QString fed = trimmed(fedProfile);
  if (!fed.isEmpty()) return fed;
  const QString key = FieldText(omsProfile);
  const auto it = profiles_.constFind(key);
  if (it != profiles_.constEnd()) return *it;
  profile_->bind(QStringLiteral(":prf"), omsProfile);
  const QString found = profile_->first() ? trimmed(profile_->value(QStringLiteral("oms"))) : QString();
  profiles_.insert(key, found);
  return found;
}

QString Lookups::highTechKind(const QVariant& method, const QVariant& discharge) {
  // Nulls find nothing, as in the statement; a method is 0 in most records.
  if (method.isNull() || discharge.isNull()) return {};
  // The discharge is reduced to its Julian day, so two discharges on the same day share one cache
  // entry whatever their times.
  const std::pair<qint64, qint64> key{method.toLongLong(), discharge.toDate().toJulianDay()};
  const auto it = highTechKinds_.find(key);
  if (it != highTechKinds_.end()) return it->second;
  highTech_->bind(QStringLiteral(":met"), method).bind(QStringLiteral(":out_stac"), discharge);
  const QString found = highTech_->first() ? trimmed(highTech_->value(0)) : QString();
  highTechKinds_.emplace(key, found);
  return found;
}

// reportDiags_ is created even when the statement yields no rows, so from then on diagnoses()
// never queries. Rows append to their (MTL_ID, STATUS) group in the statement's order.
void Lookups::preload(Statement& diagnoses, bool anyMedicines) {
  anyMedicines_ = anyMedicines;
  reportDiags_.emplace();
  // Built once from the executed statement; each next() below moves the row it reads.
  const SourceRow r(diagnoses.query());
  while (diagnoses.next())
    (*reportDiags_)[{r.value("mtl_id").toLongLong(), r.number("status")}].push_back({r.trimmed("mes"), r.trimmed("diag")});
}

QStringList Lookups::diagnoses(const QVariant& id, int status, QStringList* mes) {
  if (reportDiags_) {
    QStringList out;
    const auto it = reportDiags_->find({id.toLongLong(), status});
    if (it == reportDiags_->end()) return out;
    for (const Diagnosis& d : it->second) {
      out << d.diag;
      if (mes) *mes << d.mes;
    }
    return out;
  }
  diags_->bind(QStringLiteral(":id"), id).bind(QStringLiteral(":status"), status);
  diags_->exec();
  // The column map is built after the first execution and reused, since the statement text never
  // changes.
  if (!diagsRow_) diagsRow_.emplace(diags_->query());
  QStringList out;
  while (diags_->next()) {
    out << diagsRow_->trimmed("diag");
    if (mes) *mes << diagsRow_->trimmed("mes");
  }
  return out;
}

std::vector<LekarRecord> Lookups::medicines(const QVariant& recordId) {
  // anyMedicines_ starts true, so without a preload every record is queried.
  if (!anyMedicines_) return {};
  lekar_->bind(QStringLiteral(":mtl_id"), recordId);
  lekar_->exec();
  if (!lekarRow_) lekarRow_.emplace(lekar_->query());
  const SourceRow& r = *lekarRow_;
  std::vector<LekarRecord> out;
  while (lekar_->next())
    out.push_back({r.text("mnn"), r.text("tnn"), r.text("forma"), r.text("doz_ed"), r.text("doz_val"), r.text("kol_ed"),
                   r.text("kol_val"), r.date("dbeg"), r.date("dend")});
  return out;
}

// An unknown territory is cached as an empty optional, so it is queried only once and then yields
// nullptr.
const Insurer* Lookups::territoryInsurer(const QString& territory) {
  auto it = territories_.find(territory);
  if (it == territories_.end()) {
    std::optional<Insurer> found;
      territory_->bind(QStringLiteral(":terr"), territory);
    if (territory_->first())
      found = Insurer{trimmed(territory_->value(QStringLiteral("terr_okato"))),
                      trimmed(territory_->value(QStringLiteral("smocod"))),
                      trimmed(territory_->value(QStringLiteral("ogrn")))};
    it = territories_.insert(territory, found);
  }
  return it->has_value() ? &**it : nullptr;
}

PersRecord PersOf(const SourceRow& r, const QString& idPac, bool withAddressCode) {
  PersRecord p;
  p.IdPac = idPac;
  p.Fam = CapitalizeName(r.value("family").toString());
  p.Im = CapitalizeName(r.value("name").toString());
  p.Ot = CapitalizeName(r.value("father").toString());
  p.W = r.text("pol");
  p.Dr = r.date("dr");
  p.FamP = CapitalizeName(r.value("p_FAM").toString());
  p.ImP = CapitalizeName(r.value("p_IM").toString());
  p.OtP = CapitalizeName(r.value("p_OT").toString());
  p.WP = r.text("W_p");
  p.DrP = r.date("p_DR");
  p.DocType = r.text("F_DOCS");
  p.DocSer = r.text("D_SERIA");
  p.DocNum = r.text("D_NOMBER");
  p.Snils = r.trimmed("snils");
  p.Okatog = r.trimmed("OKATOG");
  if (withAddressCode) {
    // The address parts up to the first empty one.
    QString code;
    // Example: kl_reg "45", kl_ray "000" and an empty kl_g give "45000"; kl_punkt and kl_street
    // are ignored even when filled.
    for (const char* part : {"kl_reg", "kl_ray", "kl_g", "kl_punkt", "kl_street"}) {
      const QString t = r.trimmed(part);
      if (t.isEmpty()) break;
      code += t;
    }
    p.Kladrg = code;
  }
  p.Okatop = r.trimmed("OKATOP");
  return p;
}

PacientRecord PacientOf(const SourceRow& r, const QString& idPac, const Insurer& insurer, int reportMonth) {
  PacientRecord pc;
  pc.IdPac = idPac;
  pc.Vpolis = r.text("vpolis");
  pc.Spolis = r.trimmed("seria");
  pc.Npolis = r.trimmed("number");
  pc.StOkato = insurer.okato;
  pc.Smo = insurer.smo;
  pc.SmoOgrn = insurer.ogrn;
  pc.SmoOk = insurer.okato;
  pc.Mcod = r.trimmed("mcod");
  pc.PrDate1 = r.date("PRIK_START");
  pc.PrDate2 = r.date("PRIK_FINISH");
  const QString novor = r.text("NOVOR");
  // When vozrastM is 0 and the report month is 3 or earlier, NOVOR is copied as it is, even if
  // empty. Otherwise an empty NOVOR becomes "0": report month 5 with an empty NOVOR gives "0".
  if (r.number("vozrastM") == 0 && reportMonth <= 3)
    pc.Novor = novor;
  else
    pc.Novor = novor.isEmpty() ? QStringLiteral("0") : novor;
  pc.VnovD = r.text("VNOV_D");
  return pc;
}

// DZ and DOPFOND are filled only for dBase sources. DS2 takes status 13 and DS3 takes status 12.
StaySluchRecord StayOf(const SourceRow& r, Lookups& l, Source source) {
  const QVariant sid = r.value("sid");
  StaySluchRecord s;
  s.IdCase = r.text("IDCASE");
  s.UslOk = careCondition(r);
  s.Vidpom = r.text("VID_POM");
  if (source == Source::Dbf) s.Dz = r.date("DZ");
  s.ForPom = careForm(r);
  // EXTREN 1 gives "2"; any other value gives "1".
  s.Extr = r.number("EXTREN") == 1 ? QStringLiteral("2") : QStringLiteral("1");
  s.Lpu = r.trimmed("lpu_mcod");
  s.Podr = r.text("sPODR");
  s.Profil = l.profile(r.value("sPR_FED"), r.value("pr_oms"));
  s.Det = childMark(r);
  s.TalD = r.trimmed("TAL_D");
  s.TalP = r.trimmed("TAL_P");
  s.NHistory = r.trimmed("NOMIB");
  s.PPer = r.trimmed("P_PER");
  s.Date1 = r.dateTime("in_stac");
  s.Date2 = r.dateTime("out_stac");
  s.Ds0 = r.trimmed("napr_diag");
  s.Ds1 = r.trimmed("stac_diags");
  s.Ds2 = l.diagnoses(sid, 13);
  s.Ds3 = l.diagnoses(sid, 12);
  s.VnovM = r.text("VNOV_M");
  s.RefCostDate = r.text("SPRAV_DATE");
  s.CodeMes1 = r.trimmed("kod_mess");
  s.Rslt = r.trimmed("sRSLT");
  s.Rankin = r.trimmed("rankin");
  s.Ishod = r.trimmed("sISHOD");
  s.Prvs = r.trimmed("PRVS");
  s.VersSpec = r.trimmed("TIP_VRSPR");
  s.Iddokt = r.trimmed("IDDOKT");
  s.Idsp = paymentMethod(r);
  s.DiseTime = r.text("dise_time");
  if (source == Source::Dbf) s.Dopfond = r.text("dopfond");
  return s;
}

// Three outcomes. With the acts database, OPLATA is "2" when it returns sanction rows and "1"
// otherwise. Without it, positive sanctions give "2" and a message. In every other case OPLATA is
// "1".
void AddStayPayment(StaySluchRecord& s, RunContext& ctx, const SourceRow& r, Money sanctions) {
  const QVariant sid = r.value("sid");
  s.PaymentBlock = true;
  std::vector<SankRow> rows;
  bool withRows = false;
  if (ctx.dm.ActsDbEnabled) {
    rows = ctx.dm.Acts().CaseSanctions(sid.toInt(), r.value("date_end").toDate(), r.number("repn"));
    withRows = !rows.empty();
    s.Oplata = withRows ? QStringLiteral("2") : QStringLiteral("1");
  } else if (sanctions > Money()) {
    s.Oplata = QStringLiteral("2");
    reception::TellWhenNoRowsHeld(ctx, QStringLiteral("Выгрузка санкций: ID - ") + sid.toString() + QStringLiteral("\r") +
                   QStringLiteral("Нет соединения с базой актов"));
  } else {
    s.Oplata = QStringLiteral("1");
  }
  // SANK_IT is written only when acts rows exist, or when there is no acts database and the
  // sanctions are positive; in that last case no SANK rows follow.
  if (withRows || (!ctx.dm.ActsDbEnabled && sanctions > Money())) {
    // Always the sanctions passed in, not the sum of the acts rows.
    s.SankIt = FormatMoney(sanctions);
    for (const SankRow& row : rows)
      s.Sank.push_back({TrimSpaces(row.SCode), row.SSum.shortText(), QStringLiteral("1"), QString::number(row.SOsn),
                        TrimSpaces(row.SCom), QString::number(row.SIst)});
  }
}

TreatmentSluchRecord TreatmentOf(const SourceRow& r, Lookups& l, Source source, bool paymentBlock) {
  const QVariant recordId = r.value("mid");
  TreatmentSluchRecord t;
  t.IdCase = r.text("IDCASE");
  t.NumMtl = r.text("nom_mtl");
  t.UslOk = careCondition(r);
  t.Vidpom = r.text("VID_POM");
  t.ForPom = careForm(r);
  t.VidHmp = l.highTechKind(r.value("vmp_met"), r.value("out_stac"));
  t.MetodHmp = r.text("vmp_met");
  // Unlike the stay, this is EXTREN plus one: 0 gives "1", 1 gives "2".
  t.Extr = QString::number(r.number("EXTREN") + 1);
  t.Lpu = r.trimmed("lpu_mcod");
  t.Podr = r.text("PODR");
  t.Profil = l.profile(r.value("pr_fed"), r.value("pr_oms"));
  t.ProfilBed = r.text("profil_bed");
  t.Det = childMark(r);
  t.NHistory = r.trimmed("NOMIB");
  t.Date1 = r.dateTime("startd");
  t.Date2 = r.dateTime("finish");
  t.Ds1 = r.trimmed("stac_diag");
  QStringList mes;
  const QStringList codes = l.diagnoses(recordId, 23, &mes);
  // Both lists are filled in the same loop inside diagnoses(), so they have equal length and
  // mes[i] is valid.
  for (int i = 0; i < codes.size(); ++i) t.Ds2.push_back({codes[i], mes[i]});
  t.Ds3 = l.diagnoses(recordId, 22);
  t.CodeMes1 = r.trimmed("kod_mes");
  t.QualityMes1 = r.trimmed("kash_mes");
  t.MesIt = r.text("kod_mes_it");
  t.DsIt = r.text("dreanim");
  t.KdIt = r.text("intensiv");
  t.Telemed = r.text("telemed");
  t.Rslt = r.trimmed("RSLT");
  t.Ishod = r.trimmed("ISHOD");
  t.Curation = r.text("KURACIA");
  // XML sources give coded doctor fields. dBase sources give the specialty and name as text and
  // set DoctorAsText.
  if (source == Source::Xml) {
    t.Prvs = r.trimmed("PRVS");
    t.VersSpec = r.trimmed("TIP_VRSPR");
    t.Iddokt = r.trimmed("IDDOKT");
  } else {
    t.DoctorAsText = true;
    t.VrSpec = r.trimmed("VR_SPEC");
    t.VrFio = r.trimmed("VR_FIO");
  }
  t.Idsp = paymentMethod(r);
  t.StanObsl = r.text("stan_obsl");
  t.StanLecen = r.text("stan_lecen");
  // SOVM_P is left empty unless app_kd is positive.
  if (r.number("app_kd") > 0) t.SovmP = r.text("app_kd");
  t.Funding = r.text("oplat_rmis");
  t.PaymentBlock = paymentBlock;
  return t;
}

UslRecord OperationOf(const SourceRow& r, int idServ) {
  UslRecord u = uslOf(r, idServ, "date_oper");
  u.CodeUsl = r.trimmed("oUSLUG");
  // ANAESTHES is written only when it is not null, "0" or empty.
  if (!isZero(r.value("ANAESTHES"))) u.CodeAnest = r.text("ANAESTHES");
  u.KolUsl = QStringLiteral("1.00");
  // One unit, so the tariff and the sum both equal the operation's cost.
  u.Tarif = u.SumvUsl = FormatMoney(r.money("usl_cost"));
  u.SumvUslOne = QStringLiteral("0.00");
  u.Prvs = r.trimmed("oPRVS");
  u.CodeMd = r.trimmed("oIDDOKT");
  u.Npl = r.trimmed("NPL");
  return u;
}

// The combined row supplies ocncost, onech_cost, PRVS and IDDOKT from the treatment records
// statement, since the services statement selects none of them.
UslRecord ServiceOf(const SourceRow& r, int idServ) {
  UslRecord u = uslOf(r, idServ, "dokaz");
  u.CodeUsl = r.trimmed("USLUG");
  // The quantity is formatted as money, so it gets the same decimal form as the sums.
  u.KolUsl = FormatMoney(r.money("kolvo"));
  u.Tarif = QStringLiteral("0.00");
  u.SumvUsl = FormatMoney(r.money("ocncost"));
  u.SumvUslOne = FormatMoney(r.money("onech_cost"));
  u.Prvs = r.trimmed("PRVS");
  u.CodeMd = r.trimmed("IDDOKT");
  return u;
}

}  // namespace packages::pair
