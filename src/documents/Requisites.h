#pragma once

// The institution's and the fund's requisites and the invoice rows made of them: the header,
// the signature rows and the one-channel lines.

#include "common/Money.h"
#include "platform/workbook/Workbook.h"

#include <QSqlDatabase>
#include <QString>

namespace documents {

// The institution's row of the list: table LPU with its registry code from LPU_MCOD.
struct Institution {
  QString Name, Fname, Adr, PhoneGlv, PC, Bank, Inn, Kpp, BikBank, GlVr, GlBx, Mcod;
  QString ModPc, ModRecPay, ModBank, ModBikBank, ModKbk;
  int Attach = 0;
};
Institution LoadInstitution(const QSqlDatabase& db, int lpuId);

// The fund's own requisites: row 1 of TFOMS (empty texts when the row is missing).
struct FundRequisites {
  QString Address, Phone, PC, Bank, Inn, Kpp, BikBank;
};
FundRequisites LoadFundRequisites(const QSqlDatabase& db);

// Invoice header rows B3-B13 (supplier and payer).
void WriteInvoiceHeader(workbook::Sheet& s, const Institution& lpu, const FundRequisites& fund,
                        const QString& careText);
// "Руководитель" /head/ in A and B of row r, "Главный бухгалтер" and /accountant/ in the two
// columns given, "М.П." in A of row r + 2.
void WriteSignatureRows(workbook::Sheet& s, int row, int titleCol, int nameCol, const QString& head,
                        const QString& accountant);
// The federal additional-tariff invoice's line, up to "За период с ": round-the-clock care or
// the day types.
QString FederalTariffText(int hospitalType);
// A one-channel invoice of one line: the day unit, the bed days and the one-channel amount in
// row 16, then the total row 17 (WriteOneChannelTotal) with the bed days.
void WriteOneChannelLine(workbook::Sheet& s, const QString& dayUnit, int kdoms, Money onech, const QString& head,
                         const QString& accountant);
// The total row of a one-channel invoice: "Всего" and the amount, the grid from A16, the
// signature rows two rows below.
void WriteOneChannelTotal(workbook::Sheet& s, int row, Money onech, const QString& head, const QString& accountant);

}  // namespace documents
