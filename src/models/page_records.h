// The records that cross only the page boundary: the arguments and results of
// the application's bound operations that are not shared mail records, and
// the self-updater's release, check and progress records (the updater makes
// them, the application hands them to the page).
//
// Their JSON form is in json.h beside this file, under the same rules as the
// shared records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::models {

// The argument of SaveAccount.
struct SaveAccountRequest {
  MailAccount Account;                          // account
  std::string Password;                         // password
  std::optional<OAuthTokenBundle> OAuthBundle;  // oauthBundle, omitted when absent
  bool operator==(const SaveAccountRequest&) const = default;
};

// The argument of QueryMessages.
struct MessageListRequest {
  std::string View;        // view: "unifiedInbox", "unread", "starred", "todos", "sent", "drafts", "archive", "trash", "folder"
  std::string AccountID;   // accountId (empty: all accounts)
  std::string FolderID;    // folderId (the "folder" view only)
  std::string SearchText;  // searchText
  std::string Filter;      // filter: "unread", "starred", "attachments", anything else: none
  bool operator==(const MessageListRequest&) const = default;
};

// The reader's view of one message.
struct MessageDetailResult {
  MailMessage Message;                // message
  std::string PreparedHTML;           // preparedHtml
  int BlockedTrackerCount = 0;        // blockedTrackerCount
  int BlockedRemoteImageCount = 0;    // blockedRemoteImageCount
  std::string UnsubscribeURL;         // unsubscribeUrl, omitted when empty
  int64_t SameSubjectCount = 0;       // sameSubjectCount
  int64_t SameSenderCount = 0;        // sameSenderCount
  bool operator==(const MessageDetailResult&) const = default;
};

struct CorrespondenceResult {
  std::vector<MailMessage> SameSubject;  // sameSubject
  std::vector<MailMessage> SameSender;   // sameSender
  bool operator==(const CorrespondenceResult&) const = default;
};

// The quoted block of a reply or forward.
struct QuotedBuildResult {
  std::string QuotedHTML;                           // quotedHtml
  std::string QuotedPlain;                          // quotedPlain
  std::vector<OutgoingAttachment> InlineAttachments;  // inlineAttachments
  std::vector<OutgoingAttachment> FileAttachments;    // fileAttachments
  bool operator==(const QuotedBuildResult&) const = default;
};

struct AttachmentPreviewResult {
  std::string ID;           // id
  std::string Filename;     // filename
  std::string MIMEType;     // mimeType
  int64_t Size = 0;         // size
  std::string Kind;         // kind: "image", "text" or "unsupported"
  std::string DataURL;      // dataUrl, omitted when empty
  std::string TextContent;  // textContent, omitted when empty
  bool operator==(const AttachmentPreviewResult&) const = default;
};

// One release of the update feed.
struct UpdateRelease {
  std::string Version;         // version
  int Build = 0;               // build
  std::string PubDate;         // pubDate
  std::string MinOS;           // minOS
  std::string DownloadURL;     // downloadUrl
  std::string PortableURL;     // portableUrl, omitted when empty
  std::string SHA256;          // sha256, omitted when empty
  std::string PortableSHA256;  // portableSha256, omitted when empty
  std::string Notes;           // notes, omitted when empty
  bool operator==(const UpdateRelease&) const = default;
};

struct UpdateCheckResult {
  bool HasUpdate = false;                // hasUpdate
  std::string CurrentVersion;            // currentVersion
  int CurrentBuild = 0;                  // currentBuild
  std::optional<UpdateRelease> Release;  // release, omitted when absent
  std::string Message;                   // message
  bool ReadyToRestart = false;           // readyToRestart
  bool operator==(const UpdateCheckResult&) const = default;
};

struct UpdateProgress {
  std::string Version;          // version
  std::string Stage;            // stage: "downloading", "extracting", "verifying", "ready", "error"
  int Percent = 0;              // percent, 0 to 100
  int64_t BytesDownloaded = 0;  // bytesDownloaded
  int64_t TotalBytes = 0;       // totalBytes (-1: unknown length)
  std::string Message;          // message, omitted when empty
  bool operator==(const UpdateProgress&) const = default;
};

// What the page starts with (GetBootstrap).
struct BootstrapPayload {
  std::string Version;                    // version
  std::vector<MailAccount> Accounts;      // accounts
  std::vector<MailFolder> Folders;        // folders
  AppPreferences Preferences;             // preferences
  std::vector<ProviderPreset> Providers;  // providers
  MCPInfo MCP;                            // mcp
  std::string UndoLabel;                  // undoLabel
  int64_t AttachmentCount = 0;            // attachmentCount
  int64_t StarredCount = 0;               // starredCount
  int64_t TodoCount = 0;                  // todoCount
  bool operator==(const BootstrapPayload&) const = default;
};

}  // namespace corvane::models
