// Names of files written for the user, made from names found in mail.
#include "app/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace corvane::app {
namespace {

// Runs tables of inputs with their exact expected results through the cleaning of mail-supplied
// names and through the numbering of names already taken. Each cleaned name must also pass checks
// that do not depend on its row: valid UTF-8, the code point limit, no separator or NUL, and room
// for a number. Both tables go through SplitExtension, so moving the point where a name is split
// affects both.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Two limits apply, and the tighter one decides. 76 three-byte characters plus ".pdf" are 80 code
// points. With four-byte characters bytes run out first: 61 * 4 + 4 = 248, and " (999)" makes 254,
// while a 62nd character would give 258, over the 255 bytes Linux allows for a path element.
TEST(SanitizeFilename, Table) {
  const std::string cjk100 = Repeat("报", 100);  // 300 bytes
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"reserved characters, dots and blanks", ".. report: Q3?.pdf ", "report_ Q3_.pdf"},
      {"only dots and blanks", ". .. . ", "attachment.bin"},
      {"empty", "", "attachment.bin"},
      {"white space around", "\t  notes.txt \u3000", "notes.txt"},
      {"separators", "../../etc/passwd", "_.._etc_passwd"},
      {"backslash path", "..\\..\\boot.ini", "_.._boot.ini"},
      {"NUL and slash", std::string("a/b\0c.txt", 9), "a_b_c.txt"},
      {"controls and DEL", "x\x01\x1B\x7Fy.txt", "x___y.txt"},
      {"CR and LF", "line\r\nbreak.txt", "line__break.txt"},
      {"invalid UTF-8", "bad\xFF.txt", "bad\uFFFD.txt"},
      {"100 CJK characters keep 80", cjk100, Repeat("报", 80)},
      {"300-byte CJK name keeps its extension", cjk100 + ".pdf", Repeat("报", 76) + ".pdf"},
      {"80 code points stay", Repeat("a", 76) + ".txt", Repeat("a", 76) + ".txt"},
      {"81 code points", Repeat("a", 77) + ".txt", Repeat("a", 76) + ".txt"},
      {"four-byte CJK cut by bytes", Repeat("\U00020000", 75) + ".pdf", Repeat("\U00020000", 61) + ".pdf"},
      {"an overlong extension is not kept apart", "a." + Repeat("b", 100), "a." + Repeat("b", 78)},
      {"cut before a blank", Repeat("a", 75) + " " + Repeat("b", 10) + ".doc", Repeat("a", 75) + ".doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = sanitizeFilename(c.in, "attachment.bin");
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(utf8::Valid(got));
    EXPECT_LE(utf8::Length(got), kMaxFileNameCodePoints);
    // The length 3 keeps the NUL in the set searched for; without it the string would end after
    // the backslash.
    EXPECT_EQ(got.find_first_of(std::string("/\\\0", 3)), std::string::npos);
    EXPECT_NE(got, "..");
    // The 999th candidate of a taken name still fits one path element.
    EXPECT_LE(NumberedName(SplitExtension(got), 999).size(), kMaxFileNameBytes);
  }
}

// The number goes before the last extension only, and a name without a dot gets it at the end.
TEST(NumberedName, Table) {
  struct Case {
    std::string name;
    int n;
    std::string want;
  } cases[] = {
      {"a.pdf", 2, "a (2).pdf"},
      {"a.pdf", 3, "a (3).pdf"},
      {"README", 2, "README (2)"},
      {"archive.tar.gz", 999, "archive.tar (999).gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedName(SplitExtension(c.name), c.n), c.want) << c.name;
}

}  // namespace
}  // namespace corvane::app
