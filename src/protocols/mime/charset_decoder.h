// One decoder of the charset table and its iconv conversion, shared by the
// table (charset.h) and the ISO-2022-JP reader (iso2022jp.h), which hands its
// double-byte runs to Windows-932. A header of its own, so that neither of
// the two includes the other.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::mime {

struct CharsetDecoder {
  const char* iconv_name;
  // Windows-1252 leaves five bytes unassigned; browsers map them to the C1
  // control of the same value, and so do we (glibc refuses them).
  bool c1_fallback = false;
  // ISO-2022-JP is read by our own decoder (iso2022jp.h), not by iconv.
  bool iso2022jp = false;
};

// The bytes converted to UTF-8 with iconv under decoder.iconv_name; a byte
// sequence the charset cannot map becomes U+FFFD (or, with c1_fallback, the
// C1 control of the byte's value) and conversion goes on after its first
// byte. A name iconv does not know leaves the bytes as they are. Pays no heed
// to decoder.iso2022jp: that is DecodeWith's choice (charset.h).
std::string DecodeWithIconv(const CharsetDecoder& decoder, std::string_view bytes);

}  // namespace corvane::protocols::mime
