/*
 * Maps an insurer code to the payer record the payer documents use, and reads the requisites of a
 * TFOMS row; every text read is trimmed of spaces.
 */
#include "packages/Payers.h"

#include "common/Text.h"
#include "documents/DocumentCommon.h"
#include "run/RunContext.h"

namespace packages {

// Only the three listed codes get a TFOMS ID; any other code keeps itself as the code, with TFOMS
// ID 0 and an empty short name. For example, 1234 gives {1234, 0, ""}.
Payer PayerFor(int insurerCode) {
  switch (insurerCode) {
    case 2778: return {2778, 3, QStringLiteral("Велнор")};
    case 2779: return {2779, 2, QStringLiteral("КРВ")};
    case 2989: return {2989, 5, QString()};
    default: return {insurerCode, 0, QString()};
  }
}

// A positive id selects that row. Zero or a negative id uses the second query, which takes the row
// with the smallest ID. Only the first query text has an :id parameter, so the bind is skipped
// otherwise.
PayerRequisites LoadPayerRequisites(const RunContext& ctx, int id) {
  Statement q(ctx.db, id > 0 ? QStringLiteral("select fname, indx, address, phone, inn, kpp, bank, p_c, bikbank from tfoms "
                                              "where id = :id")
                         : QStringLiteral("select first 1 fname, indx, address, phone, inn, kpp, bank, p_c, bikbank "
                                          "from tfoms order by id"));
  if (id > 0) q.bind(QStringLiteral(":id"), id);
  PayerRequisites r;
  // When no row is found, all nine fields stay empty.
  if (!q.first()) return r;
  auto v = [&](int i) { return TrimSpaces(q.value(i).toString()); };
  r.Fname = v(0);
  r.Indx = v(1);
  r.Address = v(2);
  r.Phone = v(3);
  r.Inn = v(4);
  r.Kpp = v(5);
  r.Bank = v(6);
  r.PC = v(7);
  r.BikBank = v(8);
  return r;
}

}  // namespace packages
