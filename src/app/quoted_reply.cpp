/*
 * Builds the HTML and plain quotes of a message from one shared date text, then filters its
 * attachments, brings their bytes to Base64 and splits them into inline and file lists.
 */
#include "app/quoted_reply.h"

#include <cstdio>

#include "common/base64.h"
#include "protocols/quote/quote_markup.h"

namespace corvane::app {

std::string QuoteDateText(const Time& t) {
  CivilTime c = t.Civil();
  char buf[64];
  // With a four-digit year the text takes 23 bytes, since 年, 月 and 日 are 3 bytes each in UTF-8, so
  // buf has room to spare.
  std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日 %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
  return buf;
}

models::QuotedBuildResult BuildQuotedResult(const models::MailMessage& message, const std::string& mode) {
  namespace quote = protocols::quote;
  const bool forward = mode == quote::kModeForward;
  // The builders get one of the two constants, never the caller's text; "Forward" with a capital
  // quotes as a reply.
  const std::string_view quote_mode = forward ? quote::kModeForward : quote::kModeReply;
  const std::string date = QuoteDateText(message.Date);

  models::QuotedBuildResult r;
  r.QuotedHTML = quote::BuildQuotedBlockHTML(quote_mode, date, message);
  r.QuotedPlain = quote::BuildQuotedPlainText(quote_mode, date, message);
  for (const auto& a : message.Attachments) {
    if (!a.IsInline && !forward) continue;
    // The store hands the bytes raw; a record built from the server's copy
    // may carry them as Base64 already.
    std::string data = a.RawData.empty() ? a.DataB64 : base64::EncodeStd(a.RawData);
    if (data.empty()) continue;
    models::OutgoingAttachment out;
    out.Filename = a.Filename;
    out.MIMEType = a.MIMEType;
    out.ContentID = a.ContentID;
    out.IsInline = a.IsInline;
    out.DataB64 = std::move(data);
    (a.IsInline ? r.InlineAttachments : r.FileAttachments).push_back(std::move(out));
  }
  return r;
}

}  // namespace corvane::app
