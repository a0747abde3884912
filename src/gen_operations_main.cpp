// corvane-gen-operations: writes the page's generated operation list and
// record types from the application's operation table.
//
//   corvane-gen-operations DIR          write DIR/records.ts and DIR/operations.ts
//   corvane-gen-operations --check DIR  exit 1 when a file in DIR differs
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/operations_typescript.h"

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int status = 0;
  for (const auto& file : corvane::app::GenerateOperationsTypeScript()) {
    const std::string path = dir + "/" + file.name;
    if (check) {
      std::string committed;
      if (!ReadFile(path, committed) || committed != file.text) {
        std::fprintf(stderr, "%s is out of date: run corvane-gen-operations %s\n", path.c_str(), dir.c_str());
        status = 1;
      }
    } else if (!WriteFile(path, file.text)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
