#include "store/subject_key.h"

#include <array>

#include "common/utf8.h"

namespace corvane::store {

namespace {

// Only these count; a prefix without its colon (ASCII or full-width) is part
// of the subject.
constexpr std::array<std::string_view, 7> kReplyForwardPrefixes = {
    "re:", "fw:", "fwd:", "回复:", "回复：", "转发:", "转发：",
};

}  // namespace

std::string NormalizeSubject(std::string_view subject) {
  std::string lowered = ToLower(subject);
  std::string_view s = TrimSpace(lowered);
  bool removed = true;
  while (removed) {
    removed = false;
    // Within one pass each prefix is tested once, in order, on the text the
    // previous prefix left behind.
    for (std::string_view prefix : kReplyForwardPrefixes) {
      if (s.starts_with(prefix)) {
        s = TrimSpace(s.substr(prefix.size()));
        removed = true;
      }
    }
  }
  return std::string(s);
}

}  // namespace corvane::store
