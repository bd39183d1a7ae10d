#include "reception/documents/InstitutionDocuments.h"

#include "run/RunContext.h"
#include "reception/documents/Documents.h"

namespace documents {

namespace {

bool firstSet(DocRun& d) {
  ReadProfileSumsAhead(d, 0);
  ReadLocalStaysAhead(d);
  return WriteOneChannelInvoices(d, false) && WriteLocalInvoice(d, false) && WriteProfileRegister(d, 0, true) &&
         WriteTreatedRegister(d, 0);
}

bool laterSets(DocRun& d) {
  ReadProfileSumsAhead(d, 1);
  ReadProfileSumsAhead(d, 0);
  // The out-of-region invoices' many small statements go first, before the larger readings ahead
  // take every processor.
  if (!WriteOutOfRegionInvoices(d)) return false;
  ReadLocalRegisterAhead(d);
  ReadLocalInvoiceAhead(d);
  // From here to the run's end the run writes nothing the payer documents read.
  if (d.ctx.packages) d.ctx.packages->StartFirstPayerAhead(d.ctx);
  return WriteProfileRegister(d, 1, false) && WriteTreatedRegister(d, 1) &&
         WriteOneChannelInvoices(d, true) && WriteLocalInvoice(d, true) && WriteProfileRegister(d, 0, false) &&
         WriteTreatedRegister(d, 0);
}

}  // namespace

bool WriteInstitutionDocuments(RunContext& ctx, int population) {
  if (ctx.in.Accepting()) return true;
  DocRun d(ctx);
  return population == 0 ? firstSet(d) : laterSets(d);
}

}  // namespace documents
