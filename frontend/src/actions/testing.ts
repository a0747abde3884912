// Test support for the actions: a context that records every step an action
// takes (native calls with their arguments, cache changes, refreshes, toasts)
// in one log, over a native side whose answers the test chooses.

import type { NativeApi } from "../bridge/nativeApi";
import type { MailAccount, MailMessage, MessageDetailResult } from "../bridge/records";
import { pick, translate, type Language } from "../i18n/language";
import { DetailCache } from "../state/detailCache";
import { initialShellState, type ShellState } from "../state/shellState";
import { createStore } from "../state/store";
import type { ActionContext } from "./context";

/** An answer: a value, an Error (the call rejects) or a function of the arguments. */
export type Answer = unknown;

export function message(id: string, fields: Partial<MailMessage> = {}): MailMessage {
  return {
    id,
    accountId: "acc1",
    folderId: "inbox1",
    folderRole: "inbox",
    uid: 1,
    subject: `Subject ${id}`,
    from: { name: "Alice", address: "alice@example.com" },
    to: [{ name: "Me", address: "me@example.com" }],
    cc: [],
    date: "2025-03-01T09:00:00+08:00",
    snippet: "",
    isRead: false,
    isStarred: false,
    hasAttachments: false,
    isBodyLoaded: true,
    size: 100,
    ...fields,
  };
}

export function account(id: string, fields: Partial<MailAccount> = {}): MailAccount {
  return {
    id,
    displayName: `Account ${id}`,
    emailAddress: `${id}@example.com`,
    providerId: "custom",
    imapHost: "",
    imapPort: 993,
    imapSecurity: "implicitTLS",
    smtpHost: "",
    smtpPort: 465,
    smtpSecurity: "implicitTLS",
    authMethod: "password",
    requiresIMAPID: false,
    signature: "",
    color: "blue",
    isEnabled: true,
    isDemo: false,
    ...fields,
  };
}

export function detailOf(m: MailMessage): MessageDetailResult {
  return { message: m, preparedHtml: "", blockedTrackerCount: 0, blockedRemoteImageCount: 0, sameSubjectCount: 0, sameSenderCount: 0 };
}

function show(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(show).join(",")}]`;
  if (typeof value === "object" && value !== null) return "{…}";
  return String(value);
}

export interface Harness {
  ctx: ActionContext;
  log: string[];
  /** The arguments of every native call, by operation. */
  calls: Map<string, unknown[][]>;
  state(): ShellState;
  /** Lets calls that were not awaited settle. */
  settle(): Promise<void>;
  /** One beat of the undo-send ticker; false when it is stopped. */
  tick(): boolean;
}

export function harness(options: { state?: Partial<ShellState>; answers?: Record<string, Answer>; lang?: Language } = {}): Harness {
  const log: string[] = [];
  const calls = new Map<string, unknown[][]>();
  const answers = options.answers ?? {};
  const lang = options.lang ?? "zh-Hans";
  const store = createStore<ShellState>({ ...initialShellState({ sidebarWidth: 228, listWidth: 336 }), ...options.state });

  const api = new Proxy({} as NativeApi, {
    get: (_target, name: string) =>
      (...args: unknown[]) => {
        log.push(`${name}(${args.map(show).join(", ")})`);
        calls.set(name, [...(calls.get(name) ?? []), args]);
        const answer = answers[name];
        if (answer instanceof Error) return Promise.reject(answer);
        return Promise.resolve(typeof answer === "function" ? (answer as (...a: unknown[]) => unknown)(...args) : answer);
      },
  });

  const cache = new DetailCache<MessageDetailResult>();
  const drop = cache.drop.bind(cache);
  const clear = cache.clear.bind(cache);
  const storeDetail = cache.store.bind(cache);
  cache.drop = (id) => {
    log.push(`cache.drop ${id}`);
    drop(id);
  };
  cache.clear = () => {
    log.push("cache.clear");
    clear();
  };
  cache.store = (id, detail) => {
    log.push(`cache.store ${id}`);
    storeDetail(id, detail);
  };

  let ticking: (() => void) | null = null;
  const ctx: ActionContext = {
    api,
    get: store.get,
    update: store.update,
    cache,
    query: async () => {
      log.push("query");
    },
    reload: async () => {
      log.push("reload");
      return store.get().bootstrap;
    },
    toast: (text, o) => log.push(`toast ${text}${o?.offersUndo ? " [undo]" : ""}${o?.sendOutcome ? " [send]" : ""}`),
    lang: () => lang,
    t: (key) => translate(lang, key),
    tr: (zh, en, ja) => pick(lang, zh, en, ja),
    cancelAutoMarkRead: (id) => log.push(`cancelAutoMarkRead ${id}`),
    writeClipboard: async (text) => {
      log.push(`clipboard ${text}`);
    },
    undoSendTicker: {
      start: (tick) => {
        ticking = tick;
        log.push("ticker.start");
      },
      stop: () => {
        ticking = null;
        log.push("ticker.stop");
      },
    },
    detectLanguage: () => "en",
    setLanguagePref: (pref) => log.push(`languagePref ${pref}`),
    applyTheme: (vibe, appearance) => log.push(`theme ${vibe}|${appearance}`),
  };

  return {
    ctx,
    log,
    calls,
    state: store.get,
    settle: () => new Promise((resolve) => setTimeout(resolve, 0)),
    tick: () => {
      if (ticking === null) return false;
      ticking();
      return true;
    },
  };
}
