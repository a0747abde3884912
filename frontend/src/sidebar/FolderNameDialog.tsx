// The Sidebar's dialog for a new folder's name or a folder's new name. The
// save is awaited (its failure is reported by the action as a toast) and the
// dialog closes after the attempt either way; while it runs the dialog stays
// put and a second save cannot start.

import { useEffect, useRef, useState } from "react";
import type { MailFolder } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { Dialog } from "../ui/Dialog";

export type FolderDialogMode =
  | { mode: "create"; accountId: string; accountName: string }
  | { mode: "rename"; accountId: string; folder: MailFolder };

export interface FolderNameDialogProps {
  dialog: FolderDialogMode;
  /** Resolves when the attempt is over, whether or not it succeeded. */
  onSave(name: string): Promise<void>;
  onClose(): void;
}

export function FolderNameDialog({ dialog, onSave, onClose }: FolderNameDialogProps) {
  const { t, tr } = useI18n();
  const [name, setName] = useState(dialog.mode === "rename" ? dialog.folder.displayName : "");
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const trimmed = name.trim();

  const save = async () => {
    if (trimmed === "" || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await onSave(trimmed);
    } catch {
      // The action has shown its failure; the dialog closes after the attempt either way.
    } finally {
      savingRef.current = false;
      setSaving(false);
      setName("");
      closeRef.current();
    }
  };

  // Escape belongs to this dialog while it is open, before the window's keyboard map.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!savingRef.current) closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const close = () => {
    if (!savingRef.current) onClose();
  };
  const title =
    dialog.mode === "create"
      ? tr(`新建文件夹 · ${dialog.accountName}`, `New Folder · ${dialog.accountName}`, `新規フォルダ · ${dialog.accountName}`)
      : tr("重命名文件夹", "Rename Folder", "フォルダ名を変更");

  return (
    <Dialog width={380} title={title} closeTitle={t("关闭")} onClose={close}>
      <div className="modal-body">
        <input
          className="input-field"
          autoFocus
          value={name}
          placeholder={tr("输入文件夹名称（支持中文）", "Enter folder name", "フォルダ名を入力")}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              void save();
            }
          }}
        />
      </div>
      <div className="modal-footer">
        <button type="button" className="btn" disabled={saving} onClick={close}>
          {t("取消")}
        </button>
        <button type="button" className="btn btn-primary" disabled={trimmed === "" || saving} onClick={() => void save()}>
          {saving ? tr("保存中…", "Saving…", "保存中…") : t("保存")}
        </button>
      </div>
    </Dialog>
  );
}
