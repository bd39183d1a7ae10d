#pragma once

// Working state of one call of WritePayerDocuments for an insurer (internal to the payer
// documents).

#include "common/Money.h"
#include "packages/PayerCondition.h"
#include "packages/PayerDocuments.h"
#include "reception/documents/DocumentCommon.h"

#include <QString>
#include <QStringList>

#include <array>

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
  void invoiceHeader(workbook::Sheet& s, const PayerRequisites& buyer) const;
  // Federal and territorial additional-tariff invoices over all slots (children's share of the
  // payer too), the modernisation bill with the federal one.
  void additionalTariffDocuments();
  void modernisationBill(const QString& federalText, const QVariant& kdoms, const QVariant& ffoms,
                         const QVariant& childKdoms, const QVariant& childFfoms);

  // File places.
  bool packageRoute() const;
  QString payerFolderFile(const QString& name) const;  // OutputBaseDir/temp/<code>/name
  QString workFile(const QString& name) const;         // the current folder's file
  // "(" + kind + ")_" + short name + tail
  QString suffix(const QString& tail = QStringLiteral(".xlsx")) const;
  QString N() const;                                   // hospital type of the main window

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

  QStringList registerFiles_;
};

// Signature names, shortened from the institution's row each time they are printed.
QString HeadName(const documents::Institution& lpu);
QString AccountantName(const documents::Institution& lpu);

// "Реестр ... с DD.MM.YYYY по DD.MM.YYYY" tails and the like.
QString PeriodTail(const RunContext& ctx);  // "с DD.MM.YYYY по DD.MM.YYYY"

}  // namespace packages
