// The stay row (STACION) of an admitted case, converted from its ZAP and its person.

#include "packages/PackageLoaderCases.h"
#include "data/Statements.h"
#include "packages/PackageLoaderShared.h"

#include "common/ConversionError.h"
#include "common/Dates.h"
#include "common/Text.h"
#include "run/RunContext.h"

#include <cmath>

namespace packages {

namespace {

// The names follow the StayColumn order exactly, since StayValues fills the row by enum index.
// Letter case does not matter because TypedRowInsert looks names up in upper case.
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
// Together with the S_COUNT assertion, this keeps the name list and the enum the same length.
static_assert(std::size(kStayColumns) == 102);

// Builds one QString per name; the names are plain Latin-1 identifiers.
QStringList columnList(const char* const* names, size_t n) {
  QStringList list;
  for (size_t i = 0; i < n; ++i) list << QString::fromLatin1(names[i]);
  return list;
}

// An invalid QVariant, which ConvertForColumn treats like a null and binds as a null of the
// column's type.
const QVariant kNull;

// The old code of a federal one valid on the discharge day, by a prepared look-up; null when none.
QVariant oldCode(Statement& q, int code, const QDate& discharge) {
  q.bind(QStringLiteral(":code"), code);
  // The discharge date is bound to both :out1 and :out2, so the prepared look-up checks the same
  // day against both of its date parameters.
  q.bind(QStringLiteral(":out1"), discharge);
  q.bind(QStringLiteral(":out2"), discharge);
  q.exec();
  // Only the first row's first column is used; when there is no row, the result is a null int
  // rather than 0.
  QVariant v = q.next() ? QVariant(q.value(0).toInt()) : QVariant(QMetaType::fromType<int>());
  // Releases the result set so the same prepared statement can run again for the next case.
  q.finish();
  return v;
}

}  // namespace

QStringList StayColumns() { return columnList(kStayColumns, std::size(kStayColumns)); }

// ISHOD is looked up through ishod_, and RSLT goes through result_ in ResultOf below.
QVariant PackageCaseLoader::OutcomeOf(int ishod, const QDate& discharge) { return oldCode(ishod_, ishod, discharge); }

QVariant PackageCaseLoader::ResultOf(int rslt, const QDate& discharge) { return oldCode(result_, rslt, discharge); }

// Builds one value per StayColumn, in the order given by StayColumns(), for
// TypedRowInsert::insert. Conversion to the column types and the length checks happen there, not
// here.
QVariantList PackageCaseLoader::StayValues(const CaseLoadInput& in, const CaseState& cs) {
  const RunState& st = ctx_.st;
  const rPers& p = *cs.person;
  const XmlNode card = cs.card;
  const XmlNode pac = cs.pacient;
  const QVariant nullText(QMetaType::fromType<QString>());
  const QVariant nullInt(QMetaType::fromType<int>());
  const QVariant nullDate(QMetaType::fromType<QDate>());
  QVariantList v;
  // Slots that are not assigned below keep the invalid QVariant from resize and are therefore
  // inserted as nulls.
  v.resize(S_COUNT);

  const QDate admission = px::DirectDate(card, "DATE_1");
  const QDate unset(1900, 1, 1);

  v[S_ID_ILL] = cs.idIll;
  v[S_FAMILY] = cs.family;
  v[S_NAME] = nullIfEmpty(p.IM.toUpper());
  v[S_FATHER] = nullIfEmpty(p.OT.toUpper());
  v[S_POL] = int(p.W);
  // A birth date not later than unset is stored as a null date.
  v[S_DR] = p.DR > unset ? QVariant(p.DR) : nullDate;
  v[S_D_SERIA] = p.DOCSER;
  v[S_D_NOMBER] = p.DOCNUM;
  v[S_REPN] = cs.slot->Repn;
  // These columns get an empty text rather than kNull.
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
  // DS0 is normalised through DiagnosisCode only when the element is present; otherwise the column
  // is a typed null.
  v[S_NAPR_DIAG] = px::Has(card, "DS0") ? QVariant(DiagnosisCode(px::Text(card, "DS0"))) : nullText;
  v[S_NAPRAVLEN] = px::Int(card, "NPR_MO");
  v[S_VOZRAST] = AgeInYears(p.DR, admission);
  v[S_STAC_DIAGS] = px::Text(card, "DS1");
  const QString mes = px::Text(card, "CODE_MES1");
  v[S_KOD_MESS] = nullIfEmpty(mes);
  const int ishod = px::Int(card, "ISHOD");
  const int rslt = px::Int(card, "RSLT");
  // SRES_LECHEN is mapped from ISHOD and SISHOD_LECE from RSLT; the raw codes are also stored in
  // S_RSLT and S_ISHOD.
  v[S_SRES_LECHEN] = OutcomeOf(ishod, cs.discharge);
  v[S_SISHOD_LECE] = ResultOf(rslt, cs.discharge);
  v[S_DISE_TIME] = px::IntOrNull(card, "DISE_TIME");
  v[S_PRIK_START] = px::Text(pac, "PR_DATE_1");
  v[S_PRIK_FINISH] = px::Text(pac, "PR_DATE_2");
  v[S_SOOTVTSTV] = QStringLiteral("1");
  // Age in months at admission: 100 days gives 100 / 30.4375 ≈ 3.29, which is truncated to 3.
  v[S_VOZRASTM] = int(std::trunc(p.DR.daysTo(admission) / 30.4375));
  // A missing DOCTYPE stores 0. A non-numeric one throws ElementValueError, which refuses the
  // whole case.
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
  // DOPFOND and DZ are read only when RegistrySource is 1; otherwise each column gets a null of
  // its own type.
  v[S_DOPFOND] = st.RegistrySource == 1 ? QVariant(px::Int(card, "DOPFOND")) : nullInt;
  v[S_PR_NOV] = px::Int(cs.zap, "PR_NOV");
  v[S_DZ] = st.RegistrySource == 1 ? px::DateOrNull(card, "DZ") : nullDate;
  v[S_MR] = nullIfEmpty(p.MR);
  v[S_DOST] = nullIfEmpty(p.DOST);
  // KladrParts returns a null for each part that the code is too short to contain.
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
  // RANKIN is read only for VIDPOM 5 from that one LPU. There, a value that does not convert is
  // stored as 0 instead of refusing the case.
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

}  // namespace packages
