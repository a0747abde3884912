import { errorText } from "../bridge/errorText";
import type { ActionContext } from "./context";

/** Creates a server folder; the new folder arrives with the bootstrap (the list is not queried). */
export async function createFolder(ctx: ActionContext, accountId: string, name: string): Promise<void> {
  try {
    await ctx.api.createFolder(accountId, name);
  } catch (error) {
    const e = errorText(error);
    ctx.toast(ctx.tr(`创建文件夹失败：${e}`, `Failed to create folder: ${e}`, `フォルダ作成失敗：${e}`));
    return;
  }
  await ctx.reload();
  ctx.toast(ctx.tr(`已创建文件夹「${name}」`, `Created folder "${name}"`, `フォルダ「${name}」を作成しました`));
}
