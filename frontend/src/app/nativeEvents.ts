// What the page makes of the native events, as pure functions of the state
// and the payload. Payloads come from outside the page: every field is
// checked before it is used, and a payload that is not what it should be
// changes nothing.

import { isObject } from "../bridge/normalize";
import type { UpdateCheckResult, UpdateProgress } from "../bridge/records";
import { pick, type Language } from "../i18n/language";
import type { ShellState, SyncStatus, UpdateNotice } from "../state/shellState";

export const NATIVE_EVENTS = [
  "mail:synced",
  "mail:sync-status",
  "mail:new-arrivals",
  "app:open-compose",
  "app:update-available",
  "app:update-progress",
  "app:update-ready",
  "app:update-checked",
] as const;

export type NativeEventName = (typeof NATIVE_EVENTS)[number];

/** "mail:sync-status": the account's last status, kept unless status and error are the same. */
export function withSyncStatus(state: ShellState, payload: unknown): ShellState {
  if (!isObject(payload) || typeof payload.accountId !== "string" || payload.accountId === "") return state;
  const status: SyncStatus = {
    accountId: payload.accountId,
    status: typeof payload.status === "string" ? payload.status : "",
    error: typeof payload.error === "string" ? payload.error : "",
  };
  const stored = state.syncStatusByAccount[status.accountId];
  if (stored && stored.status === status.status && (stored.error ?? "") === status.error) return state;
  return { ...state, syncStatusByAccount: { ...state.syncStatusByAccount, [status.accountId]: status } };
}

/** "mail:new-arrivals": the toast text, or null when nothing arrived. */
export function newArrivalsText(lang: Language, payload: unknown): string | null {
  if (!isObject(payload) || typeof payload.count !== "number" || !(payload.count > 0)) return null;
  const n = payload.count;
  const subject = typeof payload.latestSubject === "string" ? payload.latestSubject : "";
  return pick(
    lang,
    `收到 ${n} 封新邮件${subject ? `：${subject}` : ""}`,
    `${n} new email${n === 1 ? "" : "s"}${subject ? `: ${subject}` : ""}`,
    `新着 ${n} 件${subject ? `：${subject}` : ""}`,
  );
}

function isUpdateResult(payload: unknown): payload is UpdateCheckResult {
  return isObject(payload) && typeof payload.hasUpdate === "boolean";
}

/** "app:update-available": an offered update becomes the update result. */
export function withUpdateAvailable(state: ShellState, payload: unknown): ShellState {
  return isUpdateResult(payload) && payload.hasUpdate ? { ...state, updateResult: payload } : state;
}

/** "app:update-progress". */
export function withUpdateProgress(state: ShellState, payload: unknown): ShellState {
  return isObject(payload) ? { ...state, updateProgress: payload as unknown as UpdateProgress } : state;
}

/** "app:update-ready": the staged update waits for a restart. */
export function withUpdateReady(state: ShellState, payload: unknown): ShellState {
  if (!isUpdateResult(payload) || !payload.hasUpdate) return state;
  return { ...state, updateResult: { ...payload, readyToRestart: true }, updateProgress: null };
}

const ERROR_PREFIX = "ERROR:";

/** "app:update-checked" (a check that found nothing new): the notice to open, or null. */
export function updateCheckedNotice(lang: Language, payload: unknown): UpdateNotice | null {
  if (!isUpdateResult(payload) || payload.hasUpdate) return null;
  const message = payload.message;
  if (typeof message === "string" && message.startsWith(ERROR_PREFIX)) {
    const rest = message.slice(ERROR_PREFIX.length);
    return {
      isError: true,
      title: pick(lang, "检查更新失败", "Update Check Failed", "アップデート確認失敗"),
      body: pick(lang, `无法连接到更新服务器：${rest}`, `Could not reach update server: ${rest}`, `更新サーバーに接続できませんでした：${rest}`),
    };
  }
  const v = String(payload.currentVersion ?? "");
  const b = String(payload.currentBuild ?? "");
  return {
    isError: false,
    title: pick(lang, "当前已是最新版本", "You're Up to Date", "最新バージョンです"),
    body: pick(
      lang,
      `Corvane v${v}（Build ${b}）已是最新版本，无需更新。`,
      `Corvane v${v} (Build ${b}) is currently the newest version available.`,
      `Corvane v${v}（Build ${b}）は最新バージョンです。更新は不要です。`,
    ),
  };
}
