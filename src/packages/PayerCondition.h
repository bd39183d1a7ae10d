#pragma once

#include <QString>

class Statement;

// The stays whose payer documents and registries are written: those of one insurer (POLIS) or
// the out-of-region patients. The statements get a fixed text from it and bound values only.
class PayerCondition {
 public:
  enum class Kind { Insurer, OutOfRegion };

  static PayerCondition ForInsurer(int insurerCode) { return PayerCondition(Kind::Insurer, insurerCode); }
  static PayerCondition OutOfRegionPatients() { return PayerCondition(Kind::OutOfRegion, 0); }

  Kind kind() const { return kind_; }
  // POLIS of the insurer; 0 for the out-of-region patients.
  int insurer() const { return insurer_; }
  QString insurerText() const { return QString::number(insurer_); }

  // The clause appended to a statement whose stays are "s": " and (s.polis=:cond_polis)" or
  // " and (s.pol_obl<>'1137')".
  QString sql() const;
  // Binds the clause's value, if it has one.
  void bind(Statement& q) const;
  // The insurers (POLIS, COMP_NAME) of the stays "s" that `fromWhere` (a "from ... where ..." part
  // joining COMPANY "c" on its key) selects and the clause holds for, in the order of POLIS. One
  // insurer's stays give one row: the first stay found answers, not a sort of all of them.
  QString insurerList(const QString& fromWhere) const;

 private:
  PayerCondition(Kind k, int code) : kind_(k), insurer_(code) {}
  Kind kind_;
  int insurer_;
};
