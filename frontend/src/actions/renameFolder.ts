import { errorText } from "../bridge/errorText";
import type { MailFolder } from "../bridge/records";
import type { ActionContext } from "./context";

export async function renameFolder(ctx: ActionContext, accountId: string, folder: MailFolder, newName: string): Promise<void> {
  try {
    await ctx.api.renameFolder(accountId, folder.id, newName);
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`重命名失败：${e}`, `Rename failed: ${e}`, `名称変更失敗：${e}`));
    return;
  }
  await ctx.reload();
  ctx.toast(ctx.tr(`已重命名为「${newName}」`, `Renamed to "${newName}"`, `「${newName}」に変更しました`));
}
