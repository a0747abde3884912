// The reader beside the list. A plain stand-in until the reader itself lands
// here: the toolbar's message actions, subject, sender and the plain text of
// the message (the HTML view with its cleaning comes with the reader).

import type { ReactNode } from "react";
import { Archive, Forward, Mail, MailOpen, Reply, ReplyAll, Star, Trash2 } from "lucide-react";
import type { ReaderProps } from "../app/paneProps";
import { useI18n } from "../i18n/I18nProvider";

export function ReaderPane(props: ReaderProps) {
  const { t } = useI18n();
  const message = props.detail?.message ?? props.previewHeader;
  if (!message) {
    return (
      <section className="reader-pane">
        <div className="reader-empty">{t("选择一封邮件开始阅读")}</div>
      </section>
    );
  }
  const button = (title: string, icon: ReactNode, run: () => void) => (
    <button type="button" className="btn-icon" title={title} aria-label={title} onClick={run}>
      {icon}
    </button>
  );
  return (
    <section className="reader-pane">
      <div className="reader-toolbar">
        <div>
          {button(t("回复 (r / Ctrl+Shift+R)"), <Reply size={16} />, () => props.onReply(message, false))}
          {button(t("全部回复 (a)"), <ReplyAll size={16} />, () => props.onReply(message, true))}
          {button(t("转发 (f / Ctrl+Shift+F)"), <Forward size={16} />, () => props.onForward(message))}
        </div>
        <div>
          {button(t("归档 (e / Ctrl+E)"), <Archive size={16} />, () => props.onArchive(message))}
          {button(t("星标 (s)"), <Star size={16} fill={message.isStarred ? "currentColor" : "none"} />, () => props.onToggleStar(message))}
          {button(t("切换已读 / 未读 (u)"), message.isRead ? <MailOpen size={16} /> : <Mail size={16} />, () => props.onToggleRead(message))}
          {button(t("删除 (Del)"), <Trash2 size={16} />, () => props.onDelete(message))}
        </div>
      </div>
      <div className="reader-scroll">
        <h1 className="reader-subject">{message.subject || t("(无主题)")}</h1>
        <div className="reader-meta">
          {message.from.name} &lt;{message.from.address}&gt;
        </div>
        {props.loadingDetail ? (
          <div className="skeleton-line" />
        ) : (
          <div className="reader-plain">{props.detail?.message.textBody || message.snippet}</div>
        )}
      </div>
    </section>
  );
}
