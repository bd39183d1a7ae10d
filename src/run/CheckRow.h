#pragma once

#include <QDate>
#include <QSqlRecord>
#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "common/Money.h"

class QSqlQuery;
class QVariant;

// Facts of the record's stay, fetched before the rules.
struct StayFacts {
  bool HasRecordsOfKind = true;  // the stay has treatment records of the run's payment kind
  bool HasVidMtl1 = false;       // the stay has a treatment record with VIDMTL 1
};

// A one-character flag column of SP_PROVERKI: "1" when its situation holds, "0" when not. It
// keeps its character without the blanks around it (CHAR columns may arrive padded), in two
// bytes instead of a text's twenty-four: a large report holds some sixty flags per record. A
// longer text is neither "1" nor "0" and reads back as U+FFFD.
class Flag {
 public:
  Flag() = default;
  Flag(const QString& text);  // NOLINT(google-explicit-constructor): a column's text
  Flag(const char* text) : Flag(QString::fromUtf8(text)) {}  // NOLINT(google-explicit-constructor)
  // One character of the flags column: a blank is an empty flag.
  static Flag fromChar(QChar c);
  bool is(char16_t c) const { return c_ == c; }
  bool isEmpty() const { return c_ == 0; }
  QString trimmed() const { return c_ == 0 ? QString() : QString(QChar(c_)); }
  bool operator==(const Flag&) const = default;

 private:
  char16_t c_ = 0;  // 0: empty
};

// One row of SP_PROVERKI: the check columns of one treatment record. Flag columns hold "1" when
// their situation holds (CHAR columns may arrive padded with blanks); null texts are empty, null
// numbers 0, null dates invalid.
struct CheckRow {
  // the person and the stay
  QString FAMILY, NAME, FATHER;
  int ID_ILL = 0;
  int NOMMTL = 0;
  QString NOMIB;
  QDate DR, DIN_STAC, DOUT_STAC, STARTD, FINISH;
  int OPLAT = 0;
  int KOL = 0;
  Money SUM_MEK;  // -1: the stay has not been through МЭК
  Money cost_sf;
  int repn = 0;
  int lpu_mcod = 0;
  int p_TS = 0;
  QDate date_rep;
  QString mcod, h_smocod, h_smook;
  int h_vpolis = 0, h_fdocs = 0;
  QString h_docser, h_docnum;
  int pr_fed = 0, pol = 0;
  QString prvs, p_bed;  // as text: they are only printed
  int prvs_err = 0, prof_err = 0, DIAGGRP_ERR = 0, osh_povtor = 0;
  QString RAION, COMP_NAME, SERIA, NUMBER, novor;
  QString pr_fam, pr_im, pr_ot;
  QDate PR_DR;
  // the treatment record and its standards
  QString KOD_MES, MES_ERR, Lekar_err, eco_err;
  QString NOZOLOG, VOZ, UR_G, UR_R, UR_K, STAC_DIAG;
  QString MES_ACC, ACCOMP, ACC_NOZ, ACC_URG, ACC_URR, ACC_URK;
  // one-character flags
  Flag TALON_ERR, RANKIN_ERR, CNT_USL_ERR, osh47, osh48, plan_err, plan_err2;
  Flag OSH1, OSH2, OSH3, OSH4, OSH5, OSH6, OSH7, OSH8, OSH10, OSH11, OSH12, OSH14, OSH15, OSH16, OSH17, OSH18, OSH19,
      OSH20, OSH25, OSH27, OSH32, OSH33, OSH34, OSH35, OSH36, OSH37, OSH38, OSH39, OSH40, OSH41, OSH42, OSH43, OSH45,
      OSH49, OSH_VOV;
  Flag OSH21_1, OSH21_2, OSH21_3, OSH21_4, OSH22_1, OSH22_2, OSH22_3, OSH22_4;
  Flag OSH23_1, OSH23_2, OSH23_3, OSH23_4, OSH24_1, OSH24_2, OSH24_3, OSH24_4;
  Flag MTRERR4, MTRERR5, MTRERR7, MTRERR10;
  int OSH_PAR0 = 0, OSH_PAR1 = 0, OSH_PAR2 = 0, OSH_PAR3 = 0, OSH_PAR4 = 0, OSH_PAR5 = 0, OSH_PAR6 = 0, OSH_PAR7 = 0;

  // Sets a column by its name (letter case ignored); false for a name the row does not hold.
  bool set(const QString& column, const QVariant& value);
  bool operator==(const CheckRow&) const = default;
};

// The columns of the check rows (CHK_ROWS; SP_PROVERKI has them too) that a CheckRow holds, as a
// select list: the flags as the one column FLAGS, which carries them one character each (each
// flag column converted and handed over on its own cost a fifth of the procedure's fetch).
QString CheckRowColumnList();

// Reads check rows from a query over CHK_ROWS or SP_PROVERKI; the columns are looked up once.
class CheckRowReader {
 public:
  // Raises RunError naming a column the record lacks.
  explicit CheckRowReader(const QSqlRecord& record);
  CheckRow read(const QSqlQuery& q) const;
  // Into a row as default-constructed (in place, in a vector's reserved room).
  void read(const QSqlQuery& q, CheckRow& row) const;

 private:
  std::vector<std::pair<int, int>> columns_;  // (record index, column number)
  int flagsAt_ = -1;                          // record index of FLAGS; -1: a column per flag
  // A row holds a hundred one-character flags: equal short texts share one copy, so that the
  // rows of a large report stay small. The empty text and each ASCII character have one copy;
  // a text of up to four characters equal to the same column's in the row before takes its copy.
  void share(QString& text, size_t column) const;
  mutable QString emptyText_;
  mutable std::array<QString, 128> asciiChars_;
  mutable std::vector<QString> lastTexts_;  // per column
};

// Flag columns are CHAR: the driver may hand them over padded with blanks.
inline bool IsSet(const QString& flag) { return QStringView(flag).trimmed() == QLatin1String("1"); }
inline bool IsZero(const QString& flag) { return QStringView(flag).trimmed() == QLatin1String("0"); }
inline bool IsSet(const Flag& flag) { return flag.is(u'1'); }
inline bool IsZero(const Flag& flag) { return flag.is(u'0'); }
inline bool IsDash(const QString& level) { return QStringView(level).trimmed() == QLatin1String("-"); }
