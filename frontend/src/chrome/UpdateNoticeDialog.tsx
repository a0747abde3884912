// The notice after an update check (and from the tool pages): an icon for
// success or failure, the title, the body and the OK button.

import { Check, TriangleAlert } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { UpdateNotice } from "../state/shellState";
import { Dialog } from "../ui/Dialog";

export function UpdateNoticeDialog({ notice, onClose }: { notice: UpdateNotice; onClose(): void }) {
  const { tr } = useI18n();
  return (
    <Dialog width={390} maxPercent={90} role="alertdialog" onClose={onClose}>
      <div className="modal-body notice-body">
        <span
          className="notice-icon"
          style={notice.isError ? { color: "#d97706", background: "rgba(245,158,11,0.14)" } : { color: "#10b981", background: "rgba(16,185,129,0.14)" }}
        >
          {notice.isError ? <TriangleAlert size={22} /> : <Check size={22} />}
        </span>
        <h3 className="notice-title">{notice.title}</h3>
        <p className="notice-text">{notice.body}</p>
        <button type="button" className="btn btn-primary" autoFocus onClick={onClose}>
          {tr("好", "OK", "OK")}
        </button>
      </div>
    </Dialog>
  );
}
