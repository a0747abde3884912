// The attachment centre: every stored attachment of every account, narrowed
// by a category chip and a search text, each saved to disk through the save
// dialog.

import { Paperclip } from "lucide-react";
import { memo, useCallback, useMemo, useState } from "react";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { nativeApi } from "../bridge/nativeApi";
import type { AttachmentCatalogItem } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { ATTACHMENT_CATEGORIES, attachmentLine, filterAttachments } from "./attachmentsLogic";
import { ToolCard, ToolHeader, ToolSearch } from "./ToolHeader";
import { quietly, useToolList } from "./useToolList";
import "./mailTools.css";

type Props = Pick<WorkspaceToolsProps, "onToast">;

/** One attachment's card, drawn again only when the item (or the language) changes. */
const AttachmentCard = memo(function AttachmentCard({ item, onSave }: { item: AttachmentCatalogItem; onSave(id: string): void }) {
  countRender("card");
  const { t } = useI18n();
  return (
    <ToolCard
      data={{ "data-attachment-id": item.id }}
      icon={<Paperclip size={14} />}
      title={item.filename}
      line={item.messageSubject}
      details={<div className="tool-card-meta">{attachmentLine(item, t)}</div>}
    >
      <button type="button" className="btn" onClick={() => onSave(item.id)}>
        {t("保存")}
      </button>
    </ToolCard>
  );
});

export const AttachmentsPage = memo(function AttachmentsPage({ onToast }: Props) {
  countRender("tool");
  const { t, tr } = useI18n();
  const [items] = useToolList(nativeApi.getAttachmentCatalog);
  const [category, setCategory] = useState<string>("全部");
  const [search, setSearch] = useState("");
  // The narrowed list holds the catalogue's own items: a card that stays shown is not drawn again.
  const shown = useMemo(() => filterAttachments(items, category, search), [items, category, search]);

  const save = useCallback(
    (id: string) =>
      void quietly(async () => {
        const path = await nativeApi.saveAttachmentToDisk(id);
        // An empty answer is a cancelled dialog.
        if (path) onToast(tr(`已保存到 ${path}`, `Saved to ${path}`, `${path} に保存しました`));
      }),
    [onToast, tr],
  );

  return (
    <div className="tool-page" data-tool="attachments">
      <ToolHeader title={t("附件中心")} description={t("跨账号统一检索全部历史文档、图片与压缩包，一键保存到本机。")}>
        <ToolSearch placeholder={t("搜索文件名或发件人...")} value={search} onChange={setSearch} />
      </ToolHeader>
      <div className="tool-content">
        <div className="tool-chips">
          {ATTACHMENT_CATEGORIES.map((key) => (
            <button
              key={key}
              type="button"
              data-category={key}
              className={key === category ? "filter-chip active" : "filter-chip"}
              onClick={() => setCategory(key)}
            >
              {t(key)}
            </button>
          ))}
        </div>
        {shown.length === 0 ? (
          <div className="card tool-empty">{t("暂无匹配的邮件附件")}</div>
        ) : (
          <div className="tool-grid tool-attachments">
            {shown.map((item) => (
              <AttachmentCard key={item.id} item={item} onSave={save} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
});
