// Where GetMCPInfo finds corvane-mcp and the configuration it hands out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "common/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ScopedEnv;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;

// Builds the exact text expected of the configuration, down to its blanks, and checks which path
// GetMCPInfo reports for a given program path, HOME and set of files on disk. Each case arranges
// the files, creates an App whose program_path is a lambda, and reads the returned record. Config
// inserts the path unescaped, so it suits only paths that need no JSON escaping; the test with
// quotes in the folder name parses the text instead.
std::string Config(const std::string& path) {
  return "{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"command\": \"" + path + "\"\n    }\n  }\n}";
}

TEST(MCPInfo, FindsTheProgramBesideTheAppThenInTheUsersBinFolder) {
  TempDir tmp;
  const fs::path program_dir = tmp / "portable";
  const fs::path home = tmp / "home";
  const fs::path installed = home / ".local" / "bin" / "corvane-mcp";

  // The cases must run in this order, because they share one directory tree and each arrange
  // starts from what the one before left. The second case leaves a folder beside the program and
  // the third removes the installed file, so the last two find nothing without arranging anything.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> home;  // nullopt: HOME unset
    std::string want_path;
    bool want_exists;
  } cases[] = {
      {"beside the program, whatever HOME holds",
       [&] {
         fs::create_directories(program_dir);
         WriteFile(program_dir / "corvane-mcp", "");
         fs::create_directories(installed.parent_path());
         WriteFile(installed, "");
       },
       home.string(), (program_dir / "corvane-mcp").string(), true},
      {"a folder beside the program does not count",
       [&] {
         // The folder takes the very name of the program, so a test for mere existence would
         // accept it and never go on to the file under HOME.
         fs::remove(program_dir / "corvane-mcp");
         fs::create_directory(program_dir / "corvane-mcp");
       },
       home.string(), installed.string(), true},
      {"neither: the installation's place, not there",
       [&] { fs::remove(installed); }, home.string(), installed.string(), false},
      {"no home folder: the place as the user writes it", [] {}, std::nullopt, "~/.local/bin/corvane-mcp", false},
      {"an empty HOME likewise", [] {}, std::string(), "~/.local/bin/corvane-mcp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ScopedEnv env;
    env.Set("HOME", c.home);
    AppOptions options;
    options.mcp_tool_count = 14;
    // No file named Corvane is created: the lookup needs only the folder part of this path.
    options.program_path = [&] { return Result<std::string>((program_dir / "Corvane").string()); };
    auto info = App::Create(options)->GetMCPInfo();
    EXPECT_EQ(info.BinaryPath, c.want_path);
    EXPECT_EQ(info.BinaryExists, c.want_exists);
    EXPECT_EQ(info.ConfigJSON, Config(c.want_path));
    EXPECT_EQ(info.ToolCount, 14);
  }
}

TEST(MCPInfo, WithoutTheProgramsPathTheWorkingFolderIsLookedIn) {
  TempDir tmp;
  const fs::path old = fs::current_path();
  // The working folder belongs to the whole process, so it is set back right after the call,
  // before any check and before the temporary directory goes away. The expected path is relative,
  // with no folder in front.
  fs::current_path(tmp.path());
  WriteFile(tmp / "corvane-mcp", "");
  AppOptions options;
  options.program_path = [] { return Result<std::string>(std::unexpected(Error("no /proc"))); };
  auto info = App::Create(options)->GetMCPInfo();
  fs::current_path(old);
  EXPECT_EQ(info.BinaryPath, "corvane-mcp");
  EXPECT_TRUE(info.BinaryExists);
}

TEST(MCPInfo, TheConfigurationIsJSONWithThePathEscaped) {
  TempDir tmp;
  // Quotes and a backslash would break the JSON if pasted in as they are, and the angle brackets
  // test the stricter escaping checked at the end.
  const fs::path dir = tmp / "a \"quoted\" \\ <dir>";
  fs::create_directories(dir);
  WriteFile(dir / "corvane-mcp", "");
  AppOptions options;
  options.program_path = [&] { return Result<std::string>((dir / "Corvane").string()); };
  auto info = App::Create(options)->GetMCPInfo();
  ASSERT_TRUE(info.BinaryExists);
  auto doc = ParseJson(info.ConfigJSON);
  ASSERT_TRUE(doc.has_value()) << info.ConfigJSON;
  EXPECT_EQ((*doc)["mcpServers"]["corvane"]["command"], (dir / "corvane-mcp").string());
  EXPECT_NE(info.ConfigJSON.find("\\\"quoted\\\" \\\\ \\u003cdir\\u003e"), std::string::npos) << info.ConfigJSON;
}

}  // namespace
}  // namespace corvane::app
