// The composer, loaded on first use in a chunk of its own, mounted afresh
// for every opening. Rich text is edited in place with the platform's
// editing commands; the HTML that enters the editor (a resumed draft, a
// prepared body) is cleaned first, so the main page never holds mail HTML
// that was not. Recipients are tokens with contact suggestions; files come
// from the picker or a drop, pasted screenshots go into the text; templates
// fill in placeholders. A draft is saved 20 s after the last change and on
// closing; sending checks the addresses and a forgotten attachment, then
// sends at once (delay 0) or hands the message to the undo-send queue.

import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent, type ReactNode } from "react";
import {
  Bold,
  CheckCircle2,
  Italic,
  Link2,
  List,
  ListOrdered,
  Paperclip,
  Palette,
  RemoveFormatting,
  Send,
  Strikethrough,
  Table,
  TextQuote,
  Trash2,
  Underline,
  X,
  LayoutTemplate,
} from "lucide-react";
import type { ComposeModalProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { errorText } from "../bridge/errorText";
import { nativeApi } from "../bridge/nativeApi";
import type { EmailAddress, OutgoingAttachment, SendEmailRequest } from "../bridge/records";
import { isOpenableLink, sanitizeHtml } from "../html/sanitize";
import { useI18n } from "../i18n/I18nProvider";
import { MessageFrame } from "../reader/MessageFrame";
import { quoteFrameDocument } from "../reader/readerLogic";
import type { ComposeInit } from "../state/shellState";
import {
  base64Of,
  clockText,
  editorPlain,
  editorStartHtml,
  fillPlaceholders,
  fullPlain,
  isValidAddress,
  linkHtml,
  linkTarget,
  mentionsAttachment,
  plainToEditorHtml,
  filledOpening,
  placeholderValues,
  saveKey,
  tableHtml,
  wrappedHtml,
  writtenText,
} from "./composeLogic";
import { RecipientField } from "./RecipientField";
import "./composer.css";

const AUTOSAVE_MS = 20_000;
const COLOURS = ["#1d1d1f", "#0071e3", "#e5484d", "#16a34a", "#d97706", "#7c3aed", "#6b7280"];

type Popover = "colour" | "link" | "templates" | null;

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

export default function ComposeModal(props: ComposeModalProps) {
  countRender("composer");
  const { t, tr, locale } = useI18n();
  const { accounts } = props;
  // A template opening arrives with its placeholders still in; they are filled once, for the account it starts from.
  const [init] = useState(() =>
    filledOpening(props.init, placeholderValues(locale, (accounts.find((a) => a.id === props.init.accountId) ?? accounts[0])?.displayName, props.init.to ?? [], t)),
  );

  const [accountId, setAccountId] = useState(init.accountId || accounts[0]?.id || "");
  const [to, setTo] = useState<EmailAddress[]>(init.to ?? []);
  const [cc, setCc] = useState<EmailAddress[]>(init.cc ?? []);
  const [bcc, setBcc] = useState<EmailAddress[]>(init.bcc ?? []);
  const [showCcBcc, setShowCcBcc] = useState((init.cc ?? []).length > 0 || (init.bcc ?? []).length > 0);
  const [subject, setSubject] = useState(init.subject ?? "");
  const [files, setFiles] = useState<OutgoingAttachment[]>(init.attachments ?? []);
  const [draftId, setDraftId] = useState(init.draftMessageId ?? "");
  const [changes, setChanges] = useState(0);
  const [autosaveStatus, setAutosaveStatus] = useState("");
  const [error, setError] = useState("");
  const [warnAttachment, setWarnAttachment] = useState(false);
  const [sending, setSending] = useState(false);
  const [popover, setPopover] = useState<Popover>(null);
  const [linkText, setLinkText] = useState("https://");
  const [dragging, setDragging] = useState(false);

  const editorRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const savedRange = useRef<Range | null>(null);
  const lastSavedKey = useRef("");
  const flushTo = useRef<(() => EmailAddress[]) | null>(null);
  const flushCc = useRef<(() => EmailAddress[]) | null>(null);
  const flushBcc = useRef<(() => EmailAddress[]) | null>(null);
  const closed = useRef(false);

  const changed = useCallback(() => {
    setChanges((n) => n + 1);
    setWarnAttachment(false);
  }, []);

  // The editor's first content, set once: React never rewrites it afterwards.
  const firstHtml = useMemo(() => editorStartHtml(init), [init]);
  useEffect(() => {
    const editor = editorRef.current;
    if (!editor) return;
    editor.innerHTML = firstHtml;
    if (init.mode === "reply" || init.mode === "replyAll" || init.mode === "forward") {
      editor.focus();
      const range = document.createRange();
      range.setStart(editor, 0);
      range.collapse(true);
      const sel = window.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(range);
    }
  }, [firstHtml, init.mode]);

  const editorHtml = () => editorRef.current?.innerHTML ?? "";
  const editorText = () => editorPlain(editorRef.current?.innerText ?? "");
  const account = accounts.find((a) => a.id === accountId) ?? null;
  const quotedHtml = init.quotedHtml ?? "";
  const quoteDoc = useMemo(() => (quotedHtml ? quoteFrameDocument(sanitizeHtml(quotedHtml)) : ""), [quotedHtml]);

  const flushAll = () => ({
    to: flushTo.current?.() ?? to,
    cc: flushCc.current?.() ?? cc,
    bcc: flushBcc.current?.() ?? bcc,
  });

  async function fullTexts(): Promise<{ textBody: string; htmlBody: string }> {
    const html = editorHtml();
    const text = editorText();
    const textBody = fullPlain(text, init.quotedPlain);
    const htmlBody = quotedHtml ? await nativeApi.composeFullHtml(html, text, quotedHtml) : wrappedHtml(html);
    return { textBody, htmlBody };
  }

  async function request(r: { to: EmailAddress[]; cc: EmailAddress[]; bcc: EmailAddress[] }, emptySubject: string, withFiles: boolean): Promise<SendEmailRequest> {
    const { textBody, htmlBody } = await fullTexts();
    const out: SendEmailRequest = {
      accountId,
      to: r.to,
      cc: r.cc,
      bcc: r.bcc,
      subject: subject.trim() === "" ? emptySubject : subject,
      textBody,
      htmlBody,
      inReplyTo: init.inReplyTo,
      references: init.references,
      draftMessageId: draftId,
    };
    if (withFiles) out.attachments = [...files, ...(init.inlineAttachments ?? [])];
    return out;
  }

  /** Saves the draft; answers the key it saved under. */
  async function saveDraft(r: { to: EmailAddress[]; cc: EmailAddress[]; bcc: EmailAddress[] }): Promise<void> {
    const key = saveKey(accountId, subject, r.to, editorHtml());
    const id = await nativeApi.saveDraft(await request(r, t("(无主题草稿)"), false));
    if (id) setDraftId(id);
    lastSavedKey.current = key;
  }

  // Autosave: 20 s after the last change; nothing before the first one.
  const autosaveRef = useRef<() => void>(() => {});
  autosaveRef.current = () => {
    if (closed.current) return;
    if (subject.trim() === "" && editorText().trim() === "" && to.length === 0) return;
    if (saveKey(accountId, subject, to, editorHtml()) === lastSavedKey.current) return;
    saveDraft({ to, cc, bcc }).then(
      () => !closed.current && setAutosaveStatus(tr(`草稿已自动保存 ${clockText(new Date())}`, `Draft saved ${clockText(new Date())}`, `下書きを自動保存しました ${clockText(new Date())}`)),
      () => {},
    );
  };
  useEffect(() => {
    if (changes === 0) return;
    const id = window.setTimeout(() => autosaveRef.current(), AUTOSAVE_MS);
    return () => clearTimeout(id);
  }, [changes, accountId, to, cc, bcc, subject, draftId]);

  const onSaveButton = async () => {
    const r = flushAll();
    try {
      await saveDraft(r);
      props.onSent(t("已保存到草稿箱"));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const close = async () => {
    if (closed.current) return;
    const r = flushAll();
    const written = writtenText(editorText());
    const hasContent = subject.trim() !== "" || written !== "" || r.to.length > 0;
    if (changes > 0 && hasContent && saveKey(accountId, subject, r.to, editorHtml()) !== lastSavedKey.current) {
      try {
        await saveDraft(r);
        props.onSent(t("关闭前已自动保存到草稿箱"));
      } catch {
        // closing still closes
      }
    }
    closed.current = true;
    props.onClose();
  };

  const discard = () => {
    closed.current = true;
    props.onClose();
  };

  const send = async (forced: boolean) => {
    if (sending) return;
    const r = flushAll();
    if (r.to.length === 0) return setError(t("请至少填写一位有效收件人"));
    if (r.to.some((a) => !isValidAddress(a.address))) return setError(t("收件人中包含格式不正确的邮箱地址"));
    if ([...r.cc, ...r.bcc].some((a) => !isValidAddress(a.address))) return setError(t("抄送或密送中包含格式不正确的邮箱地址"));
    if (!forced && files.length === 0 && mentionsAttachment(subject, editorText())) {
      setError("");
      setWarnAttachment(true);
      return;
    }
    setError("");
    setWarnAttachment(false);
    setSending(true);
    try {
      const req = await request(r, t("(无主题)"), true);
      if (props.undoSendDelay > 0) {
        const reopen: ComposeInit = {
          ...init,
          accountId,
          to: r.to,
          cc: r.cc,
          bcc: r.bcc,
          subject,
          bodyText: editorText(),
          bodyHtml: editorHtml(),
          attachments: files,
          draftMessageId: draftId,
        };
        closed.current = true;
        props.onQueueSend(req, reopen);
        props.onClose();
        return;
      }
      await nativeApi.sendEmail(req);
      closed.current = true;
      props.onSent(t("邮件已发送"));
      props.onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSending(false);
    }
  };

  // Escape (one the page has not taken yet) closes a popover, else the composer.
  const keyRef = useRef({ popover, close });
  keyRef.current = { popover, close };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      if (keyRef.current.popover !== null) setPopover(null);
      else void keyRef.current.close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const addFiles = async (list: FileList | File[] | null) => {
    const picked = Array.from(list ?? []);
    if (picked.length === 0) return;
    const read: OutgoingAttachment[] = [];
    for (const file of picked) {
      try {
        read.push({ filename: file.name, mimeType: file.type || "application/octet-stream", dataBase64: base64Of(await readAsDataUrl(file)), isInline: false });
      } catch {
        // a file that cannot be read is left out
      }
    }
    if (read.length === 0) return;
    setFiles((f) => [...f, ...read]);
    changed();
  };

  // Editing commands run on mouse-down so that the editor keeps its selection.
  const command = (name: string, value?: string) => {
    editorRef.current?.focus();
    document.execCommand(name, false, value);
    changed();
  };
  const insertHtml = (html: string) => command("insertHTML", html);

  const rememberSelection = () => {
    const sel = window.getSelection();
    const editor = editorRef.current;
    savedRange.current = sel && sel.rangeCount > 0 && editor && editor.contains(sel.getRangeAt(0).commonAncestorContainer) ? sel.getRangeAt(0).cloneRange() : null;
  };
  const insertLink = () => {
    const target = linkTarget(linkText, isOpenableLink);
    setPopover(null);
    setLinkText("https://");
    if (target === null) return;
    const editor = editorRef.current;
    editor?.focus();
    const sel = window.getSelection();
    if (savedRange.current && sel) {
      sel.removeAllRanges();
      sel.addRange(savedRange.current);
    }
    if (!savedRange.current || savedRange.current.collapsed) insertHtml(linkHtml(target));
    else command("createLink", target);
  };

  const applyTemplate = (templateId: string) => {
    const template = props.templates.find((x) => x.id === templateId);
    if (!template) return;
    const values = placeholderValues(locale, account?.displayName, to, t);
    if (subject.trim() === "") setSubject(fillPlaceholders(template.subject, values));
    const editor = editorRef.current;
    if (editor) {
      const body = plainToEditorHtml(fillPlaceholders(template.body, values));
      const current = editor.innerHTML;
      editor.innerHTML = editorText().trim() === "" && !current.includes("<img") ? body : `${body}<br><br>${current}`;
      editor.focus();
    }
    setPopover(null);
    changed();
  };

  const onPaste = async (e: ClipboardEvent<HTMLDivElement>) => {
    const item = Array.from(e.clipboardData?.items ?? []).find((i) => i.type.startsWith("image/"));
    const file = item?.getAsFile();
    if (!file) return;
    e.preventDefault();
    try {
      const url = await readAsDataUrl(file);
      if (!/^data:image\//i.test(url)) return;
      insertHtml(`<img src="${url}" style="max-width:100%;height:auto;border-radius:6px;margin:6px 0">`);
    } catch {
      // nothing pasted
    }
  };

  const tool = (title: string, icon: ReactNode, run: () => void, active = false) => (
    <button
      type="button"
      className={`btn-icon${active ? " active" : ""}`}
      title={title}
      aria-label={title}
      onMouseDown={(e) => {
        e.preventDefault();
        run();
      }}
    >
      {icon}
    </button>
  );

  const title =
    init.mode === "reply"
      ? t("回复邮件")
      : init.mode === "replyAll"
        ? t("全部回复")
        : init.mode === "forward"
          ? t("转发邮件")
          : init.mode === "draft"
            ? t("编辑草稿")
            : t("撰写新邮件");

  return (
    <div className="modal-backdrop compose-backdrop">
      <div
        ref={dialogRef}
        className={`modal-window compose-modal${quotedHtml ? " with-quote" : ""}`}
        data-chunk="composer"
        role="dialog"
        aria-label={title}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key === "Enter") {
            e.preventDefault();
            void send(false);
          }
        }}
        onDragEnter={(e) => {
          if (Array.from(e.dataTransfer.types).includes("Files")) setDragging(true);
        }}
        onDragOver={(e) => {
          if (Array.from(e.dataTransfer.types).includes("Files")) e.preventDefault();
        }}
        onDragLeave={(e) => {
          if (!dialogRef.current?.contains(e.relatedTarget as Node | null)) setDragging(false);
        }}
        onDrop={(e) => {
          if (e.dataTransfer.files.length === 0) return;
          e.preventDefault();
          setDragging(false);
          void addFiles(e.dataTransfer.files);
        }}
      >
        {dragging && <div className="compose-drop-overlay">{t("松开鼠标即可添加为邮件附件")}</div>}
        <div className="compose-header">
          <strong className="compose-title">{title}</strong>
          <select
            className="input-field compose-account"
            value={accountId}
            aria-label={t("发件人：")}
            onChange={(e) => {
              setAccountId(e.target.value);
              changed();
            }}
          >
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {t("发件人：")}
                {a.displayName} &lt;{a.emailAddress}&gt;
              </option>
            ))}
          </select>
          <span className="compose-spacer" />
          {autosaveStatus && (
            <span className="compose-autosave">
              <CheckCircle2 size={13} color="#16a34a" />
              {autosaveStatus}
            </span>
          )}
          <button type="button" className="btn" onClick={() => void onSaveButton()}>
            {t("存草稿")}
          </button>
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void send(false)}>
            <Send size={14} />
            {sending ? t("发送中…") : t("发送 (Ctrl+Enter)")}
          </button>
          <button type="button" className="btn-icon" title={t("舍弃不保存")} aria-label={t("舍弃不保存")} onClick={discard}>
            <Trash2 size={16} />
          </button>
          <button type="button" className="btn-icon" title={t("关闭（未保存内容将自动存草稿）")} aria-label={t("关闭")} onClick={() => void close()}>
            <X size={17} />
          </button>
        </div>
        {error && <div className="compose-error" role="alert">{error}</div>}
        {warnAttachment && (
          <div className="compose-warning" role="alert">
            <span>{t("你在邮件中提到了“附件”，但尚未添加任何文件。确定直接发送吗？")}</span>
            <span className="compose-warning-actions">
              <button type="button" className="btn" onClick={() => fileRef.current?.click()}>
                {t("添加附件")}
              </button>
              <button type="button" className="btn" onClick={() => void send(true)}>
                {t("仍然发送")}
              </button>
            </span>
          </div>
        )}
        <RecipientField
          label={t("收件人")}
          name="to"
          tokens={to}
          contacts={props.contacts}
          placeholder={t("输入姓名或邮箱地址，回车确认")}
          flushRef={flushTo}
          autoFocus={init.mode === "new" && (init.to ?? []).length === 0}
          onChange={(next) => {
            setTo(next);
            changed();
          }}
          trailing={
            !showCcBcc && (
              <button type="button" className="compose-link" onClick={() => setShowCcBcc(true)}>
                {t("抄送 / 密送")}
              </button>
            )
          }
        />
        {showCcBcc && (
          <>
            <RecipientField label={t("抄送")} name="cc" tokens={cc} contacts={props.contacts} placeholder={t("抄送邮箱...")} flushRef={flushCc} onChange={(next) => { setCc(next); changed(); }} />
            <RecipientField label={t("密送")} name="bcc" tokens={bcc} contacts={props.contacts} placeholder={t("密送邮箱...")} flushRef={flushBcc} onChange={(next) => { setBcc(next); changed(); }} />
          </>
        )}
        <div className="compose-field">
          <span className="compose-label">{t("主题")}</span>
          <input
            name="subject"
            aria-label={t("主题")}
            value={subject}
            placeholder={t("输入邮件主题...")}
            onChange={(e) => {
              setSubject(e.target.value);
              changed();
            }}
          />
        </div>
        <div className="compose-toolbar">
          {tool(t("加粗 (Ctrl+B)"), <Bold size={15} />, () => command("bold"))}
          {tool(t("斜体 (Ctrl+I)"), <Italic size={15} />, () => command("italic"))}
          {tool(t("下划线 (Ctrl+U)"), <Underline size={15} />, () => command("underline"))}
          {tool(t("删除线"), <Strikethrough size={15} />, () => command("strikeThrough"))}
          <span className="compose-popover-anchor">
            {tool(t("文字颜色"), <Palette size={15} />, () => setPopover(popover === "colour" ? null : "colour"), popover === "colour")}
            {popover === "colour" && (
              <div className="compose-popover compose-colours">
                {COLOURS.map((c) => (
                  <button
                    key={c}
                    type="button"
                    className="compose-swatch"
                    style={{ background: c }}
                    aria-label={c}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      command("foreColor", c);
                      setPopover(null);
                    }}
                  />
                ))}
              </div>
            )}
          </span>
          {tool(t("无序列表"), <List size={15} />, () => command("insertUnorderedList"))}
          {tool(t("有序列表"), <ListOrdered size={15} />, () => command("insertOrderedList"))}
          {tool(t("引用块"), <TextQuote size={15} />, () => command("formatBlock", "blockquote"))}
          <span className="compose-popover-anchor">
            {tool(t("插入链接"), <Link2 size={15} />, () => {
              if (popover === "link") return setPopover(null);
              rememberSelection();
              setPopover("link");
            }, popover === "link")}
            {popover === "link" && (
              <div className="compose-popover compose-link-popover">
                <div className="compose-popover-title">{t("插入超链接")}</div>
                <input
                  className="input-field"
                  autoFocus
                  value={linkText}
                  onChange={(e) => setLinkText(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      insertLink();
                    }
                  }}
                />
                <button type="button" className="btn btn-primary" onClick={insertLink}>
                  {t("保存")}
                </button>
              </div>
            )}
          </span>
          {tool(t("插入表格"), <Table size={15} />, () => insertHtml(tableHtml([t("项目"), t("说明"), t("状态")])))}
          {tool(t("清除格式"), <RemoveFormatting size={15} />, () => command("removeFormat"))}
          <span className="compose-divider" />
          <input
            ref={fileRef}
            type="file"
            multiple
            hidden
            onChange={(e) => {
              void addFiles(e.target.files);
              e.target.value = "";
            }}
          />
          <button type="button" className="btn compose-tool-btn" onClick={() => fileRef.current?.click()}>
            <Paperclip size={14} />
            {t("添加附件")}
          </button>
          <span className="compose-popover-anchor">
            <button type="button" className="btn compose-tool-btn" onClick={() => setPopover(popover === "templates" ? null : "templates")}>
              <LayoutTemplate size={14} />
              {t("套用模板")}
            </button>
            {popover === "templates" && (
              <div className="compose-popover compose-templates">
                <div className="compose-popover-title">{t("选择发信模板")}</div>
                {props.templates.map((tpl) => (
                  <button key={tpl.id} type="button" className="compose-template" onClick={() => applyTemplate(tpl.id)}>
                    <span>{tpl.name}</span>
                    <span className="compose-muted">{tpl.category}</span>
                  </button>
                ))}
              </div>
            )}
          </span>
        </div>
        {files.length > 0 && (
          <div className="compose-files">
            {files.map((f, i) => (
              <span key={`${f.filename}-${i}`} className="compose-file">
                <Paperclip size={12} />
                {f.filename}
                <button
                  type="button"
                  aria-label={`× ${f.filename}`}
                  onClick={() => {
                    setFiles((all) => all.filter((_, j) => j !== i));
                    changed();
                  }}
                >
                  <X size={11} />
                </button>
              </span>
            ))}
          </div>
        )}
        <div
          ref={editorRef}
          className={`compose-editor${quotedHtml ? " with-quote" : ""}`}
          contentEditable
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label={t("邮件正文")}
          data-name="body"
          data-placeholder={t("在此输入正文内容… 支持富文本排版、直接粘贴截图 (Ctrl+V) 或拖拽文件添加附件")}
          onInput={changed}
          onPaste={(e) => void onPaste(e)}
        />
        {quotedHtml && (
          <div className="compose-quote">
            <div className="compose-quote-caption">
              <span>{t("原始邮件 HTML 引用预览（发送时自动完整保留排版与表格）")}</span>
              <span className="compose-muted">{t("仅预览")}</span>
            </div>
            <div className="compose-quote-frame">
              <MessageFrame document={quoteDoc} title={t("引用邮件预览")} initialHeight={240} messageKey="quote" minHeight={120} observe />
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
