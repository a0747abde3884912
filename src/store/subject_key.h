// The subject key that groups a message with its replies and forwards: the
// reader's correspondence counts and drawer both compare messages by it.
#pragma once

#include <string>
#include <string_view>

namespace corvane::store {

// The subject in lower case (Unicode) with white space trimmed and every
// leading "re:", "fw:", "fwd:", "回复:", "回复：", "转发:" or "转发：" removed,
// however they are stacked. A subject made of prefixes alone gives "".
std::string NormalizeSubject(std::string_view subject);

}  // namespace corvane::store
