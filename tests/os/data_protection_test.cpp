/*
 * Checks sealing and opening of blobs with a per-user key file, kept here in a temporary folder.
 * The fixture names that folder through kTestProtectionKeyDirVar, and the tests inspect the key
 * where UserProtectionKeyPath says it is. Sealing makes the key when there is none, while opening
 * needs it to be there already. Two failures are kept apart: a blob the present key does not open
 * gives ErrNotProtectedForUser, and a missing key gives a different error that names its path.
 */
#include "os/data_protection.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/paths.h"
#include "support/file_mode.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::os {
namespace {

namespace fs = std::filesystem;

using testing::ModeOf;

class DataProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.ClearUserFolders().Set(kTestProtectionKeyDirVar, (tmp_ / "config/corvane").string());
  }
  // Members are destroyed in reverse order, so env_ goes before the folder that its variable
  // names.
  testing::TempDir tmp_;
  testing::ScopedEnv env_;
};

TEST_F(DataProtection, RoundTripMakesPrivateUserKey) {
  ::umask(0);  // modes must not depend on the umask
  auto blob = ProtectForUser("thirty-two bytes of vault key...");
  ::umask(022);
  ASSERT_TRUE(blob) << blob.error().Text();
  EXPECT_EQ(blob->find("thirty-two"), std::string::npos);
  EXPECT_EQ(UserProtectionKeyPath(), (tmp_ / "config/corvane/data-protection.key").string());
  // With the umask at 0 during the seal, a folder or file created with default modes would show up
  // as 0777 or 0666, so these values prove the modes are asked for explicitly.
  EXPECT_EQ(ModeOf(tmp_ / "config/corvane"), 0700u);
  EXPECT_EQ(ModeOf(UserProtectionKeyPath()), 0600u);

  auto plain = UnprotectForUser(*blob);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(*plain, "thirty-two bytes of vault key...");
  // Each seal draws its own nonce.
  EXPECT_NE(*ProtectForUser("x"), *ProtectForUser("x"));
}

TEST_F(DataProtection, BlobsThatDoNotOpenForThisUser) {
  auto blob = ProtectForUser("secret");
  ASSERT_TRUE(blob);
  std::string flipped = *blob;
  // One changed bit leaves the length as it was, so the refusal must come from a check of the
  // content and not of the size.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  struct Case {
    const char* name;
    std::string blob;
  } cases[] = {{"empty", ""}, {"plain key bytes", std::string(32, 'k')}, {"damaged", flipped},
               {"cut short", blob->substr(0, 10)}};
  for (const auto& c : cases) {
    auto r = UnprotectForUser(c.blob);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(ErrNotProtectedForUser())) << c.name << ": " << r.error().Text();
  }

  // Another user (another key folder) holds another key.
  testing::ScopedEnv other;
  other.Set(kTestProtectionKeyDirVar, (tmp_ / "other-user").string());
  // This seal is needed: without a key in the other folder, opening would fail for the missing
  // key, which is not ErrNotProtectedForUser.
  ASSERT_TRUE(ProtectForUser("the other user's key is made"));
  auto r = UnprotectForUser(*blob);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotProtectedForUser()));
}

TEST_F(DataProtection, DamagedUserKeyIsSetAsideUnreadableIsAnError) {
  fs::create_directories(tmp_ / "config/corvane");
  fs::path key = tmp_ / "config/corvane/data-protection.key";
  // Five bytes where a key has 32: the seal must still succeed, with a new key in place and the
  // old bytes kept under another name.
  testing::WriteFile(key, "short");
  ASSERT_TRUE(ProtectForUser("x"));
  EXPECT_EQ(fs::file_size(key), 32u);
  int aside = 0;
  for (const auto& e : fs::directory_iterator(tmp_ / "config/corvane")) {
    if (e.path().filename().string().starts_with("data-protection.key.unusable-")) {
      ++aside;
      EXPECT_EQ(testing::ReadFile(e.path()), "short");
    }
  }
  EXPECT_EQ(aside, 1);

  // A key that exists but cannot be read is never replaced.
  fs::remove(key);
  // A directory in the key's place exists but cannot be read as a file, even by root, whom
  // permission bits would not stop.
  fs::create_directory(key);
  auto r = ProtectForUser("x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("data-protection.key"), std::string::npos) << r.error().Text();
  EXPECT_TRUE(fs::is_directory(key));
}

// The key folder comes from the user's password-database entry: programs of
// one user started with different environments find the same key.
TEST_F(DataProtection, KeyPathIgnoresTheEnvironment) {
  env_.Unset(kTestProtectionKeyDirVar);
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string want = std::string(pw->pw_dir) + "/.config/corvane/data-protection.key";
  for (const char* home : {"/nonexistent/a", "/nonexistent/b"}) {
    testing::ScopedEnv env;
    env.Set("HOME", home).Set("USERPROFILE", home).Set("XDG_CONFIG_HOME", std::string(home) + "/config");
    // The password entry may hold a trailing or doubled slash, so the expected path is cleaned
    // before comparing.
    EXPECT_EQ(UserProtectionKeyPath(), CleanPath(want)) << home;
  }
  // A relative override is no override.
  env_.Set(kTestProtectionKeyDirVar, "relative/dir");
  EXPECT_EQ(UserProtectionKeyPath(), CleanPath(want));
}

// Opening a blob never makes a key: with the key gone, the error names it.
TEST_F(DataProtection, MissingKeyIsAnErrorNamingIt) {
  auto blob = ProtectForUser("secret");
  ASSERT_TRUE(blob);
  // Kept so that the same bytes can be put back at the end, which shows that only the key was
  // lacking and the blob was still good.
  const std::string key = testing::ReadFile(UserProtectionKeyPath());
  fs::remove(UserProtectionKeyPath());
  auto r = UnprotectForUser(*blob);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Is(ErrNotProtectedForUser()));
  EXPECT_TRUE(r.error().Text().starts_with("data protection key " + UserProtectionKeyPath() + " is missing: "))
      << r.error().Text();
  EXPECT_FALSE(fs::exists(UserProtectionKeyPath()));
  testing::WriteFile(UserProtectionKeyPath(), key);
  EXPECT_EQ(UnprotectForUser(*blob).value_or(""), "secret");
}

}  // namespace
}  // namespace corvane::os
