/*
 * Sorts one attachment into image, text or unsupported from its stored media type, file name
 * extension and byte count. The type and extension are first brought to one lower-case spelling,
 * so the tables below can be compared by plain equality. ClassifyPreview then tests SVG, image and
 * text in that order, and the result stays "unsupported" unless a test and its size limit both
 * pass.
 */
#include "app/attachment_preview.h"

#include <array>
#include <utility>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/media_type.h"

namespace corvane::app {
namespace {

constexpr std::array<std::string_view, 5> kPreviewImageTypes = {"image/bmp", "image/gif", "image/png", "image/jpeg",
                                                                "image/webp"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kImageExtensions = {{
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".webp", "image/webp"},
}};

// These extensions count whatever the media type says: "application/pdf" named "dump.sql" still
// goes the text way.
constexpr std::array<std::string_view, 19> kPreviewTextExtensions = {
    ".txt", ".md", ".json", ".csv", ".log", ".xml", ".yaml", ".yml", ".ini", ".conf",
    ".html", ".css", ".js", ".ts", ".tsx", ".go", ".py", ".swift", ".sql"};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& set, std::string_view v) {
  for (auto s : set) {
    if (s == v) return true;
  }
  return false;
}

// The media type without parameters, lower-cased; the trimmed, lower-cased
// text itself when it does not parse.
std::string NormalisedType(std::string_view stored) {
  std::string_view trimmed = TrimSpace(stored);
  protocols::mime::MediaType mt = protocols::mime::ParseMediaType(trimmed);
  std::string type = mt.valid ? std::string(TrimSpace(mt.type)) : std::string(trimmed);
  type = ToLowerASCII(type);
  // The image list and the data URL know only the "image/jpeg" spelling.
  if (type == "image/jpg") type = "image/jpeg";
  return type;
}

// The result may view the caller's type string, so that string must outlive it; empty means no
// previewable image.
std::string_view ImageType(std::string_view type, std::string_view ext) {
  if (OneOf(kPreviewImageTypes, type)) return type;
  // A specific type outranks the extension: "application/pdf" with ".png" is no image.
  if (type.empty() || type == "application/octet-stream") {
    for (auto [e, t] : kImageExtensions) {
      if (e == ext) return t;
    }
  }
  return {};
}

bool IsTextType(std::string_view type, std::string_view ext) {
  return type.starts_with("text/") || type == "application/json" || type == "application/xml" ||
         OneOf(kPreviewTextExtensions, ext);
}

}  // namespace

std::string PreviewExtension(std::string_view filename) {
  // Searching for separators too keeps a folder's dot out: "v1.2/readme" stops at "/" and gives
  // "", while "a.tar.gz" gives ".gz".
  size_t at = filename.find_last_of("./\\");
  if (at == std::string_view::npos || filename[at] != '.') return "";
  return ToLowerASCII(filename.substr(at));
}

models::AttachmentPreviewResult ClassifyPreview(const models::MailAttachment& a) {
  const std::string ext = PreviewExtension(a.Filename);
  const std::string type = NormalisedType(a.MIMEType);
  const std::string& bytes = a.RawData;
  const auto size = static_cast<int64_t>(bytes.size());

  models::AttachmentPreviewResult r;
  r.ID = a.ID;
  r.Filename = a.Filename;
  r.MIMEType = a.MIMEType;
  r.Size = size;
  r.Kind = "unsupported";
  auto as_text = [&] {
    r.Kind = "text";
    r.TextContent = utf8::Sanitize(bytes);
  };

  // Tested before images, and returns even when over the limit, so no later rule can pick an SVG
  // up.
  if (type == "image/svg+xml" || ext == ".svg") {
    if (size <= kMaxTextPreviewBytes) as_text();
    return r;
  }
  std::string_view image = ImageType(type, ext);
  // An image that is empty or too large falls through to the text rule, where its extension may
  // still match.
  if (!image.empty() && size >= 1 && size <= kMaxImagePreviewBytes) {
    r.Kind = "image";
    // Replaces the stored type, so the record and its data URL agree. At the full 15 MiB the
    // Base64 alone is 20,971,520 characters.
    r.MIMEType = std::string(image);
    r.DataURL = "data:" + r.MIMEType + ";base64," + base64::EncodeStd(bytes);
    return r;
  }
  if (IsTextType(type, ext) && size <= kMaxTextPreviewBytes) as_text();
  return r;
}

}  // namespace corvane::app
