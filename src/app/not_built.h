// Bound operations whose area has not landed yet. The dispatcher answers
// them with "operation not available yet: <Name>" once their arguments
// have been checked. Each area's engineer deletes its rows from not_built.cpp.
#pragma once

#include <string_view>

#include "common/error.h"

namespace corvane::app {

bool IsNotBuilt(std::string_view operation);
Error NotBuiltError(std::string_view operation);

}  // namespace corvane::app
