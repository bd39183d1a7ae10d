#pragma once

// The outgoing registry pair of one payer: personal data (PERS_LIST) and cases (ZL_LIST) of the
// run's reports, saved, zipped with the directory files and documents, and the reports marked
// as uploaded.

#include "packages/PayerCondition.h"

#include <QString>
#include <QStringList>

#include <memory>

struct RunContext;

namespace packages {

// mode 0: the insurer of the condition (its recipient S45001 or S45002), documentFiles the
// payer's documents to zip; mode 1: the out-of-region patients (recipient T45), zipped with
// ExtraZipFiles. Writes nothing when the recipient or the rows are missing. Returns false when
// a message ended it before saving.
bool WriteRegistryPair(RunContext& ctx, const PayerCondition& condition, int mode, const QStringList& documentFiles);

// A pair made on a thread and connections of its own while the run's thread makes payer
// documents: an insurer's (mode 0) during its documents, the out-of-region patients' (mode 1)
// during the last insurer's. The files are written meanwhile; its messages and act lines, the
// reports' upload mark and the zip wait for finish(). Gone unfinished, it stops and its files go.
class RegistryPairAhead {
 public:
  // Nothing when it is to be written in turn: the cases not committed yet, at the desk, nothing
  // to write, or no connection or thread to be had.
  // committed: what the run wrote is committed for other connections to see, although its cases
  // are not committed as a whole yet (RunState::CasesCommitted).
  static std::unique_ptr<RegistryPairAhead> start(RunContext& ctx, const PayerCondition& condition, int mode = 0,
                                                  bool committed = false);
  ~RegistryPairAhead();
  RegistryPairAhead(const RegistryPairAhead&) = delete;
  RegistryPairAhead& operator=(const RegistryPairAhead&) = delete;

  // Once, as WriteRegistryPair would end: its messages, its error, or the pair zipped.
  bool finish(const QStringList& documentFiles);

 private:
  struct Work;
  explicit RegistryPairAhead(std::unique_ptr<Work> work);
  std::unique_ptr<Work> work_;
};

}  // namespace packages
