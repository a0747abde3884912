#include "protocols/mime/message_parser.h"

#include <optional>
#include <string>

#include "common/strings.h"
#include "common/utf8.h"
#include "models/ids.h"
#include "protocols/mime/address_list.h"
#include "protocols/mime/charset.h"
#include "protocols/mime/encoded_word.h"
#include "protocols/mime/header_block.h"
#include "protocols/mime/html_text.h"
#include "protocols/mime/media_type.h"
#include "protocols/mime/message_date.h"
#include "protocols/mime/multipart.h"
#include "protocols/mime/transfer_encoding.h"

namespace corvane::protocols::mime {

namespace {

std::string_view TrimContentID(std::string_view id) {
  id = TrimASCII(id);
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  // "< id@host >" occurs in the wild; HTML refers to the id without blanks.
  return TrimASCII(id);
}

void AppendBody(std::string& to, std::string text) {
  if (to.empty()) {
    to = std::move(text);
    return;
  }
  to.push_back('\n');
  to.append(text);
}

class PartWalker {
 public:
  PartWalker(std::string_view local_id, ParsedMessage& result) : local_id_(local_id), result_(result) {}

  void Walk(std::string_view content_type, std::string_view transfer_encoding,
            std::string_view disposition, std::string_view content_id, std::string_view body,
            int depth) {
    if (depth > kMaxDepth || walked_ >= kMaxParts) return;
    ++walked_;

    MediaType ct;
    if (TrimASCII(content_type).empty()) {
      ct.type = "text/plain";
      ct.valid = true;
      ct.params.emplace_back("charset", "utf-8");
    } else {
      ct = ParseMediaType(content_type);
      // A value that does not parse, a malformed parameter included, makes
      // the part plain text without parameters. An unquoted value holding
      // blanks is not malformed here (see media_type.h): such file names are
      // common, and the part stays an attachment.
      if (!ct.valid || !ct.params_valid) {
        ct.type = "text/plain";
        ct.params.clear();
      }
    }

    if (ct.type.starts_with("multipart/")) {
      std::string_view boundary = ct.Param("boundary");
      // Sub-parts one level below the limit would all be ignored.
      if (boundary.empty() || depth >= kMaxDepth) return;
      SplitMultipart(body, boundary, [&](std::string_view part) {
        if (walked_ >= kMaxParts) return false;
        // An empty part (a delimiter line, one blank line, the next
        // delimiter) is a part without fields and without content.
        auto read = part.empty() ? std::optional<HeaderRead>(HeaderRead{}) : ReadHeaderBlock(part);
        if (!read) return false;  // an unreadable part ends the walk
        const HeaderBlock& h = read->header;
        Walk(h.Get("Content-Type"), h.Get("Content-Transfer-Encoding"), h.Get("Content-Disposition"),
             h.Get("Content-ID"), read->body, depth + 1);
        return true;
      });
      return;
    }

    Leaf(ct, transfer_encoding, disposition, content_id, body);
  }

 private:
  void Leaf(const MediaType& ct, std::string_view transfer_encoding, std::string_view disposition,
            std::string_view content_id_header, std::string_view body) {
    std::optional<std::string> decoded = DecodeTransferEncodingIfNeeded(body, transfer_encoding);
    std::string_view bytes = decoded ? std::string_view(*decoded) : body;

    // Of a disposition with a malformed parameter only the type counts.
    MediaType disp = ParseMediaType(disposition);
    if (!disp.params_valid) disp.params.clear();
    const std::string& disp_type = disp.type;

    std::string filename = DecodeMIMEHeader(disp.Param("filename"));
    if (filename.empty()) filename = DecodeMIMEHeader(ct.Param("name"));

    std::string_view content_id = TrimContentID(content_id_header);
    bool is_text = ct.type == "text/plain" || ct.type == "text/html";
    bool is_inline = disp_type == "inline" || (!content_id.empty() && ct.type.starts_with("image/"));
    bool is_attachment;
    if (is_text) {
      is_attachment = disp_type == "attachment" || !filename.empty();
    } else {
      is_attachment = disp_type == "attachment" || !filename.empty() || is_inline;
    }

    if (is_attachment) {
      size_t position = result_.Attachments.size() + 1;
      if (filename.empty()) {
        size_t slash = ct.type.find('/');
        std::string ext = slash == std::string::npos ? "bin" : ct.type.substr(slash + 1);
        filename = "attachment-" + std::to_string(position) + "." + ext;
      }
      models::MailAttachment att;
      att.ID = models::ids::AttachmentID(local_id_, static_cast<int>(position));
      att.MessageID = std::string(local_id_);
      att.Filename = std::move(filename);
      att.MIMEType = ct.type;
      att.Size = static_cast<int64_t>(bytes.size());
      att.ContentID = std::string(content_id);
      att.IsInline = is_inline;
      att.RawData = decoded ? std::move(*decoded) : std::string(body);
      result_.Attachments.push_back(std::move(att));
      return;
    }
    if (!is_text) return;  // e.g. text/calendar or an anonymous image: dropped

    std::string text;
    std::string_view charset = ct.Param("charset");
    auto decoder = detail::charsetDecoder(charset);
    if (decoder && !ReadsAsASCII(bytes)) {
      text = DecodeWith(*decoder, bytes);
    } else {
      text = decoded ? std::move(*decoded) : std::string(body);
    }
    AppendBody(ct.type == "text/html" ? result_.HTMLBody : result_.TextBody, std::move(text));
  }

  std::string_view local_id_;
  ParsedMessage& result_;
  int walked_ = 0;
};

}  // namespace

void detail::parseMIMEPart(std::string_view local_id, std::string_view content_type,
                           std::string_view transfer_encoding, std::string_view disposition,
                           ParsedMessage& result, std::string_view content_id, std::string_view body,
                           int depth) {
  PartWalker(local_id, result).Walk(content_type, transfer_encoding, disposition, content_id, body, depth);
}

ParsedMessage ParseRawMessage(std::string_view local_id, std::string_view raw) {
  ParsedMessage result;
  result.Date = Time::Now();
  auto read = ReadHeaderBlock(raw);
  if (!read) {
    result.TextBody = std::string(raw);
    result.Snippet = MakeSnippet(result.TextBody);
    return result;
  }
  const HeaderBlock& h = read->header;
  result.Subject = DecodeMIMEHeader(h.Get("Subject"));
  if (result.Subject.empty()) result.Subject = kNoSubject;
  auto from = ParseAddressList(h.Get("From"));
  if (!from.empty()) result.From = std::move(from.front());
  result.To = ParseAddressList(h.Get("To"));
  result.Cc = ParseAddressList(h.Get("Cc"));
  result.MessageIDHeader = std::string(TrimASCII(h.Get("Message-ID")));
  result.InReplyTo = std::string(TrimASCII(h.Get("In-Reply-To")));
  result.References = std::string(TrimASCII(h.Get("References")));
  if (auto date = ParseMessageDate(h.Get("Date"))) result.Date = *date;

  detail::parseMIMEPart(local_id, h.Get("Content-Type"), h.Get("Content-Transfer-Encoding"),
                        h.Get("Content-Disposition"), result, h.Get("Content-ID"), read->body, 0);

  if (result.TextBody.empty() && !result.HTMLBody.empty()) result.TextBody = StripHTML(result.HTMLBody);
  // An empty text body here means the HTML body strips to nothing too (or
  // there is none): the snippet of its stripped text is empty.
  result.Snippet = MakeSnippet(result.TextBody);
  return result;
}

}  // namespace corvane::protocols::mime
