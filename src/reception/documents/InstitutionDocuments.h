#pragma once

// The institution's Excel documents of a forming run, filled from the templates of the
// template folder (AppState::ExcelTemplateDir) and saved as xlsx.

struct RunContext;

namespace documents {

// Writes a document set; nothing in report mode "Принять".
//   population 0: the first set, right after the local pass: the one-channel invoices, the
//     local invoice with its additional-tariff invoices, the bed-profile register and the
//     register of treated patients of the local population;
//   population 1: after the out-of-region pass: the out-of-region invoices and registers, the
//     one-channel invoices again and the local documents again (the second set).
// Returns false when the run must end here (a missing template folder, template or workbook:
// the message has been shown, the progress window closed and the main window restored).
bool WriteInstitutionDocuments(RunContext& ctx, int population);

}  // namespace documents
