// The message list. A plain stand-in until the list itself lands here: the
// search box, the rows with sender, subject and snippet, and the choice of a
// row. It writes the ids it shows into `visibleIdsRef` as the real list will.

import type { MessageListProps } from "../app/paneProps";
import { useI18n } from "../i18n/I18nProvider";

export function MessageList(props: MessageListProps) {
  const { t } = useI18n();
  props.visibleIdsRef.current = props.messages.map((m) => m.id);
  return (
    <section className="message-list" style={{ width: props.width }}>
      <div className="list-header">
        <input
          id="corvane-search"
          className="input-field"
          type="search"
          value={props.searchText}
          placeholder={props.title}
          onChange={(e) => props.onSearchChange(e.target.value)}
        />
      </div>
      <div className="list-scroll">
        {props.messages.length === 0 && <div className="list-group-label">{t("当前视图暂无邮件")}</div>}
        {props.messages.map((m) => (
          <div
            key={m.id}
            role="option"
            aria-selected={m.id === props.selectedId}
            data-message-id={m.id}
            className={`message-row${m.isRead ? "" : " unread"}${m.id === props.selectedId ? " selected" : ""}`}
            onClick={() => props.onSelectMessage(m.id)}
          >
            <div className="row-main">
              <div className="row-line">
                <span className="row-sender">{m.from.name || m.from.address || t("未知发件人")}</span>
              </div>
              <div className="row-subject">{m.subject || t("(无主题)")}</div>
              <div className="row-snippet">{m.snippet}</div>
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}
