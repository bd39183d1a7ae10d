// Reference lists of a real fund's size for the month benchmark (see ReferenceLists.cpp).
#pragma once

#include <QSqlDatabase>

namespace bench {

// Adds the lists to the demo fund database; none of the rows matches a stay of the benchmark's
// report, so that the acts, prices and documents stay those of the demo lists.
void AddFundSizeReferenceLists(const QSqlDatabase& db);

}  // namespace bench
