// The reader pane's three dialogs: the unsubscribe confirmation, the
// attachment preview and the headers block. Each sits on a backdrop that
// closes it when clicked.

import type { ReactNode } from "react";
import { Download, X, ZoomIn, ZoomOut } from "lucide-react";
import type { AttachmentPreviewResult, MailMessage } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { openMailLink } from "./MessageFrame";
import { headersBlock, headersCopyText, previewSizeText } from "./readerLogic";

function Backdrop({ onClose, children, width }: { onClose(): void; children: ReactNode; width: number | string }) {
  return (
    <div className="modal-backdrop reader-backdrop" onClick={onClose}>
      <div className="modal-window" role="dialog" style={{ width }} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

export function UnsubscribeDialog({ url, onClose }: { url: string; onClose(): void }) {
  const { t } = useI18n();
  return (
    <Backdrop onClose={onClose} width={460}>
      <div className="modal-body reader-dialog">
        <h3>{t("确认退订此邮件列表？")}</h3>
        <p>{t("将在系统默认浏览器中打开该发件方提供的退订链接：")}</p>
        <div className="reader-mono-box">{url}</div>
      </div>
      <div className="modal-footer">
        <button type="button" className="btn" onClick={onClose}>
          {t("取消")}
        </button>
        <button
          type="button"
          className="btn btn-solid-danger"
          onClick={() => {
            onClose();
            openMailLink(url);
          }}
        >
          {t("打开退订页面")}
        </button>
      </div>
    </Backdrop>
  );
}

export interface PreviewDialogProps {
  preview: AttachmentPreviewResult;
  zoom: number;
  onZoom(zoom: number): void;
  onSave(): void;
  onClose(): void;
}

export function PreviewDialog({ preview, zoom, onZoom, onSave, onClose }: PreviewDialogProps) {
  const { t } = useI18n();
  const isImage = preview.kind === "image";
  return (
    <Backdrop onClose={onClose} width="min(960px, 92vw)">
      <div className="modal-header">
        <span className="reader-preview-name">
          {preview.filename} <span className="reader-muted">{previewSizeText(preview.size)}</span>
        </span>
        <span className="reader-preview-tools">
          {isImage && (
            <>
              <button type="button" className="btn-icon" onClick={() => onZoom(Math.max(50, zoom - 25))}>
                <ZoomOut size={15} />
              </button>
              <button type="button" className="btn reader-zoom-pct" onClick={() => onZoom(100)}>
                {zoom}%
              </button>
              <button type="button" className="btn-icon" onClick={() => onZoom(Math.min(250, zoom + 25))}>
                <ZoomIn size={15} />
              </button>
            </>
          )}
          <button type="button" className="btn" onClick={onSave}>
            <Download size={14} />
            {t("保存到本地")}
          </button>
          <button type="button" className="btn-icon" title={t("关闭")} onClick={onClose}>
            <X size={16} />
          </button>
        </span>
      </div>
      <div className="modal-body reader-preview-body">
        {isImage ? (
          <img
            className="reader-preview-image"
            src={preview.dataUrl}
            alt={preview.filename}
            style={zoom === 100 ? { maxWidth: "100%", maxHeight: "70vh" } : { width: `${zoom}%`, maxWidth: "none" }}
          />
        ) : (
          <pre className="reader-preview-text">{preview.textContent}</pre>
        )}
      </div>
    </Backdrop>
  );
}

export interface HeadersDialogProps {
  message: MailMessage;
  unsubscribeUrl?: string;
  onCopy(value: string, label: string): void;
  onClose(): void;
}

export function HeadersDialog({ message, unsubscribeUrl, onCopy, onClose }: HeadersDialogProps) {
  const { t } = useI18n();
  return (
    <Backdrop onClose={onClose} width={620}>
      <div className="modal-header">{t("邮件技术信息与头字段")}</div>
      <div className="modal-body">
        <pre className="reader-headers">{headersBlock(message, unsubscribeUrl)}</pre>
      </div>
      <div className="modal-footer">
        <button type="button" className="btn" onClick={() => onCopy(headersCopyText(message), t("邮件技术信息"))}>
          {t("复制头信息")}
        </button>
        <button type="button" className="btn btn-primary" onClick={onClose}>
          {t("完成")}
        </button>
      </div>
    </Backdrop>
  );
}
