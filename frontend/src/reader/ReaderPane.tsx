// The reader beside the list: a loading face with the selected row while its
// detail loads, an empty face, and the message with its toolbar, find and
// label bars, pills, remote-image banner, sender card, attachments, the
// sandboxed body frame (or plain text), the correspondence drawer and the
// quick reply. Everything it does to the mail goes through AppShell's
// callbacks; it calls the application itself only for attachment previews,
// the correspondence lists and opening links outside.
//
// State that outlives one message (zoom, the drawer's tab, the preview zoom,
// the highlight just copied, the quick reply's sending flag) lives here;
// everything per message lives in MessageView, which is keyed by the
// message so that showing another one starts it afresh.

import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  Archive,
  ChevronDown,
  ChevronUp,
  Download,
  ExternalLink,
  FileCode2,
  FileText,
  Forward,
  Image as ImageIcon,
  Mail,
  MailOpen,
  Maximize2,
  Minimize2,
  Moon,
  PenLine,
  Printer,
  Reply,
  ReplyAll,
  Search,
  Send,
  Star,
  Sun,
  Tag,
  Trash2,
  X,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import type { ReaderProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { AttachmentPreviewResult, CorrespondenceResult, MailAttachment, MailMessage, MessageDetailResult } from "../bridge/records";
import { sanitizeHtml } from "../html/sanitize";
import { useI18n } from "../i18n/I18nProvider";
import { READER_ZOOM, readNumberSetting, writeNumberSetting } from "../state/localSettings";
import { MessageFrame } from "./MessageFrame";
import { HeadersDialog, PreviewDialog, UnsubscribeDialog } from "./ReaderDialogs";
import {
  cardSizeText,
  findPieces,
  isPreviewable,
  localInputValue,
  paperOn,
  printDocument,
  readerFrameDocument,
  senderLabel,
  utcFromLocalInput,
  zoomStep,
  type PaperMode,
} from "./readerLogic";
import "./reader.css";

const SKELETON_WIDTHS = [92, 84, 76, 64, 88, 52];

function initialZoom(): number {
  const z = readNumberSetting(READER_ZOOM);
  return Number.isFinite(z) && z >= 80 && z <= 160 ? z : 100;
}

/** Prints a message from a hidden sandboxed frame that is removed again afterwards. */
export function printMessage(message: MailMessage, cleanedHtml: string, dateText: string): void {
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-same-origin allow-modals");
  frame.setAttribute("aria-hidden", "true");
  frame.className = "reader-print-frame";
  frame.style.cssText = "position:fixed;width:0;height:0;border:0;right:0;bottom:0;";
  let printed = false;
  frame.addEventListener("load", () => {
    if (printed) return;
    printed = true;
    window.setTimeout(() => {
      try {
        frame.contentWindow?.focus();
        frame.contentWindow?.print();
      } catch {
        // a frame we cannot reach prints nothing
      }
      window.setTimeout(() => frame.remove(), 1200);
    }, 150);
  });
  frame.srcdoc = printDocument(message, cleanedHtml, dateText);
  document.body.appendChild(frame);
}

function ReaderPaneImpl(props: ReaderProps) {
  countRender("reader");
  const { t } = useI18n();
  const [zoom, setZoomState] = useState(initialZoom);
  const [corrTab, setCorrTab] = useState<"subject" | "sender">("subject");
  const [previewZoom, setPreviewZoom] = useState(100);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const setZoom = (z: number) => {
    setZoomState(z);
    writeNumberSetting(READER_ZOOM, z);
  };

  const { detail, previewHeader, loadingDetail } = props;
  const loading = loadingDetail && previewHeader !== null && detail?.message.id !== previewHeader.id;

  if (loading && previewHeader) {
    return (
      <section className="reader-pane">
        <div className="reader-toolbar">
          <span className="reader-muted">{t("正在加载邮件正文…")}</span>
        </div>
        <div className="reader-scroll">
          <h1 className="reader-subject">{previewHeader.subject || t("(无主题)")}</h1>
          <SenderCard message={previewHeader} color={props.account?.color} showRecipients={false} />
          <p className="reader-muted">{previewHeader.snippet}</p>
          {SKELETON_WIDTHS.map((w) => (
            <div key={w} className="skeleton-line" style={{ width: `${w}%` }} />
          ))}
        </div>
      </section>
    );
  }
  if (!detail) {
    return (
      <section className="reader-pane">
        <div className="reader-empty">
          <Mail size={34} strokeWidth={1.3} />
          <div>{t("选择一封邮件开始阅读")}</div>
          <div className="reader-hint">{t("双击邮件可在独立窗口对照阅读 · 按 Ctrl+K 呼出命令面板")}</div>
        </div>
      </section>
    );
  }
  return (
    <MessageView
      key={detail.message.id}
      {...props}
      detail={detail}
      zoom={zoom}
      setZoom={setZoom}
      corrTab={corrTab}
      setCorrTab={setCorrTab}
      previewZoom={previewZoom}
      setPreviewZoom={setPreviewZoom}
      copiedId={copiedId}
      setCopiedId={setCopiedId}
      sending={sending}
      setSending={setSending}
    />
  );
}

export const ReaderPane = memo(ReaderPaneImpl);

interface MessageViewProps extends ReaderProps {
  detail: MessageDetailResult;
  zoom: number;
  setZoom(z: number): void;
  corrTab: "subject" | "sender";
  setCorrTab(tab: "subject" | "sender"): void;
  previewZoom: number;
  setPreviewZoom(z: number): void;
  copiedId: string | null;
  setCopiedId(id: string | null): void;
  sending: boolean;
  setSending(on: boolean): void;
}

function SenderCard({ message, color, showRecipients }: { message: MailMessage; color?: string; showRecipients: boolean }) {
  const { t, tr } = useI18n();
  const accent = color || "#0071e3";
  const who = senderLabel(message.from);
  const to = message.to ?? [];
  const cc = message.cc ?? [];
  const join = tr("、", ", ", "、");
  return (
    <div className="reader-sender-card">
      <div className="reader-avatar" style={{ color: accent, background: `${accent}1f` }}>
        {(who.trim()[0] ?? "?").toUpperCase()}
      </div>
      <div className="reader-sender-lines">
        <div>
          <strong>{message.from.name || message.from.address}</strong>{" "}
          {message.from.name && <span className="reader-muted">&lt;{message.from.address}&gt;</span>}
        </div>
        {showRecipients && (
          <div className="reader-muted">
            {t("收件人：")}
            {to.length > 0 ? to.map(senderLabel).join(join) : t("我")}
            {cc.length > 0 && (
              <>
                {" · "}
                {t("抄送：")}
                {cc.map(senderLabel).join(join)}
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function MessageView(props: MessageViewProps) {
  const { t, tr, locale } = useI18n();
  const { detail, zoom, setZoom, isDark, account } = props;
  const message = detail.message;
  const [paperMode, setPaperMode] = useState<PaperMode>("auto");
  const [findOpen, setFindOpen] = useState(false);
  const [findText, setFindText] = useState("");
  const [labelOpen, setLabelOpen] = useState(false);
  const [label, setLabel] = useState(message.label ?? "");
  const [note, setNote] = useState(message.note ?? "");
  const [snooze, setSnooze] = useState(localInputValue(message.snoozeUntil));
  const [reply, setReply] = useState("");
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [lists, setLists] = useState<CorrespondenceResult | null>(null);
  const [unsubscribeUrl, setUnsubscribeUrl] = useState<string | null>(null);
  const [headersOpen, setHeadersOpen] = useState(false);
  const [preview, setPreview] = useState<AttachmentPreviewResult | null>(null);
  const previewLoading = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const cleaned = useMemo(() => sanitizeHtml(detail.preparedHtml), [detail.preparedHtml]);
  const paper = paperOn(paperMode, cleaned);
  const frameDoc = useMemo(
    () => readerFrameDocument(cleaned, { isDark, paper, paperMode, zoom }),
    [cleaned, isDark, paper, paperMode, zoom],
  );
  const dateText = useMemo(() => {
    const d = new Date(message.date);
    return Number.isNaN(d.getTime())
      ? message.date
      : d.toLocaleString(locale, { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: false });
  }, [message.date, locale]);

  const print = () => printMessage(message, cleaned, new Date(message.date).toLocaleString());

  // Keys while the pane is mounted. Escape is caught before the page's own
  // handler while one of the pane's dialogs or the find bar is open.
  const keyState = useRef({ preview, headersOpen, unsubscribeUrl, findOpen, zoom });
  keyState.current = { preview, headersOpen, unsubscribeUrl, findOpen, zoom };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = keyState.current;
      // A dialog over the page (the composer, the standalone reader, the
      // palette) has the keys; the pane's own dialogs do not count.
      if (Array.from(document.querySelectorAll(".modal-backdrop")).some((b) => !b.classList.contains("reader-backdrop"))) return;
      if (e.key === "Escape") {
        if (e.defaultPrevented) return;
        const close = s.preview
          ? () => setPreview(null)
          : s.headersOpen
            ? () => setHeadersOpen(false)
            : s.unsubscribeUrl
              ? () => setUnsubscribeUrl(null)
              : s.findOpen
                ? () => {
                    setFindOpen(false);
                    setFindText("");
                  }
                : null;
        if (close) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
        return;
      }
      const ctrl = e.ctrlKey || e.metaKey;
      if (!ctrl || e.defaultPrevented) return;
      if (e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        setFindOpen((open) => {
          if (open) setFindText("");
          return !open;
        });
      } else if (e.altKey) {
        return;
      } else if (e.key === "=" || e.key === "+") {
        e.preventDefault();
        setZoom(zoomStep(s.zoom, 1));
      } else if (e.key === "-") {
        e.preventDefault();
        setZoom(zoomStep(s.zoom, -1));
      } else if (e.key === "0") {
        e.preventDefault();
        setZoom(100);
      } else if (e.key.toLowerCase() === "p" && !e.shiftKey) {
        e.preventDefault();
        print();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [cleaned]);

  const openAttachment = async (a: MailAttachment) => {
    if (!isPreviewable(a)) {
      props.onSaveAttachment(a.id);
      return;
    }
    if (previewLoading.current) return;
    previewLoading.current = true;
    try {
      const result = await nativeApi.getAttachmentPreview(a.id);
      if (!mounted.current) return;
      if (result && (result.kind === "image" || result.kind === "text")) {
        props.setPreviewZoom(100);
        setPreview(result);
      } else {
        props.onSaveAttachment(a.id);
      }
    } catch {
      if (mounted.current) props.onSaveAttachment(a.id);
    } finally {
      previewLoading.current = false;
    }
  };

  const chooseTab = (tab: "subject" | "sender") => {
    props.setCorrTab(tab);
    setDrawerOpen(true);
    if (lists === null) {
      setLists({ sameSubject: [], sameSender: [] });
      nativeApi.getCorrespondence(message.id).then(
        (r) => mounted.current && setLists(r),
        () => mounted.current && setLists({ sameSubject: [], sameSender: [] }),
      );
    }
  };

  const sendQuick = async () => {
    const text = reply.trim();
    if (text === "" || props.sending) return;
    props.setSending(true);
    try {
      await props.onQuickReplySend(message, text);
      if (mounted.current) setReply("");
    } catch {
      // the text stays for another try
    } finally {
      props.setSending(false);
    }
  };

  const copyPill = (id: string, value: string, pillLabel: string) => {
    props.onCopyHighlight(value, pillLabel);
    props.setCopiedId(id);
    window.setTimeout(() => props.setCopiedId(null), 1500);
  };

  const icon = (title: string, node: ReactNode, run: () => void, extra = "") => (
    <button type="button" className={`btn-icon ${extra}`} title={title} aria-label={title} onClick={run}>
      {node}
    </button>
  );

  const files = (message.attachments ?? []).filter((a) => !a.isInline);
  const highlights = message.highlights ?? [];
  const hasPills = highlights.length > 0 || detail.blockedTrackerCount > 0 || !!detail.unsubscribeUrl || !!message.label || !!message.note;
  const isDraft = message.folderRole === "drafts";
  const bodyText = message.textBody || message.snippet;
  const drawerList = lists ? (props.corrTab === "subject" ? lists.sameSubject : lists.sameSender) : [];

  return (
    <section className="reader-pane" data-reader-message-id={message.id}>
      <div className="reader-toolbar">
        <div className="reader-toolbar-group">
          {isDraft && (
            <button type="button" className="btn btn-primary" onClick={() => props.onResumeDraft(message)}>
              <PenLine size={14} />
              {t("继续编辑草稿")}
            </button>
          )}
          <button type="button" className="btn" title={t("回复 (r / Ctrl+Shift+R)")} onClick={() => props.onReply(message, false)}>
            <Reply size={14} />
            {t("回复")}
          </button>
          <button type="button" className="btn" title={t("全部回复 (a)")} onClick={() => props.onReply(message, true)}>
            <ReplyAll size={14} />
            {t("全部回复")}
          </button>
          <button type="button" className="btn" title={t("转发 (f / Ctrl+Shift+F)")} onClick={() => props.onForward(message)}>
            <Forward size={14} />
            {t("转发")}
          </button>
        </div>
        <div className="reader-toolbar-group">
          {icon(t("归档 (e / Ctrl+E)"), <Archive size={16} />, () => props.onArchive(message))}
          {icon(
            t("星标 (s)"),
            <Star size={16} color={message.isStarred ? "#f59e0b" : "currentColor"} fill={message.isStarred ? "#f59e0b" : "none"} />,
            () => props.onToggleStar(message),
          )}
          {icon(t("切换已读 / 未读 (u)"), message.isRead ? <MailOpen size={16} /> : <Mail size={16} />, () => props.onToggleRead(message))}
          {icon(t("删除 (Del)"), <Trash2 size={16} />, () => props.onDelete(message), "danger")}
          {icon(t("标签 / 备注 / 提醒"), <Tag size={16} />, () => setLabelOpen((o) => !o), labelOpen ? "active" : "")}
          {icon(
            t("正文查找 (Ctrl+Alt+F)"),
            <Search size={16} />,
            () => {
              if (findOpen) setFindText("");
              setFindOpen(!findOpen);
            },
            findOpen ? "active" : "",
          )}
          {isDark && cleaned !== "" &&
            icon(paper ? t("切回深色正文阅读") : t("以浅色纸面阅读此邮件"), paper ? <Moon size={16} /> : <Sun size={16} />, () =>
              setPaperMode(paper ? "dark" : "light"),
            )}
          <span className="reader-divider" />
          {icon(t("缩小正文 (Ctrl+-)"), <ZoomOut size={16} />, () => setZoom(zoomStep(zoom, -1)))}
          {zoom !== 100 && (
            <button type="button" className="btn reader-zoom-pct" title={t("重置缩放 (Ctrl+0)")} onClick={() => setZoom(100)}>
              {zoom}%
            </button>
          )}
          {icon(t("放大正文 (Ctrl+=)"), <ZoomIn size={16} />, () => setZoom(zoomStep(zoom, 1)))}
          <span className="reader-divider" />
          {icon(t("查看邮件头与技术信息"), <FileCode2 size={16} />, () => setHeadersOpen(true))}
          {icon(t("打印 / 导出 PDF (Ctrl+P)"), <Printer size={16} />, print)}
          {icon(t("导出为 .eml 文件"), <Download size={16} />, () => props.onExportEML(message.id))}
          {icon(t("在独立窗口打开 (Ctrl+Shift+O)"), <ExternalLink size={16} />, () => props.onOpenStandalone(message))}
          {icon(t("专注阅读"), props.focusMode ? <Minimize2 size={16} /> : <Maximize2 size={16} />, props.onToggleFocus, props.focusMode ? "active" : "")}
        </div>
      </div>
      {findOpen && (
        <div className="reader-find-bar">
          <Search size={14} />
          <input
            className="input-field"
            autoFocus
            value={findText}
            placeholder={t("在当前邮件正文中高亮查找...")}
            onChange={(e) => setFindText(e.target.value)}
          />
          <button
            type="button"
            className="btn-icon"
            title={t("关闭")}
            onClick={() => {
              setFindOpen(false);
              setFindText("");
            }}
          >
            <X size={15} />
          </button>
        </div>
      )}
      {labelOpen && (
        <div className="reader-label-bar">
          <input className="input-field" value={label} placeholder={t("标签（如 今日必看）")} onChange={(e) => setLabel(e.target.value)} />
          <input className="input-field" value={note} placeholder={t("私人备注...")} onChange={(e) => setNote(e.target.value)} />
          <input className="input-field reader-snooze" type="datetime-local" value={snooze} onChange={(e) => setSnooze(e.target.value)} />
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              props.onUpdateMeta(message.id, label.trim(), note.trim(), utcFromLocalInput(snooze));
              setLabelOpen(false);
            }}
          >
            {t("保存")}
          </button>
        </div>
      )}
      <div className="reader-scroll">
        <div className="reader-meta">
          <span className="reader-dot" style={{ background: account?.color || "#0071e3" }} />
          <span>{account?.displayName || t("邮箱账号")}</span>
          <span>·</span>
          <span>{account?.emailAddress}</span>
          <span className="reader-date">{dateText}</span>
        </div>
        <h1 className="reader-subject">{message.subject || t("(无主题)")}</h1>
        {hasPills && (
          <div className="reader-pills">
            {highlights.map((h) => {
              const kind = h.kind === "verificationCode" ? "otp" : h.kind === "trackingNumber" ? "track" : "amount";
              const copied = props.copiedId === h.id;
              return (
                <button
                  key={h.id}
                  type="button"
                  className={`smart-pill ${kind}${copied ? " copied" : ""}`}
                  onClick={() => copyPill(h.id, h.copyValue, h.label)}
                >
                  {copied ? `${t("已复制")} ${h.copyValue}` : h.label}
                </button>
              );
            })}
            {detail.blockedTrackerCount > 0 && (
              <span className="smart-pill amount reader-tracker-pill">
                {tr(
                  `已拦截 ${detail.blockedTrackerCount} 个追踪像素`,
                  `Blocked ${detail.blockedTrackerCount} tracker${detail.blockedTrackerCount === 1 ? "" : "s"}`,
                  `${detail.blockedTrackerCount} 個のトラッキングピクセルをブロック`,
                )}
              </span>
            )}
            {detail.unsubscribeUrl && (
              <button
                type="button"
                className="smart-pill reader-unsubscribe-pill"
                title={detail.unsubscribeUrl}
                onClick={() => setUnsubscribeUrl(detail.unsubscribeUrl ?? null)}
              >
                {t("一键退订")}
              </button>
            )}
            {message.label && <span className="smart-pill reader-label-pill">{t("标签：")}{message.label}</span>}
            {message.note && <span className="smart-pill reader-note-pill">{t("备注：")}{message.note}</span>}
          </div>
        )}
        {detail.blockedRemoteImageCount > 0 && (
          <div className="reader-banner reader-images-banner">
            <span>
              {tr(
                `已拦截 ${detail.blockedRemoteImageCount} 张外部远程图片以保护隐私`,
                `Blocked ${detail.blockedRemoteImageCount} remote image${detail.blockedRemoteImageCount === 1 ? "" : "s"} to protect your privacy`,
                `プライバシー保護のため外部画像 ${detail.blockedRemoteImageCount} 件をブロックしました`,
              )}
            </span>
            <button type="button" className="btn" onClick={() => props.onLoadRemoteImages(message.id)}>
              {t("仅本次显示图片")}
            </button>
          </div>
        )}
        <SenderCard message={message} color={account?.color} showRecipients />
        {files.length > 0 && (
          <div className="reader-attachments">
            {files.length >= 2 && (
              <div className="reader-attachments-head">
                <span>{tr(`共 ${files.length} 个附件`, `${files.length} attachments`, `添付ファイル ${files.length} 件`)}</span>
                <button type="button" className="btn" onClick={() => props.onSaveAllAttachments(message.id)}>
                  {t("全部保存")}
                </button>
              </div>
            )}
            <div className="reader-attachment-grid">
              {files.map((a) => {
                const previewable = isPreviewable(a);
                return (
                  <div key={a.id} className="att-card" data-attachment-id={a.id}>
                    <button
                      type="button"
                      className="att-open"
                      title={previewable ? t("点击预览附件") : t("点击保存附件")}
                      onClick={() => void openAttachment(a)}
                    >
                      {(a.mimeType || "").startsWith("image/") ? <ImageIcon size={18} /> : <FileText size={18} />}
                      <span className="att-name">{a.filename}</span>
                      <span className="reader-muted">{cardSizeText(a.size)}</span>
                      {previewable && <span className="att-preview-tag">{t("预览")}</span>}
                    </button>
                    <button type="button" className="btn-icon" title={t("保存到本地")} onClick={() => props.onSaveAttachment(a.id)}>
                      <Download size={15} />
                    </button>
                  </div>
                );
              })}
            </div>
          </div>
        )}
        {cleaned !== "" ? (
          <MessageFrame
            document={frameDoc}
            title={t("邮件正文")}
            initialHeight={420}
            messageKey={message.id}
            minHeight={360}
            observe
            findText={findOpen ? findText : null}
            className={`reader-frame${paper ? " paper" : ""}`}
          />
        ) : (
          <div className="reader-plain" style={{ fontSize: `${Math.round(14.5 * zoom) / 100}px` }}>
            {findOpen
              ? findPieces(bodyText, findText).map((p, i) =>
                  p.hit ? (
                    <mark key={i} className="reader-find-mark">
                      {p.text}
                    </mark>
                  ) : (
                    p.text
                  ),
                )
              : bodyText}
          </div>
        )}
        <div className="reader-correspondence">
          <div className="reader-chips">
            <button type="button" className={`filter-chip${drawerOpen && props.corrTab === "subject" ? " active" : ""}`} onClick={() => chooseTab("subject")}>
              {t("同主题")} ({detail.sameSubjectCount})
            </button>
            <button type="button" className={`filter-chip${drawerOpen && props.corrTab === "sender" ? " active" : ""}`} onClick={() => chooseTab("sender")}>
              {t("与此人往来")} ({detail.sameSenderCount})
            </button>
            <button type="button" className="btn-icon" onClick={() => (drawerOpen ? setDrawerOpen(false) : chooseTab(props.corrTab))}>
              {drawerOpen ? <ChevronUp size={15} /> : <ChevronDown size={15} />}
            </button>
          </div>
          {drawerOpen && (
            <div className="reader-drawer">
              {drawerList.length === 0 ? (
                <div className="reader-muted">{t("暂无更多往来邮件")}</div>
              ) : (
                drawerList.map((m) => (
                  <button
                    key={m.id}
                    type="button"
                    className={`reader-drawer-row${m.id === message.id ? " current" : ""}`}
                    onClick={() => props.onJumpToMessage(m.id)}
                  >
                    <span className="reader-drawer-title">
                      {senderLabel(m.from)} · {m.subject}
                    </span>
                    <span className="reader-muted">{new Date(m.date).toLocaleDateString(locale)}</span>
                  </button>
                ))
              )}
            </div>
          )}
        </div>
      </div>
      <div className="quick-reply-bar">
        <div className="reader-quick-row">
          <textarea
            id="corvane-quick-reply"
            className="input-field quick-reply-input"
            value={reply}
            placeholder={tr(
              `快速回复 ${senderLabel(message.from)}... (Ctrl+Enter 发送)`,
              `Quick reply to ${senderLabel(message.from)}… (Ctrl+Enter to send)`,
              `${senderLabel(message.from)} にクイック返信… (Ctrl+Enter で送信)`,
            )}
            onChange={(e) => setReply(e.target.value)}
            onKeyDown={(e) => {
              if ((e.ctrlKey || e.metaKey) && e.key === "Enter") {
                e.preventDefault();
                void sendQuick();
              }
            }}
          />
          <div className="reader-quick-buttons">
            <button type="button" className="btn btn-primary" disabled={props.sending || reply.trim() === ""} onClick={() => void sendQuick()}>
              <Send size={14} />
              {props.sending ? t("发送中") : t("发送")}
            </button>
            <button type="button" className="btn-icon" title={t("展开到完整写信窗口")} onClick={() => props.onReply(message, false)}>
              <Maximize2 size={15} />
            </button>
          </div>
        </div>
        <div className="quick-reply-hint">
          {t("发件身份：")}
          {account?.displayName || t("默认账号")} ({account?.emailAddress ?? ""}) · {t("Ctrl+Enter 发送 · e 归档 · 双击独立窗口")}
        </div>
      </div>
      {unsubscribeUrl && <UnsubscribeDialog url={unsubscribeUrl} onClose={() => setUnsubscribeUrl(null)} />}
      {headersOpen && (
        <HeadersDialog message={message} unsubscribeUrl={detail.unsubscribeUrl} onCopy={props.onCopyHighlight} onClose={() => setHeadersOpen(false)} />
      )}
      {preview && (
        <PreviewDialog
          preview={preview}
          zoom={props.previewZoom}
          onZoom={props.setPreviewZoom}
          onSave={() => props.onSaveAttachment(preview.id)}
          onClose={() => setPreview(null)}
        />
      )}
    </section>
  );
}
