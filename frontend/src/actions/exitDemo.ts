import type { ActionContext } from "./context";

export async function exitDemo(ctx: ActionContext): Promise<void> {
  ctx.cache.clear();
  await ctx.api.exitDemoWorkspace();
  await ctx.reload();
  await ctx.query();
  ctx.toast(ctx.t("已退出演示工作台"));
}
