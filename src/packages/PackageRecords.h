#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// One case that the registry-package loader failed to load.
struct rOsh {
  QString Message;  // the error text
  QString Nomib;    // case-history number of the faulty case
  QString Family;   // the patient's surname
};

// The institution's amounts of one treatment record of a loaded case.
struct PatientSheet {
  qint16 NomMtl = 0;
  double Sumv = 0;
  double SumvOne = 0;
};

// One patient case loaded from a registry package.
struct oPacient {
  qint32 CaseId = 0;   // the stay id (ID_ILL) given to the case
  QString IdPac;       // the person's id in the package
  QString NHistory;    // case-history number
  std::vector<PatientSheet> Sheets;
};
