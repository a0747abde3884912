// One row of the message list. A row is drawn again only when its own data
// changes: everything it shows comes in as plain values, and its event
// handlers are read at the moment of the event from one shared record that
// the list replaces after every drawing.

import { Archive, Check, Copy, MailOpen, Paperclip, PenLine, Star, Trash2 } from "lucide-react";
import { memo, useState, type DragEvent, type MouseEvent, type RefObject } from "react";
import type { MailMessage, SmartHighlight } from "../bridge/records";
import { countRender } from "../app/renderCounts";
import { useI18n } from "../i18n/I18nProvider";
import { MESSAGE_DRAG_TYPE } from "../ui/dragData";

/** The handlers every row reads; the list writes a new record after each drawing. */
export interface RowHandlers {
  onClick(message: MailMessage, event: MouseEvent): void;
  onDoubleClick(message: MailMessage, event: MouseEvent): void;
  onContextMenu(message: MailMessage, event: MouseEvent): void;
  onCheck(message: MailMessage, shift: boolean): void;
  onToggleRead(message: MailMessage): void;
  onToggleStar(message: MailMessage): void;
  onArchive(message: MailMessage): void;
  onDelete(message: MailMessage): void;
  onResumeDraft(message: MailMessage): void;
  onCopyHighlight(highlight: SmartHighlight): void;
}

/** The list preferences a row draws with. */
export interface RowLook {
  density: string;
  subjectFirst: boolean;
  previewLines: number;
  avatars: boolean;
  highlights: boolean;
  accountBadges: boolean;
}

export interface MessageRowProps {
  message: MailMessage;
  handlers: RefObject<RowHandlers>;
  look: RowLook;
  timeLabel: string;
  /** The account's colour, #rrggbb. */
  color: string;
  badge: string;
  selected: boolean;
  checked: boolean;
  multiMode: boolean;
  /** The first highlight is the one just copied. */
  copied: boolean;
}

const HIGHLIGHT_CLASSES: Record<string, string> = {
  verificationCode: "otp",
  trackingNumber: "track",
};

export function isDraft(message: MailMessage): boolean {
  return message.folderRole === "drafts";
}

export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  countRender("row");
  const { t, tr } = useI18n();
  const { message: m, look, color } = props;
  const h = () => props.handlers.current;
  // The hover strip exists only on the row under the pointer: a window of
  // 120 rows would otherwise carry 600 buttons nobody sees.
  const [hovered, setHovered] = useState(false);
  const sender = m.from?.name || m.from?.address || t("未知发件人");
  const subject = m.subject || t("(无主题)");
  const draft = isDraft(m);
  const highlighted = props.checked || (props.selected && !props.multiMode);
  const first = look.subjectFirst ? subject : sender;
  const second = look.subjectFirst ? sender : subject;
  const highlight = look.highlights ? m.highlights?.[0] : undefined;
  const stop = (run: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    run();
  };

  return (
    <div
      role="option"
      aria-selected={props.selected}
      data-message-id={m.id}
      draggable
      className={`message-row density-${look.density}${m.isRead ? "" : " unread"}${highlighted && !props.checked ? " selected" : ""}${props.checked ? " checked" : ""}`}
      style={highlighted ? { background: `${color}1c`, borderColor: `${color}48` } : undefined}
      onClick={(event) => h().onClick(m, event)}
      onDoubleClick={(event) => h().onDoubleClick(m, event)}
      onContextMenu={(event) => h().onContextMenu(m, event)}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onDragStart={(event: DragEvent) => {
        event.dataTransfer.setData(MESSAGE_DRAG_TYPE, m.id);
        event.dataTransfer.effectAllowed = "move";
      }}
    >
      <div className="row-gutter">
        {props.multiMode ? (
          <input
            type="checkbox"
            className="row-check"
            checked={props.checked}
            aria-label={subject}
            onClick={(event) => {
              event.stopPropagation();
              event.preventDefault();
              h().onCheck(m, event.shiftKey);
            }}
            onChange={() => {}}
          />
        ) : (
          <>
            <button
              type="button"
              className={`row-gutter-btn${m.isRead ? "" : " visible"}`}
              title={m.isRead ? t("标为未读") : t("标为已读")}
              onClick={stop(() => h().onToggleRead(m))}
            >
              {m.isRead ? <MailOpen size={12} color="var(--ink-3)" /> : <span className="unread-dot" style={{ background: color }} />}
            </button>
            <button
              type="button"
              className={`row-gutter-btn${m.isStarred ? " visible" : ""}`}
              title={m.isStarred ? t("取消星标") : t("加星标")}
              onClick={stop(() => h().onToggleStar(m))}
            >
              <Star size={12} color={m.isStarred ? "#f59e0b" : "var(--ink-3)"} fill={m.isStarred ? "#f59e0b" : "none"} />
            </button>
          </>
        )}
      </div>
      {look.avatars && (
        <div className="row-avatar" style={{ background: `${color}1f`, color }} aria-hidden="true">
          {Array.from(sender)[0]?.toUpperCase() ?? ""}
        </div>
      )}
      <div className="row-main">
        <div className="row-line">
          <span className="row-sender">
            {draft && (
              <span className="row-draft-mark">[{tr("草稿", "Draft", "下書き")}]</span>
            )}
            {first}
          </span>
          {m.hasAttachments && <Paperclip size={11} color="var(--ink-3)" />}
          <span className="row-time" style={m.isRead ? undefined : { color, fontWeight: 700 }}>
            {props.timeLabel}
          </span>
        </div>
        <div className="row-line">
          <span className="row-subject">{second}</span>
          {look.accountBadges && props.badge !== "" && (
            <span className="row-badge">
              <span className="row-badge-dot" style={{ background: color }} />
              {props.badge}
            </span>
          )}
        </div>
        {look.previewLines > 0 && m.snippet && (
          <div className="row-snippet" style={{ WebkitLineClamp: look.previewLines }}>
            {m.snippet}
          </div>
        )}
        {highlight && (
          <button
            type="button"
            className={`smart-pill${HIGHLIGHT_CLASSES[highlight.kind] ? ` ${HIGHLIGHT_CLASSES[highlight.kind]}` : ""}${props.copied ? " copied" : ""}`}
            onClick={stop(() => h().onCopyHighlight(highlight))}
          >
            {props.copied ? <Check size={11} /> : <Copy size={11} />}
            {props.copied ? t("已复制") : highlight.label}
          </button>
        )}
      </div>
      {hovered && !props.multiMode && (
        <div className="row-quick-actions" onClick={(event) => event.stopPropagation()} onDoubleClick={(event) => event.stopPropagation()}>
          {draft && (
            <button type="button" className="btn-icon" title={tr("继续编辑草稿", "Edit Draft", "下書きを編集")} onClick={stop(() => h().onResumeDraft(m))}>
              <PenLine size={13} />
            </button>
          )}
          <button type="button" className="btn-icon" title={m.isRead ? t("标为未读") : t("标为已读")} onClick={stop(() => h().onToggleRead(m))}>
            <MailOpen size={13} />
          </button>
          <button type="button" className="btn-icon" title={m.isStarred ? t("取消星标") : t("加星标")} onClick={stop(() => h().onToggleStar(m))}>
            <Star size={13} color={m.isStarred ? "#f59e0b" : undefined} fill={m.isStarred ? "#f59e0b" : "none"} />
          </button>
          <button type="button" className="btn-icon" title={t("归档")} onClick={stop(() => h().onArchive(m))}>
            <Archive size={13} />
          </button>
          <button type="button" className="btn-icon btn-danger" title={t("删除")} onClick={stop(() => h().onDelete(m))}>
            <Trash2 size={13} />
          </button>
        </div>
      )}
    </div>
  );
});
