// Properties of the modified UTF-7 mailbox name coding, for any bytes;
// shared by the fuzz target and the test that replays its corpus.
#pragma once

#include <string>
#include <string_view>

#include "common/utf8.h"
#include "protocols/imap/mutf7.h"
#include "require.h"

namespace corvane::fuzz {

inline void CheckMUTF7(std::string_view data) {
  using protocols::imap::ModifiedUTF7Decode;
  using protocols::imap::ModifiedUTF7Encode;

  // As sent: printable ASCII only, and decoding gives the text back (an
  // invalid byte was sent as U+FFFD).
  std::string sent = ModifiedUTF7Encode(data);
  for (unsigned char c : sent) Require(c >= 0x20 && c <= 0x7E);
  Require(ModifiedUTF7Decode(sent) == utf8::Sanitize(data));

  // As received: total, bounded (a group of k characters holds 3k/4 bytes,
  // at most 9k/8 once in UTF-8), and plain names pass untouched.
  std::string shown = ModifiedUTF7Decode(data);
  Require(shown.size() <= data.size() + data.size() / 4 + 8);
  bool plain = true;
  for (unsigned char c : data) plain = plain && c >= 0x20 && c <= 0x7E && c != '&';
  if (plain) Require(shown == data && sent == data);

  // What the client shows and sends back reaches the server as one name.
  if (utf8::Valid(shown)) Require(ModifiedUTF7Decode(ModifiedUTF7Encode(shown)) == shown);
}

}  // namespace corvane::fuzz
