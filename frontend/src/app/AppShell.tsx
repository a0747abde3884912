// The page's root component. It owns the page state and hands it to the
// panes; until the bridge to the native side exists it only has the
// initialising screen, shown before the first bootstrap arrives.

import { Suspense, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { AddAccountModal, CommandPalette, ComposeModal, StandaloneReaderModal, WorkspaceTools } from "./lazyChunks";

type Overlay = "composer" | "addAccount" | "palette" | "standaloneReader";

export function AppShell() {
  const { t } = useI18n();
  // Set by the first successful bootstrap load.
  const [bootstrap] = useState<object | null>(null);
  const [showTools] = useState(false);
  const [overlay] = useState<Overlay | null>(null);

  if (bootstrap === null) {
    return <div className="app-initializing">{t("正在初始化 Corvane 工作台…")}</div>;
  }

  return (
    <div className="app-shell">
      <div className="workspace-body">
        {showTools && (
          <Suspense fallback={<div className="app-initializing">{t("加载中…")}</div>}>
            <WorkspaceTools />
          </Suspense>
        )}
      </div>
      {/* While a dialog's chunk loads, nothing is shown in its place. */}
      <Suspense fallback={null}>
        {overlay === "composer" && <ComposeModal />}
        {overlay === "addAccount" && <AddAccountModal />}
        {overlay === "palette" && <CommandPalette />}
        {overlay === "standaloneReader" && <StandaloneReaderModal />}
      </Suspense>
    </div>
  );
}
