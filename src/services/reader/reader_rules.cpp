/*
 * Holds the decisions that the HTML walk and the CSS cleaning share: which elements and attributes
 * stay, which URLs may be written, which images are trackers and where inline images come from.
 * sanitizeHrefURL, sanitizeDataImageURL and resolveImageSource strip control characters and trim
 * white space before they judge a lower-cased prefix. BuildInlineImageTable turns attachments into
 * data URLs before the walk, and resolveImageSource and the CSS code then draw on them through
 * Take. The table records what it has served, so it belongs to one message and one thread at a
 * time.
 */
#include "services/reader/reader_rules.h"

#include <re2/re2.h>

#include <array>
#include <unordered_set>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/media_type.h"

#ifndef CORVANE_TRACKER_IMAGE_SUBSTRINGS
#define CORVANE_TRACKER_IMAGE_SUBSTRINGS ""
#endif

namespace corvane::services {

const char* const kBlockedImageReplacement =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";

namespace {

// Removed with everything inside them. noscript is here too: a browser
// runs with scripting on and reads its content as raw text, so what the
// parser (run without scripting) built from it is not what the sender's
// readers saw.
const std::unordered_set<std::string_view>& DroppedTags() {
  // The views point at string literals, which last as long as the program, so the set needs no
  // copies. Entries must be in lower case, because the lookup uses the name as given.
  static const std::unordered_set<std::string_view> tags = {
      "script", "iframe", "frame",    "frameset", "object", "embed",  "applet",   "svg",     "math",     "meta",
      "base",   "link",   "form",     "input",    "button", "select", "textarea", "option",  "optgroup", "fieldset",
      "portal", "template", "audio",  "video",    "source", "track",  "canvas",   "marquee", "xmp",      "noscript",
  };
  return tags;
}

const std::unordered_set<std::string_view>& AllowedTags() {
  // An added element that has no content also needs an entry in IsVoid in reader_html.cpp, or the
  // walk writes an end tag for it.
  static const std::unordered_set<std::string_view> tags = {
      "html",  "head",    "body",    "style",    "div",     "span",   "p",       "br",     "hr",      "pre",
      "code",  "blockquote", "q",    "cite",     "abbr",    "address", "time",   "h1",     "h2",      "h3",
      "h4",    "h5",      "h6",      "b",        "i",       "u",      "s",       "strong", "em",      "small",
      "big",   "sub",     "sup",     "mark",     "del",     "ins",    "strike",  "tt",     "font",    "center",
      "a",     "img",     "ul",      "ol",       "li",      "dl",     "dt",      "dd",     "table",   "thead",
      "tbody", "tfoot",   "tr",      "th",       "td",      "caption", "colgroup", "col",  "header",  "footer",
      "main",  "section", "article", "aside",    "nav",     "figure", "figcaption", "details", "summary", "wbr",
      "bdi",   "bdo",
  };
  return tags;
}

const std::unordered_set<std::string_view>& AllowedAttributes() {
  // A value under one of these names is written with just its control characters removed. Names
  // that carry URLs, such as href and src, are therefore absent and handled by element in the HTML
  // walk. style is listed, but the walk sends it through sanitizeCSS before it asks this set.
  static const std::unordered_set<std::string_view> attrs = {
      "id",     "class",       "style",       "title",   "dir",     "lang",    "align", "valign",
      "width",  "height",      "bgcolor",     "color",   "border",  "cellpadding", "cellspacing", "colspan",
      "rowspan", "nowrap",     "face",        "size",    "start",   "role",    "aria-label", "aria-hidden",
  };
  return attrs;
}

// Compared with the normalised type, so the alias image/jpg needs no entry. SVG is absent because
// it is a document format that can hold script.
const std::array<std::string_view, 5> kSafeRasterTypes = {"image/png", "image/jpeg", "image/gif", "image/webp",
                                                          "image/bmp"};

RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// Four fixed alternatives and the build's substrings for the open-tracking
// paths and link hosts of bulk-mail services, matched anywhere, ignoring case.
const RE2& TrackerImagePattern() {
  static const RE2* re = [] {
    std::string pattern = R"((?i)(mailtrack|open\.php|pixel\.|track\.)";
    // Each part of the list is quoted, so a dot in a host name matches a dot and nothing else.
    // Blank parts are skipped, because an empty alternative would match every image source.
    for (const auto& part : Split(CORVANE_TRACKER_IMAGE_SUBSTRINGS, ",")) {
      std::string_view p = TrimASCII(part);
      if (!p.empty()) pattern.append("|").append(RE2::QuoteMeta(p));
    }
    pattern.append(")");
    return new RE2(pattern, PatternOptions());
  }();
  return *re;
}
const RE2& StyleWidthPixelPattern() {
  // The property must open a declaration, at the start or after ";", so "max-width: 1px" does not
  // match. "10px" fails too, since "px" has to follow the 1 directly.
  static const RE2 re(R"((?i)(?:^|;)\s*width\s*:\s*1px\b)", PatternOptions());
  return re;
}
const RE2& StyleHeightPixelPattern() {
  static const RE2 re(R"((?i)(?:^|;)\s*height\s*:\s*1px\b)", PatternOptions());
  return re;
}

// Case matters, so callers lower-case the text first where it may vary. A text shorter than the
// prefix gives a shorter substr and compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string TrimAngles(std::string_view s) {
  // Takes off a run of brackets at either end: "<logo@host>" gives "logo@host", and brackets alone
  // give an empty key. Comparing b with e keeps the two indices from crossing.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == '<' || s[b] == '>')) ++b;
  while (e > b && (s[e - 1] == '<' || s[e - 1] == '>')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

namespace detail {

// Expects a lower-case name, which TagName supplies. The drop set is asked first, so a name
// entered in both sets would be removed with its content.
ReaderElementRule readerElementRule(std::string_view lower_name) {
  if (DroppedTags().contains(lower_name)) return ReaderElementRule::kDrop;
  if (AllowedTags().contains(lower_name)) return ReaderElementRule::kKeep;
  return ReaderElementRule::kUnwrap;
}

bool readerAllowedAttribute(std::string_view key) { return AllowedAttributes().contains(key); }

std::string stripControlChars(std::string_view text) {
  auto is_control = [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters, which would break UTF-8 text.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  };
  // Values are often long data URLs without a single control character.
  size_t first = 0;
  while (first < text.size() && !is_control(text[first])) ++first;
  if (first == text.size()) return std::string(text);
  std::string out(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i)
    if (!is_control(text[i])) out.push_back(text[i]);
  return out;
}

std::pair<std::string, bool> normalizeSafeRasterMIME(std::string_view type) {
  std::string_view trimmed = TrimSpace(type);
  auto parsed = protocols::mime::ParseMediaType(trimmed);
  // A type the parser does not accept is still compared, trimmed and in lower case. The name is
  // returned even when it is not in the list, so callers must look at the flag.
  std::string norm = parsed.valid && !parsed.type.empty() ? parsed.type : ToLower(trimmed);
  if (norm == "image/jpg") norm = "image/jpeg";
  bool safe = false;
  for (auto t : kSafeRasterTypes) safe = safe || norm == t;
  return {norm, safe};
}

std::pair<std::string, bool> sanitizeHrefURL(std::string_view value) {
  std::string stripped = stripControlChars(value);
  std::string v(TrimSpace(stripped));
  if (v.empty()) return {"", false};
  std::string lower = ToLowerASCII(std::string_view(v).substr(0, 8));
  bool ok = StartsWith(lower, "http://") || StartsWith(lower, "https://") || StartsWith(lower, "mailto:") ||
            StartsWith(lower, "tel:") || StartsWith(v, "#");
  if (!ok) return {"", false};
  return {v, true};
}

std::pair<std::string, bool> sanitizeDataImageURL(std::string_view value) {
  std::string stripped = stripControlChars(value);
  std::string v(TrimSpace(stripped));
  if (!StartsWith(ToLowerASCII(v.substr(0, 5)), "data:")) return {"", false};
  std::string_view rest = std::string_view(v).substr(5);
  // The type ends at the first ";" or ",". For "data:image/png;base64,AAAA", rest begins at
  // "image/png", end is 9 and the type is "image/png". A URL with neither mark, or with nothing
  // before it, is refused.
  size_t end = rest.find_first_of(";,");
  if (end == std::string_view::npos) return {"", false};
  std::string_view type = TrimSpace(rest.substr(0, end));
  if (type.empty()) return {"", false};
  if (!normalizeSafeRasterMIME(type).second) return {"", false};
  return {v, true};
}

bool isTrackerImage(std::span<const ReaderAttribute> attributes) {
  // When an attribute occurs more than once, the last one decides. A width from the attributes and
  // a height from the style do not add up to a match: both sizes must come from the same place.
  std::string width, height, style, src;
  for (const auto& a : attributes) {
    std::string key = ToLower(TrimSpace(a.key));
    std::string_view value = TrimSpace(a.value);
    if (key == "width") width = ToLower(value);
    if (key == "height") height = ToLower(value);
    if (key == "style") style = std::string(value);
    if (key == "src") src = std::string(value);
  }
  if (width == "1" && height == "1") return true;
  if (!style.empty() && RE2::PartialMatch(style, StyleWidthPixelPattern()) &&
      RE2::PartialMatch(style, StyleHeightPixelPattern()))
    return true;
  return !src.empty() && RE2::PartialMatch(src, TrackerImagePattern());
}

// Must normalise as BuildInlineImageTable does for a ContentID, brackets off and lower case, or
// references would miss their images.
std::string inlineImageKey(std::string_view reference_after_cid) {
  return ToLower(TrimAngles(reference_after_cid));
}

// Expects lower-case text, of which the first eight characters are enough. "//host/a" counts as
// remote because it takes its scheme from the page.
bool isRemoteReference(std::string_view lower) {
  return StartsWith(lower, "http://") || StartsWith(lower, "https://") || StartsWith(lower, "//");
}

ImageSource resolveImageSource(std::string_view value, const InlineImageTable& inline_images, bool block_remote) {
  std::string stripped = stripControlChars(value);
  std::string v(TrimSpace(stripped));
  std::string lower = ToLowerASCII(std::string_view(v).substr(0, 8));  // enough for every prefix below
  if (StartsWith(lower, "cid:")) {
    // Take can spend repeat budget, so this function should run once for each reference to be
    // written; a trial call would use up room meant for a later image.
    const std::string* url = inline_images.Take(inlineImageKey(std::string_view(v).substr(4)));
    if (!url) return {};
    return {ImageSource::kValue, *url};
  }
  if (isRemoteReference(lower)) {
    if (block_remote) return {ImageSource::kRemoteBlocked, ""};
    return {ImageSource::kValue, v};
  }
  if (StartsWith(lower, "data:")) {
    auto [url, ok] = sanitizeDataImageURL(v);
    if (!ok) return {};
    return {ImageSource::kValue, url};
  }
  return {};
}

}  // namespace detail

InlineImageTable::InlineImageTable(std::initializer_list<std::pair<const std::string, std::string>> urls,
                                   size_t max_repeat_bytes)
    : repeat_left_(max_repeat_bytes) {
  for (const auto& [key, url] : urls) Set(key, url);
}

// Replaces the whole entry, so of two attachments with the same key the later one wins.
void InlineImageTable::Set(const std::string& key, std::string url) { images_[key] = Image{std::move(url)}; }

// Although const, this updates the served mark and the repeat total, so the order of calls decides
// which references get an image. The pointer leads into the table and must not outlive it.
const std::string* InlineImageTable::Take(const std::string& key) const {
  auto it = images_.find(key);
  if (it == images_.end()) return nullptr;
  const Image& image = it->second;
  if (!image.served) {
    image.served = true;
    return &image.url;
  }
  // The first use of an image is free and repeats share one budget. With a limit of 100, a 60-byte
  // URL is served a second time, leaving 40; a third use gets null, but a 30-byte repeat still
  // fits. The subtraction cannot wrap, since the total grows just by sizes that passed this test.
  if (image.url.size() > repeat_left_ - repeat_taken_) return nullptr;
  repeat_taken_ += image.url.size();
  return &image.url;
}

InlineImageTable BuildInlineImageTable(const std::vector<models::MailAttachment>& attachments,
                                       size_t max_repeat_bytes) {
  InlineImageTable table(max_repeat_bytes);
  for (const auto& a : attachments) {
    // An attachment skipped in this loop gets no entry, so a "cid:" reference to it is treated as
    // one to an unknown image.
    if (a.ContentID.empty() || (a.DataB64.empty() && a.RawData.empty())) continue;
    auto [type, safe] = detail::normalizeSafeRasterMIME(a.MIMEType);
    if (!safe) continue;
    std::string key = ToLower(TrimAngles(TrimSpace(a.ContentID)));
    if (key.empty()) continue;
    std::string url = "data:" + type + ";base64,";
    // DataB64 is used as it stands when present, and RawData is encoded otherwise. The URL carries
    // the normalised type, so image/jpg is written as image/jpeg.
    url.append(!a.DataB64.empty() ? a.DataB64 : base64::EncodeStd(a.RawData));
    table.Set(key, std::move(url));
  }
  return table;
}

}  // namespace corvane::services
