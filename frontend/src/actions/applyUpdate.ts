import { errorText } from "../bridge/errorText";
import type { ActionContext } from "./context";

/**
 * The update banner's button: restarts into a staged update, or downloads
 * and installs the offered release (the program then quits). One at a time.
 */
export async function applyUpdate(ctx: ActionContext): Promise<void> {
  const s = ctx.get();
  const result = s.updateResult;
  if (s.applyingUpdate || !result?.hasUpdate || !result.release) return;
  const ready = result.readyToRestart === true;
  const release = result.release;
  ctx.update((state) => ({ ...state, applyingUpdate: true }));
  ctx.toast(
    ready
      ? ctx.tr("正在静默更新并自动重启 Corvane…", "Applying update & restarting Corvane…", "更新を適用して再起動中…")
      : ctx.t("正在后台下载更新包并校验 SHA-256…"),
  );
  try {
    if (ready) await ctx.api.applyStagedUpdateAndRestart();
    else await ctx.api.downloadAndInstallUpdate(release.downloadUrl, release.sha256 ?? "");
    ctx.toast(ctx.tr("正在自动重启以完成更新…", "Restarting Corvane to finish update…", "再起動して更新を完了します…"));
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`自动更新失败：${e}`, `Auto-update failed: ${e}`, `自動アップデート失敗：${e}`));
  } finally {
    ctx.update((state) => ({ ...state, applyingUpdate: false }));
  }
}
