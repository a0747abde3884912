import { errorText } from "../bridge/errorText";
import type { MailFolder } from "../bridge/records";
import { START_NAV } from "../state/shellState";
import type { ActionContext } from "./context";

/**
 * Deletes a server folder, without confirmation. When the page shows that
 * folder it goes to the unified inbox (set alone: the list query follows by
 * itself), so only the bootstrap reloads here.
 */
export async function deleteFolder(ctx: ActionContext, accountId: string, folder: MailFolder): Promise<void> {
  try {
    await ctx.api.deleteFolder(accountId, folder.id);
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`删除文件夹失败：${e}`, `Delete folder failed: ${e}`, `フォルダ削除失敗：${e}`));
    return;
  }
  ctx.cache.clear();
  const nav = ctx.get().nav;
  if (nav.kind === "folder" && nav.folderId === folder.id) {
    ctx.update((s) => ({ ...s, nav: START_NAV }));
    await ctx.reload();
  } else {
    await ctx.reload();
    await ctx.query();
  }
  const name = folder.displayName;
  ctx.toast(ctx.tr(`已删除文件夹「${name}」`, `Deleted folder "${name}"`, `フォルダ「${name}」を削除しました`));
}
