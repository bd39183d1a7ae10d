#pragma once

// The stays and treatment records of a register of treated patients as the documents read and
// write them.

#include "documents/ProfileSums.h"
#include "documents/ReportSets.h"
#include "platform/workbook/Workbook.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

namespace documents {

// One stay of a register of treated patients, as its stay query returns it: ID_ILL, FAMILY, NAME,
// FATHER, DR, NOMIB, SERIA, NUMBER, D_SERIA, D_NOMBER, DOPFOND in this order.
struct RegisterStay {
  QVariant idIll;
  QString family, name, father;
  QVariant dr;
  QString nomib, seria, number, dSeria, dNomber;
  bool reserve = false;  // DOPFOND = 1: paid from the reserve
};
// Executes the stay query and reads its rows.
std::vector<RegisterStay> ReadRegisterStays(Statement& q);

// One treatment record of a register of treated patients, as its record query returns it (by
// column name): STAC_DIAG, KOD_MES, KD, KDOMS, KDMES, KDSVMES, KDNOT, RES_LECHEN, PR_OMS,
// ACCOMP1-3, MES_ACC1-3, ACCOMP_L1-3, COP1COST-COP3COST, DOPCOST, OCNCOST, OCNCOSTPOMES,
// OCNCOSTSVMES, MODERN and FFOMS. The result and the profile are given by name; the reserve
// share costNcz is OCNCOST for a stay paid from the reserve, 0 otherwise.
struct RegisterRecord {
  QVariant stacDiag, kodMes;
  std::array<QVariant, 5> days;  // KD, KDOMS, KDMES, KDSVMES, KDNOT
  QVariant result, profile;
  std::array<QVariant, 3> accomp, mesAcc, accompLevel, cost;
  QVariant dopcost, ocncost, pomes, svmes, modern, ffoms, costNcz;
};
// The order of a register's stays (stacion s): by name, namesakes by birth date, then as stored.
// That is the order of the person index, but read by a sort of the report's stays instead of a
// walk of the index over every stay of the database.
inline constexpr char kStaysByName[] = "order by s.FAMILY, s.NAME, s.FATHER, s.DR, s.RDB$DB_KEY";

// The record query of a register, given without its condition (select ... from mtl m; the
// columns above and m.ID_ILL): the records of a stay of a payment kind in NOM_MTL order. The
// records of a batch of the stays that follow are read with those of the stay asked for: one
// query for many stays, in bounded memory. The names come from the reference tables read once,
// not from a join per record.
class RegisterRecords {
 public:
  RegisterRecords(const QSqlDatabase& db, const QString& select);
  // The records of stays[i]; asked in list order, each batch is read once.
  const std::vector<RegisterRecord>& of(const std::vector<RegisterStay>& stays, size_t i, int oplat);

  // The engine checks every record it fetches against the whole list of ids: a batch of 32 read
  // a register's records with about a fifth less of the engine's CPU than one of 64, half of 256's.
  static constexpr int kBatch = 32;

 private:
  void read(const std::vector<RegisterStay>& stays, size_t from, int oplat);

  Statement q_;
  CodeNames results_, profiles_;
  int oplat_ = 0;
  QHash<qint64, std::vector<RegisterRecord>> batch_;  // by ID_ILL: the stays read last
  std::vector<int> columns_;                        // found after the first run
};
// The three rows of accompanying diagnoses from row on: code in column 5, standard and level in
// 6 (all empty unless code, standard and level are given), cost in 14.
void WriteAccompanyingRows(workbook::Sheet& s, int row, const RegisterRecord& r);

}  // namespace documents
