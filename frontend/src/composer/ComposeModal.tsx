// The composer, loaded on first use in a chunk of its own. A plain stand-in
// until the composer itself lands here: recipients, subject and text, and the
// send path with the undo-send queue (a delay above 0 queues the message and
// closes; 0 sends at once).

import { useState } from "react";
import type { ComposeModalProps } from "../app/paneProps";
import { errorText } from "../bridge/errorText";
import { nativeApi } from "../bridge/nativeApi";
import type { EmailAddress, SendEmailRequest } from "../bridge/records";
import { textToHtml } from "../html/escape";
import { useI18n } from "../i18n/I18nProvider";

function addressList(text: string): EmailAddress[] {
  return text
    .split(/[,;，；\s]+/)
    .filter((a) => a !== "")
    .map((address) => ({ name: "", address }));
}

const listText = (list: EmailAddress[] | undefined) => (list ?? []).map((a) => a.address).join(", ");

export default function ComposeModal(props: ComposeModalProps) {
  const { t } = useI18n();
  const init = props.init;
  const [to, setTo] = useState(listText(init.to));
  const [cc, setCc] = useState(listText(init.cc));
  const [subject, setSubject] = useState(init.subject);
  const [body, setBody] = useState(init.bodyText);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");

  const send = async () => {
    const recipients = addressList(to);
    if (recipients.length === 0) {
      setError(t("请至少填写一位有效收件人"));
      return;
    }
    const request: SendEmailRequest = {
      accountId: init.accountId,
      to: recipients,
      cc: addressList(cc),
      bcc: init.bcc ?? [],
      subject,
      textBody: body,
      htmlBody: `<div>${textToHtml(body)}</div>${init.quotedHtml ?? ""}`,
      inReplyTo: init.inReplyTo,
      references: init.references,
      attachments: [...(init.attachments ?? []), ...(init.inlineAttachments ?? [])],
      draftMessageId: init.draftMessageId,
    };
    if (props.undoSendDelay > 0) {
      props.onQueueSend(request, { ...init, to: recipients, cc: addressList(cc), subject, bodyText: body });
      props.onClose();
      return;
    }
    setSending(true);
    try {
      await nativeApi.sendEmail(request);
      props.onSent(t("邮件已发送"));
      props.onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="modal-backdrop">
      <div className="modal-window compose-modal" data-chunk="composer" role="dialog" aria-label={t("撰写新邮件")}>
        <div className="modal-header">
          <span>{init.mode === "new" ? t("撰写新邮件") : init.mode === "forward" ? t("转发邮件") : t("回复邮件")}</span>
          <button type="button" className="btn-icon" title={t("关闭")} onClick={props.onClose}>
            ×
          </button>
        </div>
        <div className="modal-body">
          <input className="input-field compose-field" name="to" aria-label={t("收件人")} placeholder={t("收件人")} value={to} onChange={(e) => setTo(e.target.value)} />
          <input className="input-field compose-field" name="cc" aria-label={t("抄送")} placeholder={t("抄送邮箱...")} value={cc} onChange={(e) => setCc(e.target.value)} />
          <input className="input-field compose-field" name="subject" aria-label={t("主题")} placeholder={t("输入邮件主题...")} value={subject} onChange={(e) => setSubject(e.target.value)} />
          <textarea className="input-field compose-editor" name="body" aria-label={t("邮件正文")} rows={10} value={body} onChange={(e) => setBody(e.target.value)} />
          {error && <div className="compose-error">{error}</div>}
        </div>
        <div className="modal-footer">
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void send()}>
            {sending ? t("发送中…") : t("发送 (Ctrl+Enter)")}
          </button>
        </div>
      </div>
    </div>
  );
}
