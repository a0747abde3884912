// The contact list: everyone the stored mail was exchanged with, searched by
// name or address, marked VIP with the star, and written to in one click.

import { Mail, Star, UserRound } from "lucide-react";
import { memo, useCallback, useMemo, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { ContactSummary } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { contactCountText, filterContacts } from "./contactsLogic";
import { ToolCard, ToolHeader, ToolSearch } from "./ToolHeader";
import { quietly, useToolList } from "./useToolList";
import "./mailTools.css";

type Props = Pick<WorkspaceToolsProps, "onComposeWith" | "onToast" | "onRefreshMail">;

/** One contact's card, drawn again only when the contact (or the language) changes. */
const ContactCard = memo(function ContactCard({
  contact,
  onToggleVip,
  onComposeWith,
}: {
  contact: ContactSummary;
  onToggleVip(contact: ContactSummary): void;
  onComposeWith: Props["onComposeWith"];
}) {
  countRender("card");
  const { t, tr } = useI18n();
  return (
    <ToolCard
      data={{ "data-contact": contact.address }}
      icon={<UserRound size={14} />}
      title={contact.name || contact.address}
      line={contact.address}
      details={<div className="tool-card-meta">{contactCountText(contact.messageCount, tr)}</div>}
    >
      <button
        type="button"
        className={contact.isVip ? "btn-icon tool-vip on" : "btn-icon tool-vip"}
        aria-label={t("切换 VIP")}
        aria-pressed={contact.isVip}
        title={t("切换 VIP")}
        onClick={() => onToggleVip(contact)}
      >
        <Star size={15} fill={contact.isVip ? "#f59e0b" : "none"} />
      </button>
      <button type="button" className="btn" onClick={() => onComposeWith({ to: contact.address })}>
        <Mail size={13} />
        {t("写信")}
      </button>
    </ToolCard>
  );
});

export const ContactsPage = memo(function ContactsPage({ onComposeWith, onToast, onRefreshMail }: Props) {
  countRender("tool");
  const { t } = useI18n();
  // Contacts carry no id; the address is each one's key.
  const [contacts, reload] = useToolList(nativeApi.getContacts, "address");
  const [search, setSearch] = useState("");
  const shown = useMemo(() => filterContacts(contacts, search), [contacts, search]);

  const toggleVip = useCallback(
    (contact: ContactSummary) =>
      void quietly(async () => {
        const isVip = await nativeApi.toggleVIPContact(contact.address);
        await reload();
        onRefreshMail();
        onToast(t(isVip === true ? "已标记为 VIP 联系人" : "已取消 VIP"));
      }),
    [reload, onRefreshMail, onToast, t],
  );

  return (
    <div className="tool-page" data-tool="contacts">
      <ToolHeader title={t("智能通讯录")} description={t("自动汇总历史往来联系人，支持标记 VIP 与一键写信。")}>
        <ToolSearch placeholder={t("搜索联系人姓名或邮箱...")} value={search} onChange={setSearch} />
      </ToolHeader>
      <div className="tool-content">
        <div className="tool-grid tool-contacts">
          {shown.map((contact) => (
            <ContactCard key={contact.address} contact={contact} onToggleVip={toggleVip} onComposeWith={onComposeWith} />
          ))}
        </div>
      </div>
    </div>
  );
});
