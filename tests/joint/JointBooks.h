#pragma once

#include "joint/JointWorkbooks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// Institution workbooks of a payer part, written as xlsx for the joint-report tests.
namespace jointtest {

// Register of treated patients: heading in (4, 2), one row per patient from firstRow (surname in
// column 2, amount in column 7), then the footer rows v-4 and v-3, a signature row, an empty row
// and the version row v.
struct Register {
  QString heading = QStringLiteral("Реестр пролеченных больных");
  QStringList patients;
  std::array<double, 10> footer{};  // amounts 1-10 of the footer cells
  int firstRow = 7;
  QString version = QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.7.8.18");
};
// Returns the version row.
int writeRegister(const QString& path, const Register& r);

// An invoice of a layout: data row 16 with days in column 3, a count in column 5 and the amount
// in the layout's money column; total row with "ВСЕГО:"; a non-attached invoice gets its care
// text in (16, 1) and the signature "Руководитель" in row signatureRow.
struct Invoice {
  joint::InvoiceLayout layout = joint::InvoiceLayout::Main;
  int days = 10;
  double count = 1;
  double amount = 1000;
  int signatureRow = 20;
};
void writeInvoice(const QString& path, const Invoice& i);

// Bed-day profiles: rows from 7 with columns 2-8, the last row named "ИТОГО".
void writeProfiles(const QString& path, const QList<std::array<double, 7>>& rows);

}  // namespace jointtest
