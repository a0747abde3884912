// The JSON-RPC side of corvane-mcp, byte for byte, through the built
// program over pipes: which lines get which reply, and which get none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "mcp/line_reader.h"
#include "mcp_program.h"

namespace corvane::mcp::testing {
namespace {

// The id and the result are pasted in as JSON text, so a text id must bring its own quotes:
// Ok("7", "{}") gives {"id":7,"jsonrpc":"2.0","result":{}}. The comparisons are byte for byte, so
// the member order here is part of what the tests demand.
std::string Ok(const std::string& id, const std::string& result) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result + "}";
}
// Here "error" stands before "id", again in byte order of the names. The message is inserted
// without escaping, so a caller must pass it exactly as it should look inside the JSON text.
std::string Err(const std::string& id, int code, const std::string& message) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
         R"(,"jsonrpc":"2.0"})";
}
std::string ToolText(const std::string& id, const std::string& escaped_text, bool is_error) {
  return Ok(id, R"({"content":[{"text":")" + escaped_text + R"(","type":"text"}],"isError":)" +
                    (is_error ? "true" : "false") + "}");
}
// The id is null even when the rejected line had a readable one:
// {"id":1,"method":"ping","params":[]} is answered with this text, not with id 1.
const std::string kParseError = Err("null", -32700, "Parse error");

// Containers nested depth deep inside an ignored member of a ping request
// (the request object itself counts as one level).
std::string NestedPing(int depth) {
  // With depth 10000 this writes 9999 opening and 9999 closing brackets, and the object around
  // them is the remaining level. The depth must be at least 2, since at 1 the member x would have
  // no value and the line would fail for another reason than its nesting.
  return R"({"id":1,"method":"ping","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// All rows go through one running program, so the test also shows that a rejected line neither
// ends the program nor disturbs the answers to later lines. Ids are compared as the program writes
// them back, not as they were sent: 1.0 returns as 1, and object keys return sorted.
TEST(Protocol, RepliesByteForByte) {
  struct Row {
    // Only labels the row in failure messages; it is not sent.
    const char* name;
    // Held without its line feed, which the loop below adds. A blank row therefore still sends one
    // empty line.
    std::string line;
    std::optional<std::string> reply;  // nullopt: no reply at all
  } rows[] = {
      {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", Ok("7", "{}")},
      {"ping without id", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {"ping with null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt},
      {"initialize without id", R"({"jsonrpc":"2.0","method":"initialize","params":{}})", std::nullopt},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {"id 0 is an id", R"({"id":0,"method":"ping"})", Ok("0", "{}")},
      {"id false is an id", R"({"id":false,"method":"ping"})", Ok("false", "{}")},
      {"id 1.0 comes back as 1", R"({"id":1.0,"method":"ping"})", Ok("1", "{}")},
      {"integer id beyond 2^53 is rounded", R"({"id":9007199254740993,"method":"ping"})",
       Ok("9007199254740992", "{}")},
      {"exponent forms", R"({"id":[1e21,-0.0000001,1.5e-6,12e3],"method":"ping"})",
       Ok("[1e+21,-1e-7,0.0000015,12000]", "{}")},
      {"number out of range", R"({"id":1e400,"method":"ping"})", kParseError},
      {"text id", R"({"id":"a<b>&\u2028","method":"ping"})", Ok(R"("a\u003cb\u003e\u0026\u2028")", "{}")},
      {"object id in byte order of its keys", R"({"id":{"b":[1,{"y":2,"x":1}],"a":"\u00e9","B":null},"method":"ping"})",
       Ok(R"({"B":null,"a":"é","b":[1,{"x":1,"y":2}]})", "{}")},
      {"control characters in an id", R"({"id":"\u0001\n\t\u001f","method":"ping"})",
       Ok(R"("\u0001\n\t\u001f")", "{}")},
      {"batch array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kParseError},
      {"empty batch", "[]", kParseError},
      {"number line", "42", kParseError},
      {"text line", R"("ping")", kParseError},
      {"null line is an empty request", "null", std::nullopt},
      {"params as a list", R"({"id":1,"method":"ping","params":[]})", kParseError},
      {"params as a text", R"({"id":1,"method":"ping","params":"x"})", kParseError},
      {"method as a number", R"({"id":1,"method":5})", kParseError},
      {"jsonrpc as a number", R"({"jsonrpc":2,"id":1,"method":"ping"})", kParseError},
      {"trailing text", R"({"id":1,"method":"ping"} x)", kParseError},
      {"two objects", R"({"id":1,"method":"ping"}{})", kParseError},
      {"not JSON", "hello", kParseError},
      {"cut short", R"({"id":1,"method":"ping")", kParseError},
      {"member names in other case", R"({"ID":3,"Method":"ping","JSONRPC":"2.0"})", Ok("3", "{}")},
      {"the later of two matching names wins", R"({"id":1,"method":"nope","METHOD":"ping"})", Ok("1", "{}")},
      {"a later null id makes a notification", R"({"id":1,"Id":null,"method":"ping"})", std::nullopt},
      {"a null method leaves the earlier one", R"({"id":1,"method":"ping","Method":null})", Ok("1", "{}")},
      {"long s folds onto s", R"({"id":1,"method":"tools/call","param)" "\xC5\xBF" R"(":{"name":"x"}})",
       ToolText("1", "Unknown tool: x", true)},
      {"unknown members are ignored", R"({"id":1,"method":"ping","extra":{"deep":[1,{"a":null}]},"n":2})",
       Ok("1", "{}")},
      {"no method, with an id", R"({"id":"q"})", Err(R"("q")", -32600, "Invalid Request")},
      {"empty method", R"({"id":2,"method":""})", Err("2", -32600, "Invalid Request")},
      {"null method", R"({"id":2,"method":null})", Err("2", -32600, "Invalid Request")},
      {"no method, no id", "{}", std::nullopt},
      {"unknown method", R"({"id":1,"method":"resources/list"})",
       Err("1", -32601, "Method not found: resources/list")},
      {"tools/call with a numeric name", R"({"id":1,"method":"tools/call","params":{"name":5}})",
       Err("1", -32602, "Missing tool name")},
      {"tools/call without params", R"({"id":1,"method":"tools/call"})", Err("1", -32602, "Missing tool name")},
      {"unknown tool, with < > & in its text", R"({"id":1,"method":"tools/call","params":{"name":"<b>&"}})",
       ToolText("1", R"(Unknown tool: \u003cb\u003e\u0026)", true)},
      {"arguments as a list: the tool runs with none",
       R"({"id":1,"method":"tools/call","params":{"name":"search_messages","arguments":[1]}})",
       ToolText("1", "query 参数不能为空", true)},
      {"blank line", "", std::nullopt},
      {"spaces and a carriage return", "   \t \r", std::nullopt},
      {"Unicode white space around a request", "\u3000\u00a0" R"({"id":5,"method":"ping"})" "\u2028",
       Ok("5", "{}")},
      {"invalid UTF-8 reads as U+FFFD", "{\"id\":1,\"method\":\"x\xff\"}", Err("1", -32601, "Method not found: x\uFFFD")},
      {"lone surrogate escape reads as U+FFFD", R"({"id":1,"method":"x\ud800y\udc00"})",
       Err("1", -32601, "Method not found: x\uFFFDy\uFFFD")},
      {"surrogate pair escape", R"({"id":1,"method":"\ud83d\ude00"})", Err("1", -32601, "Method not found: 😀")},
      {"nesting at the cap", NestedPing(10000), Ok("1", "{}")},
      {"nesting beyond the cap", NestedPing(10001), kParseError},
      {"initialize", R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       Ok("0", R"({"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
               R"("serverInfo":{"name":"corvane-mcp","version":"4.1.0"}})")},
  };

  // Declared before the program so that it is destroyed after it: the directory must outlast the
  // process that works in it.
  DataDir data;
  McpProgram mcp(data.env());
  int mark = 0;
  for (const auto& r : rows) {
    // A ping with a fresh id after each row shows where the row's replies end.
    const std::string sync_id = "\"sync-" + std::to_string(++mark) + "\"";
    // The row and its marker ping leave in one write. The marker's id is unique to the row, so a
    // late or surplus reply cannot be mistaken for the end of another row.
    ASSERT_TRUE(mcp.Send(r.line + "\n" + R"({"id":)" + sync_id + R"(,"method":"ping"})" + "\n")) << r.name;
    std::vector<std::string> got;
    // Replies come in the order of the requests, so whatever arrives before the marker's own reply
    // belongs to this row. For a row with no reply the first line read is already the marker's,
    // and got stays empty.
    for (std::string line = mcp.NextLine(); line != Ok(sync_id, "{}"); line = mcp.NextLine()) {
      // NextLine gives "" when its deadline passes. Leaving the test here keeps the loop from
      // waiting again and again for a marker that will not come.
      ASSERT_FALSE(line.empty()) << r.name << ": no reply to the ping after it";
      got.push_back(line);
    }
    if (r.reply) {
      // Must stop the test on a mismatch, because got[0] is read next and would be out of range
      // for an empty list.
      ASSERT_EQ(got.size(), 1u) << r.name;
      EXPECT_EQ(got[0], *r.reply) << r.name;
    } else {
      // The streamed got[0] is evaluated only when the expectation fails, and then got has at
      // least one element.
      EXPECT_TRUE(got.empty()) << r.name << ": " << got[0];
    }
  }
  EXPECT_EQ(mcp.Finish(), 0);
  // Malformed requests are answered on standard output alone and leave no trace on standard error.
  EXPECT_EQ(mcp.Stderr(), "");
}

TEST(Protocol, ToolsListHasTheCatalogueInOrder) {
  DataDir data;
  McpProgram mcp(data.env());
  auto reply = ParseJson(mcp.Request(R"({"id":1,"method":"tools/list"})"));
  ASSERT_TRUE(reply.has_value());
  // A reference into the parsed reply, so reply has to stay alive and unchanged while tools is in
  // use.
  const Json& tools = (*reply)["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) {
    names.push_back(t["name"].get<std::string>());
    // The list must be present even for a tool that requires nothing: list_messages carries an
    // empty array rather than leaving the member out.
    EXPECT_TRUE(t["inputSchema"]["required"].is_array()) << names.back();
    EXPECT_EQ(t["inputSchema"]["type"], "object") << names.back();
  }
  // Compares order as well as content. The checks below pick tools by position (1 is
  // list_messages, 5 send_email, 6 mark_messages), so a tool inserted earlier in the catalogue
  // shifts those indexes too.
  EXPECT_EQ(names, (std::vector<std::string>{"list_accounts", "list_messages", "search_messages", "read_message",
                                             "sync_accounts", "send_email", "mark_messages", "list_templates",
                                             "save_template", "delete_template", "set_email_label",
                                             "set_email_snooze", "set_email_note", "list_todo_emails"}));
  // Two descriptors in full: argument schemas in byte order of their names,
  // the array's items, the two descriptions, the required list as given.
  EXPECT_EQ(WriteJson(tools[1]),
            R"({"description":"按账号、文件夹角色或未读/星标条件列出邮件摘要","inputSchema":{"properties":{)"
            R"("account_email":{"type":"string"},"folder_role":{"description":"inbox|sent|drafts|archive|trash|all",)"
            R"("type":"string"},"limit":{"type":"integer"},"starred_only":{"type":"boolean"},)"
            R"("unread_only":{"type":"boolean"}},"required":[],"type":"object"},"name":"list_messages"})");
  EXPECT_EQ(WriteJson(tools[6]),
            R"({"description":"批量标记邮件已读/未读/星标/归档/删除","inputSchema":{"properties":{)"
            R"("action":{"description":"read|unread|star|unstar|archive|delete","type":"string"},)"
            R"("message_ids":{"items":{"type":"string"},"type":"array"}},"required":["message_ids","action"],)"
            R"("type":"object"},"name":"mark_messages"})");
  // Array comparison respects order: the required names keep the order they were given in, while
  // the property names are sorted.
  EXPECT_EQ(tools[5]["inputSchema"]["required"], Json::parse(R"(["to","subject","body"])"));
  EXPECT_EQ(mcp.Finish(), 0);
}

// A request of exactly n bytes before its line feed.
std::string PingOfLength(size_t n) {
  const std::string head = R"({"id":1,"method":"ping","pad":")";
  const std::string tail = R"("})";
  // The fixed parts take 31 and 2 bytes, so n = 10485759 gets 10485726 bytes of padding. An n
  // below 33 would wrap the unsigned subtraction around to a huge length.
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

// The limit counts the line feed: 10485759 + 1 = 10485760 bytes is the longest line accepted. Each
// half starts its own program, because going over the limit ends the process.
TEST(Protocol, LineLimitAndEndOfInput) {
  DataDir data;
  {
    // 10,485,759 bytes and the line feed fit; so does a last line without
    // one, answered before the program ends with status 0.
    McpProgram mcp(data.env());
    EXPECT_EQ(mcp.Request(PingOfLength(10485759)), Ok("1", "{}"));
    // Sent without a line feed, so the program can only know the line is complete once EndInput
    // closes the pipe.
    mcp.Send(R"({"id":2,"method":"ping"})");
    mcp.EndInput();
    EXPECT_EQ(mcp.NextLine(), Ok("2", "{}"));
    EXPECT_EQ(mcp.Finish(), 0);
  }
  {
    // One byte more ends the program at that line: no reply, status 0, and
    // the lines after it are never read.
    McpProgram mcp(data.env());
    // An ordinary ping first proves that the program is up and answering, so the silence that
    // follows is due to the long line and not to a failed start.
    EXPECT_EQ(mcp.Request(R"({"id":5,"method":"ping"})"), Ok("5", "{}"));
    // The program may stop reading before this whole write is through, so the result of Send tells
    // nothing here.
    mcp.Send(PingOfLength(10485760) + "\n" + R"({"id":6,"method":"ping"})" + "\n");
    EXPECT_EQ(mcp.NextLine(5s), "");
    EXPECT_EQ(mcp.Finish(), 0);
    // An overlong line ends the input quietly, without a message on standard error.
    EXPECT_EQ(mcp.Stderr(), "");
  }
}

TEST(Protocol, GoesOnWhenTheClientStopsReading) {
  DataDir data;
  McpProgram mcp(data.env());
  // Closed before anything is sent, so that even the first reply meets a pipe without a reader.
  // Such a write raises SIGPIPE, which by default kills a process; the exit status 0 below shows
  // that the program outlives it.
  mcp.CloseOutput();
  // Replies fail to write; the requests are still carried out in order.
  mcp.Send(R"({"id":1,"method":"tools/list"})" "\n"
           R"({"id":2,"method":"tools/call","params":{"name":"save_template","arguments":{"id":"t1","name":"after"}}})"
           "\n");
  EXPECT_EQ(mcp.Finish(), 0);
  // Opened only after Finish, when the program has carried out its requests and gone. With no
  // replies to read, the stored template is the evidence that the second request ran after the
  // first one's reply failed.
  auto store = data.OpenStore();
  ASSERT_NE(store, nullptr);
  auto templates = store->FetchTemplates();
  ASSERT_TRUE(templates.has_value());
  ASSERT_FALSE(templates->empty());
  EXPECT_EQ((*templates)[0].ID, "t1");
  EXPECT_EQ((*templates)[0].Name, "after");
}

TEST(Protocol, StartUpFailures) {
  struct Row {
    const char* name;
    // Receives the data directory's path and damages it before the program starts. It is a plain
    // function pointer, so the lambdas in the table cannot capture anything.
    void (*spoil)(const std::string& dir);
    const char* stderr_prefix;
  } rows[] = {
      {"data directory cannot be made",
       [](const std::string& dir) { corvane::testing::WriteFile(dir, "a file where the directory should be"); },
       "corvane-mcp: failed to open store: "},
      {"vault key cannot be read",
       [](const std::string& dir) {
         // A directory in the place of the key file cannot be read as a file, whatever rights the
         // user running the test has. The call also makes the data directory above it, so only the
         // key is in the way.
         std::filesystem::create_directories(dir + "/vault.key");
       },
       "corvane-mcp: failed to open vault: "},
  };
  for (const auto& r : rows) {
    DataDir data;
    // Only the parent is made here, since the first row has to write a file inside it. The data
    // directory itself is left to spoil.
    std::filesystem::create_directories(data.root().path());
    r.spoil(data.path());
    McpProgram mcp(data.env());
    // A request is waiting, so the empty output checked next means that it went unanswered, not
    // that nothing was asked.
    mcp.Send(R"({"id":1,"method":"ping"})" "\n");
    EXPECT_EQ(mcp.NextLine(), "") << r.name << ": nothing on standard output";
    // Status 1 sets a failed start apart from the 0 that the program returns at the end of its
    // input.
    EXPECT_EQ(mcp.Finish(), 1) << r.name;
    const std::string err = mcp.Stderr();
    EXPECT_TRUE(err.starts_with(r.stderr_prefix)) << r.name << ": " << err;
    // The first line feed must also be the last byte, which makes the message exactly one line.
    // ends_with comes first, so an empty text fails there before size() - 1 could wrap around.
    EXPECT_TRUE(err.ends_with("\n") && err.find('\n') == err.size() - 1) << r.name << ": one line: " << err;
  }
}

// The reader on its own, fed in pieces as a pipe may deliver them.
TEST(LineReader, SplitsWhateverTheReadSizes) {
  // At most one carriage return is dropped before a line feed, so "\r\r\n" yields "\r". The last
  // line has no line feed but is still returned, and it loses its carriage return too.
  const std::string input = "a\r\nbb\n\n\r\r\nlast\r";
  const std::vector<std::string> want = {"a", "bb", "", "\r", "last"};
  // Size 1 puts "\r" and "\n" into separate reads, while 64 exceeds the 15 bytes of input, so
  // there the chunk size never cuts a read short.
  for (size_t chunk : {1, 2, 3, 64}) {
    size_t pos = 0;
    LineReader reader(
        [&](char* buf, size_t len) -> ssize_t {
          // Never hands over more than the reader has room for. Once the input is used up the
          // minimum is 0, which signals the end of input as read() does.
          size_t n = std::min({chunk, len, input.size() - pos});
          std::memcpy(buf, input.data() + pos, n);
          pos += n;
          return static_cast<ssize_t>(n);
        },
        LineLimits{2, 16});
    // The strings are copies, because Next hands out a string_view that does not own its bytes.
    std::vector<std::string> got;
    while (auto line = reader.Next()) got.emplace_back(*line);
    EXPECT_EQ(got, want) << "chunk " << chunk;
  }
  // With a cap of 4 bytes, "abc\n" fits and "abcd\n" ends the input.
  std::string small = "abc\nabcd\nz\n";
  size_t pos = 0;
  LineReader capped(
      [&](char* buf, size_t len) -> ssize_t {
        size_t n = std::min(len, small.size() - pos);
        std::memcpy(buf, small.data() + pos, n);
        pos += n;
        return static_cast<ssize_t>(n);
      },
      LineLimits{1, 4});
  EXPECT_EQ(capped.Next(), std::optional<std::string_view>("abc"));
  EXPECT_EQ(capped.Next(), std::nullopt);
  // The end is final: asking again still gives nothing, although "z\n" follows in the input and
  // would fit the cap.
  EXPECT_EQ(capped.Next(), std::nullopt);
}

}  // namespace
}  // namespace corvane::mcp::testing
