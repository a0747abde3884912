/*
 * Exercises the vault on real files in a temporary directory: vault.key holds the vault's key,
 * sealed for the current user, and vault.enc holds a JSON object of secrets encrypted with that
 * key. Tests mostly plant files, open a vault on them and then compare both what its getters
 * return and what lies on disk. The fixture decrypts the files by itself, so stored content is
 * checked independently of the vault's own reading. A recurring distinction is between content
 * that cannot be used, which is set aside and replaced, and files that cannot be read or unsealed
 * for now, which are errors and stay untouched.
 */
#include "security/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "common/aes_gcm.h"
#include "common/base64.h"
#include "common/json.h"
#include "models/json.h"
#include "os/data_protection.h"
#include "support/file_mode.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::security {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Stands for a key written by hand in the tests, 32 bytes long as AES-256 needs, so that files can
// be sealed before any vault exists.
const std::string kOldKey(32, '\x42');

class VaultTest : public ::testing::Test {
 protected:
  // Points the home folder and the per-user protection key into the temporary directory, before
  // any vault is opened, so a test neither reads nor changes the keys of the person running it.
  void SetUp() override {
    env_.ClearUserFolders().Set("HOME", tmp_.str()).Set(os::kTestProtectionKeyDirVar, (tmp_ / "user-key").string());
  }
  // Opens a vault on dir_ and records a failure with its error text; the caller then gets null and
  // has to check for it. Tests that expect an error call NewVault directly.
  std::unique_ptr<Vault> Open() {
    auto v = NewVault(dir_.string());
    EXPECT_TRUE(v) << v.error().Text();
    return v ? std::move(*v) : nullptr;
  }
  // The key that the key file protects for this user.
  std::string KeyInFile() {
    auto blob = base64::DecodeStd(ReadFile(dir_ / "vault.key"));
    EXPECT_TRUE(blob);
    auto key = os::UnprotectForUser(blob.value_or(""));
    EXPECT_TRUE(key) << key.error().Text();
    return key.value_or("");
  }
  // Decrypts vault.enc with the key from the key file, so it also proves that the two files on
  // disk belong together.
  std::string Plaintext() {
    auto plain = aesgcm::Open(KeyInFile(), ReadFile(dir_ / "vault.enc"));
    EXPECT_TRUE(plain);
    return plain.value_or("");
  }
  // The names of files set aside in the data directory.
  std::vector<std::string> SetAside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      // Only the part before the marker is kept, because what follows it differs from one run to
      // the next: "vault.key.unusable-" plus any suffix is listed as "vault.key".
      if (n.find(".unusable-") != std::string::npos) names.push_back(n.substr(0, n.find(".unusable-")));
    }
    // directory_iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TempDir tmp_;
  testing::ScopedEnv env_;
  // Initialised from tmp_, so it must stay declared after it.
  fs::path dir_ = tmp_ / "data";
};

TEST_F(VaultTest, NewDirectoryGetsProtectedKey) {
  auto v = Open();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->GetPassword("a"));
  std::string key_file = ReadFile(dir_ / "vault.key");
  EXPECT_EQ(KeyInFile().size(), 32u);
  EXPECT_EQ(key_file.find('\n'), std::string::npos);
  EXPECT_EQ(testing::ModeOf(dir_), 0700u);
  EXPECT_EQ(testing::ModeOf(dir_ / "vault.key"), 0600u);
  // The same user opens it again with the same key.
  v.reset();
  v = Open();
  EXPECT_EQ(ReadFile(dir_ / "vault.key"), key_file);
}

// The raw case is the subtle one. kOldKey is 32 letters "B", which is also valid Base64, for 24
// bytes, so a successful decode alone must not be taken as the key; the length has to decide.
TEST_F(VaultTest, PlainOlderKeysAreReadThenRewrittenProtected) {
  struct Case {
    const char* name;
    std::string key_file;
  } cases[] = {
      {"Base64 with a line feed", base64::EncodeStd(kOldKey) + "\n"},
      {"Base64 with CRLF", base64::EncodeStd(kOldKey) + "\r\n"},
      {"raw 32 bytes", kOldKey},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "vault.key", c.key_file);
    WriteFile(dir_ / "vault.enc", aesgcm::Seal(kOldKey, R"({"pw::a":"secret"})").value());
    auto v = Open();
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->GetPassword("a").value_or("<none>"), "secret") << c.name;
    // The file changes but the key inside does not: a different key would leave the existing
    // vault.enc unreadable.
    EXPECT_NE(ReadFile(dir_ / "vault.key"), c.key_file) << c.name;
    EXPECT_EQ(KeyInFile(), kOldKey) << c.name;
    EXPECT_TRUE(SetAside().empty()) << c.name;
  }
}

TEST_F(VaultTest, UnusableKeyIsSetAsideAndReplaced) {
  // Seals the key while the protection directory points elsewhere, as another user would. The
  // override lasts only as long as the lambda, so the cases below run with the test's own user key
  // again.
  auto other_users_key = [&] {
    testing::ScopedEnv other;
    other.Set(os::kTestProtectionKeyDirVar, (tmp_ / "other-user").string());
    return base64::EncodeStd(os::ProtectForUser(kOldKey).value());
  }();
  // The Base64 of 31 bytes is 44 characters long, just like that of a proper 32-byte key, so only
  // the decoded length tells them apart.
  struct Case {
    const char* name;
    std::string key_file;
  } cases[] = {
      {"20 bytes", std::string(20, 'k')},
      {"neither form", "this is no key at all, in any of the forms"},
      {"Base64 of 31 bytes", base64::EncodeStd(std::string(31, 'k'))},
      {"protected for another user", other_users_key},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty directory, or files set aside by the one before would be
    // counted again.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "vault.key", c.key_file);
    std::string sealed = aesgcm::Seal(kOldKey, R"({"pw::a":"secret"})").value();
    WriteFile(dir_ / "vault.enc", sealed);
    auto v = Open();
    ASSERT_TRUE(v) << c.name;
    EXPECT_FALSE(v->GetPassword("a")) << c.name;
    // A new key means the old vault.enc can no longer be opened, which is why that file is set
    // aside together with the key.
    EXPECT_NE(KeyInFile(), kOldKey) << c.name;
    // Both old files are kept, byte for byte.
    EXPECT_EQ(SetAside(), (std::vector<std::string>{"vault.enc", "vault.key"})) << c.name;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n.starts_with("vault.key.unusable-")) {
        EXPECT_EQ(ReadFile(e.path()), c.key_file) << c.name;
      }
      if (n.starts_with("vault.enc.unusable-")) {
        EXPECT_EQ(ReadFile(e.path()), sealed) << c.name;
      }
    }
  }
}

// Here the key is good, so it stays and only vault.enc is set aside. The cases fail at different
// stages: 5 bytes are shorter than the 12-byte nonce, the foreign key and the cut file fail
// decryption, and the other two decrypt but are not a JSON object of strings.
TEST_F(VaultTest, UnusableVaultFileReadsEmptyAndIsKept) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"5 bytes", "abcde"},
      {"another key", aesgcm::Seal(std::string(32, 'z'), R"({"pw::a":"x"})").value()},
      {"not an object of texts", aesgcm::Seal(kOldKey, R"({"pw::a":5})").value()},
      {"not JSON", aesgcm::Seal(kOldKey, "pw::a=x").value()},
      {"truncated", aesgcm::Seal(kOldKey, R"({"pw::a":"x"})").value().substr(0, 20)},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "vault.key", base64::EncodeStd(kOldKey));
    WriteFile(dir_ / "vault.enc", c.content);
    auto v = Open();
    ASSERT_TRUE(v) << c.name;
    EXPECT_FALSE(v->GetPassword("a")) << c.name;
    EXPECT_EQ(SetAside(), std::vector<std::string>{"vault.enc"}) << c.name;
    // The next save starts from an empty set and writes a file that holds the new entry alone.
    ASSERT_TRUE(v->SavePassword("b", "new")) << c.name;
    EXPECT_EQ(Plaintext(), R"({"pw::b":"new"})") << c.name;
  }
}

TEST_F(VaultTest, UnreadableFilesAreErrorsAndStayPut) {
  for (const char* name : {"vault.key", "vault.enc"}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / name);  // exists, but cannot be read as a file
    // A directory in the file's place makes reading fail without saying anything about the
    // content, so the vault must report the error and not start afresh.
    auto v = NewVault(dir_.string());
    ASSERT_FALSE(v) << name;
    EXPECT_NE(v.error().Text().find(name), std::string::npos) << v.error().Text();
    EXPECT_TRUE(fs::is_directory(dir_ / name)) << name;
    EXPECT_TRUE(SetAside().empty()) << name;
  }
  // A regular file in the middle of the path means the data directory cannot be created.
  WriteFile(tmp_ / "file", "x");
  EXPECT_FALSE(NewVault((tmp_ / "file/data").string()));
}

TEST_F(VaultTest, EntriesRoundTrip) {
  auto v = Open();
  ASSERT_TRUE(v);
  models::OAuthTokenBundle bundle;
  bundle.AccessToken = "at";
  bundle.RefreshToken = "rt";
  bundle.ExpiresAt = Time::FromUnixUTC(1800000000);
  bundle.ProviderID = "gmail";
  ASSERT_TRUE(v->SaveOAuthTokens("a", bundle));
  ASSERT_TRUE(v->SavePassword("b", ""));
  std::string first = ReadFile(dir_ / "vault.enc");
  ASSERT_TRUE(v->SavePassword("c", "pw c"));
  // A fresh nonce for every write.
  EXPECT_NE(ReadFile(dir_ / "vault.enc").substr(0, 12), first.substr(0, 12));

  EXPECT_EQ(v->GetOAuthTokens("a"), bundle);
  EXPECT_FALSE(v->GetOAuthTokens("b"));   // password only
  EXPECT_EQ(v->GetPassword("b"), "");      // an empty password is found
  EXPECT_FALSE(v->GetPassword("a"));
  // The bundle is stored as JSON text inside a JSON string, so its quotes are escaped a second
  // time. Entries stand in key order, with "oauth::" before "pw::".
  std::string want = R"({"oauth::a":)";
  AppendJsonString(want, models::ToJson(bundle));
  EXPECT_EQ(Plaintext(), want + R"(,"pw::b":"","pw::c":"pw c"})");

  // Reopened from the file.
  v.reset();
  v = Open();
  EXPECT_EQ(v->GetOAuthTokens("a"), bundle);
  std::string before = ReadFile(dir_ / "vault.enc");
  ASSERT_TRUE(v->DeleteAccountSecrets("nobody"));
  EXPECT_NE(ReadFile(dir_ / "vault.enc"), before);  // rewritten all the same
  ASSERT_TRUE(v->DeleteAccountSecrets("a"));
  EXPECT_FALSE(v->GetOAuthTokens("a"));
  EXPECT_EQ(Plaintext(), R"({"pw::b":"","pw::c":"pw c"})");
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// The vault itself is sound, since each value is a string; only the bundle inside fails to parse.
// Such an entry reads as not found and does not spoil the opening.
TEST_F(VaultTest, OAuthEntryThatIsNoBundle) {
  fs::create_directories(dir_);
  WriteFile(dir_ / "vault.key", base64::EncodeStd(kOldKey));
  WriteFile(dir_ / "vault.enc",
            aesgcm::Seal(kOldKey, R"({"oauth::a":"not json","oauth::b":"","oauth::c":"{\"accessToken\":5}"})").value());
  auto v = Open();
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(v->GetOAuthTokens(id)) << id;
}

// Both vaults stay open on one directory while they write, so each save has to take in what the
// other has written since. A writer that saved only its own memory would drop the other's entries.
TEST_F(VaultTest, TwoWritersKeepEachOthersSecrets) {
  auto corvane = Open();
  auto mcp = Open();
  ASSERT_TRUE(corvane && mcp);
  constexpr int kRounds = 25;
  std::thread t1([&] {
    // A failed ASSERT returns from the lambda only, so both threads still reach their joins.
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(corvane->SavePassword("acct-" + std::to_string(i), "pw"));
  });
  std::thread t2([&] {
    models::OAuthTokenBundle b;
    for (int i = 0; i < kRounds; ++i) {
      b.AccessToken = "token " + std::to_string(i);
      ASSERT_TRUE(mcp->SaveOAuthTokens("oauth-acct", b));
    }
  });
  t1.join();
  t2.join();
  auto fresh = Open();
  for (auto* v : {corvane.get(), mcp.get(), fresh.get()}) {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(v->GetPassword("acct-" + std::to_string(i)), "pw") << i;
    ASSERT_TRUE(v->GetOAuthTokens("oauth-acct"));
    // Every round overwrites the same entry and i ends at 24, so the last token is the one that
    // remains.
    EXPECT_EQ(v->GetOAuthTokens("oauth-acct")->AccessToken, "token 24");
  }
  // A delete by one is seen by the other, not undone by its next save.
  ASSERT_TRUE(corvane->DeleteAccountSecrets("oauth-acct"));
  ASSERT_TRUE(mcp->SavePassword("late", "x"));
  EXPECT_FALSE(fresh->GetOAuthTokens("oauth-acct"));
  EXPECT_EQ(fresh->GetPassword("late"), "x");
}

// Two programs of one user started with different environments (an
// assistant starts corvane-mcp with its own) find the same per-user key.
TEST_F(VaultTest, OneVaultUnderTwoEnvironmentsKeepsItsSecrets) {
  auto user_env = [&](testing::ScopedEnv& env, const char* home) {
    env.Set("HOME", (tmp_ / home).string())
        .Set("USERPROFILE", (tmp_ / home).string())
        .Set("XDG_CONFIG_HOME", (tmp_ / home / "config").string());
  };
  {
    testing::ScopedEnv env;
    user_env(env, "a");
    auto v = Open();
    ASSERT_TRUE(v && v->SavePassword("acct", "secret"));
  }
  // Opening under "b" must find the secret, and going back to "a" shows that the visit did not
  // replace the key.
  for (const char* home : {"b", "a"}) {
    testing::ScopedEnv env;
    user_env(env, home);
    auto v = Open();
    ASSERT_TRUE(v) << home;
    EXPECT_EQ(v->GetPassword("acct").value_or("<none>"), "secret") << home;
    EXPECT_TRUE(SetAside().empty()) << home;
  }
}

// With the per-user key gone, the sealed vault key cannot open: an error that
// names the missing key, and nothing is set aside or made anew.
TEST_F(VaultTest, MissingProtectionKeyIsAnErrorNotAFreshStart) {
  auto v = Open();
  ASSERT_TRUE(v && v->SavePassword("a", "secret"));
  v.reset();
  const std::string user_key = ReadFile(os::UserProtectionKeyPath());
  const std::string key_file = ReadFile(dir_ / "vault.key");
  const std::string vault_file = ReadFile(dir_ / "vault.enc");
  fs::remove(os::UserProtectionKeyPath());

  auto failed = NewVault(dir_.string());
  ASSERT_FALSE(failed);
  // rfind with position 0 tests for a prefix; the system's own wording after "is missing: " is
  // left open.
  EXPECT_EQ(failed.error().Text().rfind("vault key " + (dir_ / "vault.key").string() + ": data protection key " +
                                            os::UserProtectionKeyPath() + " is missing: ",
                                        0),
            0u)
      << failed.error().Text();
  EXPECT_TRUE(SetAside().empty());
  EXPECT_EQ(ReadFile(dir_ / "vault.key"), key_file);
  EXPECT_EQ(ReadFile(dir_ / "vault.enc"), vault_file);
  // Creating a new user key here would not help, as the sealed vault key opens only with the old
  // one.
  EXPECT_FALSE(fs::exists(os::UserProtectionKeyPath()));

  // With the key back, every secret is there.
  WriteFile(os::UserProtectionKeyPath(), user_key);
  v = Open();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetPassword("a").value_or("<none>"), "secret");
}

// A secret whose save failed stays in memory, survives a re-read of the file
// that another program replaced, and is written by the next save.
TEST_F(VaultTest, FailedSaveIsWrittenByTheNextOne) {
  auto corvane = Open();
  auto mcp = Open();
  ASSERT_TRUE(corvane && mcp);
  ASSERT_TRUE(corvane->SavePassword("a", "A"));
  fs::remove(dir_ / "vault.lock");
  fs::create_directory(dir_ / "vault.lock");  // the lock file cannot be opened
  ASSERT_FALSE(corvane->SavePassword("b", "B"));
  // The failed delete is remembered just like the failed save, so "a" must not come back when the
  // file is read again.
  ASSERT_FALSE(corvane->DeleteAccountSecrets("a"));
  EXPECT_EQ(corvane->GetPassword("b").value_or("<none>"), "B");
  fs::remove(dir_ / "vault.lock");

  ASSERT_TRUE(mcp->SavePassword("d", "D"));  // replaces the file corvane read
  EXPECT_EQ(corvane->GetPassword("d").value_or("<none>"), "D");
  EXPECT_EQ(corvane->GetPassword("b").value_or("<none>"), "B");
  EXPECT_FALSE(corvane->GetPassword("a"));

  ASSERT_TRUE(corvane->SavePassword("c", "C"));
  // After mcp's save the file held "a" and "d". The pending changes add "b" and remove "a", and
  // the new save adds "c", which leaves b, c and d.
  EXPECT_EQ(Plaintext(), R"({"pw::b":"B","pw::c":"C","pw::d":"D"})");
}

// Opening the data directory clears what a crash left of our own
// replace-in-one-step writes, and nothing else.
TEST_F(VaultTest, OpeningRemovesLeftoverTempFiles) {
  fs::create_directories(dir_);
  // A leftover is one of the program's own file names, then ".tmp-" and exactly 12 lower-case hex
  // digits. Each name in the second list misses by one detail, such as upper-case digits, 11
  // digits or a foreign base name.
  const std::vector<std::string> leftovers = {"vault.enc.tmp-0123456789ab", "vault.key.tmp-abcdef012345",
                                              "corvane.db.tmp-00ff00ff00ff", "storage-pointer.json.tmp-999999999999"};
  const std::vector<std::string> kept = {"vault.enc.tmp", "vault.enc.tmp-0123456789AB", "vault.enc.tmp-0123456789a",
                                         "notes.txt.tmp-0123456789ab", "corvane.db-wal"};
  for (const auto& name : leftovers) WriteFile(dir_ / name, "left by a crash");
  for (const auto& name : kept) WriteFile(dir_ / name, "not ours");
  ASSERT_TRUE(Open());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(ReadFile(dir_ / name), "not ours") << name;
}

}  // namespace
}  // namespace corvane::security
