#pragma once

// The sums of a bed-profile register by reserve pass and profile, and the names of the reference
// tables' codes.

#include "common/Money.h"
#include "documents/ReportSets.h"
#include "platform/workbook/Workbook.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace documents {

// Bed-days, amounts and counts of one row of a bed-profile register.
struct ProfileSums {
  qint64 kd = 0, kdoms = 0;
  Money ocncost, dopcost;
  int records = 0, social = 0;
  void add(const ProfileSums& o);
};
// The patient's social group counts in the register's column of socially unprotected patients.
bool SocialGroup(const QString& socium);
// One row of a bed-profile register: name, bed-days, amounts and counts in columns 1 to 8.
void WriteProfileRow(workbook::Sheet& s, int row, const QString& name, const ProfileSums& v);
// The records of a bed-profile register summed by reserve pass and profile, from one run of a
// statement giving PR_OMS, PASS (0 or 1), KD, KDOMS, OCNCOST, DOPCOST, SOCIUM and SUMMED: a
// statement per pass and profile read the report's records once per profile. Every record's
// profile is listed; only the records with SUMMED = 1 are summed.
class ProfileRecordSums {
 public:
  // Executes the statement and sums its rows; records without a profile are left out of the sums.
  explicit ProfileRecordSums(Statement& records);
  // The records of reports with a payment kind joined to their stays, SUMMED being `summed` (SQL
  // over the stay s, its parameters bound by bindSummed). The records and the stays of the reports
  // are read apart and matched in memory, which fetches a third of the pages the join does; when a
  // record's stay is not among them, the join is read instead.
  static ProfileRecordSums Read(const QSqlDatabase& db, const ReportSet& reports, int oplat, const QString& summed,
                                const std::function<void(Statement&)>& bindSummed = {});
  // The sums of a pass and profile; zero for a null profile, as an equality never holds for it.
  ProfileSums of(int pass, const QVariant& profile) const;
  // The distinct profiles of a pass's records in ascending order, a null profile (null variant)
  // first.
  std::vector<QVariant> profiles(int pass) const;

 private:
  ProfileRecordSums() = default;
  void add(const QVariant& profile, int pass, const QVariant& kd, const QVariant& kdoms, const QVariant& ocncost,
           const QVariant& dopcost, bool social, bool summed);

  std::map<std::pair<int, qint64>, ProfileSums> sums_;
  std::map<int, std::set<qint64>> listed_;  // by pass
  std::set<int> nullListed_;                // passes with a record without a profile
};
// The names of a reference table by code: the bed profiles (PROFIL) or the treatment results
// (RES_LECEN).
class CodeNames {
 public:
  enum class Table { Profiles, Results };
  CodeNames(const QSqlDatabase& db, Table table);
  // The name of a code; empty for a null or unknown one.
  QString of(const QVariant& code) const;

 private:
  QHash<qint64, QString> names_;
};

}  // namespace documents
