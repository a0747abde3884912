// corvane-mcp end to end through the official MCP TypeScript SDK client
// (sdk_client/client.mjs, run by Node): the SDK's own handshake, schema
// checks and result parsing must all accept what the program answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "mail_peers.h"
#include "mcp_program.h"

namespace corvane::mcp::testing {
namespace {

const std::string kClientDir = std::string(CORVANE_SOURCE_DIR) + "/tests/mcp/sdk_client";

// The SDK client in a Node process, talking to a corvane-mcp it starts.
class SdkClient {
 public:
  explicit SdkClient(const std::vector<std::string>& env) {
    if (!std::filesystem::exists(kClientDir + "/node_modules/@modelcontextprotocol/sdk")) {
      ADD_FAILURE() << "the MCP SDK is not installed in " << kClientDir << ": run scripts/install-deps";
      return;
    }
    if (!node_.Start({"/usr/bin/env", "node", kClientDir + "/client.mjs", CORVANE_MCP_PROGRAM},
                     (logs_ / "node-stderr.txt").string(), env)) {
      ADD_FAILURE() << "cannot start node";
      return;
    }
    connected_ = Answer();
  }
  ~SdkClient() {
    if (ok_) Command(R"({"op":"close"})");
    node_.CloseInput();
    node_.Wait(20s);
  }

  const Json& connected() const { return connected_; }

  // One command and its result; a failure is recorded and gives null.
  Json Command(const std::string& command) {
    if (!ok_) return nullptr;
    node_.Write(command + "\n");
    return Answer();
  }
  Json ListTools() { return Command(R"({"op":"listTools"})"); }
  // The result's text, with "ERROR: " in front when the tool failed.
  std::string CallTool(const std::string& name, const std::string& arguments = "{}") {
    Json result = Command(R"({"op":"callTool","name":")" + name + R"(","arguments":)" + arguments + "}");
    if (!result.is_object()) return "";
    EXPECT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    std::string text = result["content"][0]["text"].get<std::string>();
    return result.value("isError", false) ? "ERROR: " + text : text;
  }

 private:
  Json Answer() {
    // The SDK waits up to 60 s for a reply; tool calls that synchronise or
    // send finish well within that.
    const std::string line = node_.ReadLine(90s);
    auto doc = ParseJson(line);
    if (!doc || !(*doc)["ok"].get<bool>()) {
      ok_ = false;
      ADD_FAILURE() << "SDK client: " << (line.empty() ? "no answer" : line) << "\nnode stderr:\n"
                    << corvane::testing::ReadFile(logs_ / "node-stderr.txt");
      return nullptr;
    }
    return (*doc)["result"];
  }

  TempDir logs_;
  ChildProcess node_;
  bool ok_ = true;
  Json connected_;
};

TEST(SdkClient, HandshakeAndCatalogue) {
  DataDir data;
  SdkClient sdk(data.env());
  EXPECT_EQ(WriteJson(sdk.connected()),
            R"({"capabilities":{"tools":{}},"serverVersion":{"name":"corvane-mcp","version":"4.1.0"}})");
  Json tools = sdk.ListTools();
  ASSERT_TRUE(tools.is_object());
  ASSERT_EQ(tools["tools"].size(), 14u);
  EXPECT_EQ(tools["tools"][2]["name"], "search_messages");
  EXPECT_EQ(tools["tools"][2]["inputSchema"]["required"], Json::parse(R"(["query"])"));
  EXPECT_EQ(sdk.CallTool("no_such_tool"), "ERROR: Unknown tool: no_such_tool");
  EXPECT_TRUE(sdk.Command(R"({"op":"ping"})").is_object());
}

// A header's value in the Python email package's account of a message.
std::string Header(const Json& parsed, const std::string& name) {
  for (const auto& h : parsed["headers"]) {
    if (h[0] == name) return h[1].get<std::string>();
  }
  return "";
}

// Waits up to 20 s for the server's flags of a message to hold (or lack) flag.
bool WaitForServerFlag(const MailPeers& peers, const std::string& subject, const std::string& flag, bool present) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    if ((peers.ServerFlags(subject).find(flag) != std::string::npos) == present) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(SdkClient, AssistantWorksTheMailbox) {
  MailPeers peers(AiosmtpdServer::kUser, AiosmtpdServer::kPassword);
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("Lunch on Friday?", "Bob <bob@example.test>", "Shall we?", 1)));
  ASSERT_TRUE(peers.Deliver("INBOX",
                            PlainMail("Quarterly report", "Carol <carol@example.test>", "The numbers are in.", 2)));
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("登录验证码", "Service <no-reply@service.test>",
                                                    "您的验证码是 482913，5 分钟内有效。", 3)));

  SdkClient sdk(peers.env());
  // Synchronise everything, then one account by its address in another case.
  EXPECT_EQ(sdk.CallTool("sync_accounts"), "{\n  \"new_messages\": 3\n}");
  EXPECT_EQ(sdk.CallTool("sync_accounts", R"({"account_email":"ALICE@example.test"})"),
            "{\n  \"new_messages\": 0,\n  \"synced_account\": \"alice@example.test\"\n}");
  auto accounts = ParseJson(sdk.CallTool("list_accounts"));
  ASSERT_TRUE(accounts.has_value() && accounts->size() == 1u);
  EXPECT_EQ((*accounts)[0]["inbox_unread"], 3);
  EXPECT_TRUE((*accounts)[0]["last_sync"].is_string());

  // List, search and read.
  auto inbox = ParseJson(sdk.CallTool("list_messages"));
  ASSERT_TRUE(inbox.has_value() && inbox->size() == 3u) << sdk.CallTool("list_messages");
  EXPECT_EQ((*inbox)[0]["subject"], "登录验证码");
  EXPECT_EQ((*inbox)[2]["from"]["address"], "bob@example.test");
  auto found = ParseJson(sdk.CallTool("search_messages", R"({"query":"quarterly"})"));
  ASSERT_TRUE(found.has_value() && found->size() == 1u);
  const std::string report_id = (*found)[0]["id"].get<std::string>();
  auto report = ParseJson(sdk.CallTool("read_message", R"({"message_id":")" + report_id + R"("})"));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)["subject"], "Quarterly report");
  EXPECT_EQ((*report)["from"]["name"], "Carol");
  EXPECT_EQ((*report)["to"][0]["address"], "alice@example.test");

  // Read and star reach the server; unread takes the mark away again.
  const std::string lunch_id = (*inbox)[2]["id"].get<std::string>();
  EXPECT_EQ(sdk.CallTool("mark_messages", R"({"action":"read","message_ids":[")" + lunch_id + R"("]})"),
            "{\n  \"action\": \"read\",\n  \"updated_count\": 1\n}");
  EXPECT_TRUE(WaitForServerFlag(peers, "Lunch on Friday?", "\\Seen", true)) << peers.ServerFlags("Lunch on Friday?");
  sdk.CallTool("mark_messages", R"({"action":"star","message_id":")" + lunch_id + R"("})");
  EXPECT_TRUE(WaitForServerFlag(peers, "Lunch on Friday?", "\\Flagged", true)) << peers.ServerFlags("Lunch on Friday?");
  sdk.CallTool("mark_messages", R"({"action":"unread","message_id":")" + lunch_id + R"("})");
  EXPECT_TRUE(WaitForServerFlag(peers, "Lunch on Friday?", "\\Seen", false)) << peers.ServerFlags("Lunch on Friday?");

  // Label, note and snooze make the to-do list.
  sdk.CallTool("set_email_label", R"({"message_id":")" + report_id + R"(","label":"跟进"})");
  sdk.CallTool("set_email_note", R"({"message_id":")" + lunch_id + R"(","note":"ask Bob about the place"})");
  EXPECT_EQ(sdk.CallTool("set_email_snooze", R"({"message_id":")" + report_id +
                                                 R"(","snooze_until":"2025-01-02T03:04:05+08:00"})"),
            "{\n  \"message_id\": \"" + report_id + "\",\n  \"snooze_until\": 1735758245\n}");
  auto todo = ParseJson(sdk.CallTool("list_todo_emails"));
  ASSERT_TRUE(todo.has_value() && todo->size() == 2u);
  EXPECT_EQ((*todo)[0]["label"], "跟进");
  EXPECT_EQ((*todo)[1]["note"], "ask Bob about the place");

  // Templates.
  auto templates = ParseJson(sdk.CallTool("list_templates"));
  ASSERT_TRUE(templates.has_value());
  EXPECT_EQ(templates->size(), 6u);
  auto saved = ParseJson(sdk.CallTool("save_template", R"({"name":"回复","subject":"Re","body":"收到"})"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["category"], "自定义");
  EXPECT_EQ(sdk.CallTool("delete_template", R"({"id":")" + (*saved)["id"].get<std::string>() + R"("})"),
            "{\n  \"deleted\": \"" + (*saved)["id"].get<std::string>() + "\"\n}");

  // Send: a named recipient keeps its name in the header and only the bare
  // address in the envelope; a part without "@" is dropped.
  const size_t before = peers.smtp()->Messages().size();
  EXPECT_EQ(sdk.CallTool("send_email", R"({"to":"Bob <bob@example.test>；carol@example.test; nobody",)"
                                       R"("subject":" Lunch ","body":"Friday at noon?"})"),
            "{\n  \"status\": \"sent\",\n  \"subject\": \"Lunch\",\n  \"to\": [\n    {\n"
            "      \"name\": \"Bob\",\n      \"address\": \"bob@example.test\"\n    },\n    {\n"
            "      \"name\": \"\",\n      \"address\": \"carol@example.test\"\n    }\n  ]\n}");
  auto delivered = peers.smtp()->Messages();
  ASSERT_EQ(delivered.size(), before + 1);
  const auto& sent = delivered.back();
  EXPECT_EQ(sent.mail_from, AiosmtpdServer::kUser);
  EXPECT_EQ(sent.rcpt_tos, (std::vector<std::string>{"bob@example.test", "carol@example.test"}));
  auto parsed = corvane::testing::InspectMessageWithPython(sent.data);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Text();
  EXPECT_EQ(Header(*parsed, "To"), "Bob <bob@example.test>, carol@example.test") << WriteJson(*parsed);
  EXPECT_EQ(Header(*parsed, "Subject"), "Lunch");

  // Archive stays local: the server still has the message in its inbox.
  sdk.CallTool("mark_messages", R"({"action":"archive","message_id":")" + report_id + R"("})");
  EXPECT_NE(peers.ServerFlags("Quarterly report"), "");
}

}  // namespace
}  // namespace corvane::mcp::testing
