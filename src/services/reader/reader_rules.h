// The element, attribute and URL rules of the reader's HTML cleaning, and
// the inline-image table of one message. PrepareReaderHTML (reader_html.h)
// applies them; they are separate so each can be tested on its own.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "models/records.h"

namespace corvane::services {

// "data:image/gif;base64,...": the 1 by 1 GIF a blocked remote image gets.
extern const char* const kBlockedImageReplacement;

// What the walker does with an element, by its lower-cased tag name.
enum class ReaderElementRule { kDrop, kKeep, kUnwrap };

// Extra bytes of inline images one prepared document may hold beyond one
// copy of each image: every reference to an inline image becomes a copy of
// it, so a large image referenced many times would otherwise turn a small
// body into gigabytes of HTML.
inline constexpr size_t kMaxInlineImageRepeatBytes = size_t{32} << 20;

// The inline images of one message for one document being prepared: content
// id (lower case, without white space and angle brackets) to
// "data:<type>;base64,<text>". The first reference to each image is always
// served; further copies take their bytes from max_repeat_bytes.
class InlineImageTable {
 public:
  explicit InlineImageTable(size_t max_repeat_bytes = kMaxInlineImageRepeatBytes) : repeat_left_(max_repeat_bytes) {}
  InlineImageTable(std::initializer_list<std::pair<const std::string, std::string>> urls,
                   size_t max_repeat_bytes = kMaxInlineImageRepeatBytes);

  // Sets (or replaces) the image of a key.
  void Set(const std::string& key, std::string url);
  // The data URL of a reference; nullptr when the key is unknown, or when
  // the image was served before and the repeat budget has no room for
  // another copy. The table is used by one preparation at a time.
  const std::string* Take(const std::string& key) const;

 private:
  struct Image {
    std::string url;
    mutable bool served = false;
  };
  std::unordered_map<std::string, Image> images_;
  size_t repeat_left_;
  mutable size_t repeat_taken_ = 0;
};

// The table of one message: attachments in order that have a content id,
// bytes (Base64 text or raw) and a safe raster type; a later one with the
// same key replaces an earlier one.
InlineImageTable BuildInlineImageTable(const std::vector<models::MailAttachment>& attachments,
                                       size_t max_repeat_bytes = kMaxInlineImageRepeatBytes);

// One attribute as the parser gave it.
struct ReaderAttribute {
  std::string_view key;
  std::string_view value;
};

// The outcome of the image-source rule for an img src or a background.
struct ImageSource {
  enum Kind { kDropped, kValue, kRemoteBlocked } kind = kDropped;
  std::string value;  // for kValue
};

namespace detail {

ReaderElementRule readerElementRule(std::string_view lower_name);

// Whether the attribute (trimmed, lower-cased key) survives on any kept
// element, with its value passed through stripControlChars.
bool readerAllowedAttribute(std::string_view key);

// The type parsed as a media type (parameters dropped, lower-cased; the
// whole trimmed text lower-cased when it does not parse), "image/jpg" read
// as "image/jpeg"; safe when it is a PNG, JPEG, GIF, WebP or BMP type.
std::pair<std::string, bool> normalizeSafeRasterMIME(std::string_view type);

// A link target: control characters removed, white space trimmed, and
// accepted only for http:, https:, mailto:, tel: and fragment ("#") links.
std::pair<std::string, bool> sanitizeHrefURL(std::string_view value);

// A data URL whose type (between "data:" and the first ";" or ",") is a
// safe raster type; the data itself is not examined.
std::pair<std::string, bool> sanitizeDataImageURL(std::string_view value);

// The text without U+0000 to U+001F and U+007F.
std::string stripControlChars(std::string_view text);

// A tracking pixel: width and height both "1", a style that sets both to
// 1px, or a source that names a tracking path or host.
bool isTrackerImage(std::span<const ReaderAttribute> attributes);

// cid: references become their inline image or are dropped (unknown, or no
// room left for another copy), remote URLs are
// kept or blocked (and counted by the caller), data URLs must be safe
// rasters, anything else is dropped.
ImageSource resolveImageSource(std::string_view value, const InlineImageTable& inline_images, bool block_remote);

// "cid:" references: the rest trimmed of "<" and ">" and lower-cased.
std::string inlineImageKey(std::string_view reference_after_cid);

// Whether the lower-case text begins "http://", "https://" or "//".
bool isRemoteReference(std::string_view lower);

}  // namespace detail

}  // namespace corvane::services
