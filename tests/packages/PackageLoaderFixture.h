#pragma once

#include "fixtures/PackageFiles.h"
#include "support/RunHarness.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A run over a fresh fund database and a report folder, set up as a confirmed package choice:
// one sender M450001 with its recipients and the slots of both parts.
class PackageLoadTest : public RunHarness {
 public:
  PackageLoadTest();
  QTemporaryDir folder;

  // Reference rows: insurers, outcome and result codes, bed profiles.
  void seed();

  // The run context (March 2017, accepting, ОМС, work mode 1) with a transaction open.
  RunContext& start(int month = 3, int year = 2017);
  // Adds the recipient of a package with one file to the sender.
  rAdresat& addRecipient(const PackageFiles& files, quint8 kind, int insurerIndex);
  void addSlot(int list, int tip);

  // Loads and returns the report number.
  int load(int kind);

  int count(const QString& sql, const QVariantList& binds = {});
  QVariant scalar(const QString& sql, const QVariantList& binds = {});
  QSqlQuery query(const QString& sql, const QVariantList& binds = {});
};
