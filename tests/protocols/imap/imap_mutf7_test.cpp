// Modified UTF-7 names in both directions.
#include <gtest/gtest.h>

#include <random>

#include "common/utf8.h"

#include "protocols/imap/mutf7.h"

namespace corvane::protocols::imap {
namespace {

// Checks the modified UTF-7 encoder and decoder against each other and against fixed wire strings.
// Tables cover exact conversions and malformed input, then a seeded random run tests the general
// rules on mixed pieces of text.
TEST(ModifiedUTF7Test, RoundTrips) {
  // For "é", U+00E9 is 16 bits, padded with two zero bits to 18 and cut into 000000 001110 100100,
  // which gives "AOk". The emoji is first split into the surrogates D83D and DE00, so its four
  // bytes take six characters.
  struct Row {
    const char* name;
    const char* utf8;
    const char* wire;
  } rows[] = {
      {"ascii", "INBOX", "INBOX"},
      {"blanks and punctuation", "My Folder/2024 [old]", "My Folder/2024 [old]"},
      {"ampersand", "A&B", "A&-B"},
      {"chinese", "已发送", "&XfJT0ZAB-"},
      {"ends non-ascii", "Re: é", "Re: &AOk-"},
      {"two runs", "ä ö", "&AOQ- &APY-"},
      {"astral via surrogates", "x😀", "x&2D3eAA-"},
      {"controls are encoded", "a\tb", "a&AAk-b"},
      {"delete char", "a\x7f", "a&AH8-"},
      {"japanese", "下書き", "&Tgtm+DBN-"},
      {"slash in base64 becomes comma", "\xEF\xBF\xBF", "&,,8-"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ModifiedUTF7Encode(r.utf8), r.wire) << r.name;
    EXPECT_EQ(ModifiedUTF7Decode(r.wire), r.utf8) << r.name;
  }
}

TEST(ModifiedUTF7Test, DecodingLeavesBrokenInputAlone) {
  // A group that can't be decoded stays as it was, markers included. "AOQA" yields three bytes,
  // which is no whole number of UTF-16 units. A lone surrogate does decode, but to U+FFFD.
  struct Row {
    const char* name;
    const char* wire;
    const char* utf8;
  } rows[] = {
      {"no closing dash", "a&XfJT0ZAB", "a&XfJT0ZAB"},
      {"not base64", "a&*!-b", "a&*!-b"},
      {"odd byte count", "&AOQA-", "&AOQA-"},
      {"raw utf-8 from the server", "Données", "Données"},
      {"lone high surrogate", "&2D0-", "\xEF\xBF\xBD"},
      {"lone low surrogate", "&3gA-", "\xEF\xBF\xBD"},
      {"plain slash is not in the alphabet", "&AOQ/-", "&AOQ/-"},
      {"ampersand at end", "x&", "x&"},
      {"two groups, one broken", "&AOQ-&*-", "ä&*-"},
  };
  for (const auto& r : rows) EXPECT_EQ(ModifiedUTF7Decode(r.wire), r.utf8) << r.name;
}

TEST(ModifiedUTF7Test, InvalidUTF8EncodesAsReplacement) {
  // The stray byte becomes U+FFFD, whose bits 111111 111111 110100 encode as ",,0".
  EXPECT_EQ(ModifiedUTF7Encode("a\xff"), "a&,,0-");
  EXPECT_EQ(ModifiedUTF7Decode(ModifiedUTF7Encode("a\xff")), "a\xEF\xBF\xBD");
}

// Any text survives encoding (as its valid UTF-8 form), the encoding is
// printable ASCII, and decoding random server bytes never loses a byte
// that is not part of a decodable group.
TEST(ModifiedUTF7Test, RandomRoundTrips) {
  // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", " ", "&", "-", ",", "/", "é", "已", "😀", "\xff", "\x01", "\x7f", "+"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives 0 to 11 pieces, so the empty string is covered too.
    int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    std::string wire = ModifiedUTF7Encode(text);
    for (unsigned char c : wire) ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << text;
    // The encoder replaces invalid bytes such as \xff, so the result is compared with the
    // sanitized text, not the original.
    ASSERT_EQ(ModifiedUTF7Decode(wire), utf8::Sanitize(text)) << text;
    // Bytes without "&" pass through decoding untouched.
    if (text.find('&') == std::string::npos) {
      ASSERT_EQ(ModifiedUTF7Decode(text), text);
    }
  }
}

}  // namespace
}  // namespace corvane::protocols::imap
