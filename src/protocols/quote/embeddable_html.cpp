// ExtractEmbeddableHTML: a whole mail document reduced to what can be placed
// inside the quote of another document.
#include <re2/re2.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf8.h"
#include "protocols/mime/byte_pattern.h"
#include "protocols/quote/quote_markup.h"

namespace corvane::protocols::quote {

namespace {

const RE2& StyleBlock() {
  static const RE2 re(R"re((?is)(<style\b[^>]*>[\s\S]*?</style>))re", mime::BytePatternOptions());
  return re;
}
const RE2& BodyElement() {
  static const RE2 re(R"re((?is)<body\b([^>]*)>([\s\S]*?)</body>)re", mime::BytePatternOptions());
  return re;
}
const RE2& BgcolorAttr() {
  static const RE2 re(R"re((?i)(?:^|\s)bgcolor\s*=\s*["']?([^"'\s>]*))re", mime::BytePatternOptions());
  return re;
}
const RE2& StyleAttr() {
  static const RE2 re(R"re((?i)(?:^|\s)style\s*=\s*"([^"]*)")re", mime::BytePatternOptions());
  return re;
}
const RE2& Doctype() {
  static const RE2 re(R"re((?i)<!DOCTYPE[^>]*>)re", mime::BytePatternOptions());
  return re;
}
const RE2& HeadElement() {
  static const RE2 re(R"re((?is)<head\b[^>]*>[\s\S]*?</head>)re", mime::BytePatternOptions());
  return re;
}
const RE2& HtmlTag() {
  static const RE2 re(R"re((?i)</?html\b[^>]*>)re", mime::BytePatternOptions());
  return re;
}
const RE2& BodyTag() {
  static const RE2 re(R"re((?i)</?body\b[^>]*>)re", mime::BytePatternOptions());
  return re;
}

// Polynomial hashes modulo 2^61 - 1 with a base drawn once per process, so
// that no crafted document can make many different texts collide.
constexpr uint64_t kHashMod = (uint64_t{1} << 61) - 1;

uint64_t MulMod(uint64_t a, uint64_t b) {
  __extension__ typedef unsigned __int128 Wide;
  Wide product = static_cast<Wide>(a) * b;
  uint64_t sum = static_cast<uint64_t>(product & kHashMod) + static_cast<uint64_t>(product >> 61);
  return sum >= kHashMod ? sum - kHashMod : sum;
}

uint64_t HashBase() {
  static const uint64_t base = [] {
    std::random_device device;
    uint64_t v = (static_cast<uint64_t>(device()) << 32) ^ device();
    return 256 + v % (kHashMod - 512);
  }();
  return base;
}

uint64_t HashStep(uint64_t h, char c) {
  uint64_t next = MulMod(h, HashBase()) + static_cast<unsigned char>(c) + 1;
  return next >= kHashMod ? next - kHashMod : next;
}

uint64_t PowMod(uint64_t b, uint64_t e) {
  uint64_t r = 1;
  for (; e; e >>= 1, b = MulMod(b, b)) {
    if (e & 1) r = MulMod(r, b);
  }
  return r;
}

// The first "<" at or after from that starts lower (a lower-case ASCII word
// beginning with "<"), compared ignoring case.
size_t FindFold(std::string_view s, std::string_view lower, size_t from) {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, '<', s.size() - from);
    if (!hit) break;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
    if (s.size() - at >= lower.size() && EqualFoldASCII(s.substr(at, lower.size()), lower)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// Which of the distinct style blocks occur as a piece of content. A block is
// "<style", its start tag up to the first ">", then everything up to the
// first "</style>" in any case; so wherever a block occurs in the content,
// it is the text from a "<style" there up to the first "</style>" after that
// start tag. Each "<style" of the content thus names one text, found with
// two forward-only cursors; the texts are compared with the blocks by hash
// (then byte for byte). Searching the content once per block instead costs
// blocks times content, minutes for a hostile document of a few megabytes.
std::vector<bool> BlocksInContent(std::string_view content, const std::vector<std::string_view>& blocks) {
  std::vector<bool> found(blocks.size(), false);
  if (blocks.empty()) return found;
  std::unordered_map<size_t, uint64_t> power_by_length;  // base^length for each block length
  std::unordered_map<uint64_t, std::vector<size_t>> by_hash;
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint64_t h = 0;
    for (char c : blocks[i]) h = HashStep(h, c);
    by_hash[h].push_back(i);
    power_by_length.try_emplace(blocks[i].size(), 0);
  }
  for (auto& [length, power] : power_by_length) power = PowMod(HashBase(), length);

  struct Candidate {
    size_t start, end;
    uint64_t start_hash;
  };
  std::vector<Candidate> candidates;
  constexpr size_t npos = std::string_view::npos;
  size_t gt = npos;     // first ">" at or after the current start tag's name
  size_t close = npos;  // first "</style>" after that ">"
  for (size_t p = FindFold(content, "<style", 0); p != npos; p = FindFold(content, "<style", p + 1)) {
    if (gt == npos || gt < p + 6) {
      gt = content.find('>', p + 6);
      if (gt == npos) break;  // no later start tag can end either
    }
    if (close == npos || close <= gt) {
      close = FindFold(content, "</style>", gt + 1);
      if (close == npos) break;
    }
    size_t end = close + 8;
    if (power_by_length.count(end - p)) candidates.push_back({p, end, 0});
  }
  if (candidates.empty()) return found;

  // One pass of prefix hashes; starts rise and ends never fall.
  size_t next_start = 0, next_end = 0;
  uint64_t h = 0;
  for (size_t i = 0; i <= content.size() && next_end < candidates.size(); ++i) {
    while (next_start < candidates.size() && candidates[next_start].start == i) {
      candidates[next_start++].start_hash = h;
    }
    while (next_end < candidates.size() && candidates[next_end].end == i) {
      Candidate& c = candidates[next_end++];
      uint64_t shifted = MulMod(c.start_hash, power_by_length[c.end - c.start]);
      uint64_t text_hash = h >= shifted ? h - shifted : h + kHashMod - shifted;
      auto it = by_hash.find(text_hash);
      if (it == by_hash.end()) continue;
      std::string_view text = content.substr(c.start, c.end - c.start);
      for (size_t b : it->second) {
        if (!found[b] && blocks[b] == text) found[b] = true;
      }
    }
    if (i < content.size()) h = HashStep(h, content[i]);
  }
  return found;
}

}  // namespace

std::string ExtractEmbeddableHTML(std::string_view document) {
  std::vector<std::string_view> styles;
  {
    re2::StringPiece input(document.data(), document.size());
    re2::StringPiece block;
    while (RE2::FindAndConsume(&input, StyleBlock(), &block)) styles.emplace_back(block.data(), block.size());
  }

  std::string content;
  std::vector<std::string> declarations;
  re2::StringPiece attrs, inner;
  bool body_found =
      RE2::PartialMatch(re2::StringPiece(document.data(), document.size()), BodyElement(), &attrs, &inner);
  if (body_found) {
    re2::StringPiece value;
    if (RE2::PartialMatch(attrs, BgcolorAttr(), &value)) {
      declarations.push_back("background-color:" + std::string(value.data(), value.size()) + ";");
    }
    if (RE2::PartialMatch(attrs, StyleAttr(), &value)) {
      std::string style(TrimSpace(std::string_view(value.data(), value.size())));
      if (!style.empty()) {
        if (style.back() != ';') style.push_back(';');
        declarations.push_back(std::move(style));
      }
    }
    content.assign(inner.data(), inner.size());
  } else {
    std::string rest(document);
    RE2::GlobalReplace(&rest, Doctype(), "");
    RE2::GlobalReplace(&rest, HeadElement(), "");
    RE2::GlobalReplace(&rest, HtmlTag(), "");
    RE2::GlobalReplace(&rest, BodyTag(), "");
    content = std::string(TrimSpace(rest));
  }

  // A block inside the body content is trivially part of it; the others are
  // looked for in the content once per distinct text.
  std::string_view body_range = body_found ? std::string_view(inner.data(), inner.size()) : std::string_view();
  auto inside_body = [&](std::string_view block) {
    return body_found && block.data() >= body_range.data() &&
           block.data() + block.size() <= body_range.data() + body_range.size();
  };
  std::unordered_map<std::string_view, size_t> distinct;
  std::vector<std::string_view> outside;
  for (std::string_view block : styles) {
    if (!inside_body(block) && distinct.try_emplace(block, outside.size()).second) outside.push_back(block);
  }
  std::vector<bool> in_content = BlocksInContent(content, outside);
  std::string kept;
  for (std::string_view block : styles) {
    if (inside_body(block) || in_content[distinct.at(block)]) continue;
    if (!kept.empty()) kept.push_back('\n');
    kept.append(block);
  }

  std::string wrapped;
  if (!declarations.empty()) {
    std::string decl;
    for (size_t i = 0; i < declarations.size(); ++i) {
      if (i) decl.push_back(' ');
      decl += declarations[i];
    }
    wrapped = "<div style=\"" + decl + "\">" + content + "</div>";
  } else {
    wrapped = std::move(content);
  }
  if (kept.empty()) return wrapped;
  return kept + "\n" + wrapped;
}

}  // namespace corvane::protocols::quote
