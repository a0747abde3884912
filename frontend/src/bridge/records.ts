// The records that cross the bridge, as the page reads them. Their fields are
// those of the generated records (src/generated/records.ts), with one
// difference: the native side writes a list that was never filled as null,
// and normalize.ts turns every such list into an empty one as answers arrive,
// so here every list is a list. Fields left out when empty are optional.
//
// Times are RFC 3339 text.

import type * as G from "../generated/records";

/** A generated record with its lists that may be null read as lists, all the way down. */
export type Read<T> = [NonNullable<T>] extends [ReadonlyArray<infer U>]
  ? Read<U>[] | Extract<T, undefined>
  : T extends object
    ? { [K in keyof T]: Read<T[K]> }
    : T;

/** A folder's role; the native side may add roles, so any other text is kept as it is. */
export type FolderRole = "inbox" | "sent" | "drafts" | "archive" | "junk" | "trash" | "allMail" | "custom" | (string & {});

export type EmailAddress = Read<G.EmailAddress>;
export type MailAccount = Read<G.MailAccount>;
export type MailFolder = Read<G.MailFolder>;
export type MailAttachment = Read<G.MailAttachment>;
export type SmartHighlight = Read<G.SmartHighlight>;
export type MailMessage = Read<G.MailMessage>;
export type OutgoingAttachment = Read<G.OutgoingAttachment>;
export type SendEmailRequest = Read<G.SendEmailRequest>;
export type MailRule = Read<G.MailRule>;
export type MailTemplate = Read<G.MailTemplate>;
export type AppPreferences = Read<G.AppPreferences>;
export type ProviderPreset = Read<G.ProviderPreset>;
export type DetectedProvider = Read<G.DetectedProvider>;
export type OAuthTokenBundle = Read<G.OAuthTokenBundle>;
export type ContactSummary = Read<G.ContactSummary>;
export type AttachmentCatalogItem = Read<G.AttachmentCatalogItem>;
export type StorageStatus = Read<G.StorageStatus>;
export type MCPInfo = Read<G.MCPInfo>;
export type SaveAccountRequest = Read<G.SaveAccountRequest>;
export type MessageListRequest = Read<G.MessageListRequest>;
export type MessageDetailResult = Read<G.MessageDetailResult>;
export type CorrespondenceResult = Read<G.CorrespondenceResult>;
export type QuotedBuildResult = Read<G.QuotedBuildResult>;
export type AttachmentPreviewResult = Read<G.AttachmentPreviewResult>;
export type UpdateRelease = Read<G.UpdateRelease>;
export type UpdateCheckResult = Read<G.UpdateCheckResult>;
export type UpdateProgress = Read<G.UpdateProgress>;
export type BootstrapPayload = Read<G.BootstrapPayload>;
