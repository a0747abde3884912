// Answers as the page reads them. The native side writes a list that was
// never filled as null (a message's To and Cc, a bootstrap without accounts,
// a quote without attachments); the page reads every such list as empty. An
// answer that is not the record it should be (a malformed payload, a record
// without its identifier) is dropped from a list, and a record that the page
// cannot do without fails the call with a clear error instead of breaking a
// pane later.

import type {
  BootstrapPayload,
  CorrespondenceResult,
  DetectedProvider,
  EmailAddress,
  MailMessage,
  MessageDetailResult,
  ProviderPreset,
  QuotedBuildResult,
} from "./records";

type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A list answer: null (or anything that is not a list) reads as empty. */
export function listOrEmpty<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

function objects(value: unknown): Json[] {
  return listOrEmpty<unknown>(value).filter(isObject);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function address(value: unknown): EmailAddress {
  return isObject(value) ? { ...value, name: text(value.name), address: text(value.address) } : { name: "", address: "" };
}

function addresses(value: unknown): EmailAddress[] {
  return objects(value).map(address);
}

/** A message with its address lists read as lists; null when it has no id. */
export function normalizeMessage(value: unknown): MailMessage | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const message = {
    ...value,
    subject: text(value.subject),
    snippet: text(value.snippet),
    from: address(value.from),
    to: addresses(value.to),
    cc: addresses(value.cc),
  } as Json;
  if ("bcc" in value) message.bcc = addresses(value.bcc);
  if ("attachments" in value) message.attachments = objects(value.attachments);
  if ("highlights" in value) message.highlights = objects(value.highlights);
  return message as unknown as MailMessage;
}

export function normalizeMessages(value: unknown): MailMessage[] {
  return listOrEmpty<unknown>(value)
    .map(normalizeMessage)
    .filter((m): m is MailMessage => m !== null);
}

/** A detail, or null for an unknown message (and for a detail without a message). */
export function normalizeDetail(value: unknown): MessageDetailResult | null {
  if (!isObject(value)) return null;
  const message = normalizeMessage(value.message);
  if (message === null) return null;
  return { ...(value as unknown as MessageDetailResult), message };
}

export function normalizeQuoted(value: unknown): QuotedBuildResult {
  const q = isObject(value) ? value : {};
  return {
    ...(q as unknown as QuotedBuildResult),
    quotedHtml: text(q.quotedHtml),
    quotedPlain: text(q.quotedPlain),
    inlineAttachments: objects(q.inlineAttachments) as unknown as QuotedBuildResult["inlineAttachments"],
    fileAttachments: objects(q.fileAttachments) as unknown as QuotedBuildResult["fileAttachments"],
  };
}

export function normalizeCorrespondence(value: unknown): CorrespondenceResult {
  const c = isObject(value) ? value : {};
  return { sameSubject: normalizeMessages(c.sameSubject), sameSender: normalizeMessages(c.sameSender) };
}

/** A provider preset with its domains and guide steps read as lists (an empty one is written as null). */
function preset(value: Json): ProviderPreset {
  return { ...(value as unknown as ProviderPreset), domains: listOrEmpty<string>(value.domains), authGuideSteps: listOrEmpty<string>(value.authGuideSteps) };
}

/** A detection's answer; one without a preset fails (the add-account dialog then changes nothing). */
export function normalizeDetected(value: unknown): DetectedProvider {
  if (!isObject(value) || !isObject(value.preset)) throw new Error("DetectProvider: the answer is not a detection record");
  return { preset: preset(value.preset), imapHost: text(value.imapHost), smtpHost: text(value.smtpHost) };
}

/** The bootstrap with its lists read as lists; an answer that is not a bootstrap fails. */
export function normalizeBootstrap(value: unknown): BootstrapPayload {
  if (!isObject(value) || !isObject(value.preferences)) {
    throw new Error("GetBootstrap: the answer is not a bootstrap record");
  }
  return {
    ...(value as unknown as BootstrapPayload),
    accounts: objects(value.accounts) as unknown as BootstrapPayload["accounts"],
    folders: objects(value.folders) as unknown as BootstrapPayload["folders"],
    providers: objects(value.providers).map(preset),
  };
}
