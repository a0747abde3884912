// The updater's pure rules: version order and form, download addresses and
// hashes, the feed's form, the records' JSON, progress pacing and the
// Windows swap script.
#include <gtest/gtest.h>

#include <chrono>

#include "services/updater/release_feed.h"
#include "services/updater/swap_script.h"
#include "services/updater/update_download.h"
#include "services/updater/update_records.h"
#include "services/updater/update_url.h"
#include "services/updater/update_version.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;

TEST(UpdateVersion, NewerByPartsThenBuild) {
  struct Case {
    const char* version;
    int build;
    bool newer;  // than 4.1.0 build 47
  } cases[] = {
      {"4.1.0", 48, true},      {"4.1.0", 47, false},     {"4.1.0", 46, false},
      {"v4.1.1", 1, true},      {" 4.1.1\n", 0, true},    {"V4.1.1", 99, false},  // only a lower-case v goes
      {"4.1", 99, true},        {"4.1", 47, false},       {"4.1.0.1", 0, true},
      {"4.1.x", 48, true},      {"4.1.x", 47, false},     {"4.0.9", 999, false},
      {"10.0.0", 0, true},      {"4.2.0", 0, true},       {"4.01.0", 48, true},  // "01" reads as 1
      {"4.-1.0", 99, false},    {"4.+2.0", 0, true},      {"", 99, false},
      {"4.1.99999999999999999999", 48, true},  // out of range counts 0, builds decide
      {"4.1.99999999999999999999", 47, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " build " + std::to_string(c.build));
    EXPECT_EQ(IsNewerVersion(c.version, c.build, "4.1.0", 47), c.newer);
  }
  EXPECT_TRUE(IsNewerVersion("4.1.0", 47, "v4.0", 47));  // the current side is read the same way
}

TEST(UpdateVersion, StagedVersionsAreThreeNumbers) {
  struct Case {
    const char* version;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"4.2.0", nullptr},
      {" 4.2.0 ", nullptr},
      {"10.20.30", nullptr},
      {"v4.2.0", "无效的更新版本号格式: \"v4.2.0\""},
      {"4.2", "无效的更新版本号格式: \"4.2\""},
      {"4.2.0.1", "无效的更新版本号格式: \"4.2.0.1\""},
      {"", "无效的更新版本号格式: \"\""},
      {"4.2.0\n4.3.0", "无效的更新版本号格式: \"4.2.0\\n4.3.0\""},
      {"4.２.0", "无效的更新版本号格式: \"4.２.0\""},  // a full-width digit is no ASCII digit
      {"\"4\\2\".0", "无效的更新版本号格式: \"\\\"4\\\\2\\\".0\""},
      {"4.2.0\x01\x7f", "无效的更新版本号格式: \"4.2.0\\x01\\x7f\""},
      {"4.2.0\xff", "无效的更新版本号格式: \"4.2.0\\xff\""},
      {"4.2.0\u00a0x", "无效的更新版本号格式: \"4.2.0\\u00a0x\""},
      {"4.2.0\u200b", "无效的更新版本号格式: \"4.2.0\\u200b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Status st = ValidateUpdateVersion(c.version);
    if (c.error == nullptr) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
}

TEST(UpdateURL, OnlyHttpsToAllowedHostsWithoutUserInformation) {
  const std::vector<std::string> hosts = {"updates.example.org", "downloads.example.net", "::1"};
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"https://updates.example.org/Corvane-4.2.0.zip", nullptr},
      {"  https://downloads.example.net/a/b?x=1#f  ", nullptr},
      {"HTTPS://UPDATES.Example.ORG:8443/pkg.zip", nullptr},
      {"https://[::1]:9/pkg.zip", nullptr},
      {"", "更新下载地址不能为空"},
      {" \t ", "更新下载地址不能为空"},
      {"http://updates.example.org/pkg.zip", "更新下载地址必须使用 HTTPS 协议"},
      {"ftp://updates.example.org/pkg.zip", "更新下载地址必须使用 HTTPS 协议"},
      {"updates.example.org/pkg.zip", "更新下载地址必须使用 HTTPS 协议"},
      {"https://user@updates.example.org/pkg.zip", "更新下载地址不允许包含用户信息"},
      {"https://user:secret@updates.example.org/pkg.zip", "更新下载地址不允许包含用户信息"},
      {"https://:secret@updates.example.org/pkg.zip", "更新下载地址不允许包含用户信息"},
      {"https://updates.example.org@evil.example/pkg.zip", "更新下载地址不允许包含用户信息"},
      {"https://evil.example/pkg.zip", "拒绝从不受信任的域名下载更新: evil.example"},
      {"https://updates.example.org.evil.example/", "拒绝从不受信任的域名下载更新: updates.example.org.evil.example"},
      {"https://sub.updates.example.org/", "拒绝从不受信任的域名下载更新: sub.updates.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Status st = ValidateUpdateURL(c.url, hosts);
    if (c.error == nullptr) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
  // What the parser refuses is named as such.
  for (const char* bad : {"https://updates.example.org:99999/", "https://updates.example.org/\r\nX: 1"}) {
    SCOPED_TRACE(bad);
    Status st = ValidateUpdateURL(bad, hosts);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Text().starts_with("无效的更新下载地址: ")) << st.error().Text();
  }
}

TEST(UpdateHash, SixtyFourHexDigitsInAnyCase) {
  const std::string hex(64, 'a');
  EXPECT_EQ(NormalizeSHA256(" " + std::string(64, 'A') + "\n").value(), hex);
  EXPECT_EQ(NormalizeSHA256("0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789").value(),
            "0123456789abcdefabcdef0123456789abcdef0123456789abcdef0123456789");
  for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                 "sha256:" + hex, hex.substr(0, 32) + " " + hex.substr(32)}) {
    SCOPED_TRACE(bad);
    Result<std::string> r = NormalizeSHA256(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "更新包缺少有效的 SHA-256 校验值，已拒绝下载");
  }
}

TEST(ReleaseFeed, ThisPlatformsMemberOrNothing) {
  const char* release = R"({"version":"4.2.0","build":51,"portableUrl":"https://h/p.zip","portableSha256":"ab"})";
  struct Case {
    std::string name;
    std::string document;
    bool has_release;
    const char* error_part;  // nullptr: no error
  } cases[] = {
      {"platform member", std::string(R"({"version":"4.2.0","linux-x64":)") + release + "}", true, nullptr},
      {"unknown members ignored", std::string(R"({"x":[1],"linux-x64":)") + release + R"(,"macos":{}})", true,
       nullptr},
      {"only windows", std::string(R"({"windows":)") + release + "}", false, nullptr},
      {"null member", R"({"linux-x64":null})", false, nullptr},
      {"empty object", "{}", false, nullptr},
      {"null document", "null", false, nullptr},
      {"build not an integer", std::string(R"({"build":"51","linux-x64":)") + release + "}", false, "build"},
      {"build with a fraction", R"({"build":51.5})", false, "build"},
      {"release not an object", R"({"linux-x64":"4.2.0"})", false, "linux-x64"},
      {"release build wrong", R"({"linux-x64":{"build":true}})", false, "build"},
      {"windows release wrong", R"({"windows":{"version":7}})", false, "version"},
      {"not json", "<html>", false, ""},
      {"cut short", std::string(R"({"linux-x64":)") + release, false, ""},
      {"not an object", "[1,2]", false, "array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseReleaseFeed(c.document, "linux-x64");
    if (c.error_part != nullptr) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Text().find(c.error_part), std::string::npos) << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_EQ(r->has_value(), c.has_release);
    if (c.has_release) {
      EXPECT_EQ((*r)->Version, "4.2.0");
      EXPECT_EQ((*r)->Build, 51);
      EXPECT_EQ((*r)->PortableURL, "https://h/p.zip");
      EXPECT_EQ((*r)->PortableSHA256, "ab");
    }
  }
}

TEST(UpdateRecords, JsonNamesAndOmittedMembers) {
  UpdateRelease rel{"4.2.0", 51, "2026-01-02", "ubuntu-22.04", "https://h/setup", "", "", "", ""};
  EXPECT_EQ(ToJson(rel),
            R"({"version":"4.2.0","build":51,"pubDate":"2026-01-02","minOS":"ubuntu-22.04","downloadUrl":"https://h/setup"})");
  rel.PortableURL = "https://h/p.zip";
  rel.SHA256 = "aa";
  rel.PortableSHA256 = "bb";
  rel.Notes = "修复 <b>";
  EXPECT_EQ(ToJson(rel),
            R"({"version":"4.2.0","build":51,"pubDate":"2026-01-02","minOS":"ubuntu-22.04","downloadUrl":"https://h/setup",)"
            R"("portableUrl":"https://h/p.zip","sha256":"aa","portableSha256":"bb","notes":"修复 \u003cb\u003e"})");
  auto back = UpdateReleaseFromJson(Json::parse(ToJson(rel)));
  ASSERT_TRUE(back);
  EXPECT_EQ(ToJson(*back), ToJson(rel));

  UpdateCheckResult check{false, "4.1.0", 47, std::nullopt, "当前已是最新版本（v4.1.0 Build 47）", false};
  EXPECT_EQ(ToJson(check),
            R"({"hasUpdate":false,"currentVersion":"4.1.0","currentBuild":47,"message":"当前已是最新版本（v4.1.0 Build 47）","readyToRestart":false})");
  check.Release = UpdateRelease{"4.2.0", 51, "", "", "", "", "", "", ""};
  EXPECT_NE(ToJson(check).find(R"("currentBuild":47,"release":{"version":"4.2.0","build":51,)"), std::string::npos);

  EXPECT_EQ(ToJson(UpdateProgress{"4.2.0", "downloading", 45, 5000000000, -1, ""}),
            R"({"version":"4.2.0","stage":"downloading","percent":45,"bytesDownloaded":5000000000,"totalBytes":-1})");
  EXPECT_EQ(ToJson(UpdateProgress{"4.2.0", "error", 0, 0, 0, "boom"}),
            R"({"version":"4.2.0","stage":"error","percent":0,"bytesDownloaded":0,"totalBytes":0,"message":"boom"})");
}

TEST(UpdateProgressPacing, ReportsOnTimePercentOrEnd) {
  auto t0 = std::chrono::steady_clock::time_point() + 1h;
  auto now = t0;
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto record = [&](int64_t d, int64_t t) { seen.emplace_back(d, t); };

  // Known total 1000: a percent step or 80 ms reports, the end always does.
  ProgressReader known(1000, record, [&] { return now; });
  known.Add(1);  // first read: 0 %, but nothing reported yet
  known.Add(0);  // an empty read says nothing
  now += 10ms;
  known.Add(4);  // still 0 %, 10 ms later: quiet
  known.Add(5);  // 1 %
  now += 79ms;
  known.Add(1);  // 1 %, 79 ms: quiet
  now += 1ms;
  known.Add(1);  // 80 ms: due
  now += 1ms;
  known.Add(988);  // the end
  known.End();     // already reported
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{1, 1000}, {10, 1000}, {12, 1000}, {1000, 1000}}));

  // No total: only time paces it, and the end is reported once.
  seen.clear();
  ProgressReader unknown(-1, record, [&] { return now; });
  unknown.Add(100);
  now += 50ms;
  unknown.Add(100);
  unknown.End();
  unknown.End();
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{100, -1}, {200, -1}}));
  EXPECT_EQ(unknown.downloaded(), 200);
}

TEST(WindowsSwapScript, SeventeenLinesByteForByte) {
  Result<std::string> s = WindowsSwapScript(4242, R"(C:\Users\Ann\AppData\Local\Temp\Corvane-Updates\portable-4.2.0)",
                                            R"(D:\Apps\Corvane)", R"(D:\Apps\Corvane\Corvane.exe)");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(*s,
            "@echo off\r\n"
            "setlocal\r\n"
            "set \"PID=4242\"\r\n"
            "set \"SRC=C:\\Users\\Ann\\AppData\\Local\\Temp\\Corvane-Updates\\portable-4.2.0\"\r\n"
            "set \"DST=D:\\Apps\\Corvane\"\r\n"
            "set \"EXE=D:\\Apps\\Corvane\\Corvane.exe\"\r\n"
            ":waitloop\r\n"
            "tasklist /FI \"PID eq %PID%\" 2>NUL | find /I \"%PID%\" >NUL\r\n"
            "if not errorlevel 1 (\r\n"
            "  ping -n 1 -w 300 127.0.0.1 >NUL\r\n"
            "  goto waitloop\r\n"
            ")\r\n"
            "copy /Y \"%SRC%\\Corvane.exe\" \"%DST%\\Corvane.exe\" >NUL\r\n"
            "if exist \"%SRC%\\corvane-mcp.exe\" copy /Y \"%SRC%\\corvane-mcp.exe\" \"%DST%\\corvane-mcp.exe\" >NUL\r\n"
            "start \"\" \"%EXE%\"\r\n"
            "rmdir /S /Q \"%SRC%\" >NUL 2>&1\r\n"
            "del \"%~f0\" >NUL 2>&1\r\n");

  // Paths that cmd would read as syntax refuse the script, in argument order.
  struct Case {
    const char* staged;
    const char* dir;
    const char* exe;
    const char* error;
  } cases[] = {
      {"C:\\T\\a&b", "D:\\A", "D:\\A\\Corvane.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T\\100%", "D:\\A", "D:\\A\\Corvane.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T", "D:\\A|B", "D:\\A\\Corvane.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T", "D:\\A", "D:\\A\\\"x\".exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T", "D:\\A", "D:\\A\\x\r\ny.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T", "D:\\<A>", "D:\\A\\Corvane.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"C:\\T", "D:\\A^", "D:\\A\\Corvane.exe", "更新路径包含不安全的批处理字符，已中止替换"},
      {"  ", "D:\\A", "D:\\A\\Corvane.exe", "更新路径不能为空"},
      {"C:\\T", "", "D:\\A\\Corvane.exe", "更新路径不能为空"},
      {"C:\\T&", "", "", "更新路径包含不安全的批处理字符，已中止替换"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.staged) + " | " + c.dir + " | " + c.exe);
    Result<std::string> r = WindowsSwapScript(1, c.staged, c.dir, c.exe);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace corvane::services
