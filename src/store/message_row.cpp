#include "store/message_row.h"

#include "common/json.h"
#include "models/json.h"

namespace corvane::store {

std::string AddressListJson(const std::vector<models::EmailAddress>& list) { return models::ToJsonList(list); }

std::optional<std::vector<models::EmailAddress>> ParseAddressListJson(const std::string& json) {
  if (json.empty()) return std::nullopt;
  auto doc = ParseJson(json);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<models::EmailAddress> out;
  out.reserve(doc->size());
  for (const auto& el : *doc) {
    auto addr = models::EmailAddressFromJson(el);
    if (!addr) return std::nullopt;
    out.push_back(std::move(*addr));
  }
  return out;
}

models::MailMessage ScanMessageRow(const sqlite::Statement& s, bool with_bodies) {
  models::MailMessage m;
  m.ID = s.Text(0);
  m.AccountID = s.Text(1);
  m.FolderID = s.Text(2);
  m.FolderRole = s.Text(3);
  int64_t uid = s.Int(4);
  m.UID = uid > 0 && uid <= UINT32_MAX ? static_cast<uint32_t>(uid) : 0;
  m.MessageIDHeader = s.Text(5);
  m.InReplyTo = s.Text(6);
  m.References = s.Text(7);
  m.Subject = s.Text(8);
  m.From.Name = s.Text(9);
  m.From.Address = s.Text(10);
  m.To = ParseAddressListJson(s.Text(11)).value_or(std::vector<models::EmailAddress>{});
  m.Cc = ParseAddressListJson(s.Text(12)).value_or(std::vector<models::EmailAddress>{});
  m.Bcc = ParseAddressListJson(s.Text(13)).value_or(std::vector<models::EmailAddress>{});
  m.Date = Time::FromUnix(s.Int(14));
  m.Snippet = s.Text(15);
  m.IsRead = s.Bool(16);
  m.IsStarred = s.Bool(17);
  m.HasAttachments = s.Bool(18);
  m.IsBodyLoaded = s.Bool(19);
  m.Size = s.Int(20);
  m.Label = s.Text(21);
  m.Note = s.Text(22);
  if (int64_t snooze = s.Int(23); snooze > 0) m.SnoozeUntil = Time::FromUnix(snooze);
  if (with_bodies) {
    m.TextBody = s.Text(24);
    m.HTMLBody = s.Text(25);
  }
  return m;
}

}  // namespace corvane::store
