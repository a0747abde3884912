import type { FolderRole } from "../bridge/records";
import { archive } from "./archive";
import type { ActionContext } from "./context";
import { deleteMessage } from "./deleteMessage";

/** Where a dragged row was dropped in the Sidebar. */
export type DropTarget =
  | { kind: "star" }
  | { kind: "archive" }
  | { kind: "trash" }
  | { kind: "folder"; folderId: string; role: FolderRole };

/**
 * A message dropped on a view or folder. A drop on the starred view stars it
 * even when it is starred already. Archive and trash run their own actions
 * (with their toasts) on a listed message, the bare call otherwise.
 */
export async function dropMessage(ctx: ActionContext, messageId: string, target: DropTarget): Promise<void> {
  ctx.cache.drop(messageId);
  const listed = ctx.get().messages.find((m) => m.id === messageId);
  switch (target.kind) {
    case "star":
      await ctx.api.toggleStar(messageId, true);
      break;
    case "archive":
      if (listed) await archive(ctx, listed);
      else await ctx.api.archiveMessage(messageId);
      break;
    case "trash":
      if (listed) await deleteMessage(ctx, listed);
      else await ctx.api.deleteMessage(messageId);
      break;
    case "folder":
      await ctx.api.moveMessage(messageId, target.folderId, target.role);
      break;
  }
  await ctx.query();
  await ctx.reload();
  if (target.kind === "star") ctx.toast(ctx.t("已拖拽添加星标"));
  if (target.kind === "folder") ctx.toast(ctx.t("已移动邮件到目标文件夹"), { offersUndo: true });
}
