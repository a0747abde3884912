// GetMCPInfo: where corvane-mcp lies and the client configuration that
// starts it. The program never starts or talks to corvane-mcp; an AI
// assistant starts it as a child process with no arguments, and it finds the
// data directory by itself.
#include <sys/stat.h>

#include <cstdlib>

#include "app/app.h"
#include "common/json.h"
#include "os/paths.h"
#include "os/process.h"

namespace corvane::app {
namespace {

constexpr const char* kMCPProgram = "corvane-mcp";
// Where the per-user installation puts it, below the home folder.
constexpr const char* kInstalledBelowHome = ".local/bin/corvane-mcp";
// The installation's place when the home folder is unknown, as the user
// would type it.
constexpr const char* kInstalledUnexpanded = "~/.local/bin/corvane-mcp";

// A file, not a folder (a link counts by what it points to).
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// {"mcpServers":{"corvane":{"command":path}}}, two blanks a level, one member
// a line, no final line break.
std::string ClientConfig(const std::string& path) {
  JsonWriter w;
  w.BeginObject().Key("mcpServers").BeginObject().Key("corvane").BeginObject();
  w.Member("command", path);
  w.EndObject().EndObject().EndObject();
  return IndentJson(w.str(), "  ");
}

}  // namespace

models::MCPInfo App::GetMCPInfo() {
  models::MCPInfo info;
  // A portable copy carries the server beside the desktop program; when the
  // program's own path is unknown, the bare name in the working folder.
  auto program = options_.program_path ? options_.program_path() : os::RunningProgramPath();
  std::string beside = program ? os::JoinPath(os::DirName(*program), kMCPProgram) : kMCPProgram;
  if (IsRegularFile(beside)) {
    info.BinaryPath = beside;
    info.BinaryExists = true;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    info.BinaryPath = os::JoinPath(home, kInstalledBelowHome);
    info.BinaryExists = IsRegularFile(info.BinaryPath);
  } else {
    info.BinaryPath = kInstalledUnexpanded;
  }
  info.ConfigJSON = ClientConfig(info.BinaryPath);
  info.ToolCount = options_.mcp_tool_count;
  return info;
}

}  // namespace corvane::app
