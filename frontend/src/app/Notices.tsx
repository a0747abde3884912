// The toast and the undo-send pill at the bottom of the window. While the
// pill shows, no toast is drawn; the outcome of a send is then shown inside
// the pill, so that the result of a message pushed out of the queue by a
// newer one is seen.

import { Send, Undo2 } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { Toast, WaitingSend } from "../state/shellState";

export function ToastBanner({ toast, onUndo }: { toast: Toast; onUndo(): void }) {
  const { t } = useI18n();
  return (
    <div className="toast-banner" role="status">
      <span>{toast.text}</span>
      {toast.offersUndo && (
        <button type="button" onClick={onUndo}>
          {t("撤销")}
        </button>
      )}
    </div>
  );
}

export function UndoSendPill(props: { waiting: WaitingSend; note: string | null; onUndoSend(): void; onSendNow(): void }) {
  const { tr } = useI18n();
  const n = props.waiting.secondsLeft;
  return (
    <div className="undo-send-pill" role="status">
      <Send size={15} />
      <span>
        {props.note !== null && <span className="undo-send-note">{props.note}</span>}
        {tr(`邮件将在 ${n} 秒后发送…`, `Sending email in ${n}s…`, `${n} 秒後に送信します…`)}
      </span>
      <button type="button" className="undo-send-btn primary" onClick={props.onUndoSend}>
        <Undo2 size={14} />
        {tr("撤销发送", "Undo Send", "送信取消")}
      </button>
      <button type="button" className="undo-send-btn" onClick={props.onSendNow}>
        {tr("立即发送", "Send Now", "今すぐ送信")}
      </button>
    </div>
  );
}
