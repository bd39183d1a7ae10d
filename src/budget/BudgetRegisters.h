#pragma once

#include "budget/BudgetContext.h"

#include <QString>

// The three registers of a forming run, written from the templates of the ExcelPath folder
// into the report folder.

namespace budget {

// The institution's requisites (LPU), trimmed.
struct Institution {
  QString FNAME, NAME, ADR, PHONE_GLV, P_C, BANK, INN, KPP, BIKBANK, GL_VR, GL_BX;
};

// What the three registers share: the run, the institution, the kind of care and the period.
struct RegisterFrame {
  RunContext& ctx;
  Gauge& gauge;
  int N = 1;
  int repn = 0;
  Institution lpu;
  QString phrase;  // the kind of care
  QString period;  // "dd.mm.yyyy по dd.mm.yyyy"

  // Starts a register: its progress text and its old output (output with %1 for the hospital
  // type) deleted. Returns the path of its template, empty when there is none (the register
  // is then not written).
  QString start(const QString& progress, const QString& output, const QString& templateName) const;
  // Saves the register as output.xlsx in the report folder.
  void save(workbook::Workbook& book, const QString& output) const;
};

// The summary register (SfaktN), the register of bed profiles (ProfilsN) and the register of
// treated patients (SreestrN).
void WriteSummaryRegister(const RegisterFrame& f);
void WriteProfileRegister(const RegisterFrame& f);
void WriteTreatedRegister(const RegisterFrame& f);

// The three registers of a forming run, in their order.
void WriteRegisters(BudgetContext& c);

}  // namespace budget
