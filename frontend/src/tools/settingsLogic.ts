// What the themes-and-privacy and storage pages decide without drawing: the
// choices of the preference table, the sizes and notices of the storage
// actions, and the one way each storage action runs (busy flag, status
// reload, notice). The pages only render and call these. Moves, compaction
// and restores report their failures; the status load, a backup, the PIN
// and opening the folder fail silently, as nothing on screen claims success.

import { errorText } from "../bridge/errorText";
import type { NativeApi } from "../bridge/nativeApi";
import type { AppPreferences, StorageStatus } from "../bridge/records";
import { tk, type DictKey } from "../i18n/dictionary";

type Tr = (zh: string, en: string, ja: string) => string;

/** The numeric choices of the preference table, with their labels. */
export const UNDO_SEND_CHOICES: ReadonlyArray<readonly [number, DictKey]> = [
  [0, tk("关闭（立即发送）")],
  [5, tk("5 秒（推荐）")],
  [10, tk("10 秒")],
];
export const AUTO_SYNC_CHOICES: ReadonlyArray<readonly [number, DictKey]> = [
  [0, tk("仅手动同步")],
  [1, tk("每 1 分钟")],
  [3, tk("每 3 分钟（推荐）")],
  [5, tk("每 5 分钟")],
  [15, tk("每 15 分钟")],
];

/** The undo-send delay a choice shows: a missing or non-numeric value is 5. */
export function undoSendChoice(prefs: Partial<AppPreferences>): number {
  const v = prefs.undoSendDelay;
  return typeof v === "number" && Number.isFinite(v) ? v : 5;
}

/** The on/off rows of the background card, in order; `autoStart` missing counts as off. */
export const PREF_TOGGLES: ReadonlyArray<readonly [keyof AppPreferences, DictKey]> = [
  ["closeToTray", tk("关闭窗口时最小化到系统托盘继续后台收信（推荐开启）")],
  ["autoStart", tk("登录桌面时自动启动（静默驻留系统托盘）")],
];
export const PRIVACY_TOGGLES: ReadonlyArray<readonly [keyof AppPreferences, DictKey]> = [
  ["blockTrackers", tk("拦截营销邮件隐藏追踪像素（推荐开启）")],
  ["blockRemoteImages", tk("默认屏蔽所有外部远程图片")],
  ["lockOnLaunch", tk("启动 Corvane 时需要输入隐私密码解锁（默认关闭）")],
];

/**
 * The text of a failed preference save: the choice stays on screen, so the
 * user must learn that it was not kept.
 */
export function failedText(tr: Tr, error: unknown): string {
  const e = errorText(error);
  return tr(`操作失败：${e}`, `Action failed: ${e}`, `操作に失敗しました：${e}`);
}

/** Sizes of the storage page: megabytes with one decimal from 1 MiB up, else whole kilobytes, at least 1. */
export function formatSize(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b >= 1_048_576) return `${(b / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(b / 1024))} KB`;
}

/** The notice after a compaction: the freed size only when more than 10 KiB was saved. */
export function compactNotice(tr: Tr, result: Record<string, number>): string {
  const after = formatSize(Number(result.afterBytes) || 0);
  const savedBytes = Number(result.savedBytes) || 0;
  if (savedBytes > 10_240) {
    const saved = formatSize(savedBytes);
    return tr(
      `数据库已压缩优化，释放 ${saved}（当前 ${after}）`,
      `Database compacted, freed ${saved} (now ${after})`,
      `データベースを最適化し、${saved} を解放しました（現在 ${after}）`,
    );
  }
  return tr(
    `数据库已完成 WAL 合并与优化（当前 ${after}）`,
    `Database WAL merged and optimized (now ${after})`,
    `データベースの WAL 統合と最適化が完了しました（現在 ${after}）`,
  );
}

/** The notice after a move to a directory, behind the move's own label. */
export function moveNotice(tr: Tr, label: string, dir: string): string {
  return tr(
    `${label}：${dir}（已即时生效，无需重启）`,
    `${label}: ${dir} (active immediately, no restart needed)`,
    `${label}：${dir}（すぐに反映され、再起動は不要です）`,
  );
}

/** What a storage action needs from its page. */
export interface StorageDeps {
  api: Pick<
    NativeApi,
    | "getStorageStatus"
    | "chooseAndMigrateStorageDir"
    | "useOneDriveStorage"
    | "resetStorageToDefault"
    | "migrateStorageDirTo"
    | "compactDatabase"
    | "createBackupNow"
    | "restoreBackupNow"
  >;
  t: (key: DictKey) => string;
  tr: Tr;
  setBusy(busy: boolean): void;
  setStatus(status: StorageStatus): void;
  onToast(text: string): void;
  onRefreshMail(): void;
}

/** Loads the status; a failure leaves the status as it was. */
export async function reloadStatus(d: StorageDeps): Promise<void> {
  try {
    d.setStatus(await d.api.getStorageStatus());
  } catch {
    /* no status shown until a load succeeds */
  }
}

export type MoveKind = "choose" | "oneDrive" | "reset" | "path";

/**
 * A move of the data directory. An empty answer is a cancelled dialog and
 * shows nothing; a failure shows its text. Returns whether it moved (the path
 * field is emptied then).
 */
export async function runMove(d: StorageDeps, kind: MoveKind, path = ""): Promise<boolean> {
  const calls: Record<MoveKind, readonly [() => Promise<string>, DictKey]> = {
    choose: [() => d.api.chooseAndMigrateStorageDir(), tk("已迁移邮件存储目录至")],
    oneDrive: [() => d.api.useOneDriveStorage(), tk("已迁移至 OneDrive 目录")],
    reset: [() => d.api.resetStorageToDefault(), tk("已恢复默认存储目录")],
    path: [() => d.api.migrateStorageDirTo(path.trim()), tk("已迁移邮件存储目录至")],
  };
  const [call, label] = calls[kind];
  d.setBusy(true);
  try {
    const dir = await call();
    if (!dir) return false;
    await reloadStatus(d);
    d.onRefreshMail();
    d.onToast(moveNotice(d.tr, d.t(label), dir));
    return true;
  } catch (error) {
    d.onToast(d.t("迁移失败：") + errorText(error));
    return false;
  } finally {
    d.setBusy(false);
  }
}

export async function runCompact(d: StorageDeps): Promise<void> {
  d.setBusy(true);
  try {
    const result = await d.api.compactDatabase();
    await reloadStatus(d);
    d.onToast(compactNotice(d.tr, result ?? {}));
  } catch (error) {
    d.onToast(d.t("压缩优化失败：") + errorText(error));
  } finally {
    d.setBusy(false);
  }
}

/** A new backup; it does not take the busy flag, and a failure shows nothing (the list simply gains no folder). */
export async function runBackup(d: StorageDeps): Promise<void> {
  let dir: string;
  try {
    dir = await d.api.createBackupNow();
  } catch {
    return;
  }
  await reloadStatus(d);
  d.onToast(d.t("已创建备份快照：") + dir);
}

export async function runRestore(d: StorageDeps, backupDir: string): Promise<void> {
  d.setBusy(true);
  try {
    await d.api.restoreBackupNow(backupDir);
    await reloadStatus(d);
    d.onRefreshMail();
    d.onToast(d.t("已从备份快照恢复全部邮件与账号数据"));
  } catch (error) {
    d.onToast(d.t("恢复失败：") + errorText(error));
  } finally {
    d.setBusy(false);
  }
}

/**
 * The PIN button: the field's text goes as it is ("" clears the PIN).
 * Returns whether it was saved; a failure shows nothing (no notice claims a
 * change) and keeps the field for another try.
 */
export async function runSetPin(
  d: { api: Pick<NativeApi, "setPrivacyPIN">; t: (key: DictKey) => string; onToast(text: string): void; onRefreshMail(): void },
  pin: string,
): Promise<boolean> {
  try {
    await d.api.setPrivacyPIN(pin);
  } catch {
    return false;
  }
  d.onRefreshMail();
  d.onToast(d.t(pin !== "" ? "已保存本地隐私密码" : "已清除隐私密码"));
  return true;
}
