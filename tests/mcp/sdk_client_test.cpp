// corvane-mcp end to end through the official MCP TypeScript SDK client
// (sdk_client/client.mjs, run by Node): the SDK's own handshake, schema
// checks and result parsing must all accept what the program answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace corvane::mcp::testing
