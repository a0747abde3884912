// The banner below the top bar while an update is offered, downloading or
// ready: its title, the download bar or the release notes, the main button
// and the close button that hides it until the next update event.

import { Download, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { UpdateBannerView } from "./updateBanner";

export interface UpdateBannerProps {
  view: UpdateBannerView;
  onApply(): void;
  onDismiss(): void;
}

export function UpdateBanner({ view, onApply, onDismiss }: UpdateBannerProps) {
  const { t } = useI18n();
  const green = "#16a34a";
  return (
    <div className={`update-banner${view.ready ? " ready" : ""}`} role="status">
      <Download size={15} color={view.ready ? green : "var(--accent)"} />
      <strong className="update-banner-title">{view.title}</strong>
      {view.downloading ? (
        <span className="update-banner-bar">
          <span style={{ width: `${view.barPercent}%` }} />
        </span>
      ) : (
        view.notes !== "" && <span className="update-banner-notes">{view.notes}</span>
      )}
      <span style={{ flex: 1 }} />
      <button
        type="button"
        className="btn btn-primary"
        style={view.ready ? { background: green } : undefined}
        disabled={view.buttonDisabled}
        onClick={onApply}
      >
        {view.buttonLabel}
      </button>
      <button type="button" className="btn-icon" title={t("稍后提醒")} aria-label={t("稍后提醒")} onClick={onDismiss}>
        <X size={14} />
      </button>
      {view.downloading && <span className="update-progress-line" style={{ width: `${view.linePercent}%` }} />}
    </div>
  );
}
