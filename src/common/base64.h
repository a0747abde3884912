// Base64 in the standard and URL-safe alphabets, padded or not.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::base64 {

enum class Alphabet { kStd, kURL };

std::string Encode(std::string_view data, Alphabet a = Alphabet::kStd, bool pad = true);
// Line-wrapped standard Base64 with CRLF after every `width` characters (MIME).
std::string EncodeWrapped(std::string_view data, size_t width = 76);
// Strict decoding: CR and LF are skipped, any other byte outside the alphabet
// or misplaced padding is an error naming its offset. When pad is true the
// input must be padded to a multiple of four; otherwise padding is refused.
Result<std::string> Decode(std::string_view text, Alphabet a = Alphabet::kStd, bool pad = true);

inline std::string EncodeStd(std::string_view d) { return Encode(d); }
inline Result<std::string> DecodeStd(std::string_view t) { return Decode(t); }

}  // namespace corvane::base64
