// The operations of areas that have not landed yet. Each area's engineer
// moved its operations into ops_<area>.cpp and deleted its rows here; every
// area has landed, so no name answers NotBuiltError any more. The pair stays
// for the dispatcher, which asks before it calls an operation.
#include "app/not_built.h"

#include <string>

namespace corvane::app {

bool IsNotBuilt(std::string_view) { return false; }

Error NotBuiltError(std::string_view operation) {
  return Error("operation not available yet: " + std::string(operation));
}

}  // namespace corvane::app
