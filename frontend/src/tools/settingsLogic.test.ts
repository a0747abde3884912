import { describe, expect, it } from "vitest";
import type { StorageStatus } from "../bridge/records";
import { translate, pick } from "../i18n/language";
import type { DictKey } from "../i18n/dictionary";
import { compactNotice, formatSize, runBackup, runCompact, runMove, runRestore, runSetPin, undoSendChoice, type StorageDeps } from "./settingsLogic";

const zh = (a: string) => a;
const en = (_a: string, b: string) => b;

const STATUS: StorageStatus = {
  activeDir: "/data/new",
  defaultDir: "/data/default",
  databaseSizeKB: 12,
  messageCount: 3,
  accountCount: 1,
  attachmentCount: 0,
  backups: [],
};

/** A page around the storage actions that records what it was told. */
function storage(api: Partial<StorageDeps["api"]>, lang: "zh-Hans" | "en" = "zh-Hans") {
  const seen = { toasts: [] as string[], busy: [] as boolean[], status: null as StorageStatus | null, refreshed: 0, calls: [] as string[] };
  const deps: StorageDeps = {
    api: {
      getStorageStatus: async () => {
        seen.calls.push("status");
        return STATUS;
      },
      ...api,
    } as StorageDeps["api"],
    t: (key: DictKey) => translate(lang, key),
    tr: (a, b, c) => pick(lang, a, b, c),
    setBusy: (b) => seen.busy.push(b),
    setStatus: (s) => (seen.status = s),
    onToast: (text) => seen.toasts.push(text),
    onRefreshMail: () => seen.refreshed++,
  };
  return { deps, seen };
}

describe("storage sizes and notices", () => {
  it.each([
    [0, "1 KB"],
    [300, "1 KB"],
    [8 * 1024, "8 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [2.5 * 1_048_576, "2.5 MB"],
  ])("%d bytes show as %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("reports the freed size only above 10 KiB", () => {
    expect(compactNotice(zh, { beforeBytes: 9 << 20, afterBytes: 9 << 20, savedBytes: 8 * 1024 })).toBe("数据库已完成 WAL 合并与优化（当前 9.0 MB）");
    expect(compactNotice(zh, { beforeBytes: 5 << 20, afterBytes: 3 << 20, savedBytes: 2 << 20 })).toBe("数据库已压缩优化，释放 2.0 MB（当前 3.0 MB）");
    expect(compactNotice(en, { afterBytes: 40_000, savedBytes: 20_000 })).toBe("Database compacted, freed 20 KB (now 39 KB)");
  });

  it("shows a missing undo-send delay as 5 seconds", () => {
    expect(undoSendChoice({})).toBe(5);
    expect(undoSendChoice({ undoSendDelay: 0 })).toBe(0);
    expect(undoSendChoice({ undoSendDelay: 10 })).toBe(10);
  });
});

describe("storage actions", () => {
  it("a move reloads the status, refreshes the mail and names the directory", async () => {
    const { deps, seen } = storage({ migrateStorageDirTo: async (dir: string) => (seen.calls.push(`move ${dir}`), dir) }, "en");
    expect(await runMove(deps, "path", "  /data/new  ")).toBe(true);
    expect(seen.calls).toEqual(["move /data/new", "status"]);
    expect(seen.status).toEqual(STATUS);
    expect(seen.refreshed).toBe(1);
    expect(seen.toasts).toEqual(["Moved mail storage to: /data/new (active immediately, no restart needed)"]);
    expect(seen.busy).toEqual([true, false]);
  });

  it("a cancelled folder dialog shows nothing and keeps the status", async () => {
    const { deps, seen } = storage({ chooseAndMigrateStorageDir: async () => "" });
    expect(await runMove(deps, "choose")).toBe(false);
    expect(seen).toMatchObject({ toasts: [], status: null, refreshed: 0, calls: [], busy: [true, false] });
  });

  it("failures carry the error text behind their own prefix and clear busy", async () => {
    const notYet = (name: string) => async () => {
      throw new Error(`operation not available yet: ${name}`);
    };
    const { deps, seen } = storage({
      useOneDriveStorage: notYet("UseOneDriveStorage"),
      compactDatabase: notYet("CompactDatabase"),
      restoreBackupNow: notYet("RestoreBackupNow"),
      createBackupNow: notYet("CreateBackupNow"),
    });
    expect(await runMove(deps, "oneDrive")).toBe(false);
    await runCompact(deps);
    await runRestore(deps, "/b/1");
    await runBackup(deps);
    // A failed backup shows nothing and, like every failure, reloads nothing.
    expect(seen.toasts).toEqual([
      "迁移失败：operation not available yet: UseOneDriveStorage",
      "压缩优化失败：operation not available yet: CompactDatabase",
      "恢复失败：operation not available yet: RestoreBackupNow",
    ]);
    // The backup does not take the busy flag.
    expect(seen.busy).toEqual([true, false, true, false, true, false]);
    expect(seen.refreshed).toBe(0);
    expect(seen.calls).toEqual([]);
  });

  it("a restore reloads everything; a backup names its folder", async () => {
    const { deps, seen } = storage({ restoreBackupNow: async () => {}, createBackupNow: async () => "/b/2" });
    await runRestore(deps, "/b/1");
    await runBackup(deps);
    expect(seen.refreshed).toBe(1);
    expect(seen.toasts).toEqual(["已从备份快照恢复全部邮件与账号数据", "已创建备份快照：/b/2"]);
    expect(seen.calls).toEqual(["status", "status"]);
  });
});

describe("privacy PIN", () => {
  it.each([
    ["1234", "已保存本地隐私密码"],
    ["", "已清除隐私密码"],
  ])("%j is passed unchanged and reported", async (pin, text) => {
    const sent: string[] = [];
    const toasts: string[] = [];
    let refreshed = 0;
    const ok = await runSetPin(
      { api: { setPrivacyPIN: async (p: string) => void sent.push(p) }, t: (k) => translate("zh-Hans", k), onToast: (x) => toasts.push(x), onRefreshMail: () => refreshed++ },
      pin,
    );
    expect([ok, sent, toasts, refreshed]).toEqual([true, [pin], [text], 1]);
  });

  it("a failure shows nothing and refreshes nothing", async () => {
    const toasts: string[] = [];
    let refreshed = 0;
    const ok = await runSetPin(
      {
        api: { setPrivacyPIN: async () => Promise.reject(new Error("operation not available yet: SetPrivacyPIN")) },
        t: (k) => translate("en", k),
        onToast: (x) => toasts.push(x),
        onRefreshMail: () => refreshed++,
      },
      "1234",
    );
    expect([ok, toasts, refreshed]).toEqual([false, [], 0]);
  });
});
