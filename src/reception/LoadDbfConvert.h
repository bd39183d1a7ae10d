#pragma once

#include "common/Calendar.h"
#include "data/BulkInsert.h"
#include "data/Statements.h"
#include "reception/LoadDbfRead.h"

#include <QHash>
#include <QSqlDatabase>
#include <QVariantList>

#include <optional>
#include <unordered_map>
#include <vector>

struct RunContext;

// The conversion of a received stay's rows into the rows the load writes (LoadDbfCases), with
// the keys still to be given.
namespace reception::dbfload {

using firebird::InsertColumns;

// The federal codes of the database conversion (SP_CONV_DBFTOXML), read once per load, so that
// the rows are written with them. Null where the conversion finds none, and where its choice is
// not certain (a blank code in FED_TO_TFOMS): the conversion fills what is left blank.
class FederalCodes {
 public:
  explicit FederalCodes(const QSqlDatabase& db);

  // RESULT_FED.IDRMP of an old outcome code on a date.
  QVariant result(const QVariant& old, const QDate& on) const { return dated(results_, old, on); }
  // ISHOD_FED.IDIZ of an old result code on a date.
  QVariant outcome(const QVariant& old, const QDate& on) const { return dated(outcomes_, old, on); }
  // FED_TO_TFOMS.KOD_NEW of an ОМС profile.
  QVariant profile(const QVariant& oms) const;

 private:
  struct Dated {
    qint64 code;
    QDate beg, end;  // invalid: open
  };
  struct Profile {
    std::optional<qint64> lowest;
    bool blank = false;
  };
  using DatedCodes = std::unordered_map<qint64, std::vector<Dated>>;

  static Statement select(const QSqlDatabase& db, const QString& sql);
  static void readDated(const QSqlDatabase& db, const QString& sql, DatedCodes& codes);
  // The lowest code valid on the date; a blank date meets only codes open at both ends.
  static QVariant dated(const DatedCodes& codes, const QVariant& old, const QDate& on);

  DatedCodes results_, outcomes_;
  std::unordered_map<qint64, Profile> profiles_;
};

struct RecordPlan {
  QVariantList mtl;
  std::vector<QVariantList> diags;
};

// Everything one stay writes, with the keys still to be given.
struct StayPlan {
  QVariantList stacion;
  std::vector<RecordPlan> records;
  std::vector<QVariantList> operations, parents, services;
  bool documentFails = false;
  std::optional<Finding> finding;
};

// The inserts of the load, one per table it writes, in the run's transaction (the handle where
// the connection keeps it); a table's rows are written before those of the tables after it.
struct CaseInserts {
  CaseInserts(const QSqlDatabase& db, firebird::ApiHandle* transaction);
  firebird::BulkInserts all;
  firebird::BulkInsert &stacion, &mtl, &diags, &operat, &parents, &mtlusl;
};

// Plans the rows of each stay from its received rows: the values converted and checked against
// their columns, a value that does not fit recorded as the stay's finding.
class StayPlanner {
 public:
  // local: pass 0 (local residents).
  StayPlanner(RunContext& ctx, bool local, const CaseInserts& inserts);

  void planStay(Reader& s, StayPlan& plan);
  RecordPlan planRecord(Reader& m);
  QVariantList planOperation(Reader& o);
  QVariantList planParent(Reader& p);
  QVariantList planService(Reader& u);
  // What follows from the stay's rows as a whole: the count of records (their highest number),
  // the stay's federal profile (of its last main record) and the record of every operation.
  void planFromRecords(StayPlan& plan) const;

 private:
  // num: the diagnosis's place (1-3), the order in which the registries list it.
  QVariantList diagRow(Reader& m, const QString& diag, const QVariant& mes, const QVariant& vrAction, int status,
                       int num, const char* field);

  RunContext& ctx_;
  bool local_;
  const InsertColumns &stacion_, &mtl_, &diags_, &operat_, &parents_, &mtlusl_;
  FederalCodes codes_;
  HolidayCalendar calendar_;
  QHash<int, QVariant> prOms_, bedProfiles_;
};

}  // namespace reception::dbfload
