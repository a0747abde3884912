/*
 * Checks the helpers that guard against other users of the machine: EnsurePrivateDir makes or
 * accepts a folder, CreateFileExclusive and OpenRegularNoFollow create and open files without
 * going through a link, and RunningProgramPath finds the program itself. Each refusal is set up
 * with a real file, link or FIFO, and most are compared with the full error text.
 */
#include "os/private_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/file_mode.h"
#include "os/process.h"
#include "support/temp_dir.h"

namespace corvane::os {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ModeOf;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteFile;

TEST(PrivateDir, MadeOrAcceptedOnlyWhenNobodyElseCanChangeIt) {
  TempDir dir;
  fs::path made = dir / "a" / "b";
  ASSERT_TRUE(EnsurePrivateDir(made.string()));
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(made), 0700u);
  EXPECT_TRUE(EnsurePrivateDir(made.string()));  // again: accepted

  fs::create_directory(dir / "readable");
  // Being readable by others is no reason to refuse; being writable by them is, as the 0777 folder
  // below shows.
  fs::permissions(dir / "readable", static_cast<fs::perms>(0755));
  EXPECT_TRUE(EnsurePrivateDir((dir / "readable").string()));

  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", static_cast<fs::perms>(0777));
  // The link leads to a folder that was accepted above, so the refusal can only be due to the link
  // itself.
  fs::create_directory_symlink(made, dir / "link");
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "theirs");
  bool can_chown = ::chown((dir / "theirs").c_str(), 65534, 65534) == 0;

  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir / "shared", "unsafe folder " + (dir / "shared").string() + ": writable by others"},
      {dir / "link", "unsafe folder " + (dir / "link").string() + ": a symbolic link"},
      {dir / "file", "mkdir " + (dir / "file").string() + ": Not a directory"},
      {dir / "theirs", "unsafe folder " + (dir / "theirs").string() + ": owned by another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == dir / "theirs" && !can_chown) continue;  // only root can hand a folder away
    Status st = EnsurePrivateDir(c.path.string());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
  }
}

TEST(PrivateDir, FilesAreCreatedAfreshAndLinksNeverFollowed) {
  TempDir dir;
  WriteFile(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "planted");

  ::umask(077);
  // An ordinary create would follow the planted link and overwrite the target. Here the link gives
  // way to a new file, whose mode stays 0755 where the umask alone would leave 0755 & ~077 = 0700.
  Result<UniqueFd> fd = CreateFileExclusive((dir / "planted").string(), 0755);
  ::umask(022);
  ASSERT_TRUE(fd) << fd.error().Text();
  ASSERT_TRUE(WriteAll(fd->get(), "new", "planted"));
  ASSERT_TRUE(fd->Close("planted"));
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  EXPECT_EQ(ReadFile(dir / "planted"), "new");
  EXPECT_EQ(ModeOf(dir / "planted"), 0755u);  // exactly the mode asked for, whatever the umask

  fs::create_symlink(dir / "target", dir / "link");
  Result<UniqueFd> r = OpenRegularNoFollow((dir / "link").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("Too many levels of symbolic links"), std::string::npos) << r.error().Text();
  // A plain blocking open of a FIFO waits for its other end, and nobody opens that here, so the
  // call must also return without hanging.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  r = OpenRegularNoFollow((dir / "fifo").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "open " + (dir / "fifo").string() + ": not a regular file");
  EXPECT_TRUE(OpenRegularNoFollow((dir / "target").string()));
}

TEST(RunningProgram, IsThisTestProgram) {
  Result<std::string> path = RunningProgramPath();
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_TRUE(fs::path(*path).is_absolute());
  // This is the name of the built test binary; renaming the build target means changing it here.
  EXPECT_EQ(fs::path(*path).filename(), "os_private_files_test");
}

}  // namespace
}  // namespace corvane::os
