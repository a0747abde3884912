#include "protocols/mime/charset_decoder.h"

#include <iconv.h>

#include <cerrno>
#include <map>

#include "common/utf8.h"

namespace corvane::protocols::mime {

namespace {

// One open conversion per decoder and thread: iconv_open costs far more than
// a typical header word, and an iconv_t must not be shared between threads.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [name, cd] : open_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  iconv_t Get(const char* name) {
    auto it = open_.find(name);
    if (it == open_.end()) it = open_.emplace(name, iconv_open("UTF-8", name)).first;
    iconv_t cd = it->second;
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }

 private:
  std::map<std::string_view, iconv_t> open_;
};

ConverterCache& Converters() {
  thread_local ConverterCache cache;
  return cache;
}

}  // namespace

std::string DecodeWithIconv(const CharsetDecoder& decoder, std::string_view bytes) {
  iconv_t cd = Converters().Get(decoder.iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);

  std::string out;
  out.resize(bytes.size() * 2 + 16);
  size_t used = 0;
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  auto grow = [&] {
    out.resize(out.size() * 2);
  };
  while (in_left > 0) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
      continue;
    }
    // EILSEQ (a sequence the charset cannot map) or EINVAL (cut off at the
    // end): one replacement character, then go on after the first byte.
    if (out.size() - used < 4) grow();
    auto b = static_cast<unsigned char>(*in);
    std::string repl;
    if (decoder.c1_fallback && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)) {
      utf8::Append(repl, b);
    } else {
      utf8::Append(repl, utf8::kReplacement);
    }
    out.replace(used, repl.size(), repl);
    used += repl.size();
    ++in;
    --in_left;
  }
  // Let a stateful charset write what its final shift state still holds.
  while (true) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<size_t>(-1) || errno != E2BIG) break;
    grow();
  }
  out.resize(used);
  return out;
}

}  // namespace corvane::protocols::mime
