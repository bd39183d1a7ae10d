#pragma once

struct RunContext;

namespace reception {

// The folders and working dBase copies of a forming run without registry packages ("Отчет по
// стационару/<hospital type>/<insurer>/"), made once its pre-tests pass; the previous forming's
// onechcost.dat files go. Copies left by an earlier run are kept. A table that is missing or
// cannot be copied is told once in a warning.
void PrepareFormingCopies(RunContext& ctx);

}  // namespace reception
