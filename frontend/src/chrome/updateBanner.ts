// What the update banner below the top bar says, from the last update result
// and progress the page received. Pure: the banner component draws it and
// AppShell runs the button.

import { pick, type Language } from "../i18n/language";

/** The parts of an update result that the banner reads. */
export interface BannerUpdateResult {
  readonly hasUpdate: boolean;
  readonly readyToRestart: boolean;
  readonly release?: { readonly version: string; readonly notes?: string } | null;
}

export interface BannerProgress {
  readonly stage: string;
  readonly percent: number;
  readonly bytesDownloaded: number;
  readonly totalBytes: number;
}

export interface UpdateBannerView {
  readonly ready: boolean;
  readonly downloading: boolean;
  /** 0 to 100. */
  readonly percent: number;
  readonly title: string;
  /** The release notes on one line, shown when not downloading; empty for none. */
  readonly notes: string;
  readonly buttonLabel: string;
  readonly buttonDisabled: boolean;
  /** Width of the download bar beside the title, in percent (at least 3). */
  readonly barPercent: number;
  /** Width of the thin line under the banner, in percent (at least 2). */
  readonly linePercent: number;
}

const DOWNLOAD_STAGES = new Set(["downloading", "verifying", "extracting"]);
const MIB = 1_048_576;

function clampPercent(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : 0;
  return Math.min(100, Math.max(0, n));
}

function formatPercent(percent: number): string {
  return `${Math.round(percent)}%`;
}

function mb(bytes: unknown): string {
  const n = typeof bytes === "number" && Number.isFinite(bytes) ? bytes : 0;
  return (n / MIB).toFixed(1);
}

/** The banner's content; null when there is no banner (no update, or no release to name). */
export function updateBannerView(
  result: BannerUpdateResult | null,
  progress: BannerProgress | null,
  applying: boolean,
  lang: Language,
): UpdateBannerView | null {
  const release = result?.release;
  if (!result || result.hasUpdate !== true || !release) return null;
  const version = String(release.version ?? "");
  const ready = result.readyToRestart === true;
  const used = ready ? null : progress;
  const percent = clampPercent(used?.percent);
  const downloading = used !== null && DOWNLOAD_STAGES.has(used.stage);
  const shown = formatPercent(percent);

  let progressText: string;
  if (used?.stage === "verifying") {
    progressText = pick(lang, `正在校验 SHA-256… ${shown}`, `Verifying SHA-256… ${shown}`, `SHA-256 検証中… ${shown}`);
  } else if (used?.stage === "extracting") {
    progressText = pick(lang, `正在解压更新包… ${shown}`, `Preparing update package… ${shown}`, `更新パッケージ展開中… ${shown}`);
  } else if (used !== null && used.totalBytes > 0) {
    progressText = `${shown} (${mb(used.bytesDownloaded)} / ${mb(used.totalBytes)} MB)`;
  } else {
    progressText = shown;
  }

  const title = ready
    ? pick(lang, `Corvane v${version} 已下载就绪，重启即可生效`, `Corvane v${version} ready — restart to update`, `Corvane v${version} 準備完了（再起動で更新）`)
    : downloading
      ? pick(lang, `正在下载 Corvane v${version} · ${progressText}`, `Downloading Corvane v${version} · ${progressText}`, `Corvane v${version} をダウンロード中 · ${progressText}`)
      : pick(lang, `发现新版本 Corvane v${version}（准备下载…）`, `New version Corvane v${version} available`, `新バージョン Corvane v${version} が利用可能`);

  const buttonLabel = applying
    ? pick(lang, "正在重启更新…", "Restarting…", "再起動中…")
    : downloading
      ? shown
      : ready
        ? pick(lang, "立即重启更新", "Restart to Update", "再起動して更新")
        : pick(lang, "更新并重启", "Update & Restart", "更新して再起動");

  return {
    ready,
    downloading,
    percent,
    title,
    notes: typeof release.notes === "string" ? release.notes.replace(/\s+/g, " ").trim() : "",
    buttonLabel,
    buttonDisabled: applying || downloading,
    barPercent: Math.max(3, percent),
    linePercent: Math.max(2, percent),
  };
}
