// The preview classifier at its limits.
#include "app/attachment_preview.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"

namespace corvane::app {
namespace {

// Builds an attachment whose Size of 1 disagrees with the byte count in nearly all rows, so a
// preview that copied Size would fail the size check below. The fixed ID lets the tests see that
// it is carried through.
models::MailAttachment Att(std::string name, std::string type, std::string bytes) {
  models::MailAttachment a;
  a.ID = "acc::INBOX::1::att-1";
  a.Filename = std::move(name);
  a.MIMEType = std::move(type);
  a.Size = 1;  // the size column: never what the preview reports
  a.RawData = std::move(bytes);
  return a;
}

// The extension runs from the last dot, keeps the dot and is lower-cased: "archive.tar.GZ" gives
// ".gz". A dot before a slash or backslash belongs to a folder and does not count, while a name
// ending in a dot gives just ".".
TEST(PreviewExtension, Table) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"Photo.JPG", ".jpg"}, {"archive.tar.GZ", ".gz"}, {"README", ""},
      {"dir.d/file", ""},    {"dir.d\\file", ""},       {"trailing.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(PreviewExtension(c.name), c.want) << c.name;
}

// Each limit is tested from both sides, since it is inclusive: 15,728,640 image bytes still
// preview and 15,728,641 do not. Emptiness differs by kind: an empty image is unsupported, but
// empty text is still text.
TEST(ClassifyPreview, Table) {
  const std::string image_max(kMaxImagePreviewBytes, 'i');  // 15,728,640 bytes
  const std::string text_max(kMaxTextPreviewBytes, 't');    // 524,288 bytes
  struct Case {
    const char* name;
    models::MailAttachment att;
    std::string kind;
    std::string mime;  // the answer's mimeType
  } cases[] = {
      {"extension decides for octet-stream", Att("Photo.JPG", "application/octet-stream", "jpg"), "image",
       "image/jpeg"},
      {"image/jpg with a name parameter", Att("x", " image/JPG; name=\"x.jpg\" ", "jpg"), "image", "image/jpeg"},
      {"no type, extension decides", Att("a.webp", "", "w"), "image", "image/webp"},
      {"image at the limit", Att("big.png", "image/png", image_max), "image", "image/png"},
      {"image one byte over", Att("big.png", "image/png", image_max + "i"), "unsupported", "image/png"},
      {"empty image", Att("empty.png", "image/png", ""), "unsupported", "image/png"},
      {"extension does not override a real type", Att("x.png", "application/pdf", "p"), "unsupported",
       "application/pdf"},
      {"SVG by type is text", Att("logo", "image/svg+xml", "<svg/>"), "text", "image/svg+xml"},
      {"SVG by extension is text", Att("logo.SVG", "image/png", "<svg/>"), "text", "image/png"},
      {"SVG at the text limit", Att("logo.svg", "image/svg+xml", text_max), "text", "image/svg+xml"},
      {"SVG one byte over", Att("logo.svg", "image/svg+xml", text_max + "t"), "unsupported", "image/svg+xml"},
      {"text type", Att("notes", "text/plain; charset=gbk", "abc"), "text", "text/plain; charset=gbk"},
      {"JSON type", Att("data", "application/json", "{}"), "text", "application/json"},
      {"text extension", Att("main.go", "application/octet-stream", "package main"), "text",
       "application/octet-stream"},
      {"text at the limit", Att("a.log", "text/plain", text_max), "text", "text/plain"},
      {"text one byte over", Att("a.log", "text/plain", text_max + "t"), "unsupported", "text/plain"},
      {"empty text counts", Att("empty.txt", "", ""), "text", ""},
      {"a large image named as text", Att("big.txt", "image/png", image_max + "i"), "unsupported", "image/png"},
      {"an empty image named as text", Att("x.txt", "image/png", ""), "text", "image/png"},
      {"unknown type", Att("report.pdf", "application/pdf", "%PDF"), "unsupported", "application/pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::AttachmentPreviewResult r = ClassifyPreview(c.att);
    // A refused attachment still reports its ID, name, type and real size; just the content fields
    // stay empty.
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.MIMEType, c.mime);
    EXPECT_EQ(r.ID, c.att.ID);
    EXPECT_EQ(r.Filename, c.att.Filename);
    EXPECT_EQ(r.Size, static_cast<int64_t>(c.att.RawData.size()));
    if (r.Kind == "image") {
      // For images the answer's type is the normalised one, so " image/JPG; name=..." yields a URL
      // starting "data:image/jpeg;base64,". Text rows keep the type as given, parameters included.
      EXPECT_EQ(r.DataURL, "data:" + c.mime + ";base64," + base64::EncodeStd(c.att.RawData));
      EXPECT_EQ(r.TextContent, "");
    } else if (r.Kind == "text") {
      EXPECT_EQ(r.TextContent, c.att.RawData);
      EXPECT_EQ(r.DataURL, "");
    } else {
      EXPECT_EQ(r.DataURL, "");
      EXPECT_EQ(r.TextContent, "");
    }
  }
}

// Each of the five invalid bytes becomes its own U+FFFD, even though the type could have named a
// charset.
TEST(ClassifyPreview, TextIsValidUTF8WithoutCharsetConversion) {
  // GBK bytes of "中文" and a stray continuation byte.
  models::AttachmentPreviewResult r = ClassifyPreview(Att("gbk.txt", "text/plain", "ok \xD6\xD0\xCE\xC4 \x80"));
  EXPECT_EQ(r.Kind, "text");
  EXPECT_EQ(r.TextContent, "ok \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD");
  // Size counts the stored bytes, 3 + 4 + 1 + 1 = 9, and not the longer text after replacement,
  // where each U+FFFD takes three bytes.
  EXPECT_EQ(r.Size, 9);
}

}  // namespace
}  // namespace corvane::app
