// The standalone reader over the page, loaded on first use in a chunk of its
// own. It loads its message itself (GetMessageDetail), walks the list shown
// with Ctrl+Up / Ctrl+Down, and shows the HTML in the same sandbox as the
// pane ("allow-same-origin", no scripts), cleaned the same way, with the same
// link handling: a link goes to the system browser, never to a second view.

import { useEffect, useMemo, useState } from "react";
import { Archive, ChevronDown, ChevronUp, Forward, Reply, ReplyAll, Trash2, X } from "lucide-react";
import type { StandaloneReaderProps } from "../app/paneProps";
import { nativeApi } from "../bridge/nativeApi";
import type { MessageDetailResult } from "../bridge/records";
import { sanitizeHtml } from "../html/sanitize";
import { useI18n } from "../i18n/I18nProvider";
import { MessageFrame } from "./MessageFrame";
import { senderLabel, standaloneFrameDocument } from "./readerLogic";
import "./reader.css";

export default function StandaloneReaderModal(props: StandaloneReaderProps) {
  const { t, tr, locale } = useI18n();
  const { messageId, allMessages, onNavigateId, onClose } = props;
  const [detail, setDetail] = useState<MessageDetailResult | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let current = true;
    setDetail(null);
    setFailed(false);
    nativeApi.getMessageDetail(messageId).then(
      (d) => {
        if (!current) return;
        if (d) setDetail(d);
        else setFailed(true);
      },
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [messageId]);

  const at = allMessages.findIndex((m) => m.id === messageId);
  const prevId = at > 0 ? allMessages[at - 1].id : null;
  const nextId = at >= 0 && at + 1 < allMessages.length ? allMessages[at + 1].id : null;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      const target = e.key === "ArrowUp" ? prevId : e.key === "ArrowDown" ? nextId : undefined;
      if (target === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      if (target) onNavigateId(target);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [prevId, nextId, onNavigateId]);

  const message = detail?.message ?? null;
  const cleaned = useMemo(() => sanitizeHtml(detail?.preparedHtml ?? ""), [detail?.preparedHtml]);
  const account = props.accounts.find((a) => a.id === message?.accountId) ?? null;
  const date = message ? new Date(message.date) : null;

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div
        className="modal-window standalone-window"
        data-chunk="standalone-reader"
        data-reader-message-id={messageId}
        role="dialog"
        aria-label={t("独立阅读窗口")}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-header">
          <span>
            {t("独立阅读窗口")}
            {at >= 0 && <span className="reader-muted"> ({at + 1} / {allMessages.length})</span>}
          </span>
          <span className="standalone-header-actions">
            <button type="button" className="btn-icon" title={t("上一封 (Ctrl+↑)")} disabled={!prevId} onClick={() => prevId && onNavigateId(prevId)}>
              <ChevronUp size={16} />
            </button>
            <button type="button" className="btn-icon" title={t("下一封 (Ctrl+↓)")} disabled={!nextId} onClick={() => nextId && onNavigateId(nextId)}>
              <ChevronDown size={16} />
            </button>
            {message && (
              <>
                <button type="button" className="btn" onClick={() => props.onReply(message, false)}>
                  <Reply size={14} />
                  {t("回复")}
                </button>
                <button type="button" className="btn" onClick={() => props.onReply(message, true)}>
                  <ReplyAll size={14} />
                  {t("全部回复")}
                </button>
                <button type="button" className="btn" onClick={() => props.onForward(message)}>
                  <Forward size={14} />
                  {t("转发")}
                </button>
                <button
                  type="button"
                  className="btn-icon"
                  title={t("归档 (e / Ctrl+E)")}
                  onClick={() => {
                    props.onArchive(message);
                    onClose();
                  }}
                >
                  <Archive size={16} />
                </button>
                <button
                  type="button"
                  className="btn-icon danger"
                  title={t("删除 (Del)")}
                  onClick={() => {
                    props.onDelete(message);
                    onClose();
                  }}
                >
                  <Trash2 size={16} />
                </button>
              </>
            )}
            <button type="button" className="btn-icon" title={t("关闭 (Esc)")} onClick={onClose}>
              <X size={16} />
            </button>
          </span>
        </div>
        <div className="standalone-body">
          {failed ? (
            <div className="reader-muted">{t("邮件加载失败，请重试或关闭窗口")}</div>
          ) : !message ? (
            <div className="reader-muted">{t("正在加载邮件内容…")}</div>
          ) : (
            <>
              <div className="reader-meta">
                <span className="reader-dot" style={{ background: account?.color || "#0071e3" }} />
                <span>{account?.displayName || t("邮箱账号")}</span>
                <span>·</span>
                <span>{account?.emailAddress}</span>
                <span className="reader-date">{date && !Number.isNaN(date.getTime()) ? date.toLocaleString(locale) : message.date}</span>
              </div>
              <h1 className="reader-subject">{message.subject || t("(无主题)")}</h1>
              <div className="reader-sender-lines">
                <div>
                  {t("发件人：")}
                  <strong>{message.from.name || message.from.address}</strong>
                  {message.from.name && <span className="reader-muted"> &lt;{message.from.address}&gt;</span>}
                </div>
                <div className="reader-muted">
                  {t("收件人：")}
                  {(message.to ?? []).length > 0 ? (message.to ?? []).map(senderLabel).join(tr("、", ", ", "、")) : t("我")}
                </div>
              </div>
              {cleaned !== "" ? (
                <div className="standalone-paper">
                  <MessageFrame
                    document={standaloneFrameDocument(cleaned)}
                    title={t("独立窗口正文")}
                    initialHeight={500}
                    messageKey={message.id}
                    minHeight={460}
                    observe={false}
                  />
                </div>
              ) : (
                <div className="standalone-plain">{message.textBody || message.snippet}</div>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
