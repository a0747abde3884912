import { describe, expect, it } from "vitest";
import { updateBannerView, type BannerProgress, type BannerUpdateResult } from "./updateBanner";

const release = { version: "4.2.0", notes: "Faster search.\nFixes." };
const offered: BannerUpdateResult = { hasUpdate: true, readyToRestart: false, release };
const progress = (stage: string, percent: number, bytesDownloaded = 0, totalBytes = 0): BannerProgress => ({ stage, percent, bytesDownloaded, totalBytes });

describe("update banner", () => {
  it.each<[string, BannerUpdateResult, BannerProgress | null, string, string, string]>([
    ["offered", offered, null, "en", "New version Corvane v4.2.0 available", "Update & Restart"],
    ["verifying past 100 shows 100", offered, progress("verifying", 140), "en", "Downloading Corvane v4.2.0 · Verifying SHA-256… 100%", "100%"],
    ["downloading with sizes", offered, progress("downloading", 50, 5_242_880, 10_485_760), "en", "Downloading Corvane v4.2.0 · 50% (5.0 / 10.0 MB)", "50%"],
    ["downloading without a total", offered, progress("downloading", 12), "zh-Hans", "正在下载 Corvane v4.2.0 · 12%", "12%"],
    ["extracting", offered, progress("extracting", 80), "ja", "Corvane v4.2.0 をダウンロード中 · 更新パッケージ展開中… 80%", "80%"],
    ["ready ignores the progress", { ...offered, readyToRestart: true }, progress("downloading", 40), "zh-Hans", "Corvane v4.2.0 已下载就绪，重启即可生效", "立即重启更新"],
    ["a finished stage is not downloading", offered, progress("ready", 100), "ja", "新バージョン Corvane v4.2.0 が利用可能", "更新して再起動"],
  ])("%s", (_name, result, p, lang, title, button) => {
    const view = updateBannerView(result, p, false, lang as "en")!;
    expect([view.title, view.buttonLabel]).toEqual([title, button]);
  });

  it("no banner without an update or without a release", () => {
    expect(updateBannerView(null, null, false, "en")).toBeNull();
    expect(updateBannerView({ ...offered, hasUpdate: false }, null, false, "en")).toBeNull();
    expect(updateBannerView({ hasUpdate: true, readyToRestart: false }, null, false, "en")).toBeNull();
  });

  it("the button is disabled while applying or downloading; bars keep a minimum width", () => {
    const applying = updateBannerView(offered, null, true, "en")!;
    expect([applying.buttonLabel, applying.buttonDisabled, applying.notes]).toEqual(["Restarting…", true, "Faster search. Fixes."]);
    const starting = updateBannerView(offered, progress("downloading", 0), false, "en")!;
    expect([starting.buttonDisabled, starting.barPercent, starting.linePercent]).toEqual([true, 3, 2]);
  });
});
