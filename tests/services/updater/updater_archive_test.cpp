// Unpacking portable packages: only the two programs, by base name, inside
// the target folder, within the size caps.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/updater/portable_archive.h"
#include "services/updater/zip_builder.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace corvane::services {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ModeOf;
using corvane::testing::ReadFile;
using corvane::testing::TempDir;
using corvane::testing::WriteZip;
using corvane::testing::ZipEntries;

// Every file below dir, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PortableArchive, TakesTheProgramsByBaseNameInsideTheFolder) {
  struct Case {
    std::string name;
    ZipEntries entries;
    std::vector<std::string> files;  // what the unpacked folder holds afterwards
    std::string main_content;
    const char* error;  // nullptr: success
  } cases[] = {
      {"both at the top", {{"corvane", "M1"}, {"corvane-mcp", "P1"}, {"README.txt", "r"}},
       {"corvane", "corvane-mcp"}, "M1", nullptr},
      {"in a subfolder, any letter case", {{"Corvane-4.2.0/", ""}, {"Corvane-4.2.0/CORVANE", "M2"}},
       {"corvane"}, "M2", nullptr},
      {"climbing with slashes", {{"../../corvane", "M3"}, {"/abs/corvane-mcp", "P3"}},
       {"corvane", "corvane-mcp"}, "M3", nullptr},
      {"climbing with backslashes", {{"..\\..\\Corvane", "M4"}}, {"corvane"}, "M4", nullptr},
      {"later copy wins", {{"a/corvane", "first"}, {"b/Corvane", "second"}}, {"corvane"}, "second", nullptr},
      {"only the MCP server", {{"corvane-mcp", "P5"}, {"corvane.txt", "no"}}, {"corvane-mcp"}, "",
       "更新压缩包中未找到 corvane"},
      {"a folder named like the program", {{"corvane/", ""}, {"corvane/readme", "r"}}, {}, "",
       "更新压缩包中未找到 corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string zip = (dir / "pkg.zip").string();
    WriteZip(zip, c.entries);
    fs::path out = dir / "staging" / "portable-4.2.0";
    Status st = ExtractPortableBinaries(zip, out.string());
    if (c.error == nullptr) {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(ReadFile(out / "corvane"), c.main_content);
      EXPECT_EQ(ModeOf(out / "corvane"), 0755u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
    EXPECT_EQ(ModeOf(out), 0700u);
    EXPECT_EQ(FilesBelow(out), c.files);
    // Nothing landed anywhere else.
    EXPECT_EQ(FilesBelow(dir.path()).size(), c.files.size() + 1) << "pkg.zip and the folder's files only";
  }
}

TEST(PortableArchive, SizeCapsStopBombsAndLeaveNoHalfProgram) {
  const std::string zeros(8 << 20, '\0');  // deflates to a few kilobytes
  struct Case {
    std::string name;
    ZipEntries entries;
    ExtractLimits limits;
    const char* error;
  } cases[] = {
      {"entry above its cap", {{"corvane", zeros}}, {1 << 20, 1 << 30},
       "更新压缩包中的 corvane 超过单个文件上限 1048576 字节"},
      {"entries above the total", {{"corvane", std::string(600, 'a')}, {"corvane-mcp", std::string(600, 'b')}},
       {1000, 1000}, "更新压缩包解压内容超过总量上限 1000 字节"},
      {"a repeated entry counts twice", {{"x/corvane", std::string(600, 'a')}, {"y/corvane", std::string(600, 'b')}},
       {1000, 1000}, "更新压缩包解压内容超过总量上限 1000 字节"},
      {"exactly at the caps", {{"corvane", std::string(1000, 'a')}}, {1000, 1000}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string zip = (dir / "pkg.zip").string();
    WriteZip(zip, c.entries);
    fs::path out = dir / "portable";
    Status st = ExtractPortableBinaries(zip, out.string(), c.limits);
    if (c.error == nullptr) {
      EXPECT_TRUE(st) << st.error().Text();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_FALSE(fs::exists(out / "corvane-mcp"));
    if (c.name != "entries above the total" && c.name != "a repeated entry counts twice") {
      EXPECT_FALSE(fs::exists(out / "corvane"));
    }
  }
}

TEST(PortableArchive, RefusesWhatIsNoArchiveAndNeverWritesThroughLinks) {
  TempDir dir;
  corvane::testing::WriteFile(dir / "not.zip", "PK\x03\x04 but nothing more");
  Status st = ExtractPortableBinaries((dir / "not.zip").string(), (dir / "out").string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("open " + (dir / "not.zip").string() + ": ")) << st.error().Text();

  st = ExtractPortableBinaries((dir / "missing.zip").string(), (dir / "out").string());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("No such file"), std::string::npos) << st.error().Text();

  // A link planted where a program goes is replaced, its target untouched.
  std::string zip = (dir / "pkg.zip").string();
  WriteZip(zip, {{"corvane", "new"}});
  fs::create_directories(dir / "out");
  fs::permissions(dir / "out", fs::perms::owner_all);
  corvane::testing::WriteFile(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "out" / "corvane");
  st = ExtractPortableBinaries(zip, (dir / "out").string());
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "out" / "corvane"));
  EXPECT_EQ(ReadFile(dir / "out" / "corvane"), "new");

  // The target folder itself must not be a link.
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
  st = ExtractPortableBinaries(zip, (dir / "linked").string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "unsafe folder " + (dir / "linked").string() + ": a symbolic link");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace corvane::services
