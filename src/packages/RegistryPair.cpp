#include "packages/RegistryPair.h"

namespace packages {

bool WriteRegistryPair(RunContext&, const PayerCondition&, int, const QStringList&) { return true; }

}  // namespace packages
