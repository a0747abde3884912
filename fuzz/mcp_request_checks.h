// Properties of the MCP server's request handling, whatever a client sends:
// the JSON-RPC framing and the argument decoding of every tool, driven in
// process through the handler the server loop uses, over a real store in a
// folder of its own. Shared by the fuzz target and the test that replays its
// corpus.
//
// The store holds the demo workspace (whose accounts reach no server) and
// one ordinary account whose servers are 127.0.0.1 port 1, where nothing
// listens: a tool that syncs, sends or pushes a change fails at once and
// never leaves the machine. State carries over from one input to the next,
// as it does for a client that keeps its server.
//
// Each line of the input is one request line. Every line but a blank one or
// a notification gets exactly one reply: valid UTF-8, a JSON-RPC 2.0 object
// with the request's id (null when the line did not decode) and either a
// result or an error with a numeric code and a text; a tool's result is one
// text item, and the text of a result that is no error is itself JSON.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/json.h"
#include "common/utf8.h"
#include "input_lines.h"
#include "mcp/handler.h"
#include "mcp/request.h"
#include "models/ids.h"
#include "os/data_protection.h"
#include "require.h"
#include "scratch_dir.h"
#include "security/vault.h"
#include "services/sync/engine.h"
#include "store/demo_workspace.h"
#include "store/mail_store.h"

namespace corvane::fuzz {

namespace mcp_checks {

namespace fs = std::filesystem;

struct Server {
  fs::path dir;
  std::shared_ptr<store::MailStore> store;
  std::shared_ptr<services::SyncEngine> engine;
  std::unique_ptr<mcp::MCPHandler> handler;
};

inline models::MailMessage Message(const models::MailFolder& f, uint32_t uid, std::string subject) {
  models::MailMessage m;
  m.ID = models::ids::MessageID(f.ID, uid);
  m.AccountID = f.AccountID;
  m.FolderID = f.ID;
  m.FolderRole = f.Role;
  m.UID = uid;
  m.Subject = std::move(subject);
  m.From = {"Carol", "carol@example.org"};
  m.To = std::vector<models::EmailAddress>{{"Owner", "owner@example.org"}};
  m.Date = Time::FromUnix(1735787045 + uid);
  m.Snippet = "snippet";
  m.TextBody = "body text";
  m.IsBodyLoaded = true;
  return m;
}

inline void Seed(store::MailStore& s, security::Vault& vault) {
  Require(store::SeedDemoWorkspace(s).has_value());
  models::MailAccount a;
  a.ID = "acc-local";
  a.DisplayName = "Local";
  a.EmailAddress = "owner@example.org";
  a.ProviderID = "custom";
  a.IMAPHost = a.SMTPHost = "127.0.0.1";
  a.IMAPPort = a.SMTPPort = 1;
  a.IMAPSecurity = a.SMTPSecurity = models::security_mode::kImplicitTLS;
  a.AuthMethod = models::auth_method::kPassword;
  a.Color = models::account_color::kBlue;
  a.IsEnabled = true;
  Require(s.UpsertAccount(a).has_value());
  Require(vault.SavePassword(a.ID, "password").has_value());
  std::vector<models::MailFolder> folders;
  for (auto [name, role] : {std::pair{"INBOX", models::folder_role::kInbox}, {"Archive", models::folder_role::kArchive},
                            {"Trash", models::folder_role::kTrash}}) {
    models::MailFolder f;
    f.ID = models::ids::FolderID(a.ID, name);
    f.AccountID = a.ID;
    f.IMAPName = f.DisplayName = name;
    f.Role = role;
    folders.push_back(f);
  }
  Require(s.UpsertFolders(folders).has_value());
  Require(s.UpsertMessages({Message(folders[0], 1, "Invoice"), Message(folders[0], 2, "Meeting")}).has_value());
}

inline Server& TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    s->dir = ScratchDir();
    ::setenv(os::kTestProtectionKeyDirVar, (s->dir / "user-key").c_str(), 1);
    auto opened = store::MailStore::Open((s->dir / "data").string());
    Require(opened.has_value());
    s->store = std::move(*opened);
    auto vault = security::NewVault((s->dir / "data").string());
    Require(vault.has_value());
    Seed(*s->store, **vault);
    services::EngineOptions options;
    options.log = [](const std::string&) {};
    options.stop_bound = std::chrono::milliseconds(2000);
    auto engine = services::NewSyncEngine(s->store, std::move(*vault), nullptr, options);
    Require(engine.has_value());
    s->engine = std::move(*engine);
    s->handler = mcp::NewMCPHandler(*s->store, *s->engine);
    // The server stays open to the end (statics of the libraries made after
    // this point are gone before an exit handler would run); each input
    // waits for the background work it caused (see CheckMCPRequests).
    return s;
  }();
  return *server;
}

inline void CheckToolResult(const Json& result) {
  Require(result.is_object());
  auto content = result.find("content");
  Require(content != result.end() && content->is_array() && content->size() == 1);
  const Json& item = (*content)[0];
  Require(item.value("type", "") == "text");
  auto text = item.find("text");
  Require(text != item.end() && text->is_string());
  auto is_error = result.find("isError");
  Require(is_error != result.end() && is_error->is_boolean());
  if (!is_error->get<bool>()) Require(ParseJson(text->get<std::string>()).has_value());
}

inline void CheckLine(std::string_view line) {
  Server& server = TheServer();
  std::optional<std::string> reply = server.handler->HandleLine(Context::Background(), line);
  Result<mcp::Request> request = mcp::DecodeRequest(TrimSpace(line));
  if (!reply) {
    // Only blank lines and notifications go unanswered.
    Require(TrimSpace(line).empty() || (request.has_value() && !request->id.has_value()));
    return;
  }
  Require(utf8::Valid(*reply));
  Result<Json> doc = ParseJson(*reply);
  Require(doc.has_value() && doc->is_object());
  Require(doc->value("jsonrpc", "") == "2.0");
  auto id = doc->find("id");
  Require(id != doc->end());
  if (request.has_value() && request->id.has_value()) Require(*id == *request->id);
  else Require(id->is_null());
  const bool has_result = doc->contains("result");
  auto error = doc->find("error");
  Require(has_result != (error != doc->end()));
  if (!has_result) {
    Require(error->is_object());
    Require(error->contains("code") && (*error)["code"].is_number_integer());
    Require(error->contains("message") && (*error)["message"].is_string());
    return;
  }
  if (request.has_value() && request->method == "tools/call") CheckToolResult((*doc)["result"]);
}

}  // namespace mcp_checks

inline void CheckMCPRequests(std::string_view data) {
  ForEachLine(data, mcp_checks::CheckLine);
  // Flag pushes and sent copies run on in the background; they end before
  // the next input (at once here: nothing listens on their port).
  Require(mcp_checks::TheServer().engine->WaitForBackgroundWork(std::chrono::seconds(20)));
}

}  // namespace corvane::fuzz
