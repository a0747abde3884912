/*
 * Converts mailbox names between UTF-8 and modified UTF-7. The encoder gathers UTF-16 units in a
 * run and flushes it before the next printable ASCII character and at the end of input. The
 * decoder copies plain bytes and hands the inside of each closed group to DecodeGroup, falling
 * back to the group's raw text when that returns nothing.
 */
#include "protocols/imap/mutf7.h"

#include <optional>

#include "common/base64.h"
#include "common/utf8.h"

namespace corvane::protocols::imap {
namespace {

// Writes the pending units high byte first as unpadded Base64 and empties the run. U+00E9 gives
// bytes 00 E9, hence "&AOk-". An empty run writes nothing, so callers need not test for one.
void FlushRun(std::string& out, std::u16string& run) {
  if (run.empty()) return;
  std::string bytes;
  bytes.reserve(run.size() * 2);
  for (char16_t u : run) {
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  }
  std::string b64 = base64::Encode(bytes, base64::Alphabet::kStd, false);
  for (char& c : b64) {
    if (c == '/') c = ',';
  }
  out.append("&").append(b64).append("-");
  run.clear();
}

}  // namespace

std::string ModifiedUTF7Encode(std::string_view in) {
  std::string out;
  std::u16string run;
  while (!in.empty()) {
    auto [cp, len] = utf8::Decode(in);
    // Dropping at least one byte keeps the loop moving when the decoder reports length 0.
    in.remove_prefix(len == 0 ? 1 : len);
    if (cp == utf8::kInvalid) cp = utf8::kReplacement;
    if (cp >= 0x20 && cp <= 0x7E) {
      FlushRun(out, run);
      if (cp == '&') {
        out.append("&-");
      } else {
        out.push_back(static_cast<char>(cp));
      }
      continue;
    }
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves v = 0xF600, giving 0xD83D and
    // 0xDE00.
    if (cp > 0xFFFF) {
      char32_t v = cp - 0x10000;
      run.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      run.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      run.push_back(static_cast<char16_t>(cp));
    }
  }
  FlushRun(out, run);
  return out;
}

namespace {

// The UTF-8 form of a "&...-" group's inside, or nothing when it is not
// modified Base64 of whole UTF-16 units.
std::optional<std::string> DecodeGroup(std::string_view inner) {
  std::string b64(inner);
  for (char& c : b64) {
    if (c == ',') {
      c = '/';
    } else if (c == '/' || c == '\r' || c == '\n') {
      return std::nullopt;  // "/" is not in the modified alphabet
    }
  }
  auto bytes = base64::Decode(b64, base64::Alphabet::kStd, false);
  if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
  std::string out;
  const std::string& b = *bytes;
  for (size_t i = 0; i < b.size(); i += 2) {
    char16_t u = static_cast<char16_t>((static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]));
    // A pair needs four bytes from i on. If the second unit is not a low surrogate, just the first
    // is replaced and the second is decoded on its own in the next round.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      char16_t lo =
          static_cast<char16_t>((static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        utf8::Append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::Append(out, utf8::kReplacement);
    } else {
      utf8::Append(out, u);
    }
  }
  return out;
}

}  // namespace

std::string ModifiedUTF7Decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t dash = in.find('-', i + 1);
    if (dash == std::string_view::npos) {
      // Without a closing "-" the rest is copied, "&" included.
      out.append(in.substr(i));
      break;
    }
    if (dash == i + 1) {
      out.push_back('&');
    } else if (auto text = DecodeGroup(in.substr(i + 1, dash - i - 1))) {
      out.append(*text);
    } else {
      out.append(in.substr(i, dash - i + 1));
    }
    i = dash + 1;
  }
  return out;
}

}  // namespace corvane::protocols::imap
