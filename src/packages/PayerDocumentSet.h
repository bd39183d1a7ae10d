#pragma once

// Working state of one call of WritePayerDocuments for an insurer (internal to the payer
// documents).

#include "common/Money.h"
#include "run/PackageRecords.h"
#include "packages/PayerCondition.h"
#include "packages/Payers.h"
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

class PayerDocumentSet {
 public:
  PayerDocumentSet(RunContext& ctx, const PayerCondition& condition, const QString& workFolder);

  // Each returns false when the whole routine ends (its message has been shown).
  bool oneChannelInvoice();
  bool invoices();
  void bill();
  void profileRegister();
  void treatedRegister();

  // Registers of treated patients saved on the package route (they go into the zip).
  const QStringList& registerFiles() const { return registerFiles_; }

 private:
  // Invoice parts.
  void supplierName(workbook::Sheet& s) const;
  void invoiceHeader(workbook::Sheet& s, const PayerRequisites& buyer) const;
  struct InvoiceLine {
    qint64 days = 0;
    Money amount;
  };
  // A slot's invoice lines in one reserve pass: the last insurer's and the total of all.
  struct SlotLines {
    InvoiceLine last, total;
  };
  SlotLines readSlotLines(int index, int pass, bool attached) const;
  bool slotInvoice(const QString& tpl, int index, int pass, bool attached);
  bool attachedInvoices() const;
  // Federal and territorial additional-tariff invoices over all slots (children's share of the
  // payer too), the modernisation bill with the federal one.
  void additionalTariffDocuments();
  struct TariffFigures {
    bool found = false;
    QVariant kdoms, ffoms, tfoms, childKdoms, childFfoms, childTfoms;
  };
  TariffFigures readTariff() const;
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

  documents::ProfileRecordSums readProfileSums() const;
  // The one-channel invoice's bed-days and amount.
  std::pair<int, Money> readOneChannel() const;
  // An insurer of a slot's register of treated patients and its stays in the register's order.
  struct RegisterInsurer {
    QString polis, companyName;
    std::vector<documents::RegisterStay> stays;
  };
  using RegisterHeads = std::vector<std::vector<RegisterInsurer>>;  // by slot
  // The insurers and stays of every slot's register of treated patients (their records are read
  // as the register is written).
  RegisterHeads readRegisterHeads() const;

  QStringList registerFiles_;
};

// Signature names, shortened from the institution's row each time they are printed.
QString HeadName(const documents::Institution& lpu);
QString AccountantName(const documents::Institution& lpu);

// "Реестр ... с DD.MM.YYYY по DD.MM.YYYY" tails and the like.
QString PeriodTail(const RunContext& ctx);  // "с DD.MM.YYYY по DD.MM.YYYY"

}  // namespace packages
