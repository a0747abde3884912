import { errorText } from "../bridge/errorText";
import { plural, type ActionContext } from "./context";

/** Fetches older mail of the folder on show; one load at a time. */
export async function loadOlder(ctx: ActionContext): Promise<void> {
  const { nav, loadingOlder } = ctx.get();
  if (nav.kind !== "folder" || loadingOlder) return;
  ctx.update((s) => ({ ...s, loadingOlder: true }));
  try {
    const n = await ctx.api.loadOlderMessages(nav.accountId, nav.folderId);
    await ctx.query();
    await ctx.reload();
    ctx.toast(
      n > 0
        ? ctx.tr(`已拉取更早的 ${n} 封邮件`, `Loaded ${n} older email${plural(n)}`, `過去のメールを ${n} 件読み込みました`)
        : ctx.tr("已加载该文件夹全部历史邮件", "All older emails in this folder are loaded", "このフォルダの過去のメールはすべて読み込み済みです"),
    );
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`拉取失败：${e}`, `Load failed: ${e}`, `読み込み失敗：${e}`));
  } finally {
    ctx.update((s) => ({ ...s, loadingOlder: false }));
  }
}
