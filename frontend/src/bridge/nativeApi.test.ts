import { afterEach, describe, expect, it } from "vitest";
import { callNative, eventsOn } from "./native";
import { nativeApi } from "./nativeApi";

type Bridge = { app?: Record<string, unknown>; EventsOn?: unknown };
const global = globalThis as { corvane?: Bridge };

/** Installs a bridge whose every operation records its call and answers `answer(name)`. */
function install(answer: (name: string, args: unknown[]) => unknown = () => null) {
  const calls: Array<[string, unknown[]]> = [];
  const method = (name: string) => (...args: unknown[]) => {
    calls.push([name, args]);
    return Promise.resolve(answer(name, args));
  };
  // Every name is an own method, as on the shell's frozen operation table.
  const app: Record<string, unknown> = new Proxy({}, {
    has: () => true,
    getOwnPropertyDescriptor: (_t, name): PropertyDescriptor => ({ configurable: true, enumerable: true, value: method(String(name)) }),
    get: (_t, name) => method(String(name)),
  });
  global.corvane = { app };
  return calls;
}

afterEach(() => {
  delete global.corvane;
});

// The wrappers, in the order the page's bridge lists them.
const TABLE_ORDER = [
  "getBootstrap", "loadDemoWorkspace", "exitDemoWorkspace", "detectProvider", "startOAuthLogin", "testAccountConnection",
  "saveAccount", "updateAccountMeta", "deleteAccount", "batchAction", "quitApplication", "windowMinimise",
  "windowToggleMaximise", "windowIsMaximised", "windowClose", "openExternalURL", "getAutoStart", "setAutoStart",
  "createFolder", "renameFolder", "deleteFolder", "emptyTrash", "markAllRead", "loadOlderMessages", "syncFolder",
  "syncAllAccounts", "syncAccount", "queryMessages", "getMessageDetail", "getMessageDetailWithImages",
  "getCorrespondence", "buildQuotedReply", "composeFullHtml", "toggleRead", "toggleStar", "archiveMessage",
  "deleteMessage", "moveMessage", "undoLastAction", "updateMessageMeta", "sendEmail", "saveDraft",
  "getAttachmentCatalog", "getAttachmentPreview", "saveAttachmentToDisk", "saveAllAttachments", "exportMessageEML",
  "getRules", "saveRule", "deleteRule", "runRulesNow", "getContacts", "toggleVIPContact", "getTemplates",
  "saveTemplate", "deleteTemplate", "getPreferences", "savePreferences", "setTrayLanguage", "setPrivacyPIN",
  "verifyPrivacyPIN", "getStorageStatus", "chooseAndMigrateStorageDir", "migrateStorageDirTo",
  "resetStorageToDefault", "useOneDriveStorage", "createBackupNow", "compactDatabase", "restoreBackupNow",
  "openDataFolder", "getMCPInfo", "checkForUpdates", "applyStagedUpdateAndRestart", "downloadAndInstallUpdate",
];

describe("nativeApi", () => {
  it("has the 74 wrappers the page relies on: one per bound operation but BringToFront", () => {
    expect(Object.keys(nativeApi).sort()).toEqual([...TABLE_ORDER].sort());
    expect(TABLE_ORDER.length).toBe(74);
  });

  it("each wrapper calls its operation with its arguments unchanged", async () => {
    const calls = install();
    for (const name of TABLE_ORDER) {
      if (name === "saveAccount") continue;
      await (nativeApi as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[name]("a1", "a2", "a3", "a4").catch(() => {});
    }
    const arity: Record<string, number> = { getBootstrap: 0, batchAction: 2, moveMessage: 3, updateMessageMeta: 4, composeFullHtml: 3 };
    for (const [name, args] of calls) {
      if (name in arity) expect(args.length, name).toBe(arity[name]);
    }
    const expectedNames = TABLE_ORDER.filter((n) => n !== "saveAccount").map((n) =>
      n === "composeFullHtml" ? "ComposeFullHTML" : n[0].toUpperCase() + n.slice(1),
    );
    expect(calls.map(([name]) => name)).toEqual(expectedNames);
    expect(calls.find(([n]) => n === "MoveMessage")?.[1]).toEqual(["a1", "a2", "a3"]);
  });

  it.each([
    ["with a bundle", { accessToken: "t" }, { account: { id: "x" }, password: "", oauthBundle: { accessToken: "t" } }],
    ["without a bundle the key is left out", undefined, { account: { id: "x" }, password: "" }],
  ])("saveAccount folds its arguments into one request %s", async (_name, bundle, request) => {
    const calls = install();
    await nativeApi.saveAccount({ id: "x" } as never, "", bundle as never);
    expect(calls).toEqual([["SaveAccount", [request]]]);
  });

  it("reads the lists the native side writes as null as empty", async () => {
    install((name) => {
      switch (name) {
        case "QueryMessages":
          return [{ id: "m1", subject: "s", from: { name: "A", address: "a@x" }, to: null, cc: null }, { subject: "no id" }, null];
        case "GetBootstrap":
          return { version: "4.1.0", accounts: null, folders: null, providers: [{ id: "custom", domains: null, authGuideSteps: null }, "junk"], preferences: {} };
        case "DetectProvider":
          return { preset: { id: "custom", domains: null, authGuideSteps: null }, imapHost: "imap.x.test", smtpHost: null };
        case "BuildQuotedReply":
          return { quotedHtml: "", quotedPlain: "", inlineAttachments: null, fileAttachments: null };
        case "GetContacts":
          return [{ address: "a@x", accountIds: null }];
        default:
          return null;
      }
    });
    const messages = await nativeApi.queryMessages({ view: "unifiedInbox", accountId: "", folderId: "", searchText: "", filter: "all" });
    expect(messages.map((m) => [m.id, m.to, m.cc])).toEqual([["m1", [], []]]);
    const b = await nativeApi.getBootstrap();
    expect([b.accounts, b.folders, b.providers]).toEqual([[], [], [{ id: "custom", domains: [], authGuideSteps: [] }]]);
    expect(await nativeApi.detectProvider("me@x.test")).toEqual({ preset: { id: "custom", domains: [], authGuideSteps: [] }, imapHost: "imap.x.test", smtpHost: "" });
    const q = await nativeApi.buildQuotedReply("m1", "reply");
    expect([q.inlineAttachments, q.fileAttachments]).toEqual([[], []]);
    expect(await nativeApi.getTemplates()).toEqual([]);
    expect((await nativeApi.getContacts())[0].accountIds).toEqual([]);
    expect(await nativeApi.getMessageDetail("gone")).toBeNull();
  });

  it("a bootstrap or detection answer that is not one fails the call", async () => {
    install(() => "surprise");
    await expect(nativeApi.getBootstrap()).rejects.toThrow("not a bootstrap record");
    await expect(nativeApi.detectProvider("me@x.test")).rejects.toThrow("not a detection record");
  });
});

describe("callNative", () => {
  it("rejects, naming the method, outside the desktop window", async () => {
    await expect(callNative("GetBootstrap")).rejects.toThrow("GetBootstrap is not available: the page runs outside the desktop program (browser preview)");
  });

  it("rejects when the bridge lacks the method or throws instead of rejecting", async () => {
    global.corvane = {
      app: {
        Throws: () => {
          throw new Error("boom");
        },
      },
    };
    await expect(callNative("Missing")).rejects.toThrow("Missing");
    await expect(callNative("Throws")).rejects.toThrow("boom");
    await expect(callNative("toString")).rejects.toThrow("toString");
  });

  it("carries the native error text of a rejected call", async () => {
    global.corvane = { app: { SyncAccount: () => Promise.reject(new Error("同步失败: 535")) } };
    await expect(callNative("SyncAccount", "a")).rejects.toThrow("同步失败: 535");
  });
});

describe("eventsOn", () => {
  it("subscribes through the shell and ends the subscription", () => {
    const ended: string[] = [];
    global.corvane = { EventsOn: (name: string) => () => ended.push(name) };
    const off = eventsOn("mail:synced", () => {});
    off();
    expect(ended).toEqual(["mail:synced"]);
  });

  it.each([
    ["no bridge", undefined],
    ["no subscription function", { app: {} }],
    ["a subscription function that throws", { EventsOn: () => { throw new TypeError("bad"); } }],
  ])("with %s nothing is subscribed and nothing breaks", (_name, bridge) => {
    global.corvane = bridge as Bridge | undefined;
    expect(() => eventsOn("mail:synced", () => {})()).not.toThrow();
  });
});
