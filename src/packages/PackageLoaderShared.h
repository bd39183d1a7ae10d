#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

struct RunState;

// What the parts of the package case loader (PackageLoaderCases, PackageLoaderAdmission,
// PackageLoaderStay, PackageLoaderRecords) share: the positions of the stay row's columns, the
// null of an empty text and the refusal of a case.
namespace packages {

// The columns of the stay insert, in order.
QStringList StayColumns();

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

inline QVariant nullIfEmpty(const QString& s) {
  return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// A case refused at loading: listed among the load errors, and counted.
void refuseCase(RunState& st, const QString& message, const QVariant& nomib, const QVariant& family);

}  // namespace packages
