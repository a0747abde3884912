/*
 * Checks path handling in two layers: CleanPath, JoinPath, DirName and BaseName are tested on text
 * alone, while SameFile is tested on real folders and a link.
 */
#include "os/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace corvane::os {
namespace {

// A ".." removes the name before it; with none left it is dropped after the root but kept in a
// relative path, so "a/../.." first loses "a" and then ends as "..".
TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/b/../c", "a/c"},
      {"/../x", "/x"},
      {"../../x", "../../x"},
      {"a/../..", ".."},
      {"/x/Data/", "/x/Data"},
      {" /x ", " /x "},  // blanks are part of a name; trimming is the caller's choice
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "input: '" << c.in << "'";
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath("", ".corvane"), ".corvane");
  EXPECT_EQ(JoinPath("/home/u/", "OneDrive"), "/home/u/OneDrive");
  EXPECT_EQ(JoinPath({"/a", "b/../c", "d"}), "/a/c/d");
  // No elements give an empty text, unlike CleanPath(""), which gives ".".
  EXPECT_EQ(JoinPath({}), "");
  EXPECT_EQ(DirName("/a/b/c.db"), "/a/b");
  EXPECT_EQ(DirName("c.db"), ".");
  EXPECT_EQ(BaseName("/a/b/c.db/"), "c.db");
}

TEST(SameFile, ExactPathOrSameInode) {
  testing::TempDir tmp;
  std::filesystem::create_directory(tmp / "data");
  std::filesystem::create_directory(tmp / "Data");
  std::filesystem::create_directory_symlink(tmp / "data", tmp / "link");
  std::string data = (tmp / "data").string();

  EXPECT_TRUE(SameFile(data, data + "/"));
  // There is no x in the folder, so the system could not resolve this path; it matches only
  // because the text is cleaned first.
  EXPECT_TRUE(SameFile(data, data + "/./x/.."));
  EXPECT_TRUE(SameFile(data, (tmp / "link").string()));
  // Two folders on Linux, whatever the letter case suggests.
  EXPECT_FALSE(SameFile(data, (tmp / "Data").string()));
  EXPECT_FALSE(SameFile(data, (tmp / "missing").string()));

  // The working directory belongs to the whole process, so it is put back before the temporary
  // folder goes away.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  EXPECT_TRUE(SameFile("data", data));
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace corvane::os
