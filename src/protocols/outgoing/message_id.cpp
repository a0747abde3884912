/*
 * Makes an id from random digits and the clock, and reads an id back out of message bytes by
 * walking the lines up to the blank one that ends the header block.
 */
#include "protocols/outgoing/message_id.h"

#include <chrono>

#include "common/random.h"
#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::protocols::outgoing {

std::string NewMessageID() {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string id;
  id.reserve(64);
  id.append("<").append(RandomHex(8)).append(".").append(std::to_string(nanos));
  id.append("@").append(kMessageIDDomain).append(">");
  return id;
}

std::string ExtractMessageIDHeader(std::string_view message) {
  constexpr std::string_view kName = "Message-ID:";
  size_t pos = 0;
  // A message ending in CR LF brings pos to exactly its size; the empty line cut there ends the
  // loop.
  while (pos <= message.size()) {
    size_t end = message.find("\r\n", pos);
    std::string_view line = message.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.empty()) break;
    // A line that stops right after the colon does not match, and the search goes on.
    if (line.size() > kName.size() && EqualFoldASCII(line.substr(0, kName.size()), kName)) {
      return std::string(TrimSpace(line.substr(kName.size())));
    }
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
  return "";
}

}  // namespace corvane::protocols::outgoing
