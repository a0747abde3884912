#include "models/json.h"

#include <utility>

namespace corvane::models {
namespace {

// The record read so far, or the first error the reader recorded.
template <typename T>
Result<T> Finish(const JsonFieldReader& r, T&& v) {
  if (auto s = r.Done(); !s) return std::unexpected(s.error());
  return std::forward<T>(v);
}

// One nested record; an absent or null member leaves out as it is.
template <typename T, typename F>
void ReadRecord(JsonFieldReader& r, const char* key, T& out, F&& from_json) {
  const Json* v = r.Get(key);
  if (v == nullptr) return;
  Result<T> rec = from_json(*v);
  if (!rec) r.Fail(key, rec.error());
  else out = std::move(*rec);
}

// A list of records held as a plain vector: absent or null gives an empty one.
template <typename T, typename F>
void ReadList(JsonFieldReader& r, const char* key, std::vector<T>& out, F&& from_json) {
  std::optional<std::vector<T>> list;
  ReadRecordList(r, key, list, std::forward<F>(from_json));
  if (list) out = std::move(*list);
}

template <typename T>
void WriteList(JsonWriter& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const auto& v : list) WriteJson(w, v);
  w.EndArray();
}

// A list that was never filled is null; a filled one is an array even when empty.
template <typename T>
void MemberList(JsonWriter& w, std::string_view key, const std::optional<std::vector<T>>& list) {
  w.Key(key);
  if (list) WriteList(w, *list);
  else w.Null();
}

// A list left out of the object when it is empty.
template <typename T>
void MemberListOmitEmpty(JsonWriter& w, std::string_view key, const std::vector<T>& list) {
  if (list.empty()) return;
  w.Key(key);
  WriteList(w, list);
}

void WriteStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

void MemberStrings(JsonWriter& w, std::string_view key, const std::optional<std::vector<std::string>>& list) {
  w.Key(key);
  if (list) WriteStrings(w, *list);
  else w.Null();
}

// A plain string list without the omit mark: nothing in it reads as a list
// that was never filled, which JSON carries as null.
void MemberStringsOrNull(JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.Key(key);
  if (list.empty()) w.Null();
  else WriteStrings(w, list);
}

void MemberOptTime(JsonWriter& w, std::string_view key, const std::optional<Time>& t) {
  if (t) w.Member(key, *t);
}

}  // namespace

#define CORVANE_TO_JSON(T)         \
  std::string ToJson(const T& v) { \
    JsonWriter w;                  \
    WriteJson(w, v);               \
    return w.Take();               \
  }

// EmailAddress

void WriteJson(JsonWriter& w, const EmailAddress& v) {
  w.BeginObject().Member("name", v.Name).Member("address", v.Address).EndObject();
}
CORVANE_TO_JSON(EmailAddress)

Result<EmailAddress> EmailAddressFromJson(const Json& j) {
  EmailAddress v;
  JsonFieldReader r(j, "EmailAddress");
  r.Str("name", v.Name);
  r.Str("address", v.Address);
  return Finish(r, std::move(v));
}

// MailAccount

void WriteJson(JsonWriter& w, const MailAccount& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("displayName", v.DisplayName)
      .Member("emailAddress", v.EmailAddress)
      .Member("providerId", v.ProviderID)
      .Member("imapHost", v.IMAPHost)
      .Member("imapPort", v.IMAPPort)
      .Member("imapSecurity", v.IMAPSecurity)
      .Member("smtpHost", v.SMTPHost)
      .Member("smtpPort", v.SMTPPort)
      .Member("smtpSecurity", v.SMTPSecurity)
      .Member("authMethod", v.AuthMethod)
      .MemberOmitEmpty("oauthProvider", v.OAuthProvider)
      .MemberOmitEmpty("oauthClientId", v.OAuthClientID)
      .Member("requiresIMAPID", v.RequiresIMAPID)
      .Member("signature", v.Signature)
      .Member("color", v.Color)
      .Member("isEnabled", v.IsEnabled)
      .Member("isDemo", v.IsDemo);
  MemberOptTime(w, "lastSyncDate", v.LastSyncDate);
  w.MemberOmitEmpty("lastError", v.LastError).EndObject();
}
CORVANE_TO_JSON(MailAccount)

Result<MailAccount> MailAccountFromJson(const Json& j) {
  MailAccount v;
  JsonFieldReader r(j, "MailAccount");
  r.Str("id", v.ID);
  r.Str("displayName", v.DisplayName);
  r.Str("emailAddress", v.EmailAddress);
  r.Str("providerId", v.ProviderID);
  r.Str("imapHost", v.IMAPHost);
  r.Int("imapPort", v.IMAPPort);
  r.Str("imapSecurity", v.IMAPSecurity);
  r.Str("smtpHost", v.SMTPHost);
  r.Int("smtpPort", v.SMTPPort);
  r.Str("smtpSecurity", v.SMTPSecurity);
  r.Str("authMethod", v.AuthMethod);
  r.Str("oauthProvider", v.OAuthProvider);
  r.Str("oauthClientId", v.OAuthClientID);
  r.Bool("requiresIMAPID", v.RequiresIMAPID);
  r.Str("signature", v.Signature);
  r.Str("color", v.Color);
  r.Bool("isEnabled", v.IsEnabled);
  r.Bool("isDemo", v.IsDemo);
  r.OptTime("lastSyncDate", v.LastSyncDate);
  r.Str("lastError", v.LastError);
  return Finish(r, std::move(v));
}

// MailFolder

void WriteJson(JsonWriter& w, const MailFolder& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("accountId", v.AccountID)
      .Member("imapName", v.IMAPName)
      .Member("displayName", v.DisplayName)
      .Member("role", v.Role)
      .Member("unreadCount", v.UnreadCount)
      .Member("totalCount", v.TotalCount)
      .EndObject();
}
CORVANE_TO_JSON(MailFolder)

Result<MailFolder> MailFolderFromJson(const Json& j) {
  MailFolder v;
  JsonFieldReader r(j, "MailFolder");
  r.Str("id", v.ID);
  r.Str("accountId", v.AccountID);
  r.Str("imapName", v.IMAPName);
  r.Str("displayName", v.DisplayName);
  r.Str("role", v.Role);
  r.Int("unreadCount", v.UnreadCount);
  r.Int("totalCount", v.TotalCount);
  return Finish(r, std::move(v));
}

// MailAttachment

void WriteJson(JsonWriter& w, const MailAttachment& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("messageId", v.MessageID)
      .Member("filename", v.Filename)
      .Member("mimeType", v.MIMEType)
      .Member("size", v.Size)
      .MemberOmitEmpty("contentId", v.ContentID)
      .Member("isInline", v.IsInline)
      .MemberOmitEmpty("dataBase64", v.DataB64)
      .EndObject();
}
CORVANE_TO_JSON(MailAttachment)

Result<MailAttachment> MailAttachmentFromJson(const Json& j) {
  MailAttachment v;
  JsonFieldReader r(j, "MailAttachment");
  r.Str("id", v.ID);
  r.Str("messageId", v.MessageID);
  r.Str("filename", v.Filename);
  r.Str("mimeType", v.MIMEType);
  r.Int64("size", v.Size);
  r.Str("contentId", v.ContentID);
  r.Bool("isInline", v.IsInline);
  r.Str("dataBase64", v.DataB64);
  return Finish(r, std::move(v));
}

// SmartHighlight

void WriteJson(JsonWriter& w, const SmartHighlight& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("kind", v.Kind)
      .Member("label", v.Label)
      .Member("copyValue", v.CopyValue)
      .EndObject();
}
CORVANE_TO_JSON(SmartHighlight)

Result<SmartHighlight> SmartHighlightFromJson(const Json& j) {
  SmartHighlight v;
  JsonFieldReader r(j, "SmartHighlight");
  r.Str("id", v.ID);
  r.Str("kind", v.Kind);
  r.Str("label", v.Label);
  r.Str("copyValue", v.CopyValue);
  return Finish(r, std::move(v));
}

// MailMessage

void WriteJson(JsonWriter& w, const MailMessage& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("accountId", v.AccountID)
      .Member("folderId", v.FolderID)
      .Member("folderRole", v.FolderRole)
      .Member("uid", v.UID)
      .MemberOmitEmpty("messageIdHeader", v.MessageIDHeader)
      .MemberOmitEmpty("inReplyTo", v.InReplyTo)
      .MemberOmitEmpty("references", v.References)
      .Member("subject", v.Subject)
      .Key("from");
  WriteJson(w, v.From);
  MemberList(w, "to", v.To);
  MemberList(w, "cc", v.Cc);
  MemberListOmitEmpty(w, "bcc", v.Bcc);
  w.Member("date", v.Date)
      .Member("snippet", v.Snippet)
      .MemberOmitEmpty("textBody", v.TextBody)
      .MemberOmitEmpty("htmlBody", v.HTMLBody)
      .Member("isRead", v.IsRead)
      .Member("isStarred", v.IsStarred)
      .Member("hasAttachments", v.HasAttachments)
      .Member("isBodyLoaded", v.IsBodyLoaded)
      .Member("size", v.Size)
      .MemberOmitEmpty("label", v.Label)
      .MemberOmitEmpty("note", v.Note);
  MemberOptTime(w, "snoozeUntil", v.SnoozeUntil);
  MemberListOmitEmpty(w, "attachments", v.Attachments);
  MemberListOmitEmpty(w, "highlights", v.Highlights);
  w.EndObject();
}
CORVANE_TO_JSON(MailMessage)

Result<MailMessage> MailMessageFromJson(const Json& j) {
  MailMessage v;
  JsonFieldReader r(j, "MailMessage");
  r.Str("id", v.ID);
  r.Str("accountId", v.AccountID);
  r.Str("folderId", v.FolderID);
  r.Str("folderRole", v.FolderRole);
  r.Uint32("uid", v.UID);
  r.Str("messageIdHeader", v.MessageIDHeader);
  r.Str("inReplyTo", v.InReplyTo);
  r.Str("references", v.References);
  r.Str("subject", v.Subject);
  ReadRecord(r, "from", v.From, EmailAddressFromJson);
  ReadRecordList(r, "to", v.To, EmailAddressFromJson);
  ReadRecordList(r, "cc", v.Cc, EmailAddressFromJson);
  ReadList(r, "bcc", v.Bcc, EmailAddressFromJson);
  r.TimeField("date", v.Date);
  r.Str("snippet", v.Snippet);
  r.Str("textBody", v.TextBody);
  r.Str("htmlBody", v.HTMLBody);
  r.Bool("isRead", v.IsRead);
  r.Bool("isStarred", v.IsStarred);
  r.Bool("hasAttachments", v.HasAttachments);
  r.Bool("isBodyLoaded", v.IsBodyLoaded);
  r.Int64("size", v.Size);
  r.Str("label", v.Label);
  r.Str("note", v.Note);
  r.OptTime("snoozeUntil", v.SnoozeUntil);
  ReadList(r, "attachments", v.Attachments, MailAttachmentFromJson);
  ReadList(r, "highlights", v.Highlights, SmartHighlightFromJson);
  return Finish(r, std::move(v));
}

// OutgoingAttachment

void WriteJson(JsonWriter& w, const OutgoingAttachment& v) {
  w.BeginObject()
      .Member("filename", v.Filename)
      .Member("mimeType", v.MIMEType)
      .MemberOmitEmpty("dataBase64", v.DataB64)
      .MemberOmitEmpty("contentId", v.ContentID)
      .Member("isInline", v.IsInline)
      .EndObject();
}
CORVANE_TO_JSON(OutgoingAttachment)

Result<OutgoingAttachment> OutgoingAttachmentFromJson(const Json& j) {
  OutgoingAttachment v;
  JsonFieldReader r(j, "OutgoingAttachment");
  r.Str("filename", v.Filename);
  r.Str("mimeType", v.MIMEType);
  r.Str("dataBase64", v.DataB64);
  r.Str("contentId", v.ContentID);
  r.Bool("isInline", v.IsInline);
  return Finish(r, std::move(v));
}

// SendEmailRequest

void WriteJson(JsonWriter& w, const SendEmailRequest& v) {
  w.BeginObject().Member("accountId", v.AccountID);
  MemberList(w, "to", v.To);
  MemberList(w, "cc", v.Cc);
  MemberList(w, "bcc", v.Bcc);
  w.Member("subject", v.Subject)
      .Member("textBody", v.TextBody)
      .Member("htmlBody", v.HTMLBody)
      .MemberOmitEmpty("inReplyTo", v.InReplyTo)
      .MemberOmitEmpty("references", v.References);
  MemberListOmitEmpty(w, "attachments", v.Attachments);
  w.MemberOmitEmpty("draftMessageId", v.DraftMessageID).EndObject();
}
CORVANE_TO_JSON(SendEmailRequest)

Result<SendEmailRequest> SendEmailRequestFromJson(const Json& j) {
  SendEmailRequest v;
  JsonFieldReader r(j, "SendEmailRequest");
  r.Str("accountId", v.AccountID);
  ReadRecordList(r, "to", v.To, EmailAddressFromJson);
  ReadRecordList(r, "cc", v.Cc, EmailAddressFromJson);
  ReadRecordList(r, "bcc", v.Bcc, EmailAddressFromJson);
  r.Str("subject", v.Subject);
  r.Str("textBody", v.TextBody);
  r.Str("htmlBody", v.HTMLBody);
  r.Str("inReplyTo", v.InReplyTo);
  r.Str("references", v.References);
  ReadList(r, "attachments", v.Attachments, OutgoingAttachmentFromJson);
  r.Str("draftMessageId", v.DraftMessageID);
  return Finish(r, std::move(v));
}

// MailRule

void WriteJson(JsonWriter& w, const MailRule& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("name", v.Name)
      .Member("isEnabled", v.IsEnabled)
      .MemberOmitEmpty("accountId", v.AccountID)
      .Member("matchField", v.MatchField)
      .Member("matchKeyword", v.MatchKeyword)
      .Member("action", v.Action)
      .MemberOmitEmpty("targetFolderId", v.TargetFolderID)
      .Member("createdAt", v.CreatedAt)
      .EndObject();
}
CORVANE_TO_JSON(MailRule)

Result<MailRule> MailRuleFromJson(const Json& j) {
  MailRule v;
  JsonFieldReader r(j, "MailRule");
  r.Str("id", v.ID);
  r.Str("name", v.Name);
  r.Bool("isEnabled", v.IsEnabled);
  r.Str("accountId", v.AccountID);
  r.Str("matchField", v.MatchField);
  r.Str("matchKeyword", v.MatchKeyword);
  r.Str("action", v.Action);
  r.Str("targetFolderId", v.TargetFolderID);
  r.TimeField("createdAt", v.CreatedAt);
  return Finish(r, std::move(v));
}

// MailTemplate

void WriteJson(JsonWriter& w, const MailTemplate& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("name", v.Name)
      .Member("category", v.Category)
      .Member("subject", v.Subject)
      .Member("body", v.Body)
      .Member("isBuiltIn", v.IsBuiltIn)
      .Member("createdAt", v.CreatedAt)
      .Member("updatedAt", v.UpdatedAt)
      .EndObject();
}
CORVANE_TO_JSON(MailTemplate)

Result<MailTemplate> MailTemplateFromJson(const Json& j) {
  MailTemplate v;
  JsonFieldReader r(j, "MailTemplate");
  r.Str("id", v.ID);
  r.Str("name", v.Name);
  r.Str("category", v.Category);
  r.Str("subject", v.Subject);
  r.Str("body", v.Body);
  r.Bool("isBuiltIn", v.IsBuiltIn);
  r.TimeField("createdAt", v.CreatedAt);
  r.TimeField("updatedAt", v.UpdatedAt);
  return Finish(r, std::move(v));
}

// AppPreferences

void WriteJson(JsonWriter& w, const AppPreferences& v) {
  w.BeginObject()
      .Member("language", v.Language)
      .Member("appearance", v.Appearance)
      .Member("visualVibe", v.VisualVibe)
      .Member("listDensity", v.ListDensity)
      .Member("listPreviewLines", v.ListPreviewLines)
      .Member("listTitleFirst", v.ListTitleFirst)
      .Member("listDateGrouping", v.ListDateGrouping)
      .Member("listConversationFold", v.ListConversationFold)
      .Member("showListAvatars", v.ShowListAvatars)
      .Member("showListHighlights", v.ShowListHighlights)
      .Member("showAccountBadges", v.ShowAccountBadges)
      .Member("autoMarkReadDelay", v.AutoMarkReadDelay)
      .Member("autoSyncInterval", v.AutoSyncInterval)
      .Member("undoSendDelay", v.UndoSendDelay)
      .Member("blockTrackers", v.BlockTrackers)
      .Member("blockRemoteImages", v.BlockRemoteImages)
      .Member("closeToTray", v.CloseToTray)
      .Member("autoStart", v.AutoStart)
      .Member("lockOnLaunch", v.LockOnLaunch)
      .MemberOmitEmpty("privacyPinHash", v.PrivacyPINHash)
      .EndObject();
}
CORVANE_TO_JSON(AppPreferences)

Result<AppPreferences> AppPreferencesFromJson(const Json& j) {
  AppPreferences v;
  JsonFieldReader r(j, "AppPreferences");
  r.Str("language", v.Language);
  r.Str("appearance", v.Appearance);
  r.Str("visualVibe", v.VisualVibe);
  r.Str("listDensity", v.ListDensity);
  r.Int("listPreviewLines", v.ListPreviewLines);
  r.Str("listTitleFirst", v.ListTitleFirst);
  r.Bool("listDateGrouping", v.ListDateGrouping);
  r.Bool("listConversationFold", v.ListConversationFold);
  r.Bool("showListAvatars", v.ShowListAvatars);
  r.Bool("showListHighlights", v.ShowListHighlights);
  r.Bool("showAccountBadges", v.ShowAccountBadges);
  r.Int("autoMarkReadDelay", v.AutoMarkReadDelay);
  r.Int("autoSyncInterval", v.AutoSyncInterval);
  r.Int("undoSendDelay", v.UndoSendDelay);
  r.Bool("blockTrackers", v.BlockTrackers);
  r.Bool("blockRemoteImages", v.BlockRemoteImages);
  r.Bool("closeToTray", v.CloseToTray);
  r.Bool("autoStart", v.AutoStart);
  r.Bool("lockOnLaunch", v.LockOnLaunch);
  r.Str("privacyPinHash", v.PrivacyPINHash);
  return Finish(r, std::move(v));
}

// ProviderPreset

void WriteJson(JsonWriter& w, const ProviderPreset& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("name", v.Name)
      .Member("shortBadge", v.ShortBadge)
      .Key("domains");
  WriteStrings(w, v.Domains);  // a preset without domains still has a list
  w.Member("imapHost", v.IMAPHost)
      .Member("imapPort", v.IMAPPort)
      .Member("imapSecurity", v.IMAPSecurity)
      .Member("smtpHost", v.SMTPHost)
      .Member("smtpPort", v.SMTPPort)
      .Member("smtpSecurity", v.SMTPSecurity)
      .Member("requiresIMAPID", v.RequiresIMAPID)
      .Member("requiresAppPassword", v.RequiresAppPassword)
      .Member("supportsOAuth", v.SupportsOAuth)
      .Member("defaultColor", v.DefaultColor)
      .Member("authGuideTitle", v.AuthGuideTitle);
  MemberStringsOrNull(w, "authGuideSteps", v.AuthGuideSteps);
  w.MemberOmitEmpty("notes", v.Notes).EndObject();
}
CORVANE_TO_JSON(ProviderPreset)

Result<ProviderPreset> ProviderPresetFromJson(const Json& j) {
  ProviderPreset v;
  JsonFieldReader r(j, "ProviderPreset");
  r.Str("id", v.ID);
  r.Str("name", v.Name);
  r.Str("shortBadge", v.ShortBadge);
  r.StrList("domains", v.Domains);
  r.Str("imapHost", v.IMAPHost);
  r.Int("imapPort", v.IMAPPort);
  r.Str("imapSecurity", v.IMAPSecurity);
  r.Str("smtpHost", v.SMTPHost);
  r.Int("smtpPort", v.SMTPPort);
  r.Str("smtpSecurity", v.SMTPSecurity);
  r.Bool("requiresIMAPID", v.RequiresIMAPID);
  r.Bool("requiresAppPassword", v.RequiresAppPassword);
  r.Bool("supportsOAuth", v.SupportsOAuth);
  r.Str("defaultColor", v.DefaultColor);
  r.Str("authGuideTitle", v.AuthGuideTitle);
  r.StrList("authGuideSteps", v.AuthGuideSteps);
  r.Str("notes", v.Notes);
  return Finish(r, std::move(v));
}

// DetectedProvider

void WriteJson(JsonWriter& w, const DetectedProvider& v) {
  w.BeginObject().Key("preset");
  WriteJson(w, v.Preset);
  w.Member("imapHost", v.IMAPHost).Member("smtpHost", v.SMTPHost).EndObject();
}
CORVANE_TO_JSON(DetectedProvider)

Result<DetectedProvider> DetectedProviderFromJson(const Json& j) {
  DetectedProvider v;
  JsonFieldReader r(j, "DetectedProvider");
  ReadRecord(r, "preset", v.Preset, ProviderPresetFromJson);
  r.Str("imapHost", v.IMAPHost);
  r.Str("smtpHost", v.SMTPHost);
  return Finish(r, std::move(v));
}

// OAuthTokenBundle

void WriteJson(JsonWriter& w, const OAuthTokenBundle& v) {
  w.BeginObject()
      .Member("accessToken", v.AccessToken)
      .Member("refreshToken", v.RefreshToken)
      .Member("expiresAt", v.ExpiresAt)
      .MemberOmitEmpty("scope", v.Scope)
      .MemberOmitEmpty("tokenType", v.TokenType)
      .MemberOmitEmpty("clientId", v.ClientID)
      .MemberOmitEmpty("clientSecret", v.ClientSecret)
      .MemberOmitEmpty("providerId", v.ProviderID)
      .MemberOmitEmpty("email", v.Email)
      .EndObject();
}
CORVANE_TO_JSON(OAuthTokenBundle)

Result<OAuthTokenBundle> OAuthTokenBundleFromJson(const Json& j) {
  OAuthTokenBundle v;
  JsonFieldReader r(j, "OAuthTokenBundle");
  r.Str("accessToken", v.AccessToken);
  r.Str("refreshToken", v.RefreshToken);
  r.TimeField("expiresAt", v.ExpiresAt);
  r.Str("scope", v.Scope);
  r.Str("tokenType", v.TokenType);
  r.Str("clientId", v.ClientID);
  r.Str("clientSecret", v.ClientSecret);
  r.Str("providerId", v.ProviderID);
  r.Str("email", v.Email);
  return Finish(r, std::move(v));
}

// ContactSummary

void WriteJson(JsonWriter& w, const ContactSummary& v) {
  w.BeginObject()
      .Member("address", v.Address)
      .Member("name", v.Name)
      .Member("messageCount", v.MessageCount)
      .Member("lastMessageAt", v.LastMessageAt);
  MemberStringsOrNull(w, "accountIds", v.AccountIDs);
  w.Member("isVip", v.IsVIP).EndObject();
}
CORVANE_TO_JSON(ContactSummary)

Result<ContactSummary> ContactSummaryFromJson(const Json& j) {
  ContactSummary v;
  JsonFieldReader r(j, "ContactSummary");
  r.Str("address", v.Address);
  r.Str("name", v.Name);
  r.Int("messageCount", v.MessageCount);
  r.TimeField("lastMessageAt", v.LastMessageAt);
  r.StrList("accountIds", v.AccountIDs);
  r.Bool("isVip", v.IsVIP);
  return Finish(r, std::move(v));
}

// AttachmentCatalogItem

void WriteJson(JsonWriter& w, const AttachmentCatalogItem& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("messageId", v.MessageID)
      .Member("accountId", v.AccountID)
      .Member("filename", v.Filename)
      .Member("mimeType", v.MIMEType)
      .Member("size", v.Size)
      .Member("category", v.Category)
      .Member("messageSubject", v.MessageSubject)
      .Member("senderName", v.SenderName)
      .Member("senderAddress", v.SenderAddress)
      .Member("messageDate", v.MessageDate)
      .EndObject();
}
CORVANE_TO_JSON(AttachmentCatalogItem)

Result<AttachmentCatalogItem> AttachmentCatalogItemFromJson(const Json& j) {
  AttachmentCatalogItem v;
  JsonFieldReader r(j, "AttachmentCatalogItem");
  r.Str("id", v.ID);
  r.Str("messageId", v.MessageID);
  r.Str("accountId", v.AccountID);
  r.Str("filename", v.Filename);
  r.Str("mimeType", v.MIMEType);
  r.Int64("size", v.Size);
  r.Str("category", v.Category);
  r.Str("messageSubject", v.MessageSubject);
  r.Str("senderName", v.SenderName);
  r.Str("senderAddress", v.SenderAddress);
  r.TimeField("messageDate", v.MessageDate);
  return Finish(r, std::move(v));
}

// StorageStatus

void WriteJson(JsonWriter& w, const StorageStatus& v) {
  w.BeginObject()
      .Member("activeDir", v.ActiveDir)
      .Member("defaultDir", v.DefaultDir)
      .MemberOmitEmpty("oneDriveDir", v.OneDriveDir)
      .Member("databaseSizeKB", v.DatabaseSizeKB)
      .Member("messageCount", v.MessageCount)
      .Member("accountCount", v.AccountCount)
      .Member("attachmentCount", v.AttachmentCount);
  MemberStrings(w, "backups", v.Backups);
  w.EndObject();
}
CORVANE_TO_JSON(StorageStatus)

Result<StorageStatus> StorageStatusFromJson(const Json& j) {
  StorageStatus v;
  JsonFieldReader r(j, "StorageStatus");
  r.Str("activeDir", v.ActiveDir);
  r.Str("defaultDir", v.DefaultDir);
  r.Str("oneDriveDir", v.OneDriveDir);
  r.Int64("databaseSizeKB", v.DatabaseSizeKB);
  r.Int("messageCount", v.MessageCount);
  r.Int("accountCount", v.AccountCount);
  r.Int("attachmentCount", v.AttachmentCount);
  r.StrList("backups", v.Backups);
  return Finish(r, std::move(v));
}

// MCPInfo

void WriteJson(JsonWriter& w, const MCPInfo& v) {
  w.BeginObject()
      .Member("binaryPath", v.BinaryPath)
      .Member("binaryExists", v.BinaryExists)
      .Member("configJson", v.ConfigJSON)
      .Member("toolCount", v.ToolCount)
      .EndObject();
}
CORVANE_TO_JSON(MCPInfo)

Result<MCPInfo> MCPInfoFromJson(const Json& j) {
  MCPInfo v;
  JsonFieldReader r(j, "MCPInfo");
  r.Str("binaryPath", v.BinaryPath);
  r.Bool("binaryExists", v.BinaryExists);
  r.Str("configJson", v.ConfigJSON);
  r.Int("toolCount", v.ToolCount);
  return Finish(r, std::move(v));
}

#undef CORVANE_TO_JSON

}  // namespace corvane::models
