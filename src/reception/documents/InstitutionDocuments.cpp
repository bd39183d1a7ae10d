#include "reception/documents/InstitutionDocuments.h"

#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "reception/documents/Documents.h"

namespace documents {

namespace {

bool firstSet(DocRun& d) {
  return WriteOneChannelInvoices(d, false) && WriteLocalInvoice(d, false) && WriteProfileRegister(d, 0, true) &&
         WriteTreatedRegister(d, 0);
}

bool laterSets(DocRun& d) {
  ReadLocalRegisterAhead(d);
  return WriteOutOfRegionInvoices(d) && WriteProfileRegister(d, 1, false) && WriteTreatedRegister(d, 1) &&
         WriteOneChannelInvoices(d, true) && WriteLocalInvoice(d, true) && WriteProfileRegister(d, 0, false) &&
         WriteTreatedRegister(d, 0);
}

}  // namespace

bool WriteInstitutionDocuments(RunContext& ctx, int population) {
  if (ctx.in.Accepting()) return true;
  // The later sets read the local register's data on a connection of its own while the other
  // documents are made: what the run wrote since the out-of-region pricing committed (the
  // reports' totals) is committed first. Not before the first set: the first reading after the
  // local pricing's commit would clean up every record version the pricing replaced, on the spot.
  if (population != 0) reception::CommitForReaders(ctx);
  DocRun d(ctx);
  return population == 0 ? firstSet(d) : laterSets(d);
}

}  // namespace documents
