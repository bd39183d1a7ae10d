#pragma once

#include "platform/dbf/RowSet.h"

#include <QDateTime>
#include <QString>

struct Config;
class Operator;

// What the check of out-of-region patients reads of the main window.
struct InogCheckInputs {
  QString Folder;        // the report folder
  int MonthIndex = 0;    // 0..11
  QString YearText;      // text of the year control
  int HospitalType = 1;  // 1..4
  QString LpuName;       // NAME of the institution
  QString LpuUrov;       // UROV of the institution
  QDateTime Now;         // names the error list and dates its header
};

// "Проверка иногородних": checks the out-of-region stays of the report folder's dBase tables
// field by field, writes the error list (folder + "Инг_" + DDMMYYYYhhmmss + ".txt", Windows-1251)
// and shows it; with errors the list is archived by the archiver of the settings, a copy of the
// archive is offered to be saved and the viewer offers the archive. Returns the error list.
// Errors of the tables raise dbf::Error; a failed write of the list raises RunError.
QString btChIngClick(const InogCheckInputs& in, const Config& config, Operator& op);

// "ФАМИЛИЯ И.О. (№ ист.бол. NOMIB)" of a stay row.
QString PatientRefText(const dbf::RowSet::Row& stay);
