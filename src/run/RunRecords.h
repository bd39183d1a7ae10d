#pragma once

// Records the run's state keeps for the phases: the МЭК findings of the record being checked
// and the records priced 0.

#include <QString>
#include <QtGlobal>
#include <vector>

// One МЭК error of the treatment record being checked.
struct rMEK {
  qint32 CaseId = 0;     // ID_ILL of the stay
  quint16 MekCode = 0;   // the sanction's ground (S_OSN)
  QString MekText;       // the message, without a separator
};

// The МЭК list and the error text of the treatment record being checked. The run clears both
// at the start of every record; the checks append; the posting reads.
struct MekState {
  std::vector<rMEK> MekErrors;
  QString MekErrorText;

  void Clear() {
    MekErrors.clear();
    MekErrorText.clear();
  }
};

// A record priced 0 for a stated reason (printed by the run's act).
struct rNull {
  int MtlId = 0;
  QString Reason;
};
