// Actions whose failure the page would otherwise not show (toggle, archive,
// delete, move, batch, undo, the composer openings and the others that do
// not catch a rejection) run through this guard: a rejected step ends the
// action (the steps after it do not run, nothing is refreshed) and its error
// is shown in a toast, so a change that did not happen never looks as if it
// had.

import { errorText } from "../bridge/errorText";
import type { ActionContext } from "./context";

export function actionFailedText(ctx: ActionContext, error: unknown): string {
  const e = errorText(error);
  return ctx.tr(`操作失败：${e}`, `Action failed: ${e}`, `操作に失敗しました：${e}`);
}

export async function guarded<T>(ctx: ActionContext, run: () => Promise<T>): Promise<T | undefined> {
  try {
    return await run();
  } catch (error) {
    ctx.toast(actionFailedText(ctx, error));
    return undefined;
  }
}
