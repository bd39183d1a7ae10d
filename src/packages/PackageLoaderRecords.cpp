/*
 * Builds and writes the treatment records of a case admitted by AdmitCase, meaning the MTL rows,
 * the DIAGS and LEKAR rows of each record and its OPERAT services. LoadTreatmentRecords takes the
 * records chosen by TreatmentRecords, and for each one WriteTreatmentRecord fills a 54-value list
 * indexed by MtlColumn: amounts first, then the bed profile, a new MTL id, the head values, the
 * diagnosis places and the tail values. Diagnoses and medicines are written before the MTL row and
 * services after it. The code relies on the case state prepared by AdmitCase and LoadCase: the
 * slot, idIll, the discharge date and sanctionsTaken. Faulty element values raise errors while the
 * row is being built, before anything of that record is written.
 */
#include "packages/PackageLoaderCases.h"
#include "data/Statements.h"
#include "packages/PackageLoaderShared.h"

#include "common/Calendar.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace packages {

namespace {

// The order of these names must match enum MtlColumn, since values are stored by enum index. The
// static_asserts check only that both have 54 entries, not the order.
constexpr const char* kMtlColumns[] = {
    "ID",        "ID_ILL",    "NOM_MTL",   "OPLAT",     "PODR",       "PROFILE",    "Pr_OMS",    "STAC_DIAG",
    "KOD_MES",   "STAN_OBSL", "STAN_LECEN", "KASH_MES", "RSLT",       "ISHOD",      "TELEMED",   "KURACIA",
    "EXTREN",    "INTENSIV",  "KOD_MES_IT", "INTERRUPT", "STARTD",    "FINISH",     "REPN",      "REANIM",
    "DREANIM",   "DETECT",    "VIDMTL",    "KDGUZO",    "ACCOMP1",    "ACCOMP2",    "ACCOMP3",   "MES_ACC1",
    "MES_ACC2",  "MES_ACC3",  "COMP1",     "COMP2",     "COMP3",      "URMES",      "APPEND",    "APP_KD",
    "IDDOKT",    "VR_SPEC",   "VR_FIO",    "VID_POM",   "PR_FED",     "TIP_VRSPR",  "PRVS",      "RES_LECHEN",
    "ISHOD_LECE", "VMP_MET",  "PROFIL_BED", "OPLAT_RMIS", "COST_SF",  "OCNCOST"};
static_assert(std::size(kMtlColumns) == 54);

enum MtlColumn {
  M_ID, M_ID_ILL, M_NOM_MTL, M_OPLAT, M_PODR, M_PROFILE, M_PR_OMS, M_STAC_DIAG, M_KOD_MES, M_STAN_OBSL,
  M_STAN_LECEN, M_KASH_MES, M_RSLT, M_ISHOD, M_TELEMED, M_KURACIA, M_EXTREN, M_INTENSIV, M_KOD_MES_IT,
  M_INTERRUPT, M_STARTD, M_FINISH, M_REPN, M_REANIM, M_DREANIM, M_DETECT, M_VIDMTL, M_KDGUZO, M_ACCOMP1,
  M_ACCOMP2, M_ACCOMP3, M_MES_ACC1, M_MES_ACC2, M_MES_ACC3, M_COMP1, M_COMP2, M_COMP3, M_URMES, M_APPEND,
  M_APP_KD, M_IDDOKT, M_VR_SPEC, M_VR_FIO, M_VID_POM, M_PR_FED, M_TIP_VRSPR, M_PRVS, M_RES_LECHEN,
  M_ISHOD_LECE, M_VMP_MET, M_PROFIL_BED, M_OPLAT_RMIS, M_COST_SF, M_OCNCOST, M_COUNT
};
static_assert(M_COUNT == 54);

// The integer of an element's trimmed text that must be one.
int strictInt(const QString& text, const char* element) {
  bool ok = false;
  const int n = TrimSpaces(text).toInt(&ok);
  if (!ok) throw ElementValueError(QLatin1String(element), text, ElementValueProblem::NotInteger);
  return n;
}

// SUMV_ONE as a floating amount and as money: 0 for a text that is not a finite number money holds.
std::pair<double, Money> oneChannelAmount(const QString& text) {
  bool ok = false;
  const double d = text.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return {0.0, Money()};
  try {
    return {d, Money::fromDouble(d)};
  } catch (const ConversionError&) {
    return {0.0, Money()};
  }
}

}  // namespace

QStringList MtlColumns() {
  QStringList list;
  for (const char* c : kMtlColumns) list << QString::fromLatin1(c);
  return list;
}

// The first group of the ordered query wins. Hospital type 1 looks up ts 1 and any other type
// looks up ts 5, and 0 means no group.
int PackageCaseLoader::GroupOf(const QString& mkb, const QDate& discharge, int hospitalType) {
  group_.bind(QStringLiteral(":mkb"), mkb);
  group_.bind(QStringLiteral(":out1"), discharge);
  group_.bind(QStringLiteral(":out2"), discharge);
  group_.bind(QStringLiteral(":ts"), hospitalType == 1 ? 1 : 5);
  group_.exec();
  const int g = group_.next() ? group_.value(0).toInt() : 0;
  group_.finish();
  return g;
}

// For example, SLUCH numbers "0", "1", "3", "3" give the map {0, 1, 3}, a highest number of 3 and
// a limit of 3 records. Numbers 1 and 3 are found and 2 is absent, so two records come back and
// the second "3" is ignored. A number such as "01" does not raise the highest number and is never
// looked up.
std::vector<std::pair<int, XmlNode>> PackageCaseLoader::TreatmentRecords(const CaseState& cs) {
  // The first record of every number; the numbers run from 1 up to the highest one given.
  QHash<QString, XmlNode> byNumber;
  int highest = 0;
  for (XmlNode s : cs.sluch) {
    const QString num = px::Direct(s, "NUM_MTL");
    if (byNumber.contains(num)) continue;
    byNumber.insert(num, s);
    bool ok = false;
    const int n = num.toInt(&ok);
    if (ok && n > 0 && num == QString::number(n)) highest = std::max(highest, n);
  }
  // The cap keeps n within the qint16 of PatientSheet::NomMtl.
  highest = std::min(highest, 32767);
  // The limit is one less than the SLUCH count, the stay card being one SLUCH, and numbering
  // starts at 1, so "0" is never taken.
  const size_t records = cs.sluch.empty() ? 0 : cs.sluch.size() - 1;
  std::vector<std::pair<int, XmlNode>> list;
  for (int n = 1; list.size() < records && n <= highest; ++n)
    if (const XmlNode rec = byNumber.value(QString::number(n))) list.push_back({n, rec});
  return list;
}

int PackageCaseLoader::LoadTreatmentRecords(const CaseLoadInput& in, CaseState& cs) {
  const std::vector<std::pair<int, XmlNode>> records = TreatmentRecords(cs);
  for (const auto& [n, rec] : records) WriteTreatmentRecord(in, cs, rec, n);
  return int(records.size());
}

// A SUMV that does not parse counts as 0. This is used for the refused totals of a case that
// failed.
std::pair<Money, Money> PackageCaseLoader::DeclaredAmounts(const CaseState& cs) {
  Money sum, one;
  for (const auto& [n, rec] : TreatmentRecords(cs)) {
    if (px::Has(rec, "SUMV")) sum += Money::parse(px::Text(rec, "SUMV")).value_or(Money());
    if (px::Has(rec, "SUMV_ONE")) one += oneChannelAmount(px::Text(rec, "SUMV_ONE")).second;
  }
  return {sum, one};
}

std::pair<QVariant, QVariant> PackageCaseLoader::RecordAmounts(CaseState& cs, XmlNode rec, int n) {
  std::vector<PatientSheet>& sheets = cs.patient.Sheets;
  // The sheets are grown to n, so for example record 3 arriving first leaves sheets 1 and 2
  // default. Sheet n-1 then belongs to record n.
  if (sheets.size() < size_t(n)) sheets.resize(size_t(n));
  PatientSheet& sheet = sheets[size_t(n) - 1];
  sheet.NomMtl = qint16(n);
  const QVariant nullReal(QMetaType::fromType<double>());
  QVariant costSf = nullReal, ocnCost = nullReal;
  // Outside accepting, both costs stay null and the case's sums are not touched. OCNCOST repeats
  // COST_SF only when sanctions were taken.
  if (ctx_.in.Accepting()) {
    Money sumv;
    if (px::Has(rec, "SUMV")) sumv = Money::parse(px::Text(rec, "SUMV")).value_or(Money());
    sheet.Sumv = sumv.toDouble();
    costSf = sheet.Sumv;
    cs.sumSf += sumv;
    if (px::Has(rec, "SUMV_ONE")) {
      const auto [one, money] = oneChannelAmount(px::Text(rec, "SUMV_ONE"));
      sheet.SumvOne = one;
      cs.sumOne += money;
    }
    if (cs.sanctionsTaken) ocnCost = costSf;
  }
  return {costSf, ocnCost};
}

// Only the first row counts, and a bed profile with no row gives zeros for both values.
std::pair<int, int> PackageCaseLoader::BedProfileOf(int profilBed) {
  int prOms = 0, profile = 0;
  bedProfile_.bind(QStringLiteral(":bed"), profilBed);
  bedProfile_.exec();
  if (bedProfile_.next()) {
    prOms = bedProfile_.value(0).toInt();
    profile = bedProfile_.value(1).toInt();
  }
  bedProfile_.finish();
  return {prOms, profile};
}

void PackageCaseLoader::RecordHeadValues(QVariantList& v, const CaseState& cs, XmlNode rec) {
  const QVariant nullText(QMetaType::fromType<QString>());
  const QVariant nullInt(QMetaType::fromType<int>());
  const int funding = px::Int(rec, "FUNDING");
  v[M_OPLAT] = RecordPaymentKind(px::Int(rec, "VIDPOM"), funding);
  v[M_PODR] = px::Int(rec, "PODR");
  v[M_STAC_DIAG] = DiagnosisCode(px::Text(rec, "DS1"));
  v[M_KOD_MES] = px::Text(rec, "CODE_MES1");
  // The standard fields are read only when both elements are present. Otherwise both default to 1.
  if (px::Has(rec, "STAN_OBSL") && px::Has(rec, "STAN_LECEN")) {
    v[M_STAN_OBSL] = strictInt(rec.firstChild("STAN_OBSL").text(), "STAN_OBSL");
    v[M_STAN_LECEN] = strictInt(rec.firstChild("STAN_LECEN").text(), "STAN_LECEN");
  } else {
    v[M_STAN_OBSL] = 1;
    v[M_STAN_LECEN] = 1;
  }
  const int quality = px::Int(rec, "QUALITY_MES1");
  // A missing or zero QUALITY_MES1 is stored as 1.
  v[M_KASH_MES] = quality == 0 ? 1 : quality;
  const QString rsltText = px::Text(rec, "RSLT");
  // An empty RSLT leaves both RSLT and ISHOD null.
  if (!rsltText.isEmpty()) {
    v[M_RSLT] = strictInt(rsltText, "RSLT");
    v[M_ISHOD] = px::DirectInt(rec, "ISHOD");
  } else {
    v[M_RSLT] = nullInt;
    v[M_ISHOD] = nullInt;
  }
  v[M_TELEMED] = px::IntOrNull(rec, "TELEMED");
  // A missing CURATION gives 1 only in year "2015", and otherwise px::Int's reading of the absent
  // element.
  v[M_KURACIA] = !px::Has(rec, "CURATION") && ctx_.in.YearText == QLatin1String("2015") ? 1 : px::Int(rec, "CURATION");
  const int extr = px::Int(rec, "EXTR");
  // EXTR is shifted down by one, so for example 2 becomes 1, while 0 or less stays 0.
  v[M_EXTREN] = extr >= 1 ? extr - 1 : 0;
  // KD_IT is stored only when MES_IT is present, and otherwise 0.
  v[M_INTENSIV] = px::Has(rec, "MES_IT") ? px::IntOrNull(rec, "KD_IT") : QVariant(0);
  v[M_KOD_MES_IT] = px::IntOrNull(rec, "MES_IT");
  v[M_INTERRUPT] = 1;
  const QDate start = px::DirectDate(rec, "DATE_1");
  const QDate finish = px::DirectDate(rec, "DATE_2");
  v[M_STARTD] = start;
  v[M_FINISH] = finish;
  v[M_REPN] = cs.slot->Repn;
  v[M_REANIM] = px::IntOrNull(rec, "MES_IT");
  v[M_DREANIM] = nullText;
  v[M_DETECT] = nullText;
  v[M_VIDMTL] = 0;
  // The stay days come from the holiday calendar, the run's hospital and the slot's type, applied
  // to the record's own dates.
  v[M_KDGUZO] = CountStayDays(calendar_, ctx_.st.CurLpuId, cs.slot->Tip, start, finish);
}

PackageCaseLoader::RecordDiagnoses PackageCaseLoader::PlaceRecordDiagnoses(QVariantList& v, const CaseLoadInput& in,
                                                                           const CaseState& cs, XmlNode rec) {
  const QVariant nullText(QMetaType::fromType<QString>());
  // Competition for places applies only to report months from June 2016. Group lookups use the
  // case's discharge date and the slot's type, not the record's dates.
  const bool compete = in.Dates.MonthFirst >= QDate(2016, 6, 1);
  const int tip = cs.slot->Tip;
  const QDate discharge = cs.discharge;
  auto groupOf = [&](const QString& mkb) { return GroupOf(mkb, discharge, tip); };
  RecordDiagnoses d;
  for (XmlNode ds2 : rec.children("DS2")) d.accompanying.push_back({px::Text(ds2, "CODE_DS"), px::Text(ds2, "CODE_MES")});
  // Complications carry no standard code, so their Mes is null.
  for (XmlNode ds3 : rec.children("DS3")) d.complications.push_back({TrimSpaces(ds3.text()), nullText});
  const auto accPlaces = ChooseDiagnosisPlaces(d.accompanying, compete, groupOf);
  const auto compPlaces = ChooseDiagnosisPlaces(d.complications, compete, groupOf);
  for (int i = 0; i < 3; ++i) {
    v[M_ACCOMP1 + i] = accPlaces[size_t(i)].Code;
    v[M_MES_ACC1 + i] = accPlaces[size_t(i)].Mes;
    v[M_COMP1 + i] = compPlaces[size_t(i)].Code;
  }
  return d;
}

void PackageCaseLoader::RecordTailValues(QVariantList& v, const CaseState& cs, XmlNode rec) {
  const RunState& st = ctx_.st;
  const QVariant nullInt(QMetaType::fromType<int>());
  const QDate discharge = cs.discharge;
  v[M_URMES] = StandardLevel(px::Text(rec, "CODE_MES1"));
  v[M_APPEND] = nullInt;
  v[M_APP_KD] = px::Int(rec, "SOVM_P");
  v[M_IDDOKT] = TrimSpaces(px::Direct(rec, "IDDOKT"));
  // Doctor specialty and name are kept only for registry source 1, and are empty strings
  // otherwise.
  v[M_VR_SPEC] = st.RegistrySource == 1 ? px::Text(rec, "VR_SPEC") : QString();
  v[M_VR_FIO] = st.RegistrySource == 1 ? px::Text(rec, "VR_FIO") : QString();
  v[M_VID_POM] = px::DirectInt(rec, "VIDPOM");
  v[M_PR_FED] = px::IntOrNull(rec, "PROFIL");
  v[M_TIP_VRSPR] = nullIfEmpty(px::Text(rec, "VERS_SPEC"));
  v[M_PRVS] = px::IntOrNull(rec, "PRVS");
  v[M_RES_LECHEN] = OutcomeOf(px::Int(rec, "ISHOD"), discharge);
  v[M_ISHOD_LECE] = ResultOf(px::Int(rec, "RSLT"), discharge);
  const QString vidHmp = px::Text(rec, "VID_HMP");
  const QString metodHmp = px::Text(rec, "METOD_HMP");
  // With both VID_HMP and METOD_HMP present, KOD_MES is overwritten by VID_HMP without dots, for
  // example "12.00" becomes "1200". This is why this runs after RecordHeadValues.
  if (!vidHmp.isEmpty() && !metodHmp.isEmpty()) {
    v[M_VMP_MET] = strictInt(metodHmp, "METOD_HMP");
    v[M_KOD_MES] = QString(vidHmp).remove(QLatin1Char('.'));
  } else {
    v[M_VMP_MET] = nullInt;
  }
  v[M_OPLAT_RMIS] = px::Int(rec, "FUNDING");
}

// Diagnoses and medicines carry the record's id and go in before the record; NUM keeps the
// diagnoses in the package's order.
void PackageCaseLoader::WriteRecordDiagnosesAndMedicines(int mtlId, const RecordDiagnoses& d, XmlNode rec) {
  const QVariant nullText(QMetaType::fromType<QString>());
  const QVariant nullInt(QMetaType::fromType<int>());
  // Every DS2 and DS3 is written here, not only the three placed ones. Status is 23 for DS2 and 22
  // for DS3.
  for (size_t i = 0; i < d.accompanying.size(); ++i)
    InsertRow(*diags_, {mtlId, d.accompanying[i].Code, d.accompanying[i].Mes, nullInt, 23, int(i + 1)});
  for (size_t i = 0; i < d.complications.size(); ++i)
    InsertRow(*diags_, {mtlId, d.complications[i].Code, nullText, nullInt, 22, int(i + 1)});
  for (XmlNode lek : rec.children("LEKAR")) {
    const XmlNode doz = lek.firstChild("DOZ");
    const XmlNode kol = lek.firstChild("KOL");
    InsertRow(*lekar_, {mtlId, px::Int(lek, "MNN"), px::Int(lek, "TNN"), px::Int(lek, "FORMA"), px::Int(doz, "ED"),
                        px::Number(doz, "VALUE"), px::Int(kol, "ED"), px::Number(kol, "VALUE"),
                        px::DirectDate(lek, "DATE_1"), px::DirectDate(lek, "DATE_2")});
  }
}

// Operations and services of a treatment record (those with a code).
void PackageCaseLoader::WriteRecordServices(const CaseState& cs, XmlNode rec, int n) {
  const QVariant nullText(QMetaType::fromType<QString>());
  const QVariant nullInt(QMetaType::fromType<int>());
  for (XmlNode usl : rec.children("USL")) {
    const QString code = px::Text(usl, "CODE_USL");
    // A service without CODE_USL is skipped. n links each written service to its treatment record.
    if (code.isEmpty()) continue;
    InsertRow(*operat_, {cs.idIll, cs.slot->Repn, code, nullText, px::Int(usl, "CODE_ANEST"),
                         px::DateOrNull(usl, "DATE_IN"), nullText, nullInt, nullInt, nullInt, nullText,
                         px::Int(usl, "PRVS"), px::Text(usl, "CODE_MD"), n, px::Int(usl, "NPL")});
  }
}

// The amounts and the bed profile are read before an id is drawn.
void PackageCaseLoader::WriteTreatmentRecord(const CaseLoadInput& in, CaseState& cs, XmlNode rec, int n) {
  // The elements are read in this order: the first faulty one names the case's error.
  const auto [costSf, ocnCost] = RecordAmounts(cs, rec, n);
  const int profilBed = px::Int(rec, "PROFIL_BED");
  const auto [prOms, profile] = BedProfileOf(profilBed);
  const int mtlId = NewId(mtlId_, "MTL_ID");

  QVariantList v;
  v.resize(M_COUNT);
  v[M_ID] = mtlId;
  v[M_ID_ILL] = cs.idIll;
  v[M_NOM_MTL] = n;
  v[M_PROFILE] = profile;
  v[M_PR_OMS] = prOms;
  RecordHeadValues(v, cs, rec);
  const RecordDiagnoses diagnoses = PlaceRecordDiagnoses(v, in, cs, rec);
  RecordTailValues(v, cs, rec);
  v[M_PROFIL_BED] = profilBed;
  v[M_COST_SF] = costSf;
  v[M_OCNCOST] = ocnCost;

  WriteRecordDiagnosesAndMedicines(mtlId, diagnoses, rec);
  QString error;
  // A refused MTL row is told once and then written column by column.
  if (!mtl_->insert(v, &error)) {
    const auto tell = [this](const QString& text) { reception::TellWhenNoRowsHeld(ctx_, text); };
    tell(FallbackNotice(cs, error));
    WriteMtlFieldByField(*mtl_, v, tell);
  }
  // Services go in last, after the record's row.
  WriteRecordServices(cs, rec, n);
}

}  // namespace packages
