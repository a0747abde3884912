// An account's settings: its display name, colour and signature, and the
// button that removes the account at once.

import { Trash2 } from "lucide-react";
import type { MailAccount } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import type { AccountSettingsDraft } from "../state/shellState";
import { ColorDots } from "../ui/ColorDots";
import { Dialog } from "../ui/Dialog";

export interface AccountSettingsDialogProps {
  account: MailAccount;
  draft: AccountSettingsDraft;
  onChange(change: Partial<Pick<AccountSettingsDraft, "displayName" | "color" | "signature">>): void;
  onSave(): void;
  onRemove(): void;
  onClose(): void;
}

export function AccountSettingsDialog({ account, draft, onChange, onSave, onRemove, onClose }: AccountSettingsDialogProps) {
  const { t, tr } = useI18n();
  const email = account.emailAddress;
  return (
    <Dialog width={480} title={tr(`管理账号 · ${email}`, `Manage Account · ${email}`, `アカウント管理 · ${email}`)} closeTitle={t("关闭")} onClose={onClose}>
      <div className="modal-body account-settings">
        <label className="field-label">
          <span>{t("账号显示名称")}</span>
          <input className="input-field" value={draft.displayName} onChange={(event) => onChange({ displayName: event.target.value })} />
        </label>
        <div className="field-label">
          <span>{t("账号色标：")}</span>
          <ColorDots value={draft.color} onChange={(color) => onChange({ color })} />
        </div>
        <label className="field-label">
          <span>{t("发件默认签名")}</span>
          <textarea
            className="input-field"
            rows={3}
            value={draft.signature}
            placeholder={t("祝好，\n小林")}
            onChange={(event) => onChange({ signature: event.target.value })}
          />
        </label>
      </div>
      <div className="modal-footer">
        <button type="button" className="btn btn-danger" style={{ marginRight: "auto" }} onClick={onRemove}>
          <Trash2 size={14} />
          {t("移除此账号")}
        </button>
        <button type="button" className="btn" onClick={onClose}>
          {t("取消")}
        </button>
        <button type="button" className="btn btn-primary" onClick={onSave}>
          {t("保存")}
        </button>
      </div>
    </Dialog>
  );
}
