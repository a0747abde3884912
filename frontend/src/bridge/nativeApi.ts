// `nativeApi`: one promise-returning wrapper per bound operation (all but
// BringToFront, which only the shell uses), named after the operation with
// its first letter in lower case. The wrappers are the generated ones over
// `callNative`, passing their arguments unchanged and in order (`saveAccount`
// alone folds its three into one request record). The answers the page reads
// pass through normalize.ts on their way in: lists written as null arrive as
// empty lists, and an answer that is not the record it should be is refused.

import { makeNativeApi } from "../generated/operations";
import { callNative } from "./native";
import {
  isObject,
  listOrEmpty,
  normalizeBootstrap,
  normalizeCorrespondence,
  normalizeDetected,
  normalizeDetail,
  normalizeMessages,
  normalizeQuoted,
} from "./normalize";
import type {
  AttachmentCatalogItem,
  BootstrapPayload,
  ContactSummary,
  CorrespondenceResult,
  DetectedProvider,
  MailMessage,
  MailRule,
  MailTemplate,
  MessageDetailResult,
  MessageListRequest,
  QuotedBuildResult,
  StorageStatus,
} from "./records";

/** The actions of BatchAction. */
export type BatchActionName = "read" | "unread" | "star" | "archive" | "delete";
/** The views MarkAllRead takes. */
export type MarkAllReadView = "unifiedInbox" | "unread" | "inbox" | "folder";

const generated = makeNativeApi(callNative);

export const nativeApi = {
  ...generated,
  getBootstrap: (): Promise<BootstrapPayload> => generated.getBootstrap().then(normalizeBootstrap),
  detectProvider: (email: string): Promise<DetectedProvider> => generated.detectProvider(email).then(normalizeDetected),
  queryMessages: (request: MessageListRequest): Promise<MailMessage[]> =>
    generated.queryMessages(request).then(normalizeMessages),
  getMessageDetail: (messageId: string): Promise<MessageDetailResult | null> =>
    generated.getMessageDetail(messageId).then(normalizeDetail),
  getMessageDetailWithImages: (messageId: string): Promise<MessageDetailResult | null> =>
    generated.getMessageDetailWithImages(messageId).then(normalizeDetail),
  getCorrespondence: (messageId: string): Promise<CorrespondenceResult> =>
    generated.getCorrespondence(messageId).then(normalizeCorrespondence),
  buildQuotedReply: (messageId: string, mode: string): Promise<QuotedBuildResult> =>
    generated.buildQuotedReply(messageId, mode).then(normalizeQuoted),
  getAttachmentCatalog: (): Promise<AttachmentCatalogItem[]> =>
    generated.getAttachmentCatalog().then(listOrEmpty<AttachmentCatalogItem>),
  getRules: (): Promise<MailRule[]> => generated.getRules().then(listOrEmpty<MailRule>),
  getTemplates: (): Promise<MailTemplate[]> => generated.getTemplates().then(listOrEmpty<MailTemplate>),
  getContacts: (): Promise<ContactSummary[]> =>
    generated.getContacts().then((list) =>
      listOrEmpty<unknown>(list)
        .filter(isObject)
        .map((c) => ({ ...(c as unknown as ContactSummary), accountIds: listOrEmpty<string>(c.accountIds) })),
    ),
  getStorageStatus: (): Promise<StorageStatus> =>
    generated.getStorageStatus().then((s) => ({ ...(s as unknown as StorageStatus), backups: listOrEmpty<string>(isObject(s) ? s.backups : null) })),
};

export type NativeApi = typeof nativeApi;
