// Splitting a multipart body at its boundary (RFC 2046 §5.1.1).
#pragma once

#include <functional>
#include <string_view>

namespace corvane::protocols::mime {

// Calls on_part with each body part (its header block and content, without
// the line break that belongs to the following delimiter), in order, until
// on_part returns false or the close delimiter "--boundary--" is met. The
// preamble and epilogue are skipped. A delimiter line is "--boundary" at the
// start of a line followed only by blanks; a last part that the close
// delimiter never ends runs to the end of the body. No delimiter at all gives
// no parts.
void SplitMultipart(std::string_view body, std::string_view boundary,
                    const std::function<bool(std::string_view part)>& on_part);

}  // namespace corvane::protocols::mime
