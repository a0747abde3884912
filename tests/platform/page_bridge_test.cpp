// The window's rules without a display: which navigations stay in the page,
// the languages handed to the web view, the bridge's wire forms, and the
// files carried in the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/bridge_script.h"
#include "platform/embedded_files.h"
#include "platform/languages.h"
#include "platform/page_policy.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

// The rows fix the rule by example. The page's own address and the about: frames load in place,
// but the own page is refused when it asks for a new window. Web and mail links go to the system
// only on a click or a new-window request, and the rest is refused.
TEST(NavigationPolicy, StaysInsideThePageAndHandsOutOnlyWebAndMailLinks) {
  using V = NavigationVerdict;
  // As the row names show, the first flag in a request means that a new window is wanted, the
  // second that the user clicked.
  struct Row {
    const char* name;
    NavigationRequest request;
    V want;
  };
  const Row rows[] = {
      {"start page", {"corvane://app/", false, false}, V::kAllow},
      {"asset", {"corvane://app/assets/index-1.js", false, false}, V::kAllow},
      {"scheme in capitals", {"CORVANE://APP/", false, false}, V::kAllow},
      {"reader frame", {"about:srcdoc", false, false}, V::kAllow},
      {"blank frame", {"about:blank", false, false}, V::kAllow},
      {"own page in a new window", {"corvane://app/#x", true, true}, V::kRefuse},
      {"other host of the scheme", {"corvane://evil/", false, true}, V::kRefuse},
      {"script goes to the web", {"https://example.com/", false, false}, V::kRefuse},
      {"clicked web link", {"https://example.com/", false, true}, V::kOpenExternally},
      {"clicked plain web link", {"HTTP://example.com/", false, true}, V::kOpenExternally},
      {"clicked mail link", {"mailto:a@example.com", false, true}, V::kOpenExternally},
      {"new window for the web", {"http://example.com/", true, false}, V::kOpenExternally},
      {"clicked file link", {"file:///etc/passwd", false, true}, V::kRefuse},
      {"clicked script link", {"javascript:alert(1)", false, true}, V::kRefuse},
      {"data page", {"data:text/html,hi", true, true}, V::kRefuse},
      {"empty", {"", false, true}, V::kRefuse},
  };
  // A non-fatal check with the row's name, so one wrong verdict does not hide the others.
  for (const Row& r : rows) EXPECT_EQ(DecideNavigation(r.request), r.want) << r.name;
  // The root and an empty path both name the start page; other paths pass through unchanged.
  EXPECT_EQ(PageFilePath("/"), "/index.html");
  EXPECT_EQ(PageFilePath(""), "/index.html");
  EXPECT_EQ(PageFilePath("/assets/a.js"), "/assets/a.js");
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty variable counts as unset.
// LANGUAGE may put a whole list in front, but only while the locale chosen that way is not C or
// POSIX.
TEST(PreferredLanguages, FollowTheLocaleVariablesByTheGettextRules) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  };
  // In the junk row, "::x1:../../etc" splits at the colons into two empty entries, "x1" and
  // "../../etc". None of them survives as a language, so the result comes from LANG, where fr_FR
  // becomes fr-FR. In the "LANGUAGE first" row en-US appears once, although both variables name
  // it.
  const Row rows[] = {
      {"LANG alone", {{"LANG", "zh_CN.UTF-8"}}, {"zh-CN"}},
      {"LC_ALL over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja-JP"}},
      {"LC_MESSAGES over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE@euro"}}, {"de-DE"}},
      {"LANGUAGE first", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:zh_CN:en_US"}}, {"ja", "zh-CN", "en-US"}},
      {"LANGUAGE ignored in C", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja"}}, {}},
      {"POSIX", {{"LC_ALL", "POSIX"}}, {}},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
      {"nothing set", {}, {}},
      {"junk dropped", {{"LANGUAGE", "::x1:../../etc"}, {"LANG", "fr_FR"}}, {"fr-FR"}},
  };
  for (const Row& r : rows) {
    // The variables are read through this function, so the rows need not change the environment of
    // the process. A missing name gives an empty string, which means that unset and empty look the
    // same to PreferredLanguages.
    auto got = PreferredLanguages([&](const char* name) {
      auto it = r.env.find(name);
      return it == r.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got, r.want) << r.name;
  }
  // The charset after the dot and the modifier after the at sign are dropped, and the underscore
  // becomes a hyphen. C names no language and gives an empty tag.
  EXPECT_EQ(LocaleToLanguageTag("zh_TW.Big5"), "zh-TW");
  EXPECT_EQ(LocaleToLanguageTag("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(LocaleToLanguageTag("C"), "");
}

// A call is the operation's name, a line break, then the arguments as JSON. A reply has its
// outcome in the first character.
TEST(BridgeWire, CallsRepliesAndEvents) {
  auto call = ParseCallMessage("GetBootstrap\n[]");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->operation, "GetBootstrap");
  EXPECT_EQ(call->args_json, "[]");
  // The doubled backslash puts a backslash and an n into the JSON, not a real line break, so the
  // first break is still the one after the name. The arguments must come out byte for byte, with
  // the escape undecoded.
  auto nested = ParseCallMessage("ToggleRead\n[\"a\\nb\",true]");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->args_json, "[\"a\\nb\",true]");
  // In order: nothing at all, no line break, an empty name, then names with a space, a dot and
  // letters outside ASCII.
  for (const char* bad : {"", "GetBootstrap", "\n[]", "Get Bootstrap\n[]", "a.b\n[]", "名前\n[]"}) {
    auto r = ParseCallMessage(bad);
    EXPECT_FALSE(r.has_value()) << bad;
  }
  // Each character here is allowed, so it is the length of 65 that gets the name refused.
  EXPECT_FALSE(ParseCallMessage(std::string(65, 'a') + "\n[]").has_value());

  // After the 1 the result follows as JSON; after the 0 the error's text follows as it is, without
  // quotes.
  EXPECT_EQ(EncodeCallReply(std::string("{\"a\":1}")), "1{\"a\":1}");
  EXPECT_EQ(EncodeCallReply(Result<std::string>(Fail("存储尚未初始化"))), "0存储尚未初始化");

  // Name and payload travel as string literals: a payload that tries to
  // close the call and run its own script stays inside its string.
  EXPECT_EQ(EventScript("mail:synced", R"({"n":1})"),
            R"(window.__corvaneEmit&&window.__corvaneEmit("mail:synced","{\"n\":1}");)");
  EXPECT_EQ(EventScript("x", "\"); alert(1); (\"</script>\xE2\x80\xA8"),
            "window.__corvaneEmit&&window.__corvaneEmit(\"x\",\"\\\"); alert(1); (\\\"\\u003c/script\\u003e\\u2028\");");
  // The payload is a string within the array, not a nested object, so a reader has to parse it a
  // second time.
  EXPECT_EQ(EventStreamData("mail:synced", R"({"n":1})"), R"(["mail:synced","{\"n\":1}"])");

  // The script carries the operation names and the transport as literals, so these checks look for
  // the exact declarations within the longer text.
  const std::string_view ops[] = {"GetBootstrap", "SyncAllAccounts"};
  const std::string script = BridgeScript(BridgeTransport::kWebKit, ops);
  EXPECT_NE(script.find(R"(var OPERATIONS = ["GetBootstrap","SyncAllAccounts"];)"), std::string::npos);
  EXPECT_NE(script.find(R"(var TRANSPORT = "webkit";)"), std::string::npos);
  EXPECT_NE(BridgeScript(BridgeTransport::kHttp, ops).find(R"(var TRANSPORT = "http";)"), std::string::npos);
}

// Reads four bytes at the given offset, highest first: 00 00 01 00 gives 256. The caller must make
// sure that at + 4 bytes exist. Each char goes through uint8_t first, because a signed char of
// 0x80 or more would otherwise fill the upper bits with ones.
uint32_t BigEndian(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

TEST(EmbeddedFiles, ThePageAndTheIconsAreInTheProgram) {
  // The lookup gives a null pointer for an unknown path, so this must be a fatal check before the
  // bytes are read.
  const EmbeddedFile* index = FindFile(PageFiles(), "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string_view::npos);
  size_t scripts = 0;
  // Scripts are counted by folder and ending instead of looked up by name, so the test does not
  // depend on what the chunks are called.
  for (const EmbeddedFile& f : PageFiles()) {
    if (f.path.starts_with("/assets/") && f.path.ends_with(".js")) ++scripts;
  }
  EXPECT_GE(scripts, 5u);  // the main bundle and the four lazy chunks
  EXPECT_EQ(FindFile(PageFiles(), "/nothing"), nullptr);

  const std::pair<const char*, uint32_t> icons[] = {{"/corvane-16.png", 16},   {"/corvane-24.png", 24},
                                                    {"/corvane-32.png", 32},   {"/corvane-48.png", 48},
                                                    {"/corvane-64.png", 64},   {"/corvane-128.png", 128},
                                                    {"/corvane-256.png", 256}};
  for (const auto& [path, size] : icons) {
    const EmbeddedFile* f = FindFile(IconFiles(), path);
    ASSERT_NE(f, nullptr) << path;
    // A PNG begins with an 8-byte signature, then the header chunk's length and type, 4 bytes
    // each. That puts the width at offset 16 and the height at 20, so the reads below need 24
    // bytes.
    ASSERT_GT(f->bytes.size(), 24u);
    EXPECT_EQ(f->bytes.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << path;
    EXPECT_EQ(BigEndian(f->bytes, 16), size) << path;
    EXPECT_EQ(BigEndian(f->bytes, 20), size) << path;
  }

  // The type follows the ending, in either case. In the last path the dot belongs to the folder,
  // so the file counts as having no ending and gets the generic type.
  EXPECT_EQ(ContentTypeFor("/assets/index-1a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/assets/app.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/assets/font.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("/assets.d/noext"), "application/octet-stream");
}

TEST(IconTheme, WritesEachSizeOnceAndMendsAnIconThatDiffers) {
  testing::TempDir dir;
  const std::string folder = dir.str() + "/icons";
  ASSERT_TRUE(WriteIconTheme(folder));
  // The inode shows whether a file was replaced, which equal contents could not. If stat fails,
  // the failure is recorded and the zeroed struct gives 0.
  auto inode_of = [&](const std::string& size) {
    struct stat st {};
    EXPECT_EQ(::stat((folder + "/hicolor/" + size + "x" + size + "/apps/corvane.png").c_str(), &st), 0) << size;
    return st.st_ino;
  };
  const std::string sizes[] = {"16", "24", "32", "48", "64", "128", "256"};
  std::map<std::string, ino_t> first;
  // The inodes are noted after the first write, as the state that the second one must leave alone.
  for (const auto& size : sizes) {
    first[size] = inode_of(size);
    const std::string path = folder + "/hicolor/" + size + "x" + size + "/apps/corvane.png";
    EXPECT_EQ(testing::ReadFile(path), FindFile(IconFiles(), "/corvane-" + size + ".png")->bytes) << size;
  }
  // The next start finds them in place: nothing is replaced (an atomic
  // write would give each a new inode) ...
  testing::WriteFile(folder + "/hicolor/48x48/apps/corvane.png", "not a png");
  // Taken after the damage is done, so that a different inode later can come only from
  // WriteIconTheme and not from the test's own write.
  const ino_t damaged = inode_of("48");
  ASSERT_TRUE(WriteIconTheme(folder));
  for (const auto& size : sizes) {
    if (size != "48") {
      EXPECT_EQ(inode_of(size), first[size]) << size;
    }
  }
  // ... except the icon that no longer holds the program's bytes.
  EXPECT_NE(inode_of("48"), damaged);
  EXPECT_EQ(testing::ReadFile(folder + "/hicolor/48x48/apps/corvane.png"), FindFile(IconFiles(), "/corvane-48.png")->bytes);
}

}  // namespace
}  // namespace corvane::platform
