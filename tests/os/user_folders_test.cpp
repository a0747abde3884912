/*
 * Checks how the user's folders are worked out from environment variables, and from the account's
 * entry when no variable names a home. Each case sets up a whole environment and then asks for all
 * three folders, since the home folder is also the base of the other two defaults.
 */
#include "os/user_folders.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"

namespace corvane::os {
namespace {

using Env = std::optional<std::string>;

TEST(UserFolders, ResolutionTable) {
  struct Case {
    const char* name;
    // An empty optional leaves the variable unset, while "" sets it to an empty text; the last row
    // shows that both resolve alike.
    Env userprofile, home, appdata, xdg_data, xdg_config;
    std::string want_home, want_appdata, want_config;
  } cases[] = {
      {"home only", {}, "/h", {}, {}, {}, "/h", "/h/.local/share", "/h/.config/corvane"},
      {"user profile wins over HOME", "/p", "/h", {}, {}, {}, "/p", "/p/.local/share", "/p/.config/corvane"},
      {"APPDATA taken as it is", {}, "/h", "/a/Roaming/", "/x", {}, "/h", "/a/Roaming/", "/h/.config/corvane"},
      {"XDG dirs when absolute", {}, "/h", {}, "/xd", "/xc", "/h", "/xd", "/xc/corvane"},
      {"relative XDG dirs ignored", {}, "/h", {}, "rel/d", "rel/c", "/h", "/h/.local/share", "/h/.config/corvane"},
      {"empty values count as unset", "", "/h", "", "", "", "/h", "/h/.local/share", "/h/.config/corvane"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    // Cleared first, so that a variable from the shell running the tests cannot decide a row.
    env.ClearUserFolders()
        .Set("USERPROFILE", c.userprofile)
        .Set("HOME", c.home)
        .Set("APPDATA", c.appdata)
        .Set("XDG_DATA_HOME", c.xdg_data)
        .Set("XDG_CONFIG_HOME", c.xdg_config);
    EXPECT_EQ(HomeDir(), c.want_home) << c.name;
    // APPDATA comes before XDG_DATA_HOME and is not cleaned: "/a/Roaming/" keeps its final slash.
    EXPECT_EQ(AppDataDir(), c.want_appdata) << c.name;
    EXPECT_EQ(UserConfigDir(), c.want_config) << c.name;
  }
}

TEST(UserFolders, HomeFallsBackToPasswordDatabase) {
  testing::ScopedEnv env;
  env.ClearUserFolders();
  // Whatever the account's entry says, it is absolute and not empty here.
  EXPECT_TRUE(HomeDir().starts_with("/")) << HomeDir();
  EXPECT_EQ(HomeDir(), AccountHomeDir());
}

}  // namespace
}  // namespace corvane::os
