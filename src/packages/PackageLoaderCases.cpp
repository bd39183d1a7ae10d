#include "packages/PackageLoaderCases.h"

#include "platform/xml/XmlRecords.h"

#include "common/Calendar.h"
#include "common/ConversionError.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PackageSanctions.h"
#include "platform/xml/XmlRecords.h"
#include "run/RunContext.h"

#include <QSqlRecord>
#include <cmath>

namespace packages {

int HospitalTypeOfUslOk(int uslOk) {
  if (uslOk == 1 || uslOk == 11 || uslOk == 12) return 1;
  return uslOk - 20;
}

int PaymentKindOfVidpom(int vidpom) {
  switch (vidpom) {
    case 1:
    case 11:
    case 12:
    case 13:
    case 31:
      return 1;
    case 5:
      return 7;
    case 32:
      return 6;
    default:
      return vidpom;
  }
}

int RecordPaymentKind(int vidpom, int funding) {
  if (funding != 0 && funding != 8) return (funding == 12 || funding == 13 || funding == 19) ? 2 : 5;
  return PaymentKindOfVidpom(vidpom);
}

QString DiagnosisCode(const QString& code) {
  if (code.size() == 4 && code.at(3) == QLatin1Char('.')) return code.left(3).toUpper();
  return code.toUpper();
}

int PackageNumberOfStem(const QString& stem) {
  const qsizetype us = stem.indexOf(QLatin1Char('_'));
  if (us < 0 || stem.size() - us - 1 < 5) return 0;
  bool ok = false;
  const int n = stem.mid(us + 5).toInt(&ok);
  return ok ? n : 0;
}

LoadDates LoadDatesFor(const QDate& monthFirst, const QDate& monthLast) {
  LoadDates d;
  d.MonthFirst = monthFirst;
  d.MonthLast = monthLast;
  int y = monthLast.year();
  int m = monthLast.month() - 1;
  if (m == 0) {
    m = 12;
    --y;
  }
  int last = 31;
  if (m == 4 || m == 6 || m == 9 || m == 11) last = 30;
  if (m == 2) last = y % 4 == 0 ? 29 : 28;
  d.PrevFirst = QDate(y, m, 1);
  d.PrevLast = QDate(y, m, last);
  return d;
}

bool CaseInReport(const LoadDates& d, const QDate& discharge, int rslt, int prNov) {
  if (d.MonthFirst <= discharge && discharge <= d.MonthLast) return true;
  if (d.PrevFirst <= discharge && discharge <= d.PrevLast && (rslt == 105 || rslt == 205)) return true;
  return prNov == 1 && discharge <= d.MonthLast;
}

int StandardLevel(const QString& kodMes) {
  const qsizetype pos = TrimSpaces(kodMes).size() >= 16 ? 11 : 0;
  if (kodMes.size() <= pos) return 0;
  const QChar c = kodMes.at(pos);
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.digitValue() : 0;
}

std::array<QVariant, 5> KladrParts(const QString& kladr) {
  static constexpr int kStart[5] = {0, 2, 5, 8, 11};
  static constexpr int kLength[5] = {2, 3, 3, 3, 4};
  std::array<QVariant, 5> parts;
  for (int i = 0; i < 5; ++i) {
    if (kladr.size() < kStart[i] + kLength[i])
      parts[i] = QVariant(QMetaType::fromType<QString>());
    else
      parts[i] = kladr.mid(kStart[i], kLength[i]);
  }
  return parts;
}

std::array<DiagnosisPlace, 3> ChooseDiagnosisPlaces(const std::vector<DiagnosisItem>& items, bool compete,
                                                    const std::function<int(const QString&)>& groupOf) {
  std::array<DiagnosisPlace, 3> places;
  for (DiagnosisPlace& p : places) p.Code = p.Mes = QVariant(QMetaType::fromType<QString>());
  const bool contest = compete && items.size() > 3;
  for (size_t i = 0; i < 3 && i < items.size(); ++i) {
    places[i].Code = items[i].Code;
    places[i].Mes = items[i].Mes;
    if (contest) places[i].Group = groupOf(items[i].Code);
  }
  if (!contest) return places;
  for (size_t i = 3; i < items.size(); ++i) {
    const int g = groupOf(items[i].Code);
    if (g == 0) continue;
    int target = -1;
    for (int p = 0; p < 3 && target < 0; ++p)
      if (places[p].Group == 0) target = p;
    if (target < 0) {
      const int g1 = places[0].Group, g2 = places[1].Group, g3 = places[2].Group;
      if (g == g1 || g == g2 || g == g3) continue;
      if (g1 == g3 || g2 == g3)
        target = 2;
      else if (g1 == g2)
        target = 1;
      else
        continue;
    }
    places[target] = {items[i].Code, items[i].Mes, g};
  }
  return places;
}

namespace {

constexpr const char* kStayColumns[] = {
    "id_ill",      "family",      "name",       "father",     "pol",        "dr",          "D_SERIA",
    "D_NOMBER",    "repn",        "hash",       "obl",        "RESP",       "RAION",       "PUNCT",
    "STRIT",       "HOUSE",       "COURP",      "FLAT",       "G_S",        "NOMIB",       "DOKUMENT",
    "POLIS",       "POL_OBL",     "SOCIUM",     "KATEGOR",    "PODR",       "IN_STAC",     "OUT_STAC",
    "NAPR_DIAG",   "PROF_DIAG",   "FIRST",      "RW_RESULT",  "AIDS_RESULT", "TRAVMA",     "BL1_START",
    "BL1_END",     "BL1_FIRST",   "BL1_POVOD",  "BL1_POL",    "BL1_VOZR",   "NAPRAVLEN",   "VOZRAST",
    "Stac_diagS",  "Kod_MESS",    "SRES_LECHEN", "SISHOD_LECE", "DISE_TIME", "IN_STAC_T",  "OUT_STAC_T",
    "PRIK_START",  "PRIK_FINISH", "SOOTVTSTV",  "DATA_ZAPOL", "KOD_LPU",    "NUM_KARTA",   "VOZRASTM",
    "DATE_CONS",   "CONSENT",     "F_PLACEW",   "F_STREET",   "F_NPUNKT",   "F_OKSM",      "F_DELEGAT",
    "F_STATUS",    "F_DOCS",      "VOV",        "DATE_N",     "DATE_E",     "VPOLIS",      "MCOD",
    "PENSION",     "SERIA",       "NUMBER",     "SNILS",      "OKATOG",     "OKATOP",      "RSLT",
    "ISHOD",       "IDCASE",      "NOVOR",      "VNOV_D",     "VNOV_M",     "SPRAV_DATE",  "SUM_MEK",
    "SUM_MEE",     "SUM_EKMP",    "DOPFOND",    "PR_NOV",     "DZ",         "EXPERT",      "MR",
    "DOST",        "KL_REG",      "KL_RAY",     "KL_G",       "KL_PUNKT",   "KL_STREET",   "MTLCOSTMTL",
    "P_PER",       "TAL_D",       "TAL_P",      "RANKIN"};
static_assert(std::size(kStayColumns) == 102);

enum StayColumn {
  S_ID_ILL, S_FAMILY, S_NAME, S_FATHER, S_POL, S_DR, S_D_SERIA, S_D_NOMBER, S_REPN, S_HASH, S_OBL, S_RESP,
  S_RAION, S_PUNCT, S_STRIT, S_HOUSE, S_COURP, S_FLAT, S_G_S, S_NOMIB, S_DOKUMENT, S_POLIS, S_POL_OBL,
  S_SOCIUM, S_KATEGOR, S_PODR, S_IN_STAC, S_OUT_STAC, S_NAPR_DIAG, S_PROF_DIAG, S_FIRST, S_RW_RESULT,
  S_AIDS_RESULT, S_TRAVMA, S_BL1_START, S_BL1_END, S_BL1_FIRST, S_BL1_POVOD, S_BL1_POL, S_BL1_VOZR,
  S_NAPRAVLEN, S_VOZRAST, S_STAC_DIAGS, S_KOD_MESS, S_SRES_LECHEN, S_SISHOD_LECE, S_DISE_TIME, S_IN_STAC_T,
  S_OUT_STAC_T, S_PRIK_START, S_PRIK_FINISH, S_SOOTVTSTV, S_DATA_ZAPOL, S_KOD_LPU, S_NUM_KARTA, S_VOZRASTM,
  S_DATE_CONS, S_CONSENT, S_F_PLACEW, S_F_STREET, S_F_NPUNKT, S_F_OKSM, S_F_DELEGAT, S_F_STATUS, S_F_DOCS,
  S_VOV, S_DATE_N, S_DATE_E, S_VPOLIS, S_MCOD, S_PENSION, S_SERIA, S_NUMBER, S_SNILS, S_OKATOG, S_OKATOP,
  S_RSLT, S_ISHOD, S_IDCASE, S_NOVOR, S_VNOV_D, S_VNOV_M, S_SPRAV_DATE, S_SUM_MEK, S_SUM_MEE, S_SUM_EKMP,
  S_DOPFOND, S_PR_NOV, S_DZ, S_EXPERT, S_MR, S_DOST, S_KL_REG, S_KL_RAY, S_KL_G, S_KL_PUNKT, S_KL_STREET,
  S_MTLCOSTMTL, S_P_PER, S_TAL_D, S_TAL_P, S_RANKIN, S_COUNT
};
static_assert(S_COUNT == 102);

QStringList columnList(const char* const* names, size_t n) {
  QStringList list;
  for (size_t i = 0; i < n; ++i) list << QString::fromLatin1(names[i]);
  return list;
}

const QVariant kNull;
const QString kNotLoaded = QStringLiteral("Случай не загружен: ");
QVariant nullIfEmpty(const QString& s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }

// One line of the load-error list.
QString oneLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.simplified();
}

void addLoadError(RunState& st, const QString& message, const QVariant& nomib, const QVariant& family) {
  st.XmlLoadErrors.push_back({message, ClippedValue(nomib.toString()), ClippedValue(family.toString())});
  st.XmlLoadErrorsFound = true;
}

// A case refused at loading: listed among the load errors, and counted.
void refuseCase(RunState& st, const QString& message, const QVariant& nomib, const QVariant& family) {
  addLoadError(st, message, nomib, family);
  ++st.RefusedCases;
}

QString errorText(const std::exception& e) {
  if (const auto* c = dynamic_cast<const CaseError*>(&e)) return c->text();
  if (const auto* r = dynamic_cast<const RunError*>(&e)) return r->text();
  if (const auto* v = dynamic_cast<const ConversionError*>(&e)) return v->message();
  return QString::fromUtf8(e.what());
}

}  // namespace

void NoteRefusalCause(RunState& st, const QString& cause) {
  for (auto& [text, count] : st.RefusalCauses)
    if (text == cause) {
      ++count;
      return;
    }
  st.RefusalCauses.push_back({cause, 1});
}

PackageCaseLoader::PackageCaseLoader(RunContext& ctx, const HolidayCalendar& calendar, PackageSanctions& sanctions)
    : ctx_(ctx),
      calendar_(calendar),
      sanctions_(sanctions),
      savepoint_(ctx.db),
      smo_(ctx.db),
      ishod_(ctx.db),
      result_(ctx.db),
      idIll_(ctx.db),
      mtlCount_(ctx.db),
      bedProfile_(ctx.db),
      group_(ctx.db),
      mtlId_(ctx.db) {
  for (QSqlQuery* q : {&smo_, &ishod_, &result_, &idIll_, &bedProfile_, &group_, &mtlId_}) q->setForwardOnly(true);
  PrepareOrThrow(smo_, QStringLiteral("select distinct s.o_cod comp_code, s.o_terr terr_code, s.smocod comp_okato, "
                                      "s.terr_okato from smo s\rwhere s.smocod=:code"));
  PrepareOrThrow(ishod_, QStringLiteral("select i.old_id from ishod_fed i\rwhere i.idiz=:code and (i.datebeg<=:out1 "
                                        "or i.datebeg is null) and (i.dateend>=:out2 or i.dateend is null)"));
  PrepareOrThrow(result_, QStringLiteral("select r.old_result from result_fed r\rwhere r.idrmp=:code and "
                                         "((r.datebeg is null) or (r.datebeg<=:out1)) and ((r.dateend is null) or "
                                         "(r.dateend>=:out2))"));
  PrepareOrThrow(idIll_, QStringLiteral("select rid_ill from getid_ill"));
  PrepareOrThrow(mtlCount_, QStringLiteral("update stacion s set s.mtlcnt=:cnt where s.id_ill=:id"));
  PrepareOrThrow(bedProfile_, QStringLiteral("select l.oms, l.tip from profil_bed b join lst_koiki l on "
                                             "l.tip=b.old_bed\rwhere b.bed_id=:bed\rorder by b.old_bed, l.tip"));
  PrepareOrThrow(group_, QStringLiteral("select g.ksg_id from ksg16_group g\rwhere g.dop_mkb=:mkb and "
                                        "g.dbeg<=:out1 and (g.dend>=:out2 or g.dend is null) and g.ts=:ts\rorder "
                                        "by g.ksg_id"));
  PrepareOrThrow(mtlId_, QStringLiteral("select mtl_id from getmtl_id"));
  stacion_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("STACION"),
                                              columnList(kStayColumns, std::size(kStayColumns)));
  mtl_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("MTL"), MtlColumns());
  parents_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("PARENTS"),
      QStringList{"id_ill", "repn", "family", "name", "father", "DR", "pol", "seria", "number", "doc_s", "doc_n", "adr",
                  "obl", "dost"});
  diags_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("DIAGS"),
                                            QStringList{"mtl_id", "diag", "mes", "vr_action", "status", "num"});
  lekar_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("LEKAR"),
      QStringList{"mtl_id", "mnn", "tnn", "forma", "doz_ed", "doz_val", "kol_ed", "kol_val", "dbeg", "dend"});
  operat_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("OPERAT"),
      QStringList{"ID_ILL", "REPN", "USLUG", "COMPLIC", "ANAESTHES", "DATE_OPER", "TIME_OPER", "APP_ENDOK", "APP_LASER",
                  "APP_KRIOG", "FIO", "PRVS", "IDDOKT", "NOM_MTL", "NPL"});
}

QString PackageCaseLoader::FallbackNotice(const CaseState& cs, const QString& error) {
  return QStringLiteral("id_ill = ") + QString::number(cs.idIll) + QStringLiteral("\rfam = ") +
         ClippedValue(cs.family.toString()) + QStringLiteral("\r") + error + QStringLiteral("\rзапуск резервной записи");
}

void PackageCaseLoader::InsertRow(TypedRowInsert& table, const QVariantList& values) {
  QString error;
  if (!table.insert(values, &error)) throw CaseError(table.table() + QStringLiteral(": ") + error);
}

PackageCaseLoader::~PackageCaseLoader() = default;

PackageCaseLoader::Insurer PackageCaseLoader::FindInsurer(const QString& smo, const QString& smoOk) {
  auto lookup = [this](const QString& code) -> std::optional<Insurer> {
    auto it = insurers_.constFind(code);
    if (it != insurers_.constEnd()) return *it;
    bool ok = false;
    const qlonglong n = code.trimmed().toLongLong(&ok);
    if (!ok) throw CaseError(QStringLiteral("Неверный код СМО: ") + ClippedValue(code));
    smo_.bindValue(QStringLiteral(":code"), n);
    ExecOrThrow(smo_);
    std::optional<Insurer> found;
    if (smo_.next())
      found = Insurer{smo_.value(0).toString(), smo_.value(1).toString(), smo_.value(2).toString()};
    smo_.finish();
    insurers_.insert(code, found);
    return found;
  };
  std::optional<Insurer> ins = lookup(smo);
  if (!ins && smoOk != QLatin1String("37000")) ins = lookup(QStringLiteral("77011"));
  return ins.value_or(Insurer{});
}

QVariant PackageCaseLoader::OutcomeOf(int ishod, const QDate& discharge) {
  ishod_.bindValue(QStringLiteral(":code"), ishod);
  ishod_.bindValue(QStringLiteral(":out1"), discharge);
  ishod_.bindValue(QStringLiteral(":out2"), discharge);
  ExecOrThrow(ishod_);
  QVariant v = ishod_.next() ? QVariant(ishod_.value(0).toInt()) : QVariant(QMetaType::fromType<int>());
  ishod_.finish();
  return v;
}

QVariant PackageCaseLoader::ResultOf(int rslt, const QDate& discharge) {
  result_.bindValue(QStringLiteral(":code"), rslt);
  result_.bindValue(QStringLiteral(":out1"), discharge);
  result_.bindValue(QStringLiteral(":out2"), discharge);
  ExecOrThrow(result_);
  QVariant v = result_.next() ? QVariant(result_.value(0).toInt()) : QVariant(QMetaType::fromType<int>());
  result_.finish();
  return v;
}

int PackageCaseLoader::NewId(QSqlQuery& proc, const char* column) {
  ExecOrThrow(proc);
  if (!proc.next()) throw RunError(QStringLiteral("Не получен новый ключ ") + QLatin1String(column));
  const int id = proc.value(0).toInt();
  proc.finish();
  return id;
}

void PackageCaseLoader::LoadPackageCases(const CaseLoadInput& in, const QString& path, Gauge& gauge) {
  RunState& st = ctx_.st;
  std::vector<rRepn>& slots = st.ReportLists[size_t(in.Kind)];
  const size_t slotCount = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(in.Kind)])));
  QHash<QString, const rPers*> persons;
  for (const rPers& p : *in.Persons)
    if (!persons.contains(p.ID_PAC)) persons.insert(p.ID_PAC, &p);
  const CaseSources sources{persons, {slots.data(), slotCount}};

  const auto loadZap = [&](const XmlNode& zap) {
    CaseState cs;
    cs.zap = zap;
    bool admitted = false;
    try {
      admitted = AdmitCase(in, cs, sources);
    } catch (const CaseError& e) {
      refuseCase(st, kNotLoaded + oneLine(e.text()), cs.nomib, cs.family);
    } catch (const ConversionError& e) {
      refuseCase(st, kNotLoaded + oneLine(e.message()), cs.nomib, cs.family);
    }
    if (admitted) LoadCase(in, cs);
    gauge.step();
  };
  try {
    xml::readRecords(path, {"ZAP"}, loadZap);
  } catch (const xml::Error& e) {
    throw RunError(e.text());
  }
}

bool PackageCaseLoader::AdmitCase(const CaseLoadInput& in, CaseState& cs, const CaseSources& sources) {
  RunState& st = ctx_.st;
  // Insurer.
  cs.pacient = cs.zap.firstChild("PACIENT");
  if (!cs.pacient) throw CaseError(QStringLiteral("Нет элемента PACIENT"));
  const QString smo = px::Direct(cs.pacient, "SMO");
  const QString smoOk = px::Direct(cs.pacient, "SMO_OK");
  if (smo.isEmpty()) {
    NoteRefusalCause(st, QStringLiteral("Не указан код СМО (элемент SMO) у пациента."));
    throw CaseError(QStringLiteral("Не указан код СМО") +
                    (px::Has(cs.pacient, "ID_PAC")
                         ? QStringLiteral(" (ID_PAC ") + ClippedValue(cs.pacient.firstChild("ID_PAC").text()) + QStringLiteral(")")
                         : QString()));
  }
  cs.insurer = FindInsurer(smo, smoOk);
  cs.unknownInsurer = cs.insurer.CompOkato.isEmpty();

  // Person and stay card.
  const QString idPac = TrimSpaces(px::Direct(cs.pacient, "ID_PAC"));
  cs.person = sources.persons.value(idPac, nullptr);
  if (!cs.person) {
    refuseCase(st, QStringLiteral("Запись ") + ClippedValue(idPac) + QStringLiteral(" не найдена в файле PERS_LIST"),
                 cs.nomib, cs.family);
    return false;
  }
  cs.family = nullIfEmpty(cs.person->FAM.toUpper());
  cs.sluch = cs.zap.children("SLUCH");
  for (XmlNode s : cs.sluch) {
    if (px::Direct(s, "NUM_MTL") == QLatin1String("0")) {
      cs.card = s;
      break;
    }
  }
  if (!cs.card) {
    refuseCase(st, QStringLiteral("У пациента ") + ClippedValue(idPac) + QStringLiteral(" не заполнена стат.карта"),
                 cs.nomib, cs.family);
    return false;
  }
  cs.nomib = px::Text(cs.card, "NHISTORY");

  // Hospital type, slot and account.
  const int uslOk = px::Int(cs.card, "USL_OK");
  cs.uslOk = quint8(uslOk);
  cs.tip = HospitalTypeOfUslOk(uslOk);
  for (rRepn& slot : sources.slots)
    if (!cs.slot && slot.Tip == cs.tip) cs.slot = &slot;
  if (cs.slot) NoteAccount(in, cs);

  // Discharge, result, repeated presentation and the payment kind among the records.
  cs.discharge = px::DirectDate(cs.card, "DATE_2");
  const int rslt = px::Int(cs.card, "RSLT");
  const int prNov = px::Int(cs.zap, "PR_NOV");
  const int paymentKind = CasePaymentKind(cs);
  return cs.slot && paymentKind == st.CurOplat && CaseInReport(in.Dates, cs.discharge, rslt, prNov);
}

// The slot's account with the case's recipient, once per recipient.
void PackageCaseLoader::NoteAccount(const CaseLoadInput& in, CaseState& cs) {
  const int recipientNumber = in.Kind == 1 ? kRecipientFund : px::DirectInt(cs.pacient, "SMO");
  auto& accounts = cs.slot->SmoAccounts;
  if (std::any_of(accounts.begin(), accounts.end(), [&](const rSMOf& a) { return a.SmoMcod == recipientNumber; }))
    return;
  rSMOf a;
  a.SmoMcod = recipientNumber;
  a.Num = PackageNumberOfStem(in.CaseStem);
  if (!in.Recipient->Files.empty()) {
    const rFile& file = in.Recipient->Files.front();
    a.Nschet = file.Nschet;
    a.Code = file.Code;
    a.Dschet = file.Dschet;
  }
  accounts.push_back(a);
}

// The run's payment kind when a treatment record of the case is of it, else 0.
int PackageCaseLoader::CasePaymentKind(const CaseState& cs) const {
  for (XmlNode s : cs.sluch) {
    if (s.node() == cs.card.node()) continue;
    const int kind = PaymentKindOfVidpom(px::Int(s, "VIDPOM"));
    if (kind == ctx_.st.CurOplat) return kind;
  }
  return 0;
}

void PackageCaseLoader::LoadCase(const CaseLoadInput& in, CaseState& cs) {
  RunState& st = ctx_.st;
  QStringList refusedSanctions;
  savepoint_.set();
  try {
    cs.idIll = NewId(idIll_, "RID_ILL");
    cs.patient.CaseId = cs.idIll;
    cs.patient.IdPac = cs.person->ID_PAC;
    cs.patient.NHistory = cs.nomib.toString();

    QVariantList values = StayValues(in, cs);
    const CaseSanctionData sanctions = ReadCaseSanctions(sanctions_.settings(), cs.card);
    const SanctionColumns sc = SanctionColumnsFor(sanctions_.settings(), sanctions);
    values[S_SUM_MEK] = sc.SumMek;
    values[S_SUM_MEE] = sc.SumMee;
    values[S_SUM_EKMP] = sc.SumEkmp;
    values[S_EXPERT] = sc.Expert;
    values[S_MTLCOSTMTL] = sc.MtlCostMtl;
    cs.sanctionsTaken = sc.Taken;

    if (!cs.unknownInsurer) {
      QString error;
      if (!stacion_->insert(values, &error)) {
        ctx_.op.message(FallbackNotice(cs, error));
        WriteStayFieldByField(*stacion_, values, ctx_.op);
      }
      if (!cs.person->FAM_P.isEmpty()) WriteParents(in, cs);
      const int written = LoadTreatmentRecords(in, cs);
      mtlCount_.bindValue(QStringLiteral(":cnt"), written);
      mtlCount_.bindValue(QStringLiteral(":id"), cs.idIll);
      ExecOrThrow(mtlCount_);
    }

    try {
      refusedSanctions = sanctions_.Post(sanctions, cs.idIll, values[S_IDCASE].toInt(), cs.uslOk, cs.slot->Repn);
    } catch (const RunError& e) {
      NoteRefusalCause(st, e.text());
      throw CaseError(e.text());
    }
    savepoint_.release();
  } catch (const std::exception& e) {
    savepoint_.undo();
    refuseCase(st, kNotLoaded + oneLine(errorText(e)), cs.nomib, cs.family);
    if (ctx_.in.Accepting()) {
      const auto [sum, one] = DeclaredAmounts(cs);
      (in.Kind == 0 ? st.RefusedSumLocal : st.RefusedSumInog) += sum;
      (in.Kind == 0 ? st.RefusedOneLocal : st.RefusedOneInog) += one;
    }
    return;
  }

  st.XmlPatients.push_back(std::move(cs.patient));
  cs.slot->SumSf += cs.sumSf;
  cs.slot->SumOne += cs.sumOne;
  if (cs.unknownInsurer) {
    st.UnknownInsurerFound = true;
    addLoadError(st, QStringLiteral("Неизвестная СМО;"), cs.nomib, cs.family);
  }
  for (const QString& note : refusedSanctions) addLoadError(st, note, cs.nomib, cs.family);
}

QVariantList PackageCaseLoader::StayValues(const CaseLoadInput& in, const CaseState& cs) {
  const RunState& st = ctx_.st;
  const rPers& p = *cs.person;
  const XmlNode card = cs.card;
  const XmlNode pac = cs.pacient;
  const QVariant nullText(QMetaType::fromType<QString>());
  const QVariant nullInt(QMetaType::fromType<int>());
  const QVariant nullDate(QMetaType::fromType<QDate>());
  QVariantList v;
  v.resize(S_COUNT);

  const QDate admission = px::DirectDate(card, "DATE_1");
  const QDate unset(1900, 1, 1);

  v[S_ID_ILL] = cs.idIll;
  v[S_FAMILY] = cs.family;
  v[S_NAME] = nullIfEmpty(p.IM.toUpper());
  v[S_FATHER] = nullIfEmpty(p.OT.toUpper());
  v[S_POL] = int(p.W);
  v[S_DR] = p.DR > unset ? QVariant(p.DR) : nullDate;
  v[S_D_SERIA] = p.DOCSER;
  v[S_D_NOMBER] = p.DOCNUM;
  v[S_REPN] = cs.slot->Repn;
  for (int c : {S_HASH, S_OBL, S_RESP, S_RAION, S_PUNCT, S_STRIT, S_HOUSE, S_COURP, S_FLAT, S_SOCIUM, S_PROF_DIAG,
                S_BL1_FIRST, S_BL1_POVOD, S_BL1_POL, S_BL1_VOZR, S_IN_STAC_T, S_OUT_STAC_T})
    v[c] = QString();
  for (int c : {S_G_S, S_FIRST, S_RW_RESULT, S_AIDS_RESULT, S_TRAVMA, S_BL1_START, S_BL1_END, S_DATA_ZAPOL,
                S_KOD_LPU, S_NUM_KARTA, S_DATE_CONS, S_CONSENT, S_F_PLACEW, S_F_STREET, S_F_NPUNKT, S_F_OKSM,
                S_F_DELEGAT, S_F_STATUS, S_VOV, S_DATE_N, S_DATE_E})
    v[c] = kNull;
  v[S_NOMIB] = cs.nomib;
  v[S_DOKUMENT] = 0;
  v[S_POLIS] = cs.insurer.CompCode;
  v[S_POL_OBL] = cs.insurer.TerrCode;
  v[S_KATEGOR] = 0;
  v[S_PODR] = px::IntOrNull(card, "PODR");
  v[S_IN_STAC] = admission;
  v[S_OUT_STAC] = cs.discharge;
  v[S_NAPR_DIAG] = px::Has(card, "DS0") ? QVariant(DiagnosisCode(px::Text(card, "DS0"))) : nullText;
  v[S_NAPRAVLEN] = px::Int(card, "NPR_MO");
  v[S_VOZRAST] = AgeInYears(p.DR, admission);
  v[S_STAC_DIAGS] = px::Text(card, "DS1");
  const QString mes = px::Text(card, "CODE_MES1");
  v[S_KOD_MESS] = nullIfEmpty(mes);
  const int ishod = px::Int(card, "ISHOD");
  const int rslt = px::Int(card, "RSLT");
  v[S_SRES_LECHEN] = OutcomeOf(ishod, cs.discharge);
  v[S_SISHOD_LECE] = ResultOf(rslt, cs.discharge);
  v[S_DISE_TIME] = px::IntOrNull(card, "DISE_TIME");
  v[S_PRIK_START] = px::Text(pac, "PR_DATE_1");
  v[S_PRIK_FINISH] = px::Text(pac, "PR_DATE_2");
  v[S_SOOTVTSTV] = QStringLiteral("1");
  v[S_VOZRASTM] = int(std::trunc(p.DR.daysTo(admission) / 30.4375));
  if (p.DOCTYPE.isEmpty()) {
    v[S_F_DOCS] = 0;
  } else {
    bool ok = false;
    v[S_F_DOCS] = p.DOCTYPE.toInt(&ok);
    if (!ok) throw ElementValueError(QStringLiteral("DOCTYPE"), p.DOCTYPE, ElementValueProblem::NotInteger);
  }
  v[S_VPOLIS] = px::DirectInt(pac, "VPOLIS");
  v[S_MCOD] = px::Text(pac, "MCOD");
  v[S_PENSION] = 0;
  v[S_SERIA] = px::Text(pac, "SPOLIS");
  v[S_NUMBER] = px::Text(pac, "NPOLIS");
  v[S_SNILS] = p.SNILS;
  v[S_OKATOG] = p.OKATOG;
  v[S_OKATOP] = nullIfEmpty(p.OKATOP);
  v[S_RSLT] = rslt;
  v[S_ISHOD] = ishod;
  v[S_IDCASE] = px::Int(card, "IDCASE");
  v[S_NOVOR] = px::Text(pac, "NOVOR");
  v[S_VNOV_D] = px::IntOrNull(pac, "VNOV_D");
  v[S_VNOV_M] = px::IntOrNull(card, "VNOV_M");
  v[S_SPRAV_DATE] = px::DateOrNull(card, "REF_COST_DATE");
  v[S_DOPFOND] = st.RegistrySource == 1 ? QVariant(px::Int(card, "DOPFOND")) : nullInt;
  v[S_PR_NOV] = px::Int(cs.zap, "PR_NOV");
  v[S_DZ] = st.RegistrySource == 1 ? px::DateOrNull(card, "DZ") : nullDate;
  v[S_MR] = nullIfEmpty(p.MR);
  v[S_DOST] = nullIfEmpty(p.DOST);
  const std::array<QVariant, 5> kladr = KladrParts(p.KLADRG);
  v[S_KL_REG] = kladr[0];
  v[S_KL_RAY] = kladr[1];
  v[S_KL_G] = kladr[2];
  v[S_KL_PUNKT] = kladr[3];
  v[S_KL_STREET] = kladr[4];
  v[S_P_PER] = px::Int(card, "P_PER");
  v[S_TAL_D] = px::DateOrNull(card, "TAL_D");
  v[S_TAL_P] = px::DateOrNull(card, "TAL_P");
  int rankin = 0;
  if (px::Int(card, "VIDPOM") == 5 && px::Text(card, "LPU") == QLatin1String("450037")) {
    try {
      rankin = px::Int(card, "RANKIN");
    } catch (const ConversionError&) {
      rankin = 0;
    }
  }
  v[S_RANKIN] = rankin;
  Q_UNUSED(in);
  return v;
}

void PackageCaseLoader::WriteParents(const CaseLoadInput& in, const CaseState& cs) {
  const rPers& p = *cs.person;
  InsertRow(*parents_, {cs.idIll, cs.slot->Repn, TrimSpaces(p.FAM_P).toUpper(), TrimSpaces(p.IM_P).toUpper(),
                        TrimSpaces(p.OT_P).toUpper(), p.DR_P, int(p.W_P), px::Text(cs.pacient, "SPOLIS"),
                        px::Text(cs.pacient, "NPOLIS"), p.DOCSER, p.DOCNUM, QString(""),
                        in.Kind == 0 ? QStringLiteral("1137") : QString(""), nullIfEmpty(p.DOST_P)});
}

}  // namespace packages
