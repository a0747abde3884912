// What an action works with. An action is a function of this context and its
// input: it reads the newest state, makes its native calls in order, changes
// the state through `update`, refreshes what the change affects and reports
// with a toast. AppShell's controller provides the real context; the tests
// give one that records every step.

import type { NativeApi } from "../bridge/nativeApi";
import type { BootstrapPayload, MessageDetailResult } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import type { Language, LanguagePref } from "../i18n/language";
import type { DetailCache } from "../state/detailCache";
import type { ShellState } from "../state/shellState";

export interface ToastOptions {
  offersUndo?: boolean;
  sendOutcome?: boolean;
}

/** The repeating one-second timer of the undo-send queue. */
export interface Ticker {
  start(tick: () => void): void;
  stop(): void;
}

export interface ActionContext {
  readonly api: NativeApi;
  get(): ShellState;
  update(change: (state: ShellState) => ShellState): void;
  readonly cache: DetailCache<MessageDetailResult>;
  /** The list query; never rejects (a failure is logged and changes nothing). */
  query(): Promise<void>;
  /** The bootstrap load; never rejects, yields the new bootstrap or null. */
  reload(): Promise<BootstrapPayload | null>;
  toast(text: string, options?: ToastOptions): void;
  /** The language the page shows now. */
  lang(): Language;
  t(key: DictKey): string;
  tr(zh: string, en: string, ja: string): string;
  /** Cancels a pending automatic mark-as-read when it concerns this message. */
  cancelAutoMarkRead(messageId: string): void;
  writeClipboard(text: string): Promise<void>;
  readonly undoSendTicker: Ticker;
  /** The system language, for the "system" preference. */
  detectLanguage(): Language;
  /** Sets the page's language preference (stored in local storage by the i18n layer). */
  setLanguagePref(pref: LanguagePref): void;
  applyTheme(vibe: unknown, appearance: unknown): void;
}

/** "{s}" of the English texts: "s" unless the count is 1. */
export function plural(n: number): string {
  return n === 1 ? "" : "s";
}
