// The plain records that every subsystem exchanges, and the named text kinds
// with their fixed values.
//
// Records are values: copied freely, no behaviour beyond the six pure
// operations declared here (defined in rules.cpp). Their JSON form (json.h beside this file) is the interface of the
// page, the database's JSON columns and the MCP server. A list that JSON
// writes as null when it was never filled is a std::optional<std::vector>;
// lists left out when empty are plain vectors, and so are the few lists that
// are always filled where they are made (ProviderPreset's Domains is written
// as [] even when empty; its AuthGuideSteps and ContactSummary's AccountIDs
// are written as null when empty, as a list that was never filled).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"

namespace corvane::models {

// Named text kinds. The values are exact and case-sensitive.
using FolderRole = std::string;
namespace folder_role {
inline constexpr const char* kInbox = "inbox";
inline constexpr const char* kSent = "sent";
inline constexpr const char* kDrafts = "drafts";
inline constexpr const char* kArchive = "archive";
inline constexpr const char* kJunk = "junk";
inline constexpr const char* kTrash = "trash";
inline constexpr const char* kAllMail = "allMail";
inline constexpr const char* kCustom = "custom";
}  // namespace folder_role

using SecurityMode = std::string;
namespace security_mode {
inline constexpr const char* kImplicitTLS = "implicitTLS";
inline constexpr const char* kStartTLS = "startTLS";
inline constexpr const char* kPlain = "plain";
}  // namespace security_mode

using AuthMethod = std::string;
namespace auth_method {
inline constexpr const char* kPassword = "password";
inline constexpr const char* kOAuth2 = "oauth2";
}  // namespace auth_method

using AccountColor = std::string;
namespace account_color {
inline constexpr const char* kBlue = "blue";
inline constexpr const char* kRed = "red";
inline constexpr const char* kGreen = "green";
inline constexpr const char* kOrange = "orange";
inline constexpr const char* kPurple = "purple";
inline constexpr const char* kTeal = "teal";
inline constexpr const char* kIndigo = "indigo";
inline constexpr const char* kPink = "pink";
}  // namespace account_color

using MailRuleField = std::string;
namespace rule_field {
inline constexpr const char* kFrom = "from";
inline constexpr const char* kSubject = "subject";
inline constexpr const char* kBody = "body";
inline constexpr const char* kAny = "any";
}  // namespace rule_field

using MailRuleAction = std::string;
namespace rule_action {
inline constexpr const char* kMarkRead = "mark_read";
inline constexpr const char* kStar = "star";
inline constexpr const char* kArchive = "archive";
inline constexpr const char* kDelete = "delete";
inline constexpr const char* kMoveToFolder = "move_to_folder";
}  // namespace rule_action

using SmartHighlightKind = std::string;
namespace highlight_kind {
inline constexpr const char* kVerificationCode = "verificationCode";
inline constexpr const char* kTrackingNumber = "trackingNumber";
inline constexpr const char* kAmount = "amount";
}  // namespace highlight_kind

struct EmailAddress {
  std::string Name;     // name
  std::string Address;  // address

  // The name trimmed of white space, or the address as stored when that is empty.
  std::string DisplayName() const;
  // One or two characters for an avatar.
  std::string Initials() const;
  bool operator==(const EmailAddress&) const = default;
};

struct MailAccount {
  std::string ID;                   // id
  std::string DisplayName;          // displayName
  std::string EmailAddress;         // emailAddress
  std::string ProviderID;           // providerId
  std::string IMAPHost;             // imapHost
  int IMAPPort = 0;                 // imapPort
  SecurityMode IMAPSecurity;        // imapSecurity
  std::string SMTPHost;             // smtpHost
  int SMTPPort = 0;                 // smtpPort
  SecurityMode SMTPSecurity;        // smtpSecurity
  models::AuthMethod AuthMethod;            // authMethod
  std::string OAuthProvider;        // oauthProvider, omitted when empty
  std::string OAuthClientID;        // oauthClientId, omitted when empty
  bool RequiresIMAPID = false;      // requiresIMAPID
  std::string Signature;            // signature
  AccountColor Color;               // color
  bool IsEnabled = false;           // isEnabled
  bool IsDemo = false;              // isDemo
  std::optional<Time> LastSyncDate; // lastSyncDate, omitted when absent
  std::string LastError;            // lastError, omitted when empty
  bool operator==(const MailAccount&) const = default;
};

struct MailFolder {
  std::string ID;           // id
  std::string AccountID;    // accountId
  std::string IMAPName;     // imapName
  std::string DisplayName;  // displayName
  FolderRole Role;          // role
  int UnreadCount = 0;      // unreadCount
  int TotalCount = 0;       // totalCount
  bool operator==(const MailFolder&) const = default;
};

struct MailAttachment {
  std::string ID;         // id
  std::string MessageID;  // messageId
  std::string Filename;   // filename
  std::string MIMEType;   // mimeType
  int64_t Size = 0;       // size
  std::string ContentID;  // contentId, omitted when empty
  bool IsInline = false;  // isInline
  std::string DataB64;    // dataBase64, omitted when empty
  std::string RawData;    // never in JSON
  bool operator==(const MailAttachment&) const = default;
};

struct SmartHighlight {
  std::string ID;           // id
  SmartHighlightKind Kind;  // kind
  std::string Label;        // label
  std::string CopyValue;    // copyValue
  bool operator==(const SmartHighlight&) const = default;
};

struct MailMessage {
  std::string ID;                                 // id
  std::string AccountID;                          // accountId
  std::string FolderID;                           // folderId
  models::FolderRole FolderRole;                          // folderRole
  uint32_t UID = 0;                               // uid
  std::string MessageIDHeader;                    // messageIdHeader, omitted when empty
  std::string InReplyTo;                          // inReplyTo, omitted when empty
  std::string References;                         // references, omitted when empty
  std::string Subject;                            // subject
  EmailAddress From;                              // from
  std::optional<std::vector<EmailAddress>> To;    // to (null when never filled)
  std::optional<std::vector<EmailAddress>> Cc;    // cc (null when never filled)
  std::vector<EmailAddress> Bcc;                  // bcc, omitted when empty
  Time Date;                                      // date
  std::string Snippet;                            // snippet
  std::string TextBody;                           // textBody, omitted when empty
  std::string HTMLBody;                           // htmlBody, omitted when empty
  bool IsRead = false;                            // isRead
  bool IsStarred = false;                         // isStarred
  bool HasAttachments = false;                    // hasAttachments
  bool IsBodyLoaded = false;                      // isBodyLoaded
  int64_t Size = 0;                               // size
  std::string Label;                              // label, omitted when empty
  std::string Note;                               // note, omitted when empty
  std::optional<Time> SnoozeUntil;                // snoozeUntil, omitted when absent
  std::vector<MailAttachment> Attachments;        // attachments, omitted when empty
  std::vector<SmartHighlight> Highlights;         // highlights, omitted when empty
  bool operator==(const MailMessage&) const = default;
};

struct OutgoingAttachment {
  std::string Filename;   // filename
  std::string MIMEType;   // mimeType
  std::string DataB64;    // dataBase64, omitted when empty
  std::string RawData;    // never in JSON
  std::string ContentID;  // contentId, omitted when empty
  bool IsInline = false;  // isInline
  bool operator==(const OutgoingAttachment&) const = default;
};

struct SendEmailRequest {
  std::string AccountID;                          // accountId
  std::optional<std::vector<EmailAddress>> To;    // to
  std::optional<std::vector<EmailAddress>> Cc;    // cc
  std::optional<std::vector<EmailAddress>> Bcc;   // bcc
  std::string Subject;                            // subject
  std::string TextBody;                           // textBody
  std::string HTMLBody;                           // htmlBody
  std::string InReplyTo;                          // inReplyTo, omitted when empty
  std::string References;                         // references, omitted when empty
  std::vector<OutgoingAttachment> Attachments;    // attachments, omitted when empty
  std::string DraftMessageID;                     // draftMessageId, omitted when empty
  bool operator==(const SendEmailRequest&) const = default;
};

struct MailRule {
  std::string ID;               // id
  std::string Name;             // name
  bool IsEnabled = false;       // isEnabled
  std::string AccountID;        // accountId, omitted when empty
  MailRuleField MatchField;     // matchField
  std::string MatchKeyword;     // matchKeyword
  MailRuleAction Action;        // action
  std::string TargetFolderID;   // targetFolderId, omitted when empty
  Time CreatedAt;               // createdAt

  // Whether the rule applies to the message.
  bool Matches(const MailMessage& msg) const;
  bool operator==(const MailRule&) const = default;
};

struct RenderedTemplate {
  std::string Subject;
  std::string Body;
};

struct MailTemplate {
  std::string ID;        // id
  std::string Name;      // name
  std::string Category;  // category
  std::string Subject;   // subject
  std::string Body;      // body
  bool IsBuiltIn = false;// isBuiltIn
  Time CreatedAt;        // createdAt
  Time UpdatedAt;        // updatedAt

  // Subject and body with their placeholders filled in.
  RenderedTemplate Render(const std::string& sender, const std::string& recipient,
                          const std::map<std::string, std::string>& extra) const;
  bool operator==(const MailTemplate&) const = default;
};

struct AppPreferences {
  std::string Language;            // language
  std::string Appearance;          // appearance
  std::string VisualVibe;          // visualVibe
  std::string ListDensity;         // listDensity
  int ListPreviewLines = 0;        // listPreviewLines
  std::string ListTitleFirst;      // listTitleFirst
  bool ListDateGrouping = false;   // listDateGrouping
  bool ListConversationFold = false;  // listConversationFold
  bool ShowListAvatars = false;    // showListAvatars
  bool ShowListHighlights = false; // showListHighlights
  bool ShowAccountBadges = false;  // showAccountBadges
  int AutoMarkReadDelay = 0;       // autoMarkReadDelay
  int AutoSyncInterval = 0;        // autoSyncInterval
  int UndoSendDelay = 0;           // undoSendDelay
  bool BlockTrackers = false;      // blockTrackers
  bool BlockRemoteImages = false;  // blockRemoteImages
  bool CloseToTray = false;        // closeToTray
  bool AutoStart = false;          // autoStart
  bool LockOnLaunch = false;       // lockOnLaunch
  std::string PrivacyPINHash;      // privacyPinHash, omitted when empty
  bool operator==(const AppPreferences&) const = default;
};

struct ProviderPreset {
  std::string ID;                          // id
  std::string Name;                        // name
  std::string ShortBadge;                  // shortBadge
  std::vector<std::string> Domains;        // domains (always a list)
  std::string IMAPHost;                    // imapHost
  int IMAPPort = 0;                        // imapPort
  SecurityMode IMAPSecurity;               // imapSecurity
  std::string SMTPHost;                    // smtpHost
  int SMTPPort = 0;                        // smtpPort
  SecurityMode SMTPSecurity;               // smtpSecurity
  bool RequiresIMAPID = false;             // requiresIMAPID
  bool RequiresAppPassword = false;        // requiresAppPassword
  bool SupportsOAuth = false;              // supportsOAuth
  AccountColor DefaultColor;               // defaultColor
  std::string AuthGuideTitle;              // authGuideTitle
  std::vector<std::string> AuthGuideSteps; // authGuideSteps (null when empty)
  std::string Notes;                       // notes, omitted when empty
  bool operator==(const ProviderPreset&) const = default;
};

struct DetectedProvider {
  ProviderPreset Preset;  // preset
  std::string IMAPHost;   // imapHost
  std::string SMTPHost;   // smtpHost
  bool operator==(const DetectedProvider&) const = default;
};

struct OAuthTokenBundle {
  std::string AccessToken;   // accessToken
  std::string RefreshToken;  // refreshToken
  Time ExpiresAt;            // expiresAt (zero: never expires)
  std::string Scope;         // scope, omitted when empty
  std::string TokenType;     // tokenType, omitted when empty
  std::string ClientID;      // clientId, omitted when empty
  std::string ClientSecret;  // clientSecret, omitted when empty
  std::string ProviderID;    // providerId, omitted when empty
  std::string Email;         // email, omitted when empty

  // Whether the access token must be refreshed before use (120 s margin).
  bool IsExpired() const;
  bool operator==(const OAuthTokenBundle&) const = default;
};

struct ContactSummary {
  std::string Address;                  // address
  std::string Name;                     // name
  int MessageCount = 0;                 // messageCount
  Time LastMessageAt;                   // lastMessageAt
  std::vector<std::string> AccountIDs;  // accountIds (null when empty)
  bool IsVIP = false;                   // isVip
  bool operator==(const ContactSummary&) const = default;
};

struct AttachmentCatalogItem {
  std::string ID;              // id
  std::string MessageID;       // messageId
  std::string AccountID;       // accountId
  std::string Filename;        // filename
  std::string MIMEType;        // mimeType
  int64_t Size = 0;            // size
  std::string Category;        // category
  std::string MessageSubject;  // messageSubject
  std::string SenderName;      // senderName
  std::string SenderAddress;   // senderAddress
  Time MessageDate;            // messageDate
  bool operator==(const AttachmentCatalogItem&) const = default;
};

struct StorageStatus {
  std::string ActiveDir;                               // activeDir
  std::string DefaultDir;                              // defaultDir
  std::string OneDriveDir;                             // oneDriveDir, omitted when empty
  int64_t DatabaseSizeKB = 0;                          // databaseSizeKB
  int MessageCount = 0;                                // messageCount
  int AccountCount = 0;                                // accountCount
  int AttachmentCount = 0;                             // attachmentCount
  std::optional<std::vector<std::string>> Backups;     // backups
  bool operator==(const StorageStatus&) const = default;
};

struct MCPInfo {
  std::string BinaryPath;    // binaryPath
  bool BinaryExists = false; // binaryExists
  std::string ConfigJSON;    // configJson
  int ToolCount = 0;         // toolCount
  bool operator==(const MCPInfo&) const = default;
};

// The category of an attachment: "图片", "文档", "压缩包" or "其他". It
// depends on the file name only through AttachmentExtension.
std::string ClassifyAttachment(const std::string& filename, const std::string& mime_type);
// What follows the last "." of the file name's last path element, as
// written; empty without one.
std::string_view AttachmentExtension(std::string_view filename);

}  // namespace corvane::models
