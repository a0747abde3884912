// A folder of the process's own for the fuzz properties that work on files
// (the vault, update packages, the MCP server's store), made at first use
// and removed at exit. It lies in /dev/shm when there is one: those
// properties write files at every input, and a disk's syncs would set the
// pace.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "require.h"

namespace corvane::fuzz {

inline const std::filesystem::path& ScratchDir() {
  namespace fs = std::filesystem;
  // Never destroyed: a static path would be gone before the exit handler
  // that removes the folder runs (it was registered before the path was
  // made, so it runs after its destructor).
  static const fs::path* dir = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "corvane-fuzz-XXXXXX").string();
    Require(::mkdtemp(tmpl.data()) != nullptr);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchDir(), ignored);
    });
    return new fs::path(tmpl);
  }();
  return *dir;
}

}  // namespace corvane::fuzz
