// The updater against a loopback HTTPS peer that plays the update host and
// the download hosts, trusted through a test CA. The build's test hooks point
// the updater at it: allowed host "localhost", feed at /appcast.json.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "support/scoped_env.h"
#include "support/loopback_http_server.h"
#include "services/updater/updater.h"
#include "services/updater/update_download.h"
#include "services/updater/update_endpoints.h"
#include "services/updater/zip_builder.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvane::services {
namespace {

#ifdef CORVANE_UPDATE_TEST_HOOKS

namespace fs = std::filesystem;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::ModeOf;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::TestCerts;

std::string HashOf(const std::string& data) {
  TempDir dir;
  corvane::testing::WriteFile(dir / "f", data);
  return FileSHA256((dir / "f").string());
}

class UpdaterPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cert_dir_ = new TempDir();
    certs_ = new TestCerts(corvane::testing::MakeTestCerts(cert_dir_->str()));
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete cert_dir_;
  }

  void SetUp() override {
    auto& s = peer_.server();
    s.Get("/appcast.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++requests_;
      cache_control_ = req.get_header_value("Cache-Control");
      res.status = feed_status_;
      res.set_content(feed_, "application/json");
    });
    // A package with its length announced.
    s.Get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++requests_;
      auto it = packages_.find(req.matches[1]);
      if (it == packages_.end()) {
        res.status = 404;
        res.set_content("no such package", "text/plain");
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // The same, chunked: no length announced.
    s.Get(R"(/chunked/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mu_);
        ++requests_;
        body = packages_.at(req.matches[1]);
      }
      res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        size_t n = std::min<size_t>(4096, body.size() - offset);
        return sink.write(body.data() + offset, n);
      });
    });
    // Announces the whole package, sends half of it, then drops the connection.
    s.Get(R"(/cut/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mu_);
        ++requests_;
        body = packages_.at(req.matches[1]);
      }
      res.set_content_provider(body.size(), "application/octet-stream",
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 return sink.write(body.data(), body.size() / 2);
                               });
    });
    // /redirect/N/name: N redirects in all, then the package.
    s.Get(R"(/redirect/(\d+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        ++requests_;
      }
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n > 1 ? "/redirect/" + std::to_string(n - 1) + "/" + std::string(req.matches[2])
                             : "/pkg/" + std::string(req.matches[2]));
    });
    s.Get(R"(/to/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        ++requests_;
      }
      std::string where = req.matches[1];
      if (where == "foreign") res.set_redirect("https://evil.example/pkg.zip");
      if (where == "plain") res.set_redirect("http://localhost:" + std::to_string(peer_.port()) + "/pkg/a");
      if (where == "feed-elsewhere") res.set_redirect(peer_.URLAt("127.0.0.1", "/appcast.json"));
    });
    peer_.Start();

    endpoints_.emplace(UpdateEndpoints{Local("/appcast.json"), {"localhost"}, certs_->ca_pem});
    env_.Set("XDG_CACHE_HOME", (home_ / "cache").string());
  }

  std::string Local(const std::string& path) const { return peer_.URLAt("localhost", path); }
  void SetFeed(std::string body, int status = 200) {
    std::lock_guard lock(mu_);
    feed_ = std::move(body);
    feed_status_ = status;
  }
  void AddPackage(const std::string& name, std::string body) {
    std::lock_guard lock(mu_);
    packages_[name] = std::move(body);
  }
  int Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  void PointFeedAt(std::string url) {
    endpoints_.reset();
    endpoints_.emplace(UpdateEndpoints{std::move(url), {"localhost"}, certs_->ca_pem});
  }

  static TempDir* cert_dir_;
  static TestCerts* certs_;

  std::mutex mu_;
  std::string feed_;
  int feed_status_ = 200;
  std::string cache_control_;
  std::map<std::string, std::string> packages_;
  int requests_ = 0;
  LoopbackHttpServer peer_{*certs_};  // last of the peer's state: stopped first
  std::optional<ScopedUpdateEndpointsForTesting> endpoints_;
  TempDir home_;
  corvane::testing::ScopedEnv env_;
};

TempDir* UpdaterPeerTest::cert_dir_ = nullptr;
TestCerts* UpdaterPeerTest::certs_ = nullptr;

std::string Release(const std::string& version, int build, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","build":)" + std::to_string(build) + extra + "}";
}

TEST_F(UpdaterPeerTest, CheckComparesThisPlatformsReleaseWithTheRunningVersion) {
  const std::string up_to_date = "当前已是最新版本（v4.1.0 Build 47）";
  struct Case {
    std::string name;
    std::string feed;
    bool has_update;
    std::string message;
  } cases[] = {
      {"newer build", R"({"linux-x64":)" + Release("4.1.0", 48) + "}", true, "发现新版本 Corvane v4.1.0 (Build 48)"},
      {"newer with a v", R"({"linux-x64":)" + Release("v4.2.0", 1) + "}", true, "发现新版本 Corvane vv4.2.0 (Build 1)"},
      {"two parts, larger build", R"({"linux-x64":)" + Release("4.1", 99) + "}", true,
       "发现新版本 Corvane v4.1 (Build 99)"},
      {"the same", R"({"linux-x64":)" + Release("4.1.0", 47) + "}", false, up_to_date},
      {"older", R"({"version":"9.9.9","linux-x64":)" + Release("4.0.9", 900) + "}", false, up_to_date},
      {"no entry for this platform", R"({"version":"9.9.9","windows":)" + Release("9.9.9", 900) + "}", false,
       up_to_date},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFeed(c.feed);
    Result<UpdateCheckResult> r = CheckForUpdates(Context());
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->HasUpdate, c.has_update);
    EXPECT_EQ(r->Release.has_value(), c.has_update);
    EXPECT_EQ(r->Message, c.message);
    EXPECT_EQ(r->CurrentVersion, "4.1.0");
    EXPECT_EQ(r->CurrentBuild, 47);
    EXPECT_FALSE(r->ReadyToRestart);
  }
  std::lock_guard lock(mu_);
  EXPECT_EQ(cache_control_, "no-cache");
}

TEST_F(UpdaterPeerTest, CheckFailuresSayWhatFailed) {
  SetFeed("busy", 503);
  Result<UpdateCheckResult> r = CheckForUpdates(Context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "更新服务器返回状态 503");

  SetFeed(R"({"linux-x64":{"build":"48"}})");
  r = CheckForUpdates(Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("解析更新清单失败: ")) << r.error().Text();

  // A feed is read up to 512 KiB: one that fits is used, a longer one is cut
  // and then fails to decode.
  const std::string entry = R"(,"linux-x64":)" + Release("4.2.0", 50) + "}";
  auto padded = [&](size_t total) {
    std::string head = R"({"notes":")";
    return head + std::string(total - head.size() - 1 - entry.size(), 'n') + "\"" + entry;
  };
  SetFeed(padded(512 * 1024));
  r = CheckForUpdates(Context());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->HasUpdate);
  SetFeed(padded(512 * 1024 + 1));
  r = CheckForUpdates(Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("解析更新清单失败: ")) << r.error().Text();

  // Nobody listening, and a peer the configured CA did not sign.
  PointFeedAt("https://localhost:1/appcast.json");
  r = CheckForUpdates(Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("检查更新失败: GET https://localhost:1/appcast.json: ")) << r.error().Text();
  endpoints_.reset();
  endpoints_.emplace(UpdateEndpoints{Local("/appcast.json"), {"localhost"}, certs_->other_ca_pem});
  SetFeed("{}");
  r = CheckForUpdates(Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("检查更新失败: ")) << r.error().Text();
}

TEST_F(UpdaterPeerTest, FeedMayMoveToAnotherHost) {
  // The download hosts do not bind the feed: 127.0.0.1 is not an allowed host.
  SetFeed(R"({"linux-x64":)" + Release("4.2.0", 50) + "}");
  PointFeedAt(Local("/to/feed-elsewhere"));
  Result<UpdateCheckResult> r = CheckForUpdates(Context());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->HasUpdate);
}

TEST_F(UpdaterPeerTest, DownloadRefusesBadAddressesAndHashesBeforeAnyRequest) {
  const std::string body = "package bytes";
  AddPackage("a", body);
  const std::string hash = HashOf(body);
  const std::string dest = (home_ / "dl" / "a.zip").string();
  const std::string port = std::to_string(peer_.port());
  struct Case {
    std::string url;
    std::string sha;
    std::string error;
  } cases[] = {
      {"http://localhost:" + port + "/pkg/a", hash, "更新下载地址必须使用 HTTPS 协议"},
      {"https://user:pw@localhost:" + port + "/pkg/a", hash, "更新下载地址不允许包含用户信息"},
      {"https://127.0.0.1:" + port + "/pkg/a", hash, "拒绝从不受信任的域名下载更新: 127.0.0.1"},
      {"https://evil.example/pkg/a", hash, "拒绝从不受信任的域名下载更新: evil.example"},
      {Local("/pkg/a"), hash.substr(1), "更新包缺少有效的 SHA-256 校验值，已拒绝下载"},
      {Local("/pkg/a"), "", "更新包缺少有效的 SHA-256 校验值，已拒绝下载"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.sha);
    Status st = DownloadFileWithSHA256(Context(), c.url, dest, c.sha, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
  }
  EXPECT_EQ(Requests(), 0);
  EXPECT_FALSE(fs::exists(home_ / "dl"));

  // An allowed host in capitals and with a port passes; so does a hash in capitals.
  std::string upper = hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Status st = DownloadFileWithSHA256(Context(), "https://LOCALHOST:" + port + "/pkg/a", dest, upper, nullptr);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFile(dest), body);
  EXPECT_EQ(ModeOf(home_ / "dl"), 0700u);
  EXPECT_EQ(ModeOf(dest), 0600u);
}

TEST_F(UpdaterPeerTest, DownloadFailuresLeaveNoPartFileAndKeepTheOldOne) {
  AddPackage("a", std::string(100'000, 'a'));
  const std::string good = HashOf(std::string(100'000, 'a'));
  const std::string dest = (home_ / "dl" / "a.zip").string();
  fs::create_directories(home_ / "dl");
  fs::permissions(home_ / "dl", fs::perms::owner_all);
  corvane::testing::WriteFile(dest, "the previous package");
  struct Case {
    std::string path;
    std::string sha;
    std::string starts;  // the error starts with this
    std::string ends;    // and ends with this
  } cases[] = {
      {"/pkg/a", std::string(64, '0'), "安装包 SHA-256 校验未通过，已终止更新", ""},
      {"/pkg/missing", good, "下载更新包失败，HTTP 404", ""},
      {"/redirect/5/a", good, "下载更新包失败: GET ", ": 更新下载重定向次数过多"},
      {"/to/foreign", good, "下载更新包失败: GET ", ": 拒绝从不受信任的域名下载更新: evil.example"},
      {"/to/plain", good, "下载更新包失败: GET ", ": 更新下载地址必须使用 HTTPS 协议"},
      {"/cut/a", good, "GET " + Local("/cut/a") + ": ", ""},  // the body broke off: a copy failure
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Status st = DownloadFileWithSHA256(Context(), Local(c.path), dest, c.sha, nullptr);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Text().starts_with(c.starts)) << st.error().Text();
    EXPECT_TRUE(st.error().Text().ends_with(c.ends)) << st.error().Text();
    EXPECT_FALSE(fs::exists(dest + ".part"));
    EXPECT_EQ(ReadFile(dest), "the previous package");
  }
  // Four redirects are followed.
  Status st = DownloadFileWithSHA256(Context(), Local("/redirect/4/a"), dest, good, nullptr);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFile(dest), std::string(100'000, 'a'));
}

TEST_F(UpdaterPeerTest, DownloadReportsProgressAndSkipsAFileAlreadyThere) {
  const std::string body(300'000, 'p');
  AddPackage("p", body);
  const std::string hash = HashOf(body);
  const std::string dest = (home_ / "dl" / "p.zip").string();

  for (const char* route : {"/pkg/p", "/chunked/p"}) {
    SCOPED_TRACE(route);
    fs::remove(dest);
    std::vector<std::pair<int64_t, int64_t>> seen;
    Status st = DownloadFileWithSHA256(Context(), Local(route), dest, hash,
                                       [&](int64_t d, int64_t t) { seen.emplace_back(d, t); });
    ASSERT_TRUE(st) << st.error().Text();
    const int64_t total = std::string(route) == "/pkg/p" ? 300'000 : -1;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (std::pair<int64_t, int64_t>{0, total}));
    EXPECT_EQ(seen.back(), (std::pair<int64_t, int64_t>{300'000, total}));
    for (size_t i = 1; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].second, total);
      EXPECT_GT(seen[i].first, seen[i - 1].first);
    }
  }

  int before = Requests();
  std::vector<std::pair<int64_t, int64_t>> seen;
  Status st = DownloadFileWithSHA256(Context(), Local("/pkg/p"), dest, hash,
                                     [&](int64_t d, int64_t t) { seen.emplace_back(d, t); });
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(Requests(), before);
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{300'000, 300'000}}));
}

TEST_F(UpdaterPeerTest, StagingDownloadsChecksAndUnpacksWithProgress) {
  std::string zip_path = (home_ / "build.zip").string();
  corvane::testing::WriteZip(zip_path, {{"Corvane-4.2.0/corvane", std::string(200'000, 'M')},
                                        {"Corvane-4.2.0/corvane-mcp", "mcp"}});
  const std::string zip = ReadFile(zip_path);
  AddPackage("Corvane-4.2.0-linux-x64.zip", zip);
  UpdateRelease rel{"4.2.0", 50, "", "", "", Local("/pkg/Corvane-4.2.0-linux-x64.zip"), "", HashOf(zip), ""};

  std::vector<UpdateProgress> seen;
  auto record = [&](const UpdateProgress& p) { seen.push_back(p); };
  Result<StagedUpdate> staged = StageUpdateWithProgress(Context(), record, rel);
  ASSERT_TRUE(staged) << staged.error().Text();
  fs::path staging = home_ / "cache" / "Corvane-Updates";
  EXPECT_EQ(staged->path, (staging / "portable-4.2.0").string());
  EXPECT_TRUE(staged->portable);
  EXPECT_EQ(ReadFile(staging / "portable-4.2.0" / "corvane"), std::string(200'000, 'M'));
  EXPECT_EQ(ReadFile(staging / "portable-4.2.0" / "corvane-mcp"), "mcp");
  EXPECT_EQ(ModeOf(staging), 0700u);
  EXPECT_EQ(ModeOf(staging / "portable-4.2.0" / "corvane"), 0755u);
  EXPECT_TRUE(fs::exists(staging / "Corvane-4.2.0-linux-x64.zip"));

  ASSERT_GE(seen.size(), 4u);
  const int64_t size = static_cast<int64_t>(zip.size());
  for (const auto& p : seen) EXPECT_EQ(p.Version, "4.2.0");
  EXPECT_EQ(seen[0].Stage, "downloading");
  EXPECT_EQ(seen[0].Percent, 0);
  EXPECT_EQ(seen[0].TotalBytes, size);
  const UpdateProgress& last_download = seen[seen.size() - 3];
  EXPECT_EQ(last_download.Stage, "downloading");
  EXPECT_EQ(last_download.Percent, 90);
  EXPECT_EQ(last_download.BytesDownloaded, size);
  for (size_t i = 1; i + 2 < seen.size(); ++i) {
    EXPECT_GE(seen[i].Percent, seen[i - 1].Percent);
    EXPECT_LE(seen[i].Percent, 90);
  }
  EXPECT_EQ(ToJson(seen[seen.size() - 2]),
            R"({"version":"4.2.0","stage":"extracting","percent":95,"bytesDownloaded":0,"totalBytes":0})");
  EXPECT_EQ(ToJson(seen.back()),
            R"({"version":"4.2.0","stage":"ready","percent":100,"bytesDownloaded":0,"totalBytes":0})");

  // Staged again: the package is there, so one report at the cap and no request.
  int before = Requests();
  seen.clear();
  staged = StageUpdateWithProgress(Context(), record, rel);
  ASSERT_TRUE(staged) << staged.error().Text();
  EXPECT_EQ(Requests(), before);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(ToJson(seen[0]),
            R"({"version":"4.2.0","stage":"downloading","percent":90,"bytesDownloaded":)" + std::to_string(size) +
                R"(,"totalBytes":)" + std::to_string(size) + "}");
  EXPECT_EQ(seen[1].Stage, "extracting");
  EXPECT_EQ(seen[2].Stage, "ready");

  // Unknown length: every download report at 0 % with total -1.
  fs::remove_all(staging);
  rel.PortableURL = Local("/chunked/Corvane-4.2.0-linux-x64.zip");
  seen.clear();
  staged = StageUpdateWithProgress(Context(), record, rel);
  ASSERT_TRUE(staged) << staged.error().Text();
  ASSERT_GE(seen.size(), 3u);
  for (size_t i = 0; i + 2 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Stage, "downloading");
    EXPECT_EQ(seen[i].Percent, 0);
    EXPECT_EQ(seen[i].TotalBytes, -1);
  }
  EXPECT_EQ(seen[seen.size() - 3].BytesDownloaded, size);
}

TEST_F(UpdaterPeerTest, StagingFailuresAreReportedOnceThenReturned) {
  std::string zip_path = (home_ / "mcp-only.zip").string();
  corvane::testing::WriteZip(zip_path, {{"corvane-mcp", "mcp"}});
  const std::string mcp_only = ReadFile(zip_path);
  AddPackage("mcp-only.zip", mcp_only);
  struct Case {
    std::string name;
    UpdateRelease release;
    std::string error;
  } cases[] = {
      {"version with a v", {"v4.2.0", 50, "", "", "", Local("/pkg/mcp-only.zip"), "", HashOf(mcp_only), ""},
       "无效的更新版本号格式: \"v4.2.0\""},
      {"no portable package", {"4.2.0", 50, "", "", Local("/pkg/setup"), "  ", "", "", ""},
       "更新清单没有提供此平台的便携更新包"},
      {"foreign package host", {"4.2.0", 50, "", "", "", "https://evil.example/p.zip", "", HashOf(mcp_only), ""},
       "拒绝从不受信任的域名下载更新: evil.example"},
      {"short hash", {"4.2.0", 50, "", "", "", Local("/pkg/mcp-only.zip"), "", std::string(63, 'a'), ""},
       "更新包缺少有效的 SHA-256 校验值，已拒绝下载"},
      {"no main program", {"4.2.0", 50, "", "", "", Local("/pkg/mcp-only.zip"), "", HashOf(mcp_only), ""},
       "更新压缩包中未找到 corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UpdateProgress> seen;
    Result<StagedUpdate> r =
        StageUpdateWithProgress(Context(), [&](const UpdateProgress& p) { seen.push_back(p); }, c.release);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(ToJson(seen.back()), ToJson(UpdateProgress{c.release.Version, "error", 0, 0, 0, c.error}));
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_NE(seen[i].Stage, "error");
  }
}

TEST_F(UpdaterPeerTest, InstallersHaveNoPathHere) {
  Result<std::string> r = DownloadAndLaunchInstaller(Context(), "http://localhost/setup", std::string(64, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "更新下载地址必须使用 HTTPS 协议");
  r = DownloadAndLaunchInstaller(Context(), Local("/pkg/setup"), std::string(64, 'a'));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrInstallerUnsupported()));
  Status st = ApplyStagedUpdate((home_ / "Corvane-Setup").string(), false);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrInstallerUnsupported()));
  EXPECT_EQ(Requests(), 0);
}

#else

TEST(UpdaterPeerTest, NeedsTheTestHooks) {
  GTEST_SKIP() << "built without CORVANE_UPDATE_TEST_HOOKS: the updater cannot be pointed at a test peer";
}

#endif

}  // namespace
}  // namespace corvane::services
