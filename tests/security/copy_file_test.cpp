/*
 * Checks a plain and a replacing file copy on small files: content, permission bits, exact error
 * texts and leftovers. The replacing form shows its finished copy to an optional callback first,
 * and an error from the callback keeps the old target.
 */
#include "security/copy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace corvane::security {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

using testing::ModeOf;

TEST(CopyFile, ReplacesContentAndModeOfExistingTarget) {
  testing::TempDir tmp;
  WriteFile(tmp / "src", "new");
  // Longer than the new content, so a copy that did not truncate the target would leave a visible
  // tail after "new".
  WriteFile(tmp / "dst", "older and longer content");
  // A mode passed to open applies only to files it creates, so an existing target needs its mode
  // changed separately.
  fs::permissions(tmp / "dst", fs::perms(0644));
  ASSERT_TRUE(detail::copyFile((tmp / "src").string(), (tmp / "dst").string(), 0600));
  EXPECT_EQ(ReadFile(tmp / "dst"), "new");
  EXPECT_EQ(ModeOf(tmp / "dst"), 0600u);
}

// On Linux a folder can be opened for reading and fails at the first read, so that case expects
// "read" where the others expect "open".
TEST(CopyFile, Errors) {
  testing::TempDir tmp;
  WriteFile(tmp / "src", "data");
  fs::create_directory(tmp / "dir");
  struct Case {
    const char* name;
    fs::path from, to;
    std::string want;
  } cases[] = {
      {"missing source", tmp / "nope", tmp / "out", "open " + (tmp / "nope").string() + ": No such file or directory"},
      {"target folder missing", tmp / "src", tmp / "no/out",
       "open " + (tmp / "no/out").string() + ": No such file or directory"},
      {"source is a folder", tmp / "dir", tmp / "out", "read " + (tmp / "dir").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = detail::copyFile(c.from.string(), c.to.string(), 0600);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
}

TEST(CopyFile, ReplacingKeepsTargetWhenVetoed) {
  testing::TempDir tmp;
  WriteFile(tmp / "src", "new");
  WriteFile(tmp / "dst", "old");
  auto r = detail::copyFileReplacing((tmp / "src").string(), (tmp / "dst").string(), 0600,
                                     [](const std::string& copy) -> Status {
                                       EXPECT_EQ(ReadFile(copy), "new");
                                       return Fail("not sound");
                                     });
  ASSERT_FALSE(r);
  EXPECT_EQ(ReadFile(tmp / "dst"), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++entries;
  // Just src and dst: the rejected copy has been removed.
  EXPECT_EQ(entries, 2);
  ASSERT_TRUE(detail::copyFileReplacing((tmp / "src").string(), (tmp / "dst").string(), 0600));
  EXPECT_EQ(ReadFile(tmp / "dst"), "new");
}

}  // namespace
}  // namespace corvane::security
