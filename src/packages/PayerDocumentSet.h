#pragma once

// Working state of one call of WritePayerDocuments for an insurer (internal to the payer
// documents).

#include "common/Money.h"
#include "run/PackageRecords.h"
#include "packages/PayerCondition.h"
#include "packages/Payers.h"
#include "data/ReadAside.h"
#include "documents/DocumentCommon.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct RunContext;

namespace packages {

// The readings a payer's documents take, started on connections of their own.
struct PayerReadings {
  struct InvoiceLine {
    qint64 days = 0;
    Money amount;
  };
  // A slot's invoice lines in one reserve pass: the last insurer's and the total of all.
  struct SlotLines {
    InvoiceLine last, total;
  };
  struct TariffFigures {
    bool found = false;
    QVariant kdoms, ffoms, tfoms, childKdoms, childFfoms, childTfoms;
  };
  // An insurer of a slot's register of treated patients and its stays in the register's order.
  struct RegisterInsurer {
    QString polis, companyName;
    std::vector<documents::RegisterStay> stays;
  };
  using RegisterHeads = std::vector<std::vector<RegisterInsurer>>;  // by slot
  int insurer = 0;  // PayerCondition::insurer() of the payer they are for
  std::unique_ptr<firebird::ReadAside<documents::ProfileRecordSums>> profileSums;
  std::unique_ptr<firebird::ReadAside<std::pair<int, Money>>> oneChannel;
  std::map<std::pair<int, int>, std::unique_ptr<firebird::ReadAside<SlotLines>>> slotLines;  // by slot and pass
  std::unique_ptr<firebird::ReadAside<TariffFigures>> tariff;
  std::unique_ptr<firebird::ReadAside<RegisterHeads>> registerHeads;
};

class PayerDocumentSet {
 public:
  PayerDocumentSet(RunContext& ctx, const PayerCondition& condition, const QString& workFolder);

  // Starts reading the sums of the invoices and of the bed-profile register, each on a connection
  // and a thread of its own, while the documents are written; only once the run's cases are
  // committed. Takes instead the readings started ahead for this payer (RunState::PayerReadingsAhead).
  void startReading();
  // Starts the readings of the payer whose documents follow (RunState::NextInsurerCode) and keeps
  // them in RunState::PayerReadingsAhead. What this payer's documents write to the database is
  // none of what they read.
  void startNextPayerReading() const;
  // Starts an insurer's readings, the run's cases committed or not, and keeps them in
  // RunState::PayerReadingsAhead; a failure to start them leaves them to be read in turn, where
  // the error meets the documents in their own place.
  // withRegister: also the stays of its register of treated patients (else they are read from
  // startReading() on).
  static void StartReadingAhead(RunContext& ctx, int insurerCode, const QString& workFolder, bool withRegister);
  // Each returns false when the whole routine ends (its message has been shown).
  bool oneChannelInvoice();
  bool invoices();
  void bill();
  void profileRegister();
  void treatedRegister();

  // Registers of treated patients saved on the package route (they go into the zip).
  const QStringList& registerFiles() const { return registerFiles_; }

 private:
  void readAside(bool withRegister);  // readings_ started, on connections of their own
  void readRegisterHeadsAside();
  // Invoice parts.
  void invoiceHeader(workbook::Sheet& s, const PayerRequisites& buyer) const;
  using InvoiceLine = PayerReadings::InvoiceLine;
  using SlotLines = PayerReadings::SlotLines;
  using SlotLinesReading = firebird::ReadAside<SlotLines>;
  SlotLinesReading::Read slotLinesReading(int index, int pass, bool attached) const;
  bool slotInvoice(const QString& tpl, int index, int pass, bool attached);
  bool attachedInvoices() const;
  // Federal and territorial additional-tariff invoices over all slots (children's share of the
  // payer too), the modernisation bill with the federal one.
  void additionalTariffDocuments();
  using TariffFigures = PayerReadings::TariffFigures;
  using TariffReading = firebird::ReadAside<TariffFigures>;
  TariffReading::Read tariffReading() const;
  std::unique_ptr<workbook::Workbook> openTariffInvoice();
  void tariffBody(workbook::Sheet& s, const QString& text, int tariffCode, const QVariant& kdoms,
                  const QVariant& amount, const QVariant& childKdoms, const QVariant& childAmount) const;
  void federalTariffInvoice(const TariffFigures& f, const QString& period);
  void territorialTariffInvoice(const TariffFigures& f, const QString& period);
  void modernisationBill(const QString& federalText, const QVariant& kdoms, const QVariant& ffoms,
                         const QVariant& childKdoms, const QVariant& childFfoms);

  // File places.
  bool packageRoute() const;
  QString payerFolderFile(const QString& name) const;  // OutputBaseDir/temp/<code>/name
  QString workFile(const QString& name) const;         // the current folder's file
  // "(" + kind + ")_" + short name + tail
  QString suffix(const QString& tail = QStringLiteral(".xlsx")) const;
  QString N() const;                                   // hospital type of the main window
  // The file of slot index's own document: on the package route the payer folder's name (the
  // next reports of the slot's hospital type numbered "_2", "_3" ...), on the folder route the
  // current folder's name (the next slots numbered).
  QString slotFile(int index, const QString& packageName, const QString& folderName) const;

  RunContext& ctx_;
  PayerCondition cond_;
  QString workFolder_;
  Payer payer_;
  documents::Institution lpu_;
  PayerRequisites payerRow_;
  QString careText_;  // the care caption last set

  // The bill's figures: bed-days and amounts of every slot's invoices, main and reserve passes.
  qint64 billDays_ = 0;
  Money billAmount_;

  using ProfileSumsReading = firebird::ReadAside<documents::ProfileRecordSums>;
  ProfileSumsReading::Read profileSumsReading() const;
  // The one-channel invoice's bed-days and amount.
  using OneChannelReading = firebird::ReadAside<std::pair<int, Money>>;
  OneChannelReading::Read oneChannelReading() const;
  // The insurers and stays of every slot's register of treated patients (their records are read
  // as the register is written).
  using RegisterHeads = PayerReadings::RegisterHeads;
  using RegisterHeadsReading = firebird::ReadAside<RegisterHeads>;
  RegisterHeadsReading::Read registerHeadsReading() const;

  QStringList registerFiles_;
  PayerReadings readings_;
};

// Signature names, shortened from the institution's row each time they are printed.
QString HeadName(const documents::Institution& lpu);
QString AccountantName(const documents::Institution& lpu);

// "Реестр ... с DD.MM.YYYY по DD.MM.YYYY" tails and the like.
QString PeriodTail(const RunContext& ctx);  // "с DD.MM.YYYY по DD.MM.YYYY"

}  // namespace packages
