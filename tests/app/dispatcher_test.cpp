/*
 * Follows a call from an operation name and JSON argument text to an App method, and its result or
 * error back to text. The operation table is first compared with the signatures bound to App,
 * because the later tests walk that table to build their calls. Most tests wrap an App that was
 * not started, which shows what each operation answers with no store or window; one calls Startup
 * first so that URLs reach the launcher. Recording ports take the place of the desktop, and their
 * logs show what got through.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/app.h"
#include "app/not_built.h"
#include "app/operations.h"
#include "common/json.h"
#include "support/recording_ports.h"
#include "support/temp_dir.h"

namespace corvane::app {
namespace {

using corvane::testing::RecordingPorts;

// The table and App's methods, as the dispatcher binds them, say the same.
TEST(Operations, TableMatchesAppMethods) {
  auto ops = Operations();
  // A change in the number of operations has to be made here too. The count catches an entry
  // dropped from both the table and the bindings, which the pairwise comparison below would not
  // notice.
  ASSERT_EQ(ops.size(), 75u);
  std::set<std::string_view> names;
  // insert reports false for a name already in the set, so a duplicate is named in the failure.
  for (const auto& op : ops) EXPECT_TRUE(names.insert(op.name).second) << "twice: " << op.name;

  auto bound = BoundSignatures();
  // This has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(bound.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    const OperationSpec& op = ops[i];
    const BoundSignature& b = bound[i];
    SCOPED_TRACE(std::string(op.name));
    EXPECT_EQ(b.name, op.name) << "bindings in the table's order";
    // Fatal for the same reason: the inner loop indexes both argument lists up to the table's
    // length.
    ASSERT_EQ(b.args.size(), op.args.size());
    for (size_t a = 0; a < op.args.size(); ++a) {
      EXPECT_EQ(b.args[a].kind, op.args.begin()[a].kind) << "argument " << a + 1;
      // The kind alone would let two different record types pass for each other, so the record is
      // compared as well.
      EXPECT_EQ(b.args[a].record, op.args.begin()[a].record) << "argument " << a + 1;
    }
    EXPECT_EQ(b.result, op.result);
    EXPECT_EQ(b.result_record, op.result_record);
    EXPECT_EQ(b.has_error, op.has_error);
  }
}

// A call with the right number of null arguments (each the kind's empty
// value) to App before start-up: no store, no window.
std::string NullArgs(const OperationSpec& op) {
  // Two arguments give "[null,null]" and none give "[]". The right count matters: a wrong one
  // would be refused by the argument check before App was reached.
  std::string json = "[";
  for (size_t i = 0; i < op.args.size(); ++i) json += i ? ",null" : "null";
  return json + "]";
}

// The operations that need no store, or that without one do something a
// test must not (move data directories, show dialogs, reach the network).
const std::set<std::string_view> kWithoutStore = {
    "BringToFront", "WindowMinimise", "WindowToggleMaximise", "WindowIsMaximised", "WindowClose",
    "QuitApplication", "OpenExternalURL", "DetectProvider", "StartOAuthLogin", "ComposeFullHTML", "GetMCPInfo",
    "GetPreferences", "GetAutoStart", "SetTrayLanguage", "VerifyPrivacyPIN", "GetStorageStatus",
    "ChooseAndMigrateStorageDir", "MigrateStorageDirTo", "ResetStorageToDefault", "UseOneDriveStorage",
    "CheckForUpdates", "ApplyStagedUpdateAndRestart", "DownloadAndInstallUpdate",
};

// Startup is not called, so the store stays closed. An operation added to the table is covered
// here by default, and has to be listed in kWithoutStore if it can answer, or act, without a
// store.
TEST(Dispatcher, EveryOperationNeedingTheStoreSaysItIsNotOpen) {
  RecordingPorts ports;
  AppOptions options;
  options.ports = ports.Ports();
  Dispatcher d(App::Create(options));
  for (const auto& op : Operations()) {
    // An operation with no error in its signature has no way to report the closed store, so it is
    // skipped.
    if (!op.has_error || kWithoutStore.contains(op.name)) continue;
    SCOPED_TRACE(std::string(op.name));
    auto out = d.Call(op.name, NullArgs(op));
    ASSERT_FALSE(out.has_value()) << *out;
    // Operations marked as not built answer with their own error, which differs from the
    // closed-store one.
    const std::string want = IsNotBuilt(op.name) ? NotBuiltError(op.name).Text() : ErrStoreNotOpen().Text();
    EXPECT_EQ(out.error().Text(), want);
  }
}

// Window operations before start-up succeed and do nothing. Empty argument text, as in the
// WindowClose row, counts as no arguments, and a null text argument arrives as empty text, which
// then fails the scheme check like any URL without a supported scheme.
TEST(Dispatcher, TheOperationsWithoutAStoreAnswer) {
  RecordingPorts ports;
  AppOptions options;
  options.ports = ports.Ports();
  options.mcp_tool_count = 14;
  // A path that does not exist keeps the answer independent of where the test binary lies.
  options.program_path = [] { return Result<std::string>("/nonexistent/corvane"); };
  Dispatcher d(App::Create(options));
  struct Case {
    const char* op;
    const char* args;
    const char* want;  // the result, or "error: <text>"
  } cases[] = {
      {"BringToFront", "[]", "null"},
      {"WindowMinimise", "[]", "null"},
      {"WindowToggleMaximise", "[]", "false"},
      {"WindowIsMaximised", "[]", "false"},
      {"WindowClose", "", "null"},
      {"QuitApplication", "[]", "null"},
      {"OpenExternalURL", "[\"ftp://x\"]", "error: unsupported external URL scheme"},
      {"OpenExternalURL", "[null]", "error: unsupported external URL scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    auto out = d.Call(c.op, c.args);
    // Folds success and failure into one text, so a row can expect either.
    EXPECT_EQ(out ? *out : "error: " + out.error().Text(), c.want);
  }
  EXPECT_TRUE(ports.window->log.Calls().empty()) << "no window before start-up";

  auto info = d.Call("GetMCPInfo", "[]");
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  auto doc = ParseJson(*info);
  ASSERT_TRUE(doc.has_value());
  // The count comes from options.mcp_tool_count, set to 14 above.
  EXPECT_EQ((*doc)["toolCount"], 14);
}

// Arguments are checked from the outside in: size, nesting, JSON syntax, array, count, then each
// argument's kind and its members. Messages count arguments from 1 and give the parameter's name;
// for a nested record they also give the path down to the member.
TEST(Dispatcher, BadCallsAreErrorsNamingTheOperation) {
  RecordingPorts ports;
  AppOptions options;
  options.ports = ports.Ports();
  DispatcherLimits limits;
  // Small limits keep the oversized rows short. The byte limit covers the whole argument text:
  // 5000 letters plus two brackets and two quotes make 5004.
  limits.max_argument_bytes = 4096;
  limits.max_nesting = 8;
  Dispatcher d(App::Create(options), limits);
  struct Case {
    const char* name;
    std::string op;
    std::string args;
    std::string want;
  } cases[] = {
      {"unknown name", "Nope", "[]", "unknown operation: Nope"},
      {"name case counts", "getBootstrap", "[]", "unknown operation: getBootstrap"},
      {"invalid UTF-8 in the name", "Get\xff", "[]", "unknown operation: Get\xEF\xBF\xBD"},
      {"not JSON", "ToggleRead", "[\"a\",", "ToggleRead: arguments: invalid JSON: "},
      {"object, not array", "ToggleRead", "{\"id\":\"a\"}", "ToggleRead: arguments must be a JSON array, not object"},
      {"too few", "ToggleRead", "[\"a\"]", "ToggleRead: takes 2 arguments, got 1"},
      {"too many", "GetBootstrap", "[1]", "GetBootstrap: takes 0 arguments, got 1"},
      {"one argument", "ArchiveMessage", "[]", "ArchiveMessage: takes 1 argument, got 0"},
      {"text wanted", "ArchiveMessage", "[7]", "ArchiveMessage: argument 1 (messageId) must be text, not number"},
      {"bool wanted", "ToggleRead", "[\"a\",\"yes\"]", "ToggleRead: argument 2 (read) must be bool, not string"},
      {"list wanted", "BatchAction", "[\"a\",\"archive\"]",
       "BatchAction: argument 1 (messageIds) must be list of text, not string"},
      {"list of text wanted", "BatchAction", "[[\"a\",1],\"archive\"]",
       "BatchAction: argument 1 (messageIds) must be list of text, not array"},
      {"record wanted", "SaveRule", "[[]]", "SaveRule: argument 1 (rule) must be MailRule, not array"},
      {"record member of the wrong kind", "SaveRule", "[{\"name\":5}]",
       "SaveRule: argument 1 (rule): json: cannot read number into MailRule.name of type string"},
      {"nested record", "SaveAccount", "[{\"account\":{\"imapPort\":\"993\"}}]",
       "SaveAccount: argument 1 (request): SaveAccountRequest.account: json: cannot read string into "
       "MailAccount.imapPort of type int"},
      {"over the byte cap", "OpenExternalURL", "[\"" + std::string(5000, 'a') + "\"]",
       "OpenExternalURL: arguments of 5004 bytes are over the limit of 4096"},
      {"nested too deep", "OpenExternalURL", "[[[[[[[[[\"x\"]]]]]]]]]",
       "OpenExternalURL: arguments nest deeper than 8 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = d.Call(c.op, c.args);
    ASSERT_FALSE(out.has_value()) << *out;
    // Compares just the beginning, because the "not JSON" row leaves out the parser's own detail
    // after "invalid JSON: ". An answer shorter than the expected text still fails.
    EXPECT_EQ(out.error().Text().substr(0, c.want.size()), c.want) << out.error().Text();
  }
}

TEST(Dispatcher, TextFromTheBrowserIsReadAsTheBrowserMeantIt) {
  // The folder and the ports are declared before the app, so they are destroyed after it.
  corvane::testing::TempDir tmp;
  RecordingPorts ports;
  AppOptions options;
  options.ports = ports.Ports();
  // Puts the app's data under the temporary folder, since Startup runs for real here.
  options.data_dir = [&] { return tmp.str(); };
  options.log = [](const std::string&) {};
  auto app = App::Create(options);
  app->Startup(ShellContext{});
  Dispatcher d(app);
  // A lone surrogate (a string cut inside a pair), invalid UTF-8 and
  // brackets inside strings (not nesting) all reach the operation.
  for (const char* args : {"[\"https://x.org/\\ud83d\"]", "[\"https://x.org/\xff\"]",
                           "[\"https://x.org/[[[[[[[[[[[[[\"]"}) {
    SCOPED_TRACE(args);
    auto out = d.Call("OpenExternalURL", args);
    EXPECT_TRUE(out.has_value()) << out.error().Text();
  }
  // The lone surrogate and the stray byte both reach the launcher as one U+FFFD (EF BF BD), while
  // the brackets arrive unchanged.
  EXPECT_EQ(ports.launcher->log.Calls(),
            (std::vector<std::string>{"OpenURL(https://x.org/\xEF\xBF\xBD)", "OpenURL(https://x.org/\xEF\xBF\xBD)",
                                      "OpenURL(https://x.org/[[[[[[[[[[[[[)"}));
}

TEST(Dispatcher, ResultsAreValidUTF8) {
  // A program folder whose name is no UTF-8 (Linux file names are bytes).
  corvane::testing::TempDir tmp;
  // Neither byte can occur in UTF-8, so each turns into its own U+FFFD in the result.
  const std::filesystem::path folder = tmp / "\xff\xfe";
  std::filesystem::create_directory(folder);
  // The helper is looked up beside the program, so it has to exist in this folder; the program
  // file itself is not created.
  corvane::testing::WriteFile(folder / "corvane-mcp", "#!/bin/sh\n");
  RecordingPorts ports;
  AppOptions options;
  options.ports = ports.Ports();
  options.program_path = [&] { return Result<std::string>((folder / "corvane").string()); };
  Dispatcher d(App::Create(options));
  auto out = d.Call("GetMCPInfo", "[]");
  ASSERT_TRUE(out.has_value()) << out.error().Text();
  auto doc = ParseJson(*out);
  ASSERT_TRUE(doc.has_value()) << *out;
  // Replacement happens in the reported text alone. binaryExists is true below because the lookup
  // used the raw bytes; a lookup by the repaired name would find no such folder.
  EXPECT_EQ((*doc)["binaryPath"].get<std::string>(), (tmp / "\xEF\xBF\xBD\xEF\xBF\xBD/corvane-mcp").string());
  EXPECT_TRUE((*doc)["binaryExists"].get<bool>());
}

}  // namespace
}  // namespace corvane::app
