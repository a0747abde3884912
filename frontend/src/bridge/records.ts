// The records that cross the bridge, by their JSON names. The native side
// writes a list that was never filled as null; `normalize.ts` turns those into
// empty lists as answers arrive, so the page reads every list field below as a
// list. Fields the native side leaves out when empty are optional.
//
// Times are RFC 3339 text.

export type FolderRole = "inbox" | "sent" | "drafts" | "archive" | "junk" | "trash" | "allMail" | "custom" | (string & {});

export interface EmailAddress {
  name: string;
  address: string;
}

export interface MailAccount {
  id: string;
  displayName: string;
  emailAddress: string;
  providerId: string;
  imapHost: string;
  imapPort: number;
  imapSecurity: string;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: string;
  authMethod: string;
  oauthProvider?: string;
  oauthClientId?: string;
  requiresIMAPID: boolean;
  signature: string;
  color: string;
  isEnabled: boolean;
  isDemo: boolean;
  lastSyncDate?: string;
  lastError?: string;
}

export interface MailFolder {
  id: string;
  accountId: string;
  imapName: string;
  displayName: string;
  role: FolderRole;
  unreadCount: number;
  totalCount: number;
}

export interface MailAttachment {
  id: string;
  messageId: string;
  filename: string;
  mimeType: string;
  size: number;
  contentId?: string;
  isInline: boolean;
  dataBase64?: string;
}

export interface SmartHighlight {
  id: string;
  kind: string;
  label: string;
  copyValue: string;
}

export interface MailMessage {
  id: string;
  accountId: string;
  folderId: string;
  folderRole: FolderRole;
  uid: number;
  messageIdHeader?: string;
  inReplyTo?: string;
  references?: string;
  subject: string;
  from: EmailAddress;
  to: EmailAddress[];
  cc: EmailAddress[];
  bcc?: EmailAddress[];
  date: string;
  snippet: string;
  textBody?: string;
  htmlBody?: string;
  isRead: boolean;
  isStarred: boolean;
  hasAttachments: boolean;
  isBodyLoaded: boolean;
  size: number;
  label?: string;
  note?: string;
  snoozeUntil?: string;
  attachments?: MailAttachment[];
  highlights?: SmartHighlight[];
}

export interface OutgoingAttachment {
  filename: string;
  mimeType: string;
  dataBase64?: string;
  contentId?: string;
  isInline: boolean;
}

export interface SendEmailRequest {
  accountId: string;
  to: EmailAddress[];
  cc: EmailAddress[];
  bcc: EmailAddress[];
  subject: string;
  textBody: string;
  htmlBody: string;
  inReplyTo?: string;
  references?: string;
  attachments?: OutgoingAttachment[];
  draftMessageId?: string;
}

export interface MailRule {
  id: string;
  name: string;
  isEnabled: boolean;
  accountId?: string;
  matchField: string;
  matchKeyword: string;
  action: string;
  targetFolderId?: string;
  createdAt: string;
}

export interface MailTemplate {
  id: string;
  name: string;
  category: string;
  subject: string;
  body: string;
  isBuiltIn: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface AppPreferences {
  language: string;
  appearance: string;
  visualVibe: string;
  listDensity: string;
  listPreviewLines: number;
  listTitleFirst: string;
  listDateGrouping: boolean;
  listConversationFold: boolean;
  showListAvatars: boolean;
  showListHighlights: boolean;
  showAccountBadges: boolean;
  autoMarkReadDelay: number;
  autoSyncInterval: number;
  undoSendDelay: number;
  blockTrackers: boolean;
  blockRemoteImages: boolean;
  closeToTray: boolean;
  autoStart: boolean;
  lockOnLaunch: boolean;
  /** A placeholder when a privacy PIN is set, absent otherwise; never the verifier itself. */
  privacyPinHash?: string;
}

export interface ProviderPreset {
  id: string;
  name: string;
  shortBadge: string;
  domains: string[];
  imapHost: string;
  imapPort: number;
  imapSecurity: string;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: string;
  requiresIMAPID: boolean;
  requiresAppPassword: boolean;
  supportsOAuth: boolean;
  defaultColor: string;
  authGuideTitle: string;
  authGuideSteps: string[];
  notes?: string;
}

export interface DetectedProvider {
  preset: ProviderPreset;
  imapHost: string;
  smtpHost: string;
}

export interface OAuthTokenBundle {
  accessToken: string;
  refreshToken: string;
  expiresAt: string;
  scope?: string;
  tokenType?: string;
  clientId?: string;
  clientSecret?: string;
  providerId?: string;
  email?: string;
}

export interface ContactSummary {
  address: string;
  name: string;
  messageCount: number;
  lastMessageAt: string;
  accountIds: string[];
  isVip: boolean;
}

export interface AttachmentCatalogItem {
  id: string;
  messageId: string;
  accountId: string;
  filename: string;
  mimeType: string;
  size: number;
  category: string;
  messageSubject: string;
  senderName: string;
  senderAddress: string;
  messageDate: string;
}

export interface StorageStatus {
  activeDir: string;
  defaultDir: string;
  oneDriveDir?: string;
  databaseSizeKB: number;
  messageCount: number;
  accountCount: number;
  attachmentCount: number;
  backups: string[];
}

export interface MCPInfo {
  binaryPath: string;
  binaryExists: boolean;
  configJson: string;
  toolCount: number;
}

export interface SaveAccountRequest {
  account: MailAccount;
  password: string;
  oauthBundle?: OAuthTokenBundle;
}

export interface MessageListRequest {
  view: string;
  accountId: string;
  folderId: string;
  searchText: string;
  filter: string;
}

export interface MessageDetailResult {
  message: MailMessage;
  preparedHtml: string;
  blockedTrackerCount: number;
  blockedRemoteImageCount: number;
  unsubscribeUrl?: string;
  sameSubjectCount: number;
  sameSenderCount: number;
}

export interface CorrespondenceResult {
  sameSubject: MailMessage[];
  sameSender: MailMessage[];
}

export interface QuotedBuildResult {
  quotedHtml: string;
  quotedPlain: string;
  inlineAttachments: OutgoingAttachment[];
  fileAttachments: OutgoingAttachment[];
}

export interface AttachmentPreviewResult {
  id: string;
  filename: string;
  mimeType: string;
  size: number;
  kind: "image" | "text" | "unsupported" | (string & {});
  dataUrl?: string;
  textContent?: string;
}

export interface UpdateRelease {
  version: string;
  build: number;
  pubDate: string;
  minOS: string;
  downloadUrl: string;
  portableUrl?: string;
  sha256?: string;
  portableSha256?: string;
  notes?: string;
}

export interface UpdateCheckResult {
  hasUpdate: boolean;
  currentVersion: string;
  currentBuild: number;
  release?: UpdateRelease;
  message: string;
  readyToRestart: boolean;
}

export interface UpdateProgress {
  version: string;
  stage: "downloading" | "extracting" | "verifying" | "ready" | "error" | (string & {});
  percent: number;
  bytesDownloaded: number;
  totalBytes: number;
  message?: string;
}

export interface BootstrapPayload {
  version: string;
  accounts: MailAccount[];
  folders: MailFolder[];
  preferences: AppPreferences;
  providers: ProviderPreset[];
  mcp: MCPInfo;
  undoLabel: string;
  attachmentCount: number;
  starredCount: number;
  todoCount: number;
}
