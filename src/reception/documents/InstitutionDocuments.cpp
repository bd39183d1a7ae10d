/*
 * Picks the document set by population and calls its writers in a fixed order joined by &&, so the
 * first writer returning false skips every later one.
 */
#include "reception/documents/InstitutionDocuments.h"

#include "run/RunContext.h"
#include "reception/documents/Documents.h"

namespace documents {

namespace {

bool firstSet(DocRun& d) {
  return WriteOneChannelInvoices(d, false) && WriteLocalInvoice(d, false) && WriteProfileRegister(d, 0, true) &&
         WriteTreatedRegister(d, 0);
}

bool laterSets(DocRun& d) {
  return WriteOutOfRegionInvoices(d) && WriteProfileRegister(d, 1, false) && WriteTreatedRegister(d, 1) &&
         WriteOneChannelInvoices(d, true) && WriteLocalInvoice(d, true) && WriteProfileRegister(d, 0, false) &&
         WriteTreatedRegister(d, 0);
}

}  // namespace

bool WriteInstitutionDocuments(RunContext& ctx, int population) {
  if (ctx.in.Accepting()) return true;
  // DocRun loads the institution, fund requisites and signature names once for every writer of the
  // set.
  DocRun d(ctx);
  return population == 0 ? firstSet(d) : laterSets(d);
}

}  // namespace documents
