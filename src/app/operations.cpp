/*
 * Holds one constant table that describes the operations the page can call: each row gives a name,
 * the arguments in order with their kinds, and the kind of the result, with a record's type name
 * where one applies. Callers either walk the whole table through a span or look up a single row by
 * name, and both ways reach the same rows, so a pointer from the lookup points into the span. A
 * further function turns an argument kind into words. Nothing here runs an operation or checks
 * arguments; the code only describes them.
 */
#include "app/operations.h"

namespace corvane::app {
namespace {

using A = ArgKind;
using R = ResultKind;

// In the order of the documented operation table. Argument names are the
// page's parameter names.
// clang-format off
const OperationSpec kOperations[] = {
    {"GetBootstrap", {}, R::kRecord, "BootstrapPayload", true},
    {"BringToFront", {}, R::kNothing, "", false},
    {"WindowMinimise", {}, R::kNothing, "", false},
    {"WindowToggleMaximise", {}, R::kBool, "", false},
    {"WindowIsMaximised", {}, R::kBool, "", false},
    {"WindowClose", {}, R::kNothing, "", false},
    {"QuitApplication", {}, R::kNothing, "", false},
    {"OpenExternalURL", {{A::kText, "url"}}, R::kNothing, "", true},
    {"ToggleRead", {{A::kText, "messageId"}, {A::kBool, "read"}}, R::kNothing, "", true},
    {"ToggleStar", {{A::kText, "messageId"}, {A::kBool, "starred"}}, R::kNothing, "", true},
    {"ArchiveMessage", {{A::kText, "messageId"}}, R::kNothing, "", true},
    {"DeleteMessage", {{A::kText, "messageId"}}, R::kNothing, "", true},
    {"MoveMessage", {{A::kText, "messageId"}, {A::kText, "targetFolderId"}, {A::kText, "targetRole"}}, R::kNothing, "", true},
    {"BatchAction", {{A::kTextList, "messageIds"}, {A::kText, "action"}}, R::kInteger, "", true},
    {"UndoLastAction", {}, R::kText, "", true},
    {"UpdateMessageMeta", {{A::kText, "messageId"}, {A::kText, "label"}, {A::kText, "note"}, {A::kText, "snoozeUntil"}}, R::kNothing, "", true},
    {"LoadDemoWorkspace", {}, R::kNothing, "", true},
    {"ExitDemoWorkspace", {}, R::kNothing, "", true},
    {"DetectProvider", {{A::kText, "email"}}, R::kRecord, "DetectedProvider", false},
    {"StartOAuthLogin", {{A::kText, "providerId"}, {A::kText, "clientId"}, {A::kText, "clientSecret"}}, R::kRecordOrNull, "OAuthTokenBundle", true},
    {"TestAccountConnection", {{A::kRecord, "account", "MailAccount"}, {A::kText, "password"}, {A::kText, "accessToken"}}, R::kNothing, "", true},
    {"SaveAccount", {{A::kRecord, "request", "SaveAccountRequest"}}, R::kRecord, "MailAccount", true},
    {"DeleteAccount", {{A::kText, "accountId"}}, R::kNothing, "", true},
    {"UpdateAccountMeta", {{A::kText, "accountId"}, {A::kText, "displayName"}, {A::kText, "color"}, {A::kText, "signature"}}, R::kNothing, "", true},
    {"CreateFolder", {{A::kText, "accountId"}, {A::kText, "name"}}, R::kRecord, "MailFolder", true},
    {"RenameFolder", {{A::kText, "accountId"}, {A::kText, "folderId"}, {A::kText, "newName"}}, R::kNothing, "", true},
    {"DeleteFolder", {{A::kText, "accountId"}, {A::kText, "folderId"}}, R::kNothing, "", true},
    {"EmptyTrash", {{A::kText, "accountId"}}, R::kInteger, "", true},
    {"MarkAllRead", {{A::kText, "view"}, {A::kText, "accountId"}, {A::kText, "folderId"}}, R::kInteger, "", true},
    {"SyncFolder", {{A::kText, "accountId"}, {A::kText, "folderId"}}, R::kInteger, "", true},
    {"LoadOlderMessages", {{A::kText, "accountId"}, {A::kText, "folderId"}}, R::kInteger, "", true},
    {"SyncAllAccounts", {}, R::kInteger, "", true},
    {"SyncAccount", {{A::kText, "accountId"}}, R::kInteger, "", true},
    {"QueryMessages", {{A::kRecord, "request", "MessageListRequest"}}, R::kRecordList, "MailMessage", true},
    {"GetMessageDetail", {{A::kText, "messageId"}}, R::kRecordOrNull, "MessageDetailResult", true},
    {"GetMessageDetailWithImages", {{A::kText, "messageId"}}, R::kRecordOrNull, "MessageDetailResult", true},
    {"GetCorrespondence", {{A::kText, "messageId"}}, R::kRecord, "CorrespondenceResult", true},
    {"BuildQuotedReply", {{A::kText, "messageId"}, {A::kText, "mode"}}, R::kRecord, "QuotedBuildResult", true},
    {"SendEmail", {{A::kRecord, "request", "SendEmailRequest"}}, R::kNothing, "", true},
    {"SaveDraft", {{A::kRecord, "request", "SendEmailRequest"}}, R::kText, "", true},
    {"ComposeFullHTML", {{A::kText, "bodyHtml"}, {A::kText, "bodyText"}, {A::kText, "quotedHtml"}}, R::kText, "", false},
    {"GetAttachmentCatalog", {}, R::kRecordList, "AttachmentCatalogItem", true},
    {"GetAttachmentPreview", {{A::kText, "attachmentId"}}, R::kRecordOrNull, "AttachmentPreviewResult", true},
    {"SaveAttachmentToDisk", {{A::kText, "attachmentId"}}, R::kText, "", true},
    {"SaveAllAttachments", {{A::kText, "messageId"}}, R::kInteger, "", true},
    {"ExportMessageEML", {{A::kText, "messageId"}}, R::kText, "", true},
    {"GetRules", {}, R::kRecordList, "MailRule", true},
    {"SaveRule", {{A::kRecord, "rule", "MailRule"}}, R::kRecord, "MailRule", true},
    {"DeleteRule", {{A::kText, "ruleId"}}, R::kNothing, "", true},
    {"RunRulesNow", {}, R::kInteger, "", true},
    {"GetContacts", {}, R::kRecordList, "ContactSummary", true},
    {"ToggleVIPContact", {{A::kText, "address"}}, R::kBool, "", true},
    {"GetTemplates", {}, R::kRecordList, "MailTemplate", true},
    {"SaveTemplate", {{A::kRecord, "template", "MailTemplate"}}, R::kRecord, "MailTemplate", true},
    {"DeleteTemplate", {{A::kText, "templateId"}}, R::kNothing, "", true},
    {"GetPreferences", {}, R::kRecord, "AppPreferences", false},
    {"SavePreferences", {{A::kRecord, "preferences", "AppPreferences"}}, R::kNothing, "", true},
    {"GetAutoStart", {}, R::kBool, "", false},
    {"SetAutoStart", {{A::kBool, "on"}}, R::kNothing, "", true},
    {"SetTrayLanguage", {{A::kText, "language"}}, R::kNothing, "", false},
    {"SetPrivacyPIN", {{A::kText, "pin"}}, R::kNothing, "", true},
    {"VerifyPrivacyPIN", {{A::kText, "pin"}}, R::kBool, "", false},
    {"GetStorageStatus", {}, R::kRecord, "StorageStatus", false},
    {"ChooseAndMigrateStorageDir", {}, R::kText, "", true},
    {"MigrateStorageDirTo", {{A::kText, "directory"}}, R::kText, "", true},
    {"ResetStorageToDefault", {}, R::kText, "", true},
    {"UseOneDriveStorage", {}, R::kText, "", true},
    {"RestoreBackupNow", {{A::kText, "backupDir"}}, R::kNothing, "", true},
    {"CreateBackupNow", {}, R::kText, "", true},
    {"CompactDatabase", {}, R::kTextIntegerMap, "", true},
    {"OpenDataFolder", {}, R::kNothing, "", true},
    {"CheckForUpdates", {}, R::kRecord, "UpdateCheckResult", true},
    {"ApplyStagedUpdateAndRestart", {}, R::kNothing, "", true},
    {"DownloadAndInstallUpdate", {{A::kText, "url"}, {A::kText, "sha256"}}, R::kText, "", true},
    {"GetMCPInfo", {}, R::kRecord, "MCPInfo", false},
};
// clang-format on

}  // namespace

// The span views the table itself and copies nothing. The table has static storage and is const,
// so the span and the rows in it stay valid until the program ends and can be read from several
// threads without a lock. Rows come in table order, and a row added to the table shows up here
// with no other change, because the span takes its length from the array.
std::span<const OperationSpec> Operations() { return kOperations; }

// Gives the row for name, or null when there is none, so a caller must test the result before
// reading it. For example, "ToggleRead" gives the row whose arguments are the text "messageId" and
// then the bool "read". The pointer belongs to the table: it must not be freed, and it may be kept
// for as long as the program runs.
const OperationSpec* FindOperation(std::string_view name) {
  // The loop variable has to stay a reference. With a copy, the address returned below would be
  // that of a local that is gone once the function returns. The scan is linear, so its cost grows
  // with the number of rows.
  for (const auto& op : kOperations) {
    // The whole name must match, byte for byte and in the same case: "toggleread" or "ToggleRead "
    // with a trailing blank finds nothing. Should two rows ever share a name, the earlier one
    // would win and the later one could not be reached by this lookup.
    if (op.name == name) return &op;
  }
  // An empty name ends here too, since no row has one.
  return nullptr;
}

// Names the kind alone, not the argument or its record type: for BatchAction the two arguments
// give "list of text" and "text", and for SaveRule's "rule" the answer is "record", not
// "MailRule". The views point at string literals, so they never dangle.
std::string_view ArgKindName(ArgKind kind) {
  // Without a default label, a compiler that warns about unhandled enumerators can point here when
  // a kind is added to ArgKind.
  switch (kind) {
    case ArgKind::kText:
      return "text";
    case ArgKind::kBool:
      return "bool";
    case ArgKind::kInteger:
      return "integer";
    case ArgKind::kTextList:
      return "list of text";
    case ArgKind::kRecord:
      return "record";
  }
  // Reached only by a value that no case above names, such as an integer cast to ArgKind. Without
  // this return, such a value would run off the end of a function that must return something,
  // which is undefined behaviour.
  return "value";
}

}  // namespace corvane::app
