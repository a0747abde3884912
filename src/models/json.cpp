// Each record lists its members once, in declared order, with their JSON
// names and how an empty value is written; the writer and the reader both walk
// that one list, so the two directions cannot drift apart.
#include "models/json.h"

#include <type_traits>
#include <utility>

namespace corvane::models {
namespace {

// How a member with an empty value appears in JSON.
enum class Empty {
  kWrite,  // written as it is ("", [], the zero time)
  kOmit,   // left out of the object
  kNull,   // a list with nothing in it counts as never filled: null
};

// Left undefined on purpose of the lookup: a type without a specialisation fails to compile
// instead of being written wrongly. Fields is a template over the record type as well as the
// visitor, so one list accepts a mutable record when reading and a const one when writing or
// describing.
template <typename T>
struct Record;  // kName and Fields(record, visitor) for every record below

// True for types that have a Record specialisation. It keeps the nested-record overloads below
// from taking part for strings, numbers, times and lists.
template <typename T>
concept IsRecord = requires { Record<T>::kName; };

// Declared ahead because the two are mutually recursive: FieldReader calls Read for a nested
// record, and Read creates a FieldReader.
template <typename T>
Result<T> Read(const Json& j);

// The visitor for writing. The static type of the member picks the overload, so a record's list
// names no types. A member of a new kind, such as a double, needs an overload here, in FieldReader
// and in FieldShaper.
struct FieldWriter {
  JsonWriter& w;

  // Only kOmit changes anything for a string: an empty label in MailMessage leaves no key, while
  // an empty subject is written as "".
  void operator()(const char* key, const std::string& v, Empty e = Empty::kWrite) {
    if (e != Empty::kOmit || !v.empty()) w.Member(key, v);
  }
  // Booleans and numbers take no Empty argument, so false and 0 are written like other values, and
  // passing kOmit for one does not compile.
  void operator()(const char* key, bool v) { w.Member(key, v); }
  void operator()(const char* key, int v) { w.Member(key, v); }
  void operator()(const char* key, int64_t v) { w.Member(key, v); }
  void operator()(const char* key, uint32_t v) { w.Member(key, v); }
  // A plain time is written even when it is zero; a member that should vanish when unset has to be
  // a std::optional<Time>.
  void operator()(const char* key, const Time& v) { w.Member(key, v); }
  // An optional time is written only when present.
  void operator()(const char* key, const std::optional<Time>& v) {
    if (v) w.Member(key, *v);
  }
  template <IsRecord T>
  void operator()(const char* key, const T& v) {
    // WriteJson for the nested type comes from the macro near the end and walks that type's own
    // list, so a change to EmailAddress also changes the "from" object of a message.
    w.Key(key);
    WriteJson(w, v);
  }
  // An optional record is written only when present.
  template <IsRecord T>
  void operator()(const char* key, const std::optional<T>& v) {
    if (v) (*this)(key, *v);
  }
  template <typename T>
  void operator()(const char* key, const std::vector<T>& list, Empty e = Empty::kWrite) {
    // An empty list has three outcomes: kOmit returns before the key is written, kNull gives null,
    // kWrite gives []. The test has to precede Key, since a key already written needs a value
    // after it.
    if (list.empty() && e == Empty::kOmit) return;
    w.Key(key);
    if (list.empty() && e == Empty::kNull) w.Null();
    else List(list);
  }
  // A list that was never filled is null; a filled one is an array even when empty.
  template <typename T>
  void operator()(const char* key, const std::optional<std::vector<T>>& list) {
    // The key is written in both cases. This overload has no Empty argument, so an optional list
    // cannot be left out of the object.
    w.Key(key);
    if (list) List(*list);
    else w.Null();
  }

  // Writes the array alone; the caller has written the key already. The compile-time test is
  // needed because strings go straight to the writer while records go through WriteJson, and only
  // the branch that fits T is compiled.
  template <typename T>
  void List(const std::vector<T>& list) {
    w.BeginArray();
    for (const auto& v : list) {
      if constexpr (std::is_same_v<T, std::string>) w.String(v);
      else WriteJson(w, v);
    }
    w.EndArray();
  }
};

// Absent and null members leave the field at its zero value; the first
// member of the wrong kind stops the reading with an error naming it.
struct FieldReader {
  // Shared by the overloads below and owned by Read. It collects the error, which is why these
  // operators return nothing: Read asks for the outcome once, through Done, after the last member.
  JsonFieldReader& r;

  // The Empty argument is accepted and ignored, here and in the list overloads, because the shared
  // member lists pass it in both directions.
  void operator()(const char* key, std::string& v, Empty = Empty::kWrite) { r.Str(key, v); }
  void operator()(const char* key, bool& v) { r.Bool(key, v); }
  void operator()(const char* key, int& v) { r.Int(key, v); }
  void operator()(const char* key, int64_t& v) { r.Int64(key, v); }
  void operator()(const char* key, uint32_t& v) { r.Uint32(key, v); }
  void operator()(const char* key, Time& v) { r.TimeField(key, v); }
  void operator()(const char* key, std::optional<Time>& v) { r.OptTime(key, v); }
  void operator()(const char* key, std::vector<std::string>& v, Empty = Empty::kWrite) { r.StrList(key, v); }
  void operator()(const char* key, std::optional<std::vector<std::string>>& v) { r.StrList(key, v); }
  template <IsRecord T>
  void operator()(const char* key, T& v) {
    // The nested object gets its own reader inside Read<T>, so its failure must be handed to the
    // outer reader under this key. The field is replaced only after the whole nested record was
    // read.
    const Json* member = r.Get(key);
    if (member == nullptr) return;
    Result<T> rec = Read<T>(*member);
    if (!rec) r.Fail(key, rec.error());
    else v = std::move(*rec);
  }
  template <IsRecord T>
  void operator()(const char* key, std::optional<T>& v) {
    // Checked before anything is built: otherwise an absent member would end as a present record
    // full of default values, and writing it back would add an object that was not there.
    if (r.Get(key) == nullptr) return;
    T one{};
    (*this)(key, one);
    // The overload above reports failure only through the reader, so its state decides whether the
    // record is kept. After an error the optional stays unset.
    if (r.ok()) v = std::move(one);
  }
  template <IsRecord T>
  void operator()(const char* key, std::optional<std::vector<T>>& v) {
    // Read<T> is handed over as the function that reads one element. The optional is passed on
    // directly, which keeps null apart from an empty array.
    ReadRecordList(r, key, v, Read<T>);
  }
  template <IsRecord T>
  void operator()(const char* key, std::vector<T>& v, Empty = Empty::kWrite) {
    // ReadRecordList fills an optional, so a plain list goes through a temporary one. The
    // difference between null and [] is lost here: in a fresh record both end as an empty list.
    std::optional<std::vector<T>> list;
    ReadRecordList(r, key, list, Read<T>);
    if (list) v = std::move(*list);
  }
};

// Builds a new record and lets its member list fill it. An absent member keeps the value of a
// default-built T, so the result is a complete record and not a patch over an existing one. On an
// error the half-filled record is dropped and only the error goes back.
template <typename T>
Result<T> Read(const Json& j) {
  T v;
  JsonFieldReader r(j, Record<T>::kName);
  FieldReader f{r};
  Record<T>::Fields(v, f);
  // Has to follow Fields, since the visitor stores errors in r without stopping the walk itself.
  if (auto s = r.Done(); !s) return std::unexpected(s.error());
  return v;
}

// The counterpart of Read. With a const T the same Fields call only reads the members. Nested
// records come back here through WriteJson, each adding its own balanced BeginObject and
// EndObject.
template <typename T>
void Write(JsonWriter& w, const T& v) {
  w.BeginObject();
  FieldWriter f{w};
  Record<T>::Fields(v, f);
  w.EndObject();
}

// Shortens the member lists below; the rarer kNull is spelled out where it is used.
constexpr Empty kOmit = Empty::kOmit;

// The pattern for the specialisations that follow: kName appears in reader errors and shapes, and
// the order of the calls is the order of the members in the JSON. One line serves writing, reading
// and describing, so a struct member without a line is absent from all three.
template <>
struct Record<EmailAddress> {
  static constexpr const char* kName = "EmailAddress";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("name", v.Name);
    f("address", v.Address);
  }
};

template <>
struct Record<MailAccount> {
  static constexpr const char* kName = "MailAccount";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("displayName", v.DisplayName);
    f("emailAddress", v.EmailAddress);
    f("providerId", v.ProviderID);
    f("imapHost", v.IMAPHost);
    f("imapPort", v.IMAPPort);
    f("imapSecurity", v.IMAPSecurity);
    f("smtpHost", v.SMTPHost);
    f("smtpPort", v.SMTPPort);
    f("smtpSecurity", v.SMTPSecurity);
    f("authMethod", v.AuthMethod);
    f("oauthProvider", v.OAuthProvider, kOmit);
    f("oauthClientId", v.OAuthClientID, kOmit);
    f("requiresIMAPID", v.RequiresIMAPID);
    f("signature", v.Signature);
    f("color", v.Color);
    f("isEnabled", v.IsEnabled);
    f("isDemo", v.IsDemo);
    // Left out while the account has no sync date. The list_accounts tool builds its own object
    // and writes null for last_sync in that case, so the two forms differ.
    f("lastSyncDate", v.LastSyncDate);
    f("lastError", v.LastError, kOmit);
  }
};

template <>
struct Record<MailFolder> {
  static constexpr const char* kName = "MailFolder";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("accountId", v.AccountID);
    f("imapName", v.IMAPName);
    f("displayName", v.DisplayName);
    f("role", v.Role);
    f("unreadCount", v.UnreadCount);
    f("totalCount", v.TotalCount);
  }
};

template <>
struct Record<MailAttachment> {
  static constexpr const char* kName = "MailAttachment";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("messageId", v.MessageID);
    f("filename", v.Filename);
    f("mimeType", v.MIMEType);
    f("size", v.Size);
    f("contentId", v.ContentID, kOmit);
    f("isInline", v.IsInline);
    // Without contents the key is missing altogether, so an entry that only describes an
    // attachment carries no empty dataBase64.
    f("dataBase64", v.DataB64, kOmit);
    // RawData never crosses as JSON.
  }
};

template <>
struct Record<SmartHighlight> {
  static constexpr const char* kName = "SmartHighlight";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("kind", v.Kind);
    f("label", v.Label);
    f("copyValue", v.CopyValue);
  }
};

template <>
struct Record<MailMessage> {
  static constexpr const char* kName = "MailMessage";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("accountId", v.AccountID);
    f("folderId", v.FolderID);
    f("folderRole", v.FolderRole);
    // Written as a number even when it is 0, the value a message has after mark_messages moved it
    // locally.
    f("uid", v.UID);
    f("messageIdHeader", v.MessageIDHeader, kOmit);
    f("inReplyTo", v.InReplyTo, kOmit);
    f("references", v.References, kOmit);
    f("subject", v.Subject);
    // A record and not an optional one, so the object is present even when name and address are
    // both empty.
    f("from", v.From);
    f("to", v.To);
    f("cc", v.Cc);
    // Left out when empty, unlike the bcc of SendEmailRequest, whose key is written regardless.
    f("bcc", v.Bcc, kOmit);
    f("date", v.Date);
    f("snippet", v.Snippet);
    // An empty text leaves no key, whatever the reason it is empty. isBodyLoaded below is written
    // in both states, so a consumer should look at that flag and not at the absence of textBody.
    f("textBody", v.TextBody, kOmit);
    f("htmlBody", v.HTMLBody, kOmit);
    f("isRead", v.IsRead);
    f("isStarred", v.IsStarred);
    f("hasAttachments", v.HasAttachments);
    f("isBodyLoaded", v.IsBodyLoaded);
    f("size", v.Size);
    f("label", v.Label, kOmit);
    f("note", v.Note, kOmit);
    f("snoozeUntil", v.SnoozeUntil);
    f("attachments", v.Attachments, kOmit);
    f("highlights", v.Highlights, kOmit);
  }
};

template <>
struct Record<OutgoingAttachment> {
  static constexpr const char* kName = "OutgoingAttachment";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("filename", v.Filename);
    f("mimeType", v.MIMEType);
    f("dataBase64", v.DataB64, kOmit);
    f("contentId", v.ContentID, kOmit);
    f("isInline", v.IsInline);
  }
};

template <>
struct Record<SendEmailRequest> {
  static constexpr const char* kName = "SendEmailRequest";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // The send_email tool fills the struct directly and does not pass through this list, so its
    // header checks are not part of reading this record.
    f("accountId", v.AccountID);
    f("to", v.To);
    f("cc", v.Cc);
    f("bcc", v.Bcc);
    f("subject", v.Subject);
    f("textBody", v.TextBody);
    f("htmlBody", v.HTMLBody);
    f("inReplyTo", v.InReplyTo, kOmit);
    f("references", v.References, kOmit);
    f("attachments", v.Attachments, kOmit);
    f("draftMessageId", v.DraftMessageID, kOmit);
  }
};

template <>
struct Record<MailRule> {
  static constexpr const char* kName = "MailRule";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("name", v.Name);
    f("isEnabled", v.IsEnabled);
    // An empty AccountID leaves no key, and a rule read without the key gets the empty text back,
    // so the round trip loses nothing. The same holds for targetFolderId.
    f("accountId", v.AccountID, kOmit);
    f("matchField", v.MatchField);
    f("matchKeyword", v.MatchKeyword);
    f("action", v.Action);
    f("targetFolderId", v.TargetFolderID, kOmit);
    f("createdAt", v.CreatedAt);
  }
};

template <>
struct Record<MailTemplate> {
  static constexpr const char* kName = "MailTemplate";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // save_template and list_templates answer with this form, so renaming a key here changes what
    // MCP clients receive as well.
    f("id", v.ID);
    f("name", v.Name);
    f("category", v.Category);
    f("subject", v.Subject);
    f("body", v.Body);
    f("isBuiltIn", v.IsBuiltIn);
    f("createdAt", v.CreatedAt);
    f("updatedAt", v.UpdatedAt);
  }
};

template <>
struct Record<AppPreferences> {
  static constexpr const char* kName = "AppPreferences";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // Reading starts from a default-built record, not from the preferences in force: an object
    // holding only "language" yields defaults for the rest. A caller that wants to change one
    // setting has to send the others too.
    f("language", v.Language);
    f("appearance", v.Appearance);
    f("visualVibe", v.VisualVibe);
    f("listDensity", v.ListDensity);
    f("listPreviewLines", v.ListPreviewLines);
    f("listTitleFirst", v.ListTitleFirst);
    f("listDateGrouping", v.ListDateGrouping);
    f("listConversationFold", v.ListConversationFold);
    f("showListAvatars", v.ShowListAvatars);
    f("showListHighlights", v.ShowListHighlights);
    f("showAccountBadges", v.ShowAccountBadges);
    f("autoMarkReadDelay", v.AutoMarkReadDelay);
    f("autoSyncInterval", v.AutoSyncInterval);
    f("undoSendDelay", v.UndoSendDelay);
    f("blockTrackers", v.BlockTrackers);
    f("blockRemoteImages", v.BlockRemoteImages);
    f("closeToTray", v.CloseToTray);
    f("autoStart", v.AutoStart);
    f("lockOnLaunch", v.LockOnLaunch);
    f("privacyPinHash", v.PrivacyPINHash, kOmit);
  }
};

template <>
struct Record<ProviderPreset> {
  static constexpr const char* kName = "ProviderPreset";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("name", v.Name);
    f("shortBadge", v.ShortBadge);
    f("domains", v.Domains);  // [] for a preset without domains
    f("imapHost", v.IMAPHost);
    f("imapPort", v.IMAPPort);
    f("imapSecurity", v.IMAPSecurity);
    f("smtpHost", v.SMTPHost);
    f("smtpPort", v.SMTPPort);
    f("smtpSecurity", v.SMTPSecurity);
    f("requiresIMAPID", v.RequiresIMAPID);
    f("requiresAppPassword", v.RequiresAppPassword);
    f("supportsOAuth", v.SupportsOAuth);
    f("defaultColor", v.DefaultColor);
    f("authGuideTitle", v.AuthGuideTitle);
    // A preset without steps gives null here, while an empty domains list above gives [].
    // Consumers have to accept both forms.
    f("authGuideSteps", v.AuthGuideSteps, Empty::kNull);
    f("notes", v.Notes, kOmit);
  }
};

template <>
struct Record<DetectedProvider> {
  static constexpr const char* kName = "DetectedProvider";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("preset", v.Preset);
    f("imapHost", v.IMAPHost);
    f("smtpHost", v.SMTPHost);
  }
};

template <>
struct Record<OAuthTokenBundle> {
  static constexpr const char* kName = "OAuthTokenBundle";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // ToJson spells out the tokens and the client secret as they are, so the resulting text is as
    // confidential as the values and does not belong in logs or messages.
    f("accessToken", v.AccessToken);
    f("refreshToken", v.RefreshToken);
    f("expiresAt", v.ExpiresAt);
    f("scope", v.Scope, kOmit);
    f("tokenType", v.TokenType, kOmit);
    f("clientId", v.ClientID, kOmit);
    f("clientSecret", v.ClientSecret, kOmit);
    f("providerId", v.ProviderID, kOmit);
    f("email", v.Email, kOmit);
  }
};

template <>
struct Record<ContactSummary> {
  static constexpr const char* kName = "ContactSummary";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("address", v.Address);
    f("name", v.Name);
    f("messageCount", v.MessageCount);
    f("lastMessageAt", v.LastMessageAt);
    // An empty list is written as null, not as [].
    f("accountIds", v.AccountIDs, Empty::kNull);
    f("isVip", v.IsVIP);
  }
};

template <>
struct Record<AttachmentCatalogItem> {
  static constexpr const char* kName = "AttachmentCatalogItem";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("messageId", v.MessageID);
    f("accountId", v.AccountID);
    f("filename", v.Filename);
    f("mimeType", v.MIMEType);
    f("size", v.Size);
    f("category", v.Category);
    f("messageSubject", v.MessageSubject);
    f("senderName", v.SenderName);
    f("senderAddress", v.SenderAddress);
    f("messageDate", v.MessageDate);
  }
};

template <>
struct Record<StorageStatus> {
  static constexpr const char* kName = "StorageStatus";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("activeDir", v.ActiveDir);
    f("defaultDir", v.DefaultDir);
    f("oneDriveDir", v.OneDriveDir, kOmit);
    f("databaseSizeKB", v.DatabaseSizeKB);
    f("messageCount", v.MessageCount);
    f("accountCount", v.AccountCount);
    f("attachmentCount", v.AttachmentCount);
    f("backups", v.Backups);
  }
};

template <>
struct Record<MCPInfo> {
  static constexpr const char* kName = "MCPInfo";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("binaryPath", v.BinaryPath);
    f("binaryExists", v.BinaryExists);
    f("configJson", v.ConfigJSON);
    f("toolCount", v.ToolCount);
  }
};

// ---- The page boundary's own records ----

template <>
struct Record<SaveAccountRequest> {
  static constexpr const char* kName = "SaveAccountRequest";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // MailAccount's own list has no password member, so a password can only travel beside the
    // account, as it does in this request.
    f("account", v.Account);
    f("password", v.Password);
    f("oauthBundle", v.OAuthBundle);
  }
};

template <>
struct Record<MessageListRequest> {
  static constexpr const char* kName = "MessageListRequest";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("view", v.View);
    f("accountId", v.AccountID);
    f("folderId", v.FolderID);
    f("searchText", v.SearchText);
    f("filter", v.Filter);
  }
};

template <>
struct Record<MessageDetailResult> {
  static constexpr const char* kName = "MessageDetailResult";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("message", v.Message);
    f("preparedHtml", v.PreparedHTML);
    f("blockedTrackerCount", v.BlockedTrackerCount);
    f("blockedRemoteImageCount", v.BlockedRemoteImageCount);
    f("unsubscribeUrl", v.UnsubscribeURL, kOmit);
    f("sameSubjectCount", v.SameSubjectCount);
    f("sameSenderCount", v.SameSenderCount);
  }
};

template <>
struct Record<CorrespondenceResult> {
  static constexpr const char* kName = "CorrespondenceResult";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("sameSubject", v.SameSubject);
    f("sameSender", v.SameSender);
  }
};

template <>
struct Record<QuotedBuildResult> {
  static constexpr const char* kName = "QuotedBuildResult";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("quotedHtml", v.QuotedHTML);
    f("quotedPlain", v.QuotedPlain);
    f("inlineAttachments", v.InlineAttachments);
    f("fileAttachments", v.FileAttachments);
  }
};

template <>
struct Record<AttachmentPreviewResult> {
  static constexpr const char* kName = "AttachmentPreviewResult";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("id", v.ID);
    f("filename", v.Filename);
    f("mimeType", v.MIMEType);
    f("size", v.Size);
    f("kind", v.Kind);
    // Each of these two is present only when it holds something, so a consumer must expect either
    // key to be missing.
    f("dataUrl", v.DataURL, kOmit);
    f("textContent", v.TextContent, kOmit);
  }
};

template <>
struct Record<UpdateRelease> {
  static constexpr const char* kName = "UpdateRelease";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("version", v.Version);
    f("build", v.Build);
    f("pubDate", v.PubDate);
    f("minOS", v.MinOS);
    f("downloadUrl", v.DownloadURL);
    f("portableUrl", v.PortableURL, kOmit);
    f("sha256", v.SHA256, kOmit);
    f("portableSha256", v.PortableSHA256, kOmit);
    f("notes", v.Notes, kOmit);
  }
};

template <>
struct Record<UpdateCheckResult> {
  static constexpr const char* kName = "UpdateCheckResult";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("hasUpdate", v.HasUpdate);
    f("currentVersion", v.CurrentVersion);
    f("currentBuild", v.CurrentBuild);
    f("release", v.Release);
    f("message", v.Message);
    f("readyToRestart", v.ReadyToRestart);
  }
};

template <>
struct Record<UpdateProgress> {
  static constexpr const char* kName = "UpdateProgress";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    f("version", v.Version);
    f("stage", v.Stage);
    f("percent", v.Percent);
    f("bytesDownloaded", v.BytesDownloaded);
    f("totalBytes", v.TotalBytes);
    f("message", v.Message, kOmit);
  }
};

template <>
struct Record<BootstrapPayload> {
  static constexpr const char* kName = "BootstrapPayload";
  template <typename R, typename F>
  static void Fields(R& v, F& f) {
    // Members that are records themselves are written through their own lists above, so a key
    // changed there changes this payload too.
    f("version", v.Version);
    f("accounts", v.Accounts);
    f("folders", v.Folders);
    f("preferences", v.Preferences);
    f("providers", v.Providers);
    f("mcp", v.MCP);
    f("undoLabel", v.UndoLabel);
    f("attachmentCount", v.AttachmentCount);
    f("starredCount", v.StarredCount);
    f("todoCount", v.TodoCount);
  }
};

// ---- Shapes: the same member lists, described instead of read or written ----

using Kind = JsonFieldShape::Kind;

// The third visitor: it looks at the type and the Empty argument of each member and ignores the
// value. Its rules must mirror FieldWriter by hand; if an overload there starts to omit or null
// something, the matching one here has to say so.
struct FieldShaper {
  std::vector<JsonFieldShape>& out;

  // record names the nested type and stays empty for other kinds. omitted means the key may be
  // missing, nullable that its value may be null.
  void Add(const char* key, Kind kind, std::string record = "", bool omitted = false, bool nullable = false) {
    out.push_back(JsonFieldShape{key, kind, std::move(record), omitted, nullable});
  }
  void operator()(const char* key, const std::string&, Empty e = Empty::kWrite) {
    Add(key, Kind::kString, "", e == Empty::kOmit);
  }
  void operator()(const char* key, const bool&) { Add(key, Kind::kBool); }
  // The three integer widths share one kind, so the shape does not tell a 64-bit member from a
  // 32-bit one.
  void operator()(const char* key, const int&) { Add(key, Kind::kNumber); }
  void operator()(const char* key, const int64_t&) { Add(key, Kind::kNumber); }
  void operator()(const char* key, const uint32_t&) { Add(key, Kind::kNumber); }
  void operator()(const char* key, const Time&) { Add(key, Kind::kTime); }
  // Marked as omitted because FieldWriter leaves an unset time out instead of writing null.
  void operator()(const char* key, const std::optional<Time>&) { Add(key, Kind::kTime, "", true); }
  template <IsRecord T>
  void operator()(const char* key, const T&) {
    // Only the name is stored, not the nested members; they are found in the shape that carries
    // this name in RecordShapes.
    Add(key, Kind::kRecord, Record<T>::kName);
  }
  template <IsRecord T>
  void operator()(const char* key, const std::optional<T>&) {
    Add(key, Kind::kRecord, Record<T>::kName, true);
  }
  template <typename T>
  void operator()(const char* key, const std::vector<T>&, Empty e = Empty::kWrite) {
    // Translates the writer's rule into the two flags: the bcc of MailMessage becomes omitted but
    // not nullable, authGuideSteps nullable but not omitted.
    List<T>(key, e == Empty::kOmit, e == Empty::kNull);
  }
  template <typename T>
  void operator()(const char* key, const std::optional<std::vector<T>>&) {
    // The writer keeps the key and writes null for an unset list, hence never omitted and always
    // nullable.
    List<T>(key, false, true);
  }
  template <typename T>
  void List(const char* key, bool omitted, bool nullable) {
    // An element type other than a string must be a record, since the other branch asks for its
    // kName; a list of numbers would not compile.
    if constexpr (std::is_same_v<T, std::string>) {
      Add(key, Kind::kStringList, "", omitted, nullable);
    } else {
      Add(key, Kind::kRecordList, Record<T>::kName, omitted, nullable);
    }
  }
};

template <typename T>
JsonRecordShape Shape() {
  JsonRecordShape shape{Record<T>::kName, {}};
  // A default-built record is enough, because the member lists call the visitor without
  // conditions. Members that would be omitted as empty in real JSON are therefore still described.
  const T v{};
  FieldShaper f{shape.fields};
  Record<T>::Fields(v, f);
  return shape;
}

}  // namespace

// Defines the public functions for one record. WriteJson and ToJson are overloads told apart by
// their argument; reading has only a Json argument, so the type goes into the name, as in
// MailRuleFromJson.
#define CORVANE_RECORD_JSON_IMPL(T)                           \
  void WriteJson(JsonWriter& w, const T& v) { Write(w, v); } \
  std::string ToJson(const T& v) {                           \
    JsonWriter w;                                            \
    Write(w, v);                                             \
    return w.Take();                                         \
  }                                                          \
  Result<T> T##FromJson(const Json& j) { return Read<T>(j); }

// These lines have to stay below the specialisations: they instantiate Read and Write, which need
// each Record to be defined by then. Being outside the unnamed namespace, the functions can be
// called from other source files.
CORVANE_RECORD_JSON_IMPL(EmailAddress)
CORVANE_RECORD_JSON_IMPL(MailAccount)
CORVANE_RECORD_JSON_IMPL(MailFolder)
CORVANE_RECORD_JSON_IMPL(MailAttachment)
CORVANE_RECORD_JSON_IMPL(SmartHighlight)
CORVANE_RECORD_JSON_IMPL(MailMessage)
CORVANE_RECORD_JSON_IMPL(OutgoingAttachment)
CORVANE_RECORD_JSON_IMPL(SendEmailRequest)
CORVANE_RECORD_JSON_IMPL(MailRule)
CORVANE_RECORD_JSON_IMPL(MailTemplate)
CORVANE_RECORD_JSON_IMPL(AppPreferences)
CORVANE_RECORD_JSON_IMPL(ProviderPreset)
CORVANE_RECORD_JSON_IMPL(DetectedProvider)
CORVANE_RECORD_JSON_IMPL(OAuthTokenBundle)
CORVANE_RECORD_JSON_IMPL(ContactSummary)
CORVANE_RECORD_JSON_IMPL(AttachmentCatalogItem)
CORVANE_RECORD_JSON_IMPL(StorageStatus)
CORVANE_RECORD_JSON_IMPL(MCPInfo)
CORVANE_RECORD_JSON_IMPL(SaveAccountRequest)
CORVANE_RECORD_JSON_IMPL(MessageListRequest)
CORVANE_RECORD_JSON_IMPL(MessageDetailResult)
CORVANE_RECORD_JSON_IMPL(CorrespondenceResult)
CORVANE_RECORD_JSON_IMPL(QuotedBuildResult)
CORVANE_RECORD_JSON_IMPL(AttachmentPreviewResult)
CORVANE_RECORD_JSON_IMPL(UpdateRelease)
CORVANE_RECORD_JSON_IMPL(UpdateCheckResult)
CORVANE_RECORD_JSON_IMPL(UpdateProgress)
CORVANE_RECORD_JSON_IMPL(BootstrapPayload)

#undef CORVANE_RECORD_JSON_IMPL

const std::vector<JsonRecordShape>& RecordShapes() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes this first initialisation thread-safe. A new record needs its
  // specialisation, its macro line and an entry here, and a forgotten entry still compiles.
  static const std::vector<JsonRecordShape> shapes = {
      Shape<EmailAddress>(),          Shape<MailAccount>(),          Shape<MailFolder>(),
      Shape<MailAttachment>(),        Shape<SmartHighlight>(),       Shape<MailMessage>(),
      Shape<OutgoingAttachment>(),    Shape<SendEmailRequest>(),     Shape<MailRule>(),
      Shape<MailTemplate>(),          Shape<AppPreferences>(),       Shape<ProviderPreset>(),
      Shape<DetectedProvider>(),      Shape<OAuthTokenBundle>(),     Shape<ContactSummary>(),
      Shape<AttachmentCatalogItem>(), Shape<StorageStatus>(),        Shape<MCPInfo>(),
      Shape<SaveAccountRequest>(),    Shape<MessageListRequest>(),   Shape<MessageDetailResult>(),
      Shape<CorrespondenceResult>(),  Shape<QuotedBuildResult>(),    Shape<AttachmentPreviewResult>(),
      Shape<UpdateRelease>(),         Shape<UpdateCheckResult>(),    Shape<UpdateProgress>(),
      Shape<BootstrapPayload>(),
  };
  return shapes;
}

}  // namespace corvane::models
