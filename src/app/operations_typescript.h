// The page's side of the operation table, written as TypeScript: the record
// types (records.ts) and the operation list with its typed wrappers
// (operations.ts), both for frontend/src/generated/. corvane-gen-operations
// writes them; a test fails when the committed files differ, so the page
// builds without a C++ build.
#pragma once

#include <string>
#include <vector>

namespace corvane::app {

struct GeneratedFile {
  std::string name;  // "records.ts", "operations.ts"
  std::string text;
};

std::vector<GeneratedFile> GenerateOperationsTypeScript();

}  // namespace corvane::app
