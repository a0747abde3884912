// Framing of server output: lines, literals, limits. Every case is fed whole
// and one byte at a time.
#include <gtest/gtest.h>

#include <random>

#include "protocols/imap/response_reader.h"

namespace corvane::protocols::imap {
namespace {

// Feeds input in pieces of chunk bytes; returns the pieces as "L:text" and
// "B:text" (kept literal) or "D:size" (dropped literal), and the error.
struct Outcome {
  std::vector<std::string> pieces;
  std::string error;
};

Outcome FeedAll(std::string_view input, size_t chunk, ReaderLimits limits = {}) {
  ResponseReader r(limits);
  Outcome out;
  size_t pos = 0;
  while (pos < input.size() || r.PieceReady()) {
    std::string_view part = input.substr(pos, std::min(chunk, input.size() - pos));
    size_t used = 0;
    auto p = r.Feed(part, &used);
    EXPECT_LE(used, part.size());
    pos += used;
    if (!p) {
      out.error = p.error().Text();
      return out;
    }
    if (!*p) {
      EXPECT_EQ(used, part.size()) << "need-more must use all input";
      continue;
    }
    const auto& piece = **p;
    if (piece.kind == ResponsePiece::Kind::kLine) {
      out.pieces.push_back("L:" + piece.text);
    } else if (piece.literal_kept) {
      out.pieces.push_back("B:" + piece.text);
    } else {
      EXPECT_TRUE(piece.text.empty());
      out.pieces.push_back("D:" + std::to_string(piece.literal_size));
    }
  }
  return out;
}

TEST(ResponseReaderTest, FramesLinesAndLiterals) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> pieces;
  } rows[] = {
      {"tagged ok", "U0001 OK done\r\n", {"L:U0001 OK done"}},
      {"bare lf and stray crs", "* a\n* b\r\r\n", {"L:* a", "L:* b"}},
      {"literal then rest of line",
       "* 1 FETCH (BODY[] {5}\r\nhello)\r\nU0001 OK\r\n",
       {"L:* 1 FETCH (BODY[] {5}", "B:hello", "L:)", "L:U0001 OK"}},
      {"literal holding crlf and braces",
       "* LIST () \"/\" {7}\r\na\r\n{3}}\r\n",
       {"L:* LIST () \"/\" {7}", "B:a\r\n{3}}", "L:"}},
      {"empty literal", "* 1 FETCH (BODY[HEADER] {0}\r\n)\r\n", {"L:* 1 FETCH (BODY[HEADER] {0}", "B:", "L:)"}},
      {"two literals on one response",
       "* 2 FETCH (A {1}\r\nx B {2}\r\nyz)\r\n",
       {"L:* 2 FETCH (A {1}", "B:x", "L: B {2}", "B:yz", "L:)"}},
      {"brace not at end is text", "* OK {5} later\r\n", {"L:* OK {5} later"}},
      {"non-digit marker is text", "* OK {5a}\r\n", {"L:* OK {5a}"}},
      {"largest 32-bit size is a size", "* X {4294967295}\r\n", {"L:* X {4294967295}"}},
  };
  for (const auto& r : rows) {
    for (size_t chunk : {size_t{1}, size_t{3}, r.input.size()}) {
      Outcome got = FeedAll(r.input, chunk);
      if (r.input.find("4294967295") != std::string::npos) {
        // Only the line; the literal's 4 GiB never come.
        ASSERT_EQ(got.pieces.size(), 1u) << r.name;
        EXPECT_EQ(got.pieces[0], r.pieces[0]) << r.name;
        continue;
      }
      EXPECT_EQ(got.error, "") << r.name << " chunk " << chunk;
      EXPECT_EQ(got.pieces, r.pieces) << r.name << " chunk " << chunk;
    }
  }
}

TEST(ResponseReaderTest, RefusesWhatItCannotHold) {
  ReaderLimits small;
  small.max_line_bytes = 40;
  small.max_kept_literal_bytes = 4;
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> pieces;
    std::string error;
  } rows[] = {
      {"size beyond 32 bits", "* X {99999999999999999999}\r\n", {},
       "literal size out of range: {99999999999999999999}"},
      {"size just beyond 32 bits", "* X {4294967296}\r\n", {},
       "literal size out of range: {4294967296}"},
      {"line over the cap", "* OK " + std::string(36, 'a') + "\r\n", {}, "response line longer than 40 bytes: * OK aaaa"},
      // The cap counts every byte before the LF, the CR included.
      {"line at the cap", "* OK " + std::string(34, 'a') + "\r\n", {"L:* OK " + std::string(34, 'a')}, ""},
      {"literal over keep limit is dropped", "* X {5}\r\nabcde\r\n", {"L:* X {5}", "D:5", "L:"}, ""},
      {"literal at keep limit is kept", "* X {4}\r\nabcd\r\n", {"L:* X {4}", "B:abcd", "L:"}, ""},
  };
  for (const auto& r : rows) {
    for (size_t chunk : {size_t{1}, r.input.size()}) {
      Outcome got = FeedAll(r.input, chunk, small);
      EXPECT_EQ(got.error.substr(0, r.error.size()), r.error) << r.name << " chunk " << chunk;
      if (r.error.empty()) {
        EXPECT_EQ(got.error, "") << r.name;
      }
      EXPECT_EQ(got.pieces, r.pieces) << r.name << " chunk " << chunk;
    }
  }
}

TEST(ResponseReaderTest, DroppedLiteralIsNeverHeld) {
  // A 40 MiB literal against a 1 KiB keep limit: the reader's own memory
  // stays small while all of it passes through.
  ReaderLimits limits;
  limits.max_kept_literal_bytes = 1024;
  ResponseReader r(limits);
  size_t used = 0;
  auto line = r.Feed("* 1 FETCH (BODY[] {41943040}\r\n", &used);
  ASSERT_TRUE(line && *line);
  std::string block(1 << 20, 'x');
  for (int i = 0; i < 40; ++i) {
    auto p = r.Feed(block, &used);
    ASSERT_TRUE(p);
    EXPECT_EQ(used, block.size());
    if (i < 39) {
      EXPECT_FALSE(*p);
    } else {
      ASSERT_TRUE(*p);
      EXPECT_FALSE((*p)->literal_kept);
      EXPECT_EQ((*p)->literal_size, 41943040u);
      EXPECT_TRUE((*p)->text.empty());
    }
  }
  EXPECT_TRUE(r.AtBoundary());
}

// Random server output built from the tokens that matter to framing, cut
// at random places: the reader never fails differently, and never yields
// different pieces, than when fed the same bytes whole.
TEST(ResponseReaderTest, RandomInputAndCutsAgree) {
  std::mt19937 rng(20240101);
  const std::vector<std::string> tokens = {"* ", "OK", " ", "{", "}", "{3}", "{0}", "{12}", "\r\n", "\n", "\r",
                                           "(", ")", "\"", "abc", "{99999999999}", "U0001 "};
  ReaderLimits limits;
  limits.max_line_bytes = 64;
  limits.max_kept_literal_bytes = 8;
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) input += tokens[rng() % tokens.size()];
    Outcome whole = FeedAll(input, input.size() + 1, limits);
    size_t chunk = 1 + rng() % 7;
    Outcome cut = FeedAll(input, chunk, limits);
    ASSERT_EQ(cut.pieces, whole.pieces) << "input: " << input << " chunk " << chunk;
    ASSERT_EQ(cut.error.empty(), whole.error.empty()) << "input: " << input;
  }
}

}  // namespace
}  // namespace corvane::protocols::imap
