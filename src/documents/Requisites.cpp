/*
 * Loads the institution's and the fund's requisites and writes invoice parts from them into fixed
 * cells of a sheet. These parts are the supplier and payer header, the signature rows, the federal
 * tariff text and the one-channel amount lines. A loader returns an empty struct when its row is
 * missing. WriteOneChannelLine leaves its total row to WriteOneChannelTotal, which writes the
 * signature rows in turn.
 */
#include "documents/Requisites.h"

#include "common/RunError.h"
#include "documents/DocumentTexts.h"
#include "documents/ExcelHelpers.h"
#include "documents/ReportSets.h"
#include "common/Text.h"


namespace documents {

namespace {

// Reads a column by name and trims it, so the fund's texts are already trimmed when written.
QString text(const Statement& q, const char* field) { return TrimSpaces(q.value(QLatin1String(field)).toString()); }

}  // namespace

Institution LoadInstitution(const QSqlDatabase& db, int lpuId) {
  Statement q(db, QStringLiteral(
                  "select l.name, l.fname, l.adr, l.phone_glv, l.p_c, l.bank, l.inn, l.kpp, l.bikbank, l.gl_vr, "
                  "l.gl_bx, lm.mcod, l.mod_pc, l.mod_rec_pay, l.mod_bank, l.mod_bikbank, l.mod_kbk, l.attach "
                  "from lpu l left join lpu_mcod lm on lm.lpu_id = l.id where l.id = :id"));
  q.bind(QStringLiteral(":id"), lpuId);
  Institution r;
  // With no row for the id, the result is a default Institution: empty texts and Attach 0.
  if (!q.first()) return r;
  // Columns are taken by position, so the select's order and these assignments must match.
  auto t = [&](int i) { return q.value(i).toString(); };
  r.Name = t(0);
  r.Fname = t(1);
  r.Adr = t(2);
  r.PhoneGlv = t(3);
  r.PC = t(4);
  r.Bank = t(5);
  r.Inn = t(6);
  r.Kpp = t(7);
  r.BikBank = t(8);
  r.GlVr = t(9);
  r.GlBx = t(10);
  r.Mcod = t(11);
  r.ModPc = t(12);
  r.ModRecPay = t(13);
  r.ModBank = t(14);
  r.ModBikBank = t(15);
  r.ModKbk = t(16);
  r.Attach = IntOf(q.value(17));
  return r;
}

FundRequisites LoadFundRequisites(const QSqlDatabase& db) {
  Statement q(db, QStringLiteral("select address, phone, p_c, bank, inn, kpp, bikbank from tfoms where id = 1"),
              Refusal::DriverText());
  FundRequisites r;
  if (!q.first()) return r;
  r.Address = text(q, "address");
  r.Phone = text(q, "phone");
  r.PC = text(q, "p_c");
  r.Bank = text(q, "bank");
  r.Inn = text(q, "inn");
  r.Kpp = text(q, "kpp");
  r.BikBank = text(q, "bikbank");
  return r;
}

void WriteInvoiceHeader(workbook::Sheet& s, const Institution& lpu, const FundRequisites& fund,
                        const QString& careText) {
  // Institution texts are loaded untrimmed and are trimmed here; the fund's texts were trimmed on
  // load.
  auto t = [](const QString& v) { return TrimSpaces(v); };
  s.setText(3, 2, t(lpu.Fname) + QStringLiteral(" (") + careText + QStringLiteral(")"));
  s.setText(4, 2, t(lpu.Adr) + QStringLiteral(", тел. ") + t(lpu.PhoneGlv));
  s.setText(5, 2, t(lpu.PC) + QStringLiteral(" ") + t(lpu.Bank));
  s.setText(6, 2, t(lpu.Inn) + QStringLiteral(" / ") + t(lpu.Kpp));
  s.setText(7, 2, t(lpu.BikBank));
  s.setText(9, 2, QStringLiteral("ТФ ОМС Тормалской области"));
  s.setText(10, 2, fund.Address + QStringLiteral(", тел. ") + fund.Phone);
  s.setText(11, 2, fund.PC + QStringLiteral(" ") + fund.Bank);
  s.setText(12, 2, fund.Inn + QStringLiteral(" / ") + fund.Kpp);
  s.setText(13, 2, fund.BikBank);
}

void WriteSignatureRows(workbook::Sheet& s, int row, int titleCol, int nameCol, const QString& head,
                        const QString& accountant) {
  s.setText(row, 1, QStringLiteral("Руководитель"));
  s.setText(row, 2, QStringLiteral("/") + head + QStringLiteral("/"));
  s.setText(row, titleCol, QStringLiteral("Главный бухгалтер"));
  s.setText(row, nameCol, QStringLiteral("/") + accountant + QStringLiteral("/"));
  s.setText(row + 2, 1, QStringLiteral("М.П."));
}

QString FederalTariffText(int hospitalType) {
  // Type 1 gets the standards-transition text; every other type gets the accessibility text.
  if (hospitalType == 1)
    return QStringLiteral(
        "Оплата медицинской помощи по дополнительному тарифу на поэтапный переход к оказанию медицинской помощи в "
        "соответствии со стандартами медицинской помощи, устанавливаемыми Минздравсоцразвития ( бюджет ФФ ОМС). За "
        "период с ");
  return QStringLiteral(
      "Оплата медицинской помощи по дополнительному тарифу на повышение доступности и качества медицинской помощи, в "
      "том числе предоставляемой врачами-специалистами  За период с ");
}

void WriteOneChannelLine(workbook::Sheet& s, const QString& dayUnit, int kdoms, Money onech, const QString& head,
                         const QString& accountant) {
  s.setText(16, 2, dayUnit);
  // The bed days go in column 3 of row 16 and of total row 17; the amount goes in columns 5 and 8.
  s.setNumber(16, 3, kdoms);
  s.setNumber(17, 3, kdoms);
  s.setNumber(16, 5, onech.toDouble());
  s.setNumber(16, 8, onech.toDouble());
  WriteOneChannelTotal(s, 17, onech, head, accountant);
}

void WriteOneChannelTotal(workbook::Sheet& s, int row, Money onech, const QString& head, const QString& accountant) {
  s.setText(row, 1, QStringLiteral("Всего"));
  s.setNumber(row, 5, onech.toDouble());
  s.setNumber(row, 8, onech.toDouble());
  // For a one-line invoice the grid is A16:H17. The signature rows start two rows below the total,
  // and "М.П." falls four rows below.
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H") + QString::number(row));
  WriteSignatureRows(s, row + 2, 5, 6, head, accountant);
}

}  // namespace documents
