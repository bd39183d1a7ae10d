#pragma once

#include "platform/xml/Xml.h"
#include "support/RunHarness.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Element children given in order; a value kOmit leaves the element out.
using Fields = QList<QPair<QString, QString>>;
inline const QString kOmit = QStringLiteral("<omit>");

// Appends an element with text children: the defaults in their order, each replaced by the override
// of the same name (kOmit drops it); overrides of names not among the defaults follow at the end.
xml::Element AddFields(const xml::Element& parent, const char* name, const Fields& defaults,
                       const Fields& overrides = {});

// A received package of the institution 450001 (LPU 1) for March 2017, built in a report folder's
// temp folder as PrepareXmlPackages leaves it: the personal-data file and the case file of one
// recipient, Windows-1251.
class PackageFiles {
 public:
  // recipientCode "S45001", "S45002" or "T45".
  explicit PackageFiles(QString recipientCode = QStringLiteral("S45001"), QString tail = QStringLiteral("1703101"));

  xml::Document pers;
  xml::Document cases;

  // The personal-data header (ZGLV): DATA_FORMAT and VORNAK_VER may be given.
  void header(const Fields& overrides = {});
  xml::Element addPerson(const QString& idPac, const Fields& overrides = {});
  // A ZAP with PR_NOV and PACIENT; stay cards and records are added to it.
  xml::Element addZap(const QString& idPac, const Fields& pacient = {}, const QString& prNov = QStringLiteral("0"));
  xml::Element addStayCard(const xml::Element& zap, const Fields& overrides = {});
  xml::Element addRecord(const xml::Element& zap, int num, const Fields& overrides = {});
  // A whole case: person, ZAP, stay card and record 1.
  xml::Element addCase(const QString& idPac, const Fields& stay = {}, const Fields& record = {},
                       const Fields& person = {});

  QString recipientCode() const { return recipient_; }
  QString stem() const { return stem_; }        // H + recipient + M450001 + "_" + tail
  QString persStem() const { return QStringLiteral("L") + stem_.mid(1); }
  QString archiveName() const { return stem_ + QStringLiteral(".zip"); }

  // Writes both files into reportFolder/temp/<archive name>/ (file names in upper case when asked).
  QString write(const QString& reportFolder, bool upperExtension = false) const;

 private:
  QString recipient_;
  QString stem_;
  bool headerWritten_ = false;
  int zaps_ = 0;
};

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
