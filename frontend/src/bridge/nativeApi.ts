// `nativeApi`: one promise-returning wrapper per bound operation (all but
// BringToFront, which only the shell uses), named after the operation with
// its first letter in lower case. Each passes its arguments unchanged and in
// order; `saveAccount` alone folds its three arguments into the one request
// record. Answers pass through normalize.ts, so lists the native side writes
// as null arrive as empty lists.

import { callNative } from "./native";
import {
  listOrEmpty,
  normalizeBootstrap,
  normalizeCorrespondence,
  normalizeDetail,
  normalizeMessages,
  normalizeQuoted,
  isObject,
} from "./normalize";
import type {
  AppPreferences,
  AttachmentCatalogItem,
  AttachmentPreviewResult,
  BootstrapPayload,
  ContactSummary,
  CorrespondenceResult,
  DetectedProvider,
  FolderRole,
  MailAccount,
  MailFolder,
  MailMessage,
  MailRule,
  MailTemplate,
  MCPInfo,
  MessageDetailResult,
  MessageListRequest,
  OAuthTokenBundle,
  QuotedBuildResult,
  SaveAccountRequest,
  SendEmailRequest,
  StorageStatus,
  UpdateCheckResult,
} from "./records";

export type BatchActionName = "read" | "unread" | "star" | "archive" | "delete";
export type MarkAllReadView = "unifiedInbox" | "unread" | "inbox" | "folder";

const call = callNative;

export const nativeApi = {
  getBootstrap: (): Promise<BootstrapPayload> => call("GetBootstrap").then(normalizeBootstrap),
  loadDemoWorkspace: (): Promise<void> => call("LoadDemoWorkspace"),
  exitDemoWorkspace: (): Promise<void> => call("ExitDemoWorkspace"),
  detectProvider: (email: string): Promise<DetectedProvider> => call("DetectProvider", email),
  startOAuthLogin: (providerId: string, clientId: string, clientSecret: string): Promise<OAuthTokenBundle | null> =>
    call("StartOAuthLogin", providerId, clientId, clientSecret),
  testAccountConnection: (account: MailAccount, password: string, accessToken: string): Promise<void> =>
    call("TestAccountConnection", account, password, accessToken),
  saveAccount: (account: MailAccount, password: string, oauthBundle?: OAuthTokenBundle | null): Promise<MailAccount> => {
    const request: SaveAccountRequest = { account, password };
    if (oauthBundle) request.oauthBundle = oauthBundle;
    return call("SaveAccount", request);
  },
  updateAccountMeta: (accountId: string, displayName: string, color: string, signature: string): Promise<void> =>
    call("UpdateAccountMeta", accountId, displayName, color, signature),
  deleteAccount: (accountId: string): Promise<void> => call("DeleteAccount", accountId),
  batchAction: (messageIds: string[], action: BatchActionName): Promise<number> => call("BatchAction", messageIds, action),
  quitApplication: (): Promise<void> => call("QuitApplication"),
  windowMinimise: (): Promise<void> => call("WindowMinimise"),
  windowToggleMaximise: (): Promise<boolean> => call("WindowToggleMaximise"),
  windowIsMaximised: (): Promise<boolean> => call("WindowIsMaximised"),
  windowClose: (): Promise<void> => call("WindowClose"),
  openExternalURL: (url: string): Promise<void> => call("OpenExternalURL", url),
  getAutoStart: (): Promise<boolean> => call("GetAutoStart"),
  setAutoStart: (on: boolean): Promise<void> => call("SetAutoStart", on),
  createFolder: (accountId: string, name: string): Promise<MailFolder> => call("CreateFolder", accountId, name),
  renameFolder: (accountId: string, folderId: string, newName: string): Promise<void> =>
    call("RenameFolder", accountId, folderId, newName),
  deleteFolder: (accountId: string, folderId: string): Promise<void> => call("DeleteFolder", accountId, folderId),
  emptyTrash: (accountId: string): Promise<number> => call("EmptyTrash", accountId),
  markAllRead: (view: MarkAllReadView, accountId: string, folderId: string): Promise<number> =>
    call("MarkAllRead", view, accountId, folderId),
  loadOlderMessages: (accountId: string, folderId: string): Promise<number> => call("LoadOlderMessages", accountId, folderId),
  syncFolder: (accountId: string, folderId: string): Promise<number> => call("SyncFolder", accountId, folderId),
  syncAllAccounts: (): Promise<number> => call("SyncAllAccounts"),
  syncAccount: (accountId: string): Promise<number> => call("SyncAccount", accountId),
  queryMessages: (request: MessageListRequest): Promise<MailMessage[]> => call("QueryMessages", request).then(normalizeMessages),
  getMessageDetail: (messageId: string): Promise<MessageDetailResult | null> =>
    call("GetMessageDetail", messageId).then(normalizeDetail),
  getMessageDetailWithImages: (messageId: string): Promise<MessageDetailResult | null> =>
    call("GetMessageDetailWithImages", messageId).then(normalizeDetail),
  getCorrespondence: (messageId: string): Promise<CorrespondenceResult> =>
    call("GetCorrespondence", messageId).then(normalizeCorrespondence),
  buildQuotedReply: (messageId: string, mode: "reply" | "forward"): Promise<QuotedBuildResult> =>
    call("BuildQuotedReply", messageId, mode).then(normalizeQuoted),
  composeFullHtml: (bodyHtml: string, bodyText: string, quotedHtml: string): Promise<string> =>
    call("ComposeFullHTML", bodyHtml, bodyText, quotedHtml),
  toggleRead: (messageId: string, read: boolean): Promise<void> => call("ToggleRead", messageId, read),
  toggleStar: (messageId: string, starred: boolean): Promise<void> => call("ToggleStar", messageId, starred),
  archiveMessage: (messageId: string): Promise<void> => call("ArchiveMessage", messageId),
  deleteMessage: (messageId: string): Promise<void> => call("DeleteMessage", messageId),
  moveMessage: (messageId: string, targetFolderId: string, targetRole: FolderRole): Promise<void> =>
    call("MoveMessage", messageId, targetFolderId, targetRole),
  undoLastAction: (): Promise<string> => call("UndoLastAction"),
  updateMessageMeta: (messageId: string, label: string, note: string, snoozeUntil: string): Promise<void> =>
    call("UpdateMessageMeta", messageId, label, note, snoozeUntil),
  sendEmail: (request: SendEmailRequest): Promise<void> => call("SendEmail", request),
  saveDraft: (request: SendEmailRequest): Promise<string> => call("SaveDraft", request),
  getAttachmentCatalog: (): Promise<AttachmentCatalogItem[]> => call("GetAttachmentCatalog").then(listOrEmpty<AttachmentCatalogItem>),
  getAttachmentPreview: (attachmentId: string): Promise<AttachmentPreviewResult | null> =>
    call("GetAttachmentPreview", attachmentId),
  saveAttachmentToDisk: (attachmentId: string): Promise<string> => call("SaveAttachmentToDisk", attachmentId),
  saveAllAttachments: (messageId: string): Promise<number> => call("SaveAllAttachments", messageId),
  exportMessageEML: (messageId: string): Promise<string> => call("ExportMessageEML", messageId),
  getRules: (): Promise<MailRule[]> => call("GetRules").then(listOrEmpty<MailRule>),
  saveRule: (rule: MailRule): Promise<MailRule> => call("SaveRule", rule),
  deleteRule: (ruleId: string): Promise<void> => call("DeleteRule", ruleId),
  runRulesNow: (): Promise<number> => call("RunRulesNow"),
  getContacts: (): Promise<ContactSummary[]> =>
    call("GetContacts").then((list) =>
      listOrEmpty<ContactSummary>(list)
        .filter(isObject)
        .map((c) => ({ ...c, accountIds: listOrEmpty<string>(c.accountIds) })),
    ),
  toggleVIPContact: (address: string): Promise<boolean> => call("ToggleVIPContact", address),
  getTemplates: (): Promise<MailTemplate[]> => call("GetTemplates").then(listOrEmpty<MailTemplate>),
  saveTemplate: (template: MailTemplate): Promise<MailTemplate> => call("SaveTemplate", template),
  deleteTemplate: (templateId: string): Promise<void> => call("DeleteTemplate", templateId),
  getPreferences: (): Promise<AppPreferences> => call("GetPreferences"),
  savePreferences: (preferences: AppPreferences): Promise<void> => call("SavePreferences", preferences),
  setTrayLanguage: (language: "zh-Hans" | "en" | "ja"): Promise<void> => call("SetTrayLanguage", language),
  setPrivacyPIN: (pin: string): Promise<void> => call("SetPrivacyPIN", pin),
  verifyPrivacyPIN: (pin: string): Promise<boolean> => call("VerifyPrivacyPIN", pin),
  getStorageStatus: (): Promise<StorageStatus> =>
    call("GetStorageStatus").then((s) => ({ ...(s as StorageStatus), backups: listOrEmpty<string>(isObject(s) ? s.backups : null) })),
  chooseAndMigrateStorageDir: (): Promise<string> => call("ChooseAndMigrateStorageDir"),
  migrateStorageDirTo: (directory: string): Promise<string> => call("MigrateStorageDirTo", directory),
  resetStorageToDefault: (): Promise<string> => call("ResetStorageToDefault"),
  useOneDriveStorage: (): Promise<string> => call("UseOneDriveStorage"),
  createBackupNow: (): Promise<string> => call("CreateBackupNow"),
  compactDatabase: (): Promise<Record<string, number>> => call("CompactDatabase"),
  restoreBackupNow: (backupDir: string): Promise<void> => call("RestoreBackupNow", backupDir),
  openDataFolder: (): Promise<void> => call("OpenDataFolder"),
  getMCPInfo: (): Promise<MCPInfo> => call("GetMCPInfo"),
  checkForUpdates: (): Promise<UpdateCheckResult> => call("CheckForUpdates"),
  applyStagedUpdateAndRestart: (): Promise<void> => call("ApplyStagedUpdateAndRestart"),
  downloadAndInstallUpdate: (url: string, sha256: string): Promise<string> => call("DownloadAndInstallUpdate", url, sha256),
};

export type NativeApi = typeof nativeApi;
