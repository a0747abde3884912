/*
 * Builds the records stored for sent messages and drafts, and tells whether a provider files sent
 * mail itself. Both builders start from the same base record, filled from the account and the
 * request, then add their own ID and size; only the sent copy also takes a Message-ID and
 * attachments. Nothing is stored or sent here: the caller passes the time and the uuid and gets a
 * record back.
 */
#include "services/sync/outgoing_records.h"

#include <array>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "models/ids.h"
#include "protocols/mime/html_text.h"
#include "protocols/outgoing/message_id.h"

#ifndef CORVANE_SENT_FILING_MAIL_DOMAINS
#define CORVANE_SENT_FILING_MAIL_DOMAINS ""
#endif

namespace corvane::services {
namespace {

// The text the list and search read: the text body, or the HTML body's text.
std::string PlainText(const models::SendEmailRequest& r) {
  return r.TextBody.empty() ? protocols::mime::StripHTML(r.HTMLBody) : r.TextBody;
}

models::MailMessage Common(const models::MailAccount& account, const std::string& folder_id,
                           const models::FolderRole& role, const models::SendEmailRequest& r, Time now) {
  models::MailMessage m;
  m.AccountID = account.ID;
  m.FolderID = folder_id;
  m.FolderRole = role;
  // No server UID. Pushes take only messages with a UID above 0, so TakesPartInPush leaves these
  // records out.
  m.UID = 0;
  m.Subject = r.Subject;
  m.To = r.To;
  m.Cc = r.Cc;
  m.Bcc = r.Bcc.value_or(std::vector<models::EmailAddress>{});
  m.From = {account.DisplayName, account.EmailAddress};
  m.Date = now;
  m.TextBody = PlainText(r);
  m.HTMLBody = r.HTMLBody;
  // Cut from m.TextBody, so that has to be filled first; a message with only an HTML body then
  // still gets its snippet from text.
  m.Snippet = protocols::mime::MakeSnippet(m.TextBody);
  m.IsRead = true;
  m.IsBodyLoaded = true;
  return m;
}

}  // namespace

bool detail::providerAutoSavesSent(const models::MailAccount& account) {
  static constexpr std::array<std::string_view, 7> kProviders = {"live",    "gmail",     "google",   "hotmail",
                                                                 "outlook", "microsoft", "office365"};
  std::string provider = ToLowerASCII(TrimSpace(account.ProviderID));
  for (auto p : kProviders)
    if (provider == p) return true;
  std::string host = ToLowerASCII(TrimSpace(account.SMTPHost));
  for (const auto& domain : Split(CORVANE_SENT_FILING_MAIL_DOMAINS, ",")) {
    std::string_view d = TrimASCII(domain);
    // An empty part, as between two commas, is skipped because an empty string is found in every
    // host. The test is for a substring, so a listed domain also matches its subdomains.
    if (!d.empty() && host.find(d) != std::string::npos) return true;
  }
  return false;
}

models::MailMessage MakeSentCopy(const models::MailAccount& account, const std::string& folder_id,
                                 const models::SendEmailRequest& request, const std::string& message, Time now,
                                 std::string_view uuid) {
  models::MailMessage m = Common(account, folder_id, models::folder_role::kSent, request, now);
  m.ID = models::ids::LocalCopyID(folder_id, uuid);
  m.MessageIDHeader = protocols::outgoing::ExtractMessageIDHeader(message);
  m.HasAttachments = !request.Attachments.empty();
  // The built message's bytes, encoding included, so it differs from the sum of the attachments'
  // decoded sizes below.
  m.Size = static_cast<int64_t>(message.size());
  int position = 0;
  for (const auto& a : request.Attachments) {
    models::MailAttachment att;
    // Derived from m.ID, which must be set before this loop; positions count from 1.
    att.ID = models::ids::AttachmentID(m.ID, ++position);
    att.MessageID = m.ID;
    att.Filename = a.Filename;
    att.MIMEType = a.MIMEType;
    att.ContentID = a.ContentID;
    att.IsInline = a.IsInline;
    att.RawData = a.RawData;
    if (att.RawData.empty() && !a.DataB64.empty()) {
      // The send built the message from this text, so it decodes; a copy
      // without the bytes is still better than none.
      if (auto bytes = base64::DecodeStd(a.DataB64)) att.RawData = std::move(*bytes);
    }
    att.Size = static_cast<int64_t>(att.RawData.size());
    m.Attachments.push_back(std::move(att));
  }
  return m;
}

models::MailMessage MakeDraft(const models::MailAccount& account, const std::string& folder_id,
                              const models::SendEmailRequest& request, Time now, std::string_view uuid) {
  models::MailMessage m = Common(account, folder_id, models::folder_role::kDrafts, request, now);
  // Saving again with the same DraftMessageID keeps the ID; uuid counts only when the request
  // names no draft.
  m.ID = request.DraftMessageID.empty() ? models::ids::DraftID(folder_id, uuid) : request.DraftMessageID;
  m.Size = static_cast<int64_t>(m.TextBody.size() + m.HTMLBody.size());
  return m;
}

}  // namespace corvane::services
