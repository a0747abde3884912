/*
 * Checks the file helpers on real files in temporary folders: modes under different umasks, reads
 * with a size limit, setting files aside, locking, and recognising temporary names. Failures are
 * checked by error kind or by exact text, so a change of wording in the helpers has to be made
 * here too.
 */
#include "os/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

#include "os/paths.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace corvane::os {
namespace {

namespace fs = std::filesystem;

using testing::ModeOf;

TEST(Files, ModesAreSetNotLeftToTheUmask) {
  testing::TempDir tmp;
  mode_t old = ::umask(0);
  ASSERT_TRUE(MakeDirs((tmp / "a/b/c").string()));
  ASSERT_TRUE(WriteFileAtomic((tmp / "a/f").string(), "data", 0600));
  ::umask(077);
  // The umask of 0 above exposes modes that are too wide, this one modes that are too narrow: a
  // plain create would give 0640 & ~077 = 0600.
  ASSERT_TRUE(WriteFileAtomic((tmp / "a/g").string(), "data", 0640));
  ::umask(old);
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b/c"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/f"), 0600u);
  EXPECT_EQ(ModeOf(tmp / "a/g"), 0640u);
  // Only the final file is left behind.
  int entries = 0;
  // The folder holds b, f and g, so a temporary file left by either write would raise the count
  // above 3.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp / "a")) ++entries;
  EXPECT_EQ(entries, 3);

  testing::WriteFile(tmp / "plain", "x");
  auto r = MakeDirs((tmp / "plain/sub").string());
  ASSERT_FALSE(r);
  // The error names the component that is in the way, not the longer path that was asked for.
  EXPECT_EQ(r.error().Text(), "mkdir " + (tmp / "plain").string() + ": Not a directory");
}

TEST(Files, ReadWholeFileErrors) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "f", std::string(100, 'x'));
  EXPECT_EQ(ReadWholeFile((tmp / "f").string(), 100).value(), std::string(100, 'x'));
  // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99.
  auto big = ReadWholeFile((tmp / "f").string(), 99);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(ErrFileTooLarge()));
  auto missing = ReadWholeFile((tmp / "nope").string(), 99);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_EQ(missing.error().Text(), "open " + (tmp / "nope").string() + ": No such file or directory");
  auto dir = ReadWholeFile(tmp.str(), 99);
  ASSERT_FALSE(dir);
  EXPECT_FALSE(dir.error().Is(ErrNotExist()));
}

TEST(Files, SetAsideKeepsEveryCopy) {
  testing::TempDir tmp;
  std::string path = (tmp / "vault.enc").string();
  testing::WriteFile(path, "one");
  auto first = SetAside(path);
  ASSERT_TRUE(first) << first.error().Text();
  testing::WriteFile(path, "two");
  auto second = SetAside(path);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE((*first).starts_with(path + ".unusable-"));
  EXPECT_EQ(testing::ReadFile(*first), "one");
  EXPECT_EQ(testing::ReadFile(*second), "two");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(SetAside(path).error().Is(ErrNotExist()));
}

TEST(Files, LockExcludesOtherHolders) {
  testing::TempDir tmp;
  std::string path = (tmp / "x.lock").string();
  // flock ties a lock to the open file description, so a second open conflicts even within one
  // process. Without O_CREAT the probe also needs the lock file to exist, both while the lock is
  // held and after its release.
  auto try_lock = [&] {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  };
  {
    auto held = FileLock::Acquire(path);
    ASSERT_TRUE(held) << held.error().Text();
    EXPECT_FALSE(try_lock());
  }
  EXPECT_TRUE(try_lock());
}

TEST(Files, TempFileTargetKnowsTempPathForsNames) {
  EXPECT_EQ(TempFileTarget(BaseName(TempPathFor("/d/vault.enc"))), "vault.enc");
  // Only the last suffix is taken off, so a target that itself looks like a temporary name
  // survives whole.
  EXPECT_EQ(TempFileTarget("a.tmp-0123456789ab.tmp-ba9876543210"), "a.tmp-0123456789ab");
  // In order: nothing at all, no name before the suffix, 10 digits instead of 12, an underscore
  // for the hyphen, and a last character that is not hexadecimal.
  for (const char* other : {"", ".tmp-0123456789ab", "a.tmp-0123456789", "a.tmp_0123456789ab", "a.tmp-0123456789ag"}) {
    EXPECT_EQ(TempFileTarget(other), "") << other;
  }
}

}  // namespace
}  // namespace corvane::os
