// What the attachments page and the reader may show of one attachment: an
// image as a data URL, a text as text, or nothing ("unsupported"). The
// limits bound what crosses to the page in one answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/page_records.h"
#include "models/records.h"

namespace corvane::app {

// An image preview holds 1 to this many bytes (15 MiB).
inline constexpr int64_t kMaxImagePreviewBytes = 15 * 1024 * 1024;
// A text preview holds at most this many bytes (512 KiB); an empty text counts.
inline constexpr int64_t kMaxTextPreviewBytes = 512 * 1024;

// The extension of a file name, lower-cased, with its dot: from the last
// "." to the end, or "" when there is none or a "/" or "\" follows it.
std::string PreviewExtension(std::string_view filename);

// The preview of an attachment whose bytes are attachment.RawData. SVG
// ("image/svg+xml" or ".svg") is only ever text: as an image it could run
// script in the page. Images need a known image type (by the media type, or
// by the extension when the type is empty or "application/octet-stream");
// texts a "text/" type, JSON, XML or one of the usual source and text
// extensions. The text is given as valid UTF-8 (invalid bytes become
// U+FFFD; no character-set conversion), size is the byte count.
models::AttachmentPreviewResult ClassifyPreview(const models::MailAttachment& attachment);

}  // namespace corvane::app
