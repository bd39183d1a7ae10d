#pragma once

#include <QString>

// Merging an institution's workbooks of a second payer part into the joint workbooks of the
// report folder. Each merge changes only the joint workbook and saves it in place (a legacy .xls
// copy is saved as .xlsx beside its name and the copy removed); the second workbook is only read.
// A merge that fails leaves the joint file as it was and throws joint::JointStop (or the
// workbook layer's error).
namespace joint {

// Invoice layouts; row 16 is the data row of all of them.
enum class InvoiceLayout {
  Main,              // sfakt<N>.xls, sfakt<N>_ON.xls: total row 17, amounts in column 8
  NonAttached,       // sfakt<N>_Neprik.xls: no total row, amounts in column 8
  AdditionalTariff,  // sfakt<N>_FF.xls, sfakt<N>_TF.xls: total row 18, amounts in column 9
  Tr,                // sfakt<N>_TR.xls: total row 17, amounts in column 9
};

// Register of treated patients: the second register's rows from firstRow down to two rows above
// its version row are appended below the joint register's rows under the second register's
// heading, the footer is recomputed from both footers and the version line kept.
// firstRow 7 with versionShift 4, or 8 with 7. Each register's footer is found by its layout:
// the register of the forming run has "Итого:" five rows above its version line and a children's
// line, whose cells are summed too; otherwise the footer lies four and three rows above it.
// Returns the saved joint file.
QString MergeRegisterBooks(const QString& joint, const QString& second, int firstRow, int versionShift);

// Invoice of a layout: day counts, amounts and totals of the second invoice added to the joint
// one. attachedVariant (main layout of a day hospital of an institution with an attached
// population) checks only the day count of the data row. Returns the saved joint file.
QString MergeInvoiceBooks(InvoiceLayout layout, const QString& joint, const QString& second,
                          bool attachedVariant = false);

// One-channel invoice (main layout). Without a second invoice (empty path) the joint one stays as
// it is. Returns the joint file.
QString MergeOneChannelInvoice(const QString& joint, const QString& second, bool attachedVariant);

// Bed-day profiles: columns 2 to 8 added cell by cell from row 7 down to the "ИТОГО" row.
// ownMessage reports a cell that is not a number with the profile message, else with the
// conversion's own text. Returns the saved joint file.
QString MergeProfileBooks(const QString& joint, const QString& second, bool ownMessage);

}  // namespace joint
