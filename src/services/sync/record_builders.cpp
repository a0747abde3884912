/*
 * Turns the raw bytes fetched for one message into a MailMessage, from a header block alone or
 * from a whole message. Both ways run the bytes through ParseRawMessage and hand the result to
 * FromParsed, which fills the fields the two kinds share; each builder then adds what only it can
 * tell, such as the bodies or the attachment flag. UID, flags and size come from the caller, not
 * from the parsed text.
 */
#include "services/sync/record_builders.h"

#include "common/utf8.h"
#include "models/ids.h"
#include "protocols/mime/header_block.h"
#include "protocols/mime/message_date.h"
#include "protocols/mime/message_parser.h"

namespace corvane::services::detail {
namespace {

// Moves the strings out of parsed but leaves TextBody, HTMLBody and Attachments behind, so a
// caller that wants those must take them first.
models::MailMessage FromParsed(std::string id, const std::string& account_id, uint32_t uid, bool read, bool starred,
                               int64_t size, protocols::mime::ParsedMessage parsed, const models::MailFolder& folder) {
  models::MailMessage m;
  m.ID = std::move(id);
  m.AccountID = account_id;
  m.FolderID = folder.ID;
  m.FolderRole = folder.Role;
  m.UID = uid;
  m.MessageIDHeader = std::move(parsed.MessageIDHeader);
  m.InReplyTo = std::move(parsed.InReplyTo);
  m.References = std::move(parsed.References);
  m.Subject = std::move(parsed.Subject);
  m.From = std::move(parsed.From);
  m.To = std::move(parsed.To);
  m.Cc = std::move(parsed.Cc);
  m.Date = parsed.Date;
  m.Snippet = std::move(parsed.Snippet);
  m.IsRead = read;
  m.IsStarred = starred;
  m.Size = size;
  return m;
}

}  // namespace

models::MailMessage buildHeaderMessage(const std::string& account_id, uint32_t uid, bool read, bool starred,
                                       int64_t size, std::string_view raw_header, const models::MailFolder& folder) {
  std::string block(raw_header);
  if (!block.ends_with("\r\n\r\n") && !block.ends_with("\n\n")) block += "\r\n\r\n";
  std::string id = models::ids::MessageID(folder.ID, uid);
  auto parsed = protocols::mime::ParseRawMessage(id, block);
  // The id is given away only now, after the parser has used it.
  models::MailMessage m = FromParsed(std::move(id), account_id, uid, read, starred, size, std::move(parsed), folder);
  // The parts are not at hand here, so the flag rests on the text of the header block.
  m.HasAttachments = ToLowerASCII(block).find("multipart/mixed") != std::string::npos;
  return m;
}

models::MailMessage buildFullMessageAs(const std::string& id, const std::string& account_id, uint32_t uid, bool read,
                                       bool starred, int64_t size, std::string_view raw_message,
                                       const models::MailFolder& folder) {
  auto parsed = protocols::mime::ParseRawMessage(id, raw_message);
  // These three must leave parsed before FromParsed consumes it, or they would be lost with it.
  std::string text = std::move(parsed.TextBody);
  std::string html = std::move(parsed.HTMLBody);
  std::vector<models::MailAttachment> attachments = std::move(parsed.Attachments);
  models::MailMessage m = FromParsed(id, account_id, uid, read, starred, size, std::move(parsed), folder);
  m.TextBody = std::move(text);
  m.HTMLBody = std::move(html);
  // Has to be read before the next line moves the list away.
  m.HasAttachments = !attachments.empty();
  m.Attachments = std::move(attachments);
  m.IsBodyLoaded = true;
  return m;
}

models::MailMessage buildFullMessage(const std::string& account_id, uint32_t uid, bool read, bool starred,
                                     int64_t size, std::string_view raw_message, const models::MailFolder& folder) {
  return buildFullMessageAs(models::ids::MessageID(folder.ID, uid), account_id, uid, read, starred, size, raw_message,
                            folder);
}

bool hasReadableDate(std::string_view raw_message) {
  // An unreadable header block answers false; read is tested first because its header exists only
  // on success.
  auto read = protocols::mime::ReadHeaderBlock(raw_message);
  return read && protocols::mime::ParseMessageDate(read->header.Get("Date")).has_value();
}

}  // namespace corvane::services::detail
