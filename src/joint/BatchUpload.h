#pragma once

#include "run/RunState.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

struct AppState;
class TDM;
class Operator;
class PackageServices;
struct RunContext;

// "Выгрузить всех" (work mode 2): for every marked institution and for the payment kinds ОМС,
// ВМП and Реабилитация with accepted out-of-region reports of the month, forms the institution's
// out-of-region registry package by a forming run on the scratch folder (setting ScratchPath)
// and copies its zip into the institution's folder UPLOAD_DIR below the transport outbox
// (setting OutboxPath).
class BatchUpload {
 public:
  using RunFunction = std::function<void(RunContext&)>;

  // What the main window shows afterwards.
  struct Result {
    int LastKind = 0;     // payment kind of the last institution and kind looked at; 0 when none
    bool Forming = false; // a package was formed: the window is left in "Сформировать"
    QString Scratch;      // the folder the window's folder list is left on
  };

  BatchUpload(AppState& app, TDM& dm, Operator& op, QSqlDatabase fund, PackageServices* packages);

  // The run of each package; the reception run unless a test puts another in.
  void setRun(RunFunction run) { run_ = std::move(run); }

  // base: the window's inputs (month, year, reception date, ...); marked: ids in list order.
  Result btnUPLClick(const RunInputs& base, const QStringList& marked);

  // "Январь" ... "Декабрь" by month index 0..11.
  static QString MonthName(int monthIndex);
  // The outbox folder of an institution: root + UPLOAD_DIR (trimmed, "\" as separator) + "/".
  // Empty when UPLOAD_DIR would leave the root (absolute, or with a ".." part) or is empty.
  static QString OutboxFolder(const QString& root, const QString& uploadDir);

 private:
  // One institution and payment kind; false when the batch is to stop.
  bool uploadOne(const RunInputs& base, int lpuId, int kind, Result& result);

  AppState& app_;
  TDM& dm_;
  Operator& op_;
  QSqlDatabase db_;
  PackageServices* packages_;
  RunFunction run_;
};
