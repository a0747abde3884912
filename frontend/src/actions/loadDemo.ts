import type { ActionContext } from "./context";

export async function loadDemo(ctx: ActionContext): Promise<void> {
  ctx.cache.clear();
  await ctx.api.loadDemoWorkspace();
  await ctx.reload();
  await ctx.query();
  ctx.toast(ctx.t("已加载 4 账号演示工作台"));
}
