// The storage page: where the data directory is, what it holds, moving it,
// compacting the database, and the backup snapshots. The busy flag lets one
// move, compaction or restore run at a time from here.

import { memo, useEffect, useMemo, useState } from "react";
import { nativeApi } from "../bridge/nativeApi";
import type { StorageStatus } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import type { WorkspaceToolsProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import { reloadStatus, runBackup, runCompact, runMove, runRestore, type StorageDeps } from "./settingsLogic";

type Props = Pick<WorkspaceToolsProps, "onToast" | "onRefreshMail">;

export const StoragePage = memo(function StoragePage({ onToast, onRefreshMail }: Props) {
  countRender("tool");
  const { t, tr } = useI18n();
  const [status, setStatus] = useState<StorageStatus | null>(null);
  const [target, setTarget] = useState("");
  const [busy, setBusy] = useState(false);
  const deps: StorageDeps = useMemo(
    () => ({ api: nativeApi, t, tr, setBusy, setStatus, onToast, onRefreshMail }),
    [t, tr, onToast, onRefreshMail],
  );
  // Loaded once on opening; the actions reload it themselves.
  const [opened] = useState(() => deps);
  useEffect(() => void reloadStatus(opened), [opened]);

  const backups = status?.backups ?? [];
  // The file manager either opens or it does not; a failure has nothing to add.
  const openFolder = () => nativeApi.openDataFolder().catch(() => {});
  const moveTo = async () => {
    if (await runMove(deps, "path", target)) setTarget("");
  };

  return (
    <div className="tool-page" data-tool="storage">
      <div className="tool-header">
        <div>
          <h2>{t("邮件存储路径与本地备份")}</h2>
          <p>{t("自由指定邮件数据库与加密凭据存放路径（支持其他磁盘、移动硬盘或 OneDrive），切换立即生效。")}</p>
        </div>
        <button type="button" className="btn" onClick={() => void openFolder()}>
          {t("在文件管理器中打开")}
        </button>
      </div>
      <div className="tool-content">
        <section className="card settings-list">
          <h3>{t("当前活跃存储目录")}</h3>
          <div className="settings-mono" data-storage="active-dir">
            {status === null ? t("加载中…") : status.activeDir}
          </div>
          <div className="settings-stats" data-storage="stats">
            <span>{t("账号：") + (status?.accountCount ?? 0)}</span>
            <span>{t("邮件：") + (status?.messageCount ?? 0)}</span>
            <span>{t("附件：") + (status?.attachmentCount ?? 0)}</span>
            <span>{t("数据库体积：") + (status?.databaseSizeKB ?? 0) + " KB"}</span>
          </div>
          <div className="settings-actions">
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void runMove(deps, "choose")}>
              {t("浏览选择新目录并迁移")}
            </button>
            <button type="button" className="btn" disabled={busy} onClick={() => void runMove(deps, "oneDrive")}>
              {t("迁移至 OneDrive")}
            </button>
            <button type="button" className="btn" disabled={busy} onClick={() => void runMove(deps, "reset")}>
              {t("恢复默认目录")}
            </button>
            <button type="button" className="btn" disabled={busy} onClick={() => void runCompact(deps)}>
              {t("压缩优化数据库")}
            </button>
          </div>
          <div className="settings-row">
            <input
              className="input-field settings-path"
              placeholder={t("也可以直接输入目标目录路径，例如 /mnt/data/CorvaneData")}
              value={target}
              onChange={(e) => setTarget(e.target.value)}
            />
            <button type="button" className="btn" disabled={busy || target.trim() === ""} onClick={() => void moveTo()}>
              {t("指定路径迁移")}
            </button>
          </div>
        </section>
        <section className="card settings-list">
          <div className="settings-card-head">
            <h3>
              {tr(`原子快照备份与一键恢复 (${backups.length})`, `Atomic Snapshot Backups & One-Click Restore (${backups.length})`, `アトミックなスナップショットとワンクリック復元 (${backups.length})`)}
            </h3>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void runBackup(deps)}>
              {t("立即创建备份快照")}
            </button>
          </div>
          {backups.length === 0 ? (
            <p className="settings-note">{t("暂未创建本地快照备份")}</p>
          ) : (
            backups.map((dir) => (
              <div key={dir} className="settings-row settings-backup" data-backup={dir}>
                <span className="settings-mono">{dir}</span>
                <button type="button" className="btn" disabled={busy} onClick={() => void runRestore(deps, dir)}>
                  {t("恢复此备份")}
                </button>
              </div>
            ))
          )}
        </section>
      </div>
    </div>
  );
});
