// What the help page decides without drawing: the update status line, the
// action button and the progress bar from the last update result and
// progress that the page received and the page's own last check, and the one
// way a manual check and an update action run. The page only renders and
// calls these.

import type { NativeApi } from "../bridge/nativeApi";
import { errorText } from "../bridge/errorText";
import type { UpdateCheckResult, UpdateProgress, UpdateRelease } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import type { UpdateNotice } from "../state/shellState";

type Tr = (zh: string, en: string, ja: string) => string;
type T = (key: DictKey) => string;

const DOWNLOAD_STAGES = new Set(["downloading", "verifying", "extracting"]);
const MIB = 1_048_576;

/** What the page holds of the updates besides AppShell's last result and progress. */
export interface HelpUpdateState {
  /** The release found by this page's last check, or null. */
  pageRelease: UpdateRelease | null;
  /** The text of this page's last check, "" before one. */
  pageCheckText: string;
  applying: boolean;
}

export interface HelpUpdateView {
  /** The release on offer, or null. */
  release: UpdateRelease | null;
  /** The status card's line. */
  status: string;
  /** The release notes shown below it; "" for none. */
  notes: string;
  /** The action button, shown only with a release on offer. */
  button: { label: string; ready: boolean; disabled: boolean } | null;
  /** Width of the progress bar in percent (at least 3), or null while not downloading. */
  barPercent: number | null;
}

function clampPercent(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : 0;
  return Math.min(100, Math.max(0, n));
}

const mb = (bytes: number) => (bytes / MIB).toFixed(1);

/**
 * The release on offer is the page's own find, else that of an update result
 * with `hasUpdate`. Ready is the result's `readyToRestart`; downloading is
 * not ready with a progress in one of the staging stages.
 */
export function helpUpdateView(
  state: HelpUpdateState,
  result: UpdateCheckResult | null,
  progress: UpdateProgress | null,
  t: T,
  tr: Tr,
): HelpUpdateView {
  const release = state.pageRelease ?? (result?.hasUpdate === true && result.release ? result.release : null);
  const ready = result?.readyToRestart === true;
  const downloading = !ready && progress !== null && DOWNLOAD_STAGES.has(progress.stage);
  const percent = clampPercent(progress?.percent);
  const p = `${Math.round(percent)}%`;
  const version = release ? String(release.version ?? "") : "";

  let status: string;
  if (ready && release) {
    status = tr(`Corvane v${version} 已下载就绪，重启即可生效`, `Corvane v${version} is downloaded and ready — restart to apply`, `Corvane v${version} のダウンロードが完了しました。再起動で適用されます`);
  } else if (downloading && progress.stage === "verifying") {
    status = tr(`正在校验安装包完整性 (SHA-256)… ${p}`, `Verifying package integrity (SHA-256)… ${p}`, `パッケージの整合性を検証中 (SHA-256)… ${p}`);
  } else if (downloading && progress.stage === "extracting") {
    status = tr(`正在解压更新包… ${p}`, `Extracting update package… ${p}`, `更新パッケージを展開中… ${p}`);
  } else if (downloading) {
    const total = Number(progress.totalBytes) || 0;
    const sizes = total > 0 ? ` (${mb(Number(progress.bytesDownloaded) || 0)} / ${mb(total)} MB)` : "";
    status = tr(`正在下载更新包 · ${p}${sizes}`, `Downloading update · ${p}${sizes}`, `更新パッケージをダウンロード中 · ${p}${sizes}`);
  } else {
    status = state.pageCheckText || t("已启用自动检测更新（启动时及每 6 小时自动检查官网最新版本）");
  }

  let button: HelpUpdateView["button"] = null;
  if (release) {
    const label = state.applying
      ? t("正在重启更新…")
      : downloading
        ? tr(`下载中 ${p}`, `Downloading ${p}`, `ダウンロード中 ${p}`)
        : ready
          ? tr(`立即重启更新至 v${version}`, `Restart to Update to v${version}`, `再起動して v${version} に更新`)
          : tr(`更新并重启至 v${version}`, `Update & Restart to v${version}`, `v${version} に更新して再起動`);
    button = { label, ready, disabled: state.applying || downloading };
  }

  return {
    release,
    status,
    notes: release && typeof release.notes === "string" ? release.notes.trim() : "",
    button,
    barPercent: downloading ? Math.max(3, percent) : null,
  };
}

/** What a manual check or an update action needs from the page. */
export interface HelpDeps {
  api: Pick<NativeApi, "checkForUpdates" | "applyStagedUpdateAndRestart" | "downloadAndInstallUpdate">;
  t: T;
  tr: Tr;
  onToast(text: string): void;
  onUpdateNotice(notice: UpdateNotice): void;
}

/**
 * The header's check: a newer release becomes the page's release and is
 * announced in a notice; no update or a failure opens the update dialog.
 * Answers the page's new check text and release (left out after a failure,
 * which keeps the release the page had).
 */
export async function runUpdateCheck(d: HelpDeps): Promise<{ checkText: string; release?: UpdateRelease | null }> {
  try {
    const result = await d.api.checkForUpdates();
    if (result.hasUpdate && result.release) {
      const r = result.release;
      const text = d.tr(
        `发现新版本 Corvane v${r.version} (Build ${r.build})`,
        `New version found: Corvane v${r.version} (Build ${r.build})`,
        `新しいバージョン Corvane v${r.version} (Build ${r.build}) が見つかりました`,
      );
      d.onToast(text);
      return { checkText: text, release: r };
    }
    const v = result.currentVersion;
    const b = result.currentBuild;
    d.onUpdateNotice({
      title: d.t("当前已是最新版本"),
      body: d.tr(`Corvane v${v}（Build ${b}）已是最新版本，无需更新。`, `Corvane v${v} (Build ${b}) is the latest version. No update needed.`, `Corvane v${v}（Build ${b}）は最新バージョンです。更新は不要です。`),
      isError: false,
    });
    return { checkText: d.tr(`当前已是最新版本（v${v} Build ${b}）`, `You're up to date (v${v} Build ${b})`, `最新バージョンです（v${v} Build ${b}）`), release: null };
  } catch (error) {
    const text = d.t("检查更新失败：") + errorText(error);
    d.onUpdateNotice({ title: d.t("检查更新失败"), body: text, isError: true });
    return { checkText: text };
  }
}

/**
 * The action button: restarts into a staged update when ready, else
 * downloads and installs the release (the program then quits).
 */
export async function runUpdateAction(d: HelpDeps, release: UpdateRelease, ready: boolean): Promise<void> {
  try {
    if (ready) await d.api.applyStagedUpdateAndRestart();
    else await d.api.downloadAndInstallUpdate(release.downloadUrl, release.sha256 ?? "");
    d.onToast(d.t("正在静默原地更新并自动重启 Corvane…"));
  } catch (error) {
    d.onToast(d.t("更新失败：") + errorText(error));
  }
}
