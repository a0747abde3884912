// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { DetectedProvider, MailAccount, OAuthTokenBundle, ProviderPreset } from "../bridge/records";
import { pick, translate, type Language } from "../i18n/language";
import {
  accountRecord,
  applyDetection,
  choosePreset,
  initialState,
  portValue,
  save,
  saveCheck,
  setupGuide,
  signIn,
  testConnection,
  wantsDetection,
  type AccountSetupApi,
  type AddAccountState,
  type Update,
} from "./addAccountLogic";

function preset(id: string, fields: Partial<ProviderPreset> = {}): ProviderPreset {
  return {
    id,
    name: `${id} Mail`,
    shortBadge: id.slice(0, 3),
    domains: [`${id}.com`],
    imapHost: `imap.${id}.com`,
    imapPort: 993,
    imapSecurity: "implicitTLS",
    smtpHost: `smtp.${id}.com`,
    smtpPort: 465,
    smtpSecurity: "implicitTLS",
    requiresIMAPID: false,
    requiresAppPassword: true,
    supportsOAuth: false,
    defaultColor: "blue",
    authGuideTitle: `${id} 指南`,
    authGuideSteps: [`${id} 第一步`, `${id} 第二步`],
    ...fields,
  };
}

const qq = preset("qq", { notes: "收取选项改为全部" });
const netease = preset("netease-163", { requiresIMAPID: true, defaultColor: "red", smtpPort: 994 });
const gmail = preset("gmail", { supportsOAuth: true, defaultColor: "red" });
const custom = preset("custom", { name: "通用 IMAP / SMTP", imapHost: "", smtpHost: "", domains: [], defaultColor: "purple", authGuideSteps: [] });
const PROVIDERS = [qq, netease, gmail, custom];

const bundle = (fields: Partial<OAuthTokenBundle> = {}): OAuthTokenBundle => ({
  accessToken: "at-1",
  refreshToken: "rt-1",
  expiresAt: "2030-01-01T00:00:00Z",
  ...fields,
});

const state = (fields: Partial<AddAccountState> = {}): AddAccountState => ({ ...initialState(PROVIDERS), ...fields });

const texts = (lang: Language = "zh-Hans") => ({
  t: (key: Parameters<typeof translate>[1]) => translate(lang, key),
  tr: (zh: string, en: string, ja: string) => pick(lang, zh, en, ja),
});

/** A native side that records its calls and answers as told (an Error rejects). */
function fakeApi(answers: Partial<Record<keyof AccountSetupApi, unknown>> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const answer = (name: keyof AccountSetupApi, args: unknown[]) => {
    calls.push([name, ...args]);
    const a = answers[name];
    return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
  };
  const api: AccountSetupApi = {
    detectProvider: (...args) => answer("detectProvider", args) as Promise<DetectedProvider>,
    startOAuthLogin: (...args) => answer("startOAuthLogin", args) as Promise<OAuthTokenBundle | null>,
    testAccountConnection: (...args) => answer("testAccountConnection", args) as Promise<void>,
    saveAccount: (...args) => answer("saveAccount", args) as Promise<MailAccount>,
  };
  return { api, calls };
}

/** Runs a flow from `start`, applying its updates in order; every state it passed through. */
async function run(flow: (update: (u: Update) => void) => Promise<unknown>, start: AddAccountState) {
  const states = [start];
  const result = await flow((u) => states.push(u(states[states.length - 1])));
  return { states, end: states[states.length - 1], result };
}

describe("add-account state", () => {
  it("starts with the first preset and its servers, password sign-in, nothing typed", () => {
    const s = initialState(PROVIDERS);
    expect([s.preset.id, s.method, s.imapHost, s.smtpPort, s.color, s.email, s.bundle]).toEqual(["qq", "password", "imap.qq.com", 465, "blue", "", null]);
  });

  it("a tile takes the preset's servers, flag and colour, OAuth when offered, and drops a sign-in and the error", () => {
    const signedIn = state({ method: "oauth2", bundle: bundle(), error: "旧错误", imapHost: "typed.example" });
    const toNetease = choosePreset(signedIn, netease);
    expect([toNetease.method, toNetease.bundle, toNetease.error, toNetease.imapHost, toNetease.smtpPort, toNetease.requiresIMAPID, toNetease.color]).toEqual([
      "password", null, "", "imap.netease-163.com", 994, true, "red",
    ]);
    expect(choosePreset(state(), gmail).method).toBe("oauth2");
  });

  it("detects only once the part after the first @ holds a dot", () => {
    const typed = "me@qq.com".split("").map((_, i, all) => all.slice(0, i + 1).join(""));
    expect(typed.filter(wantsDetection)).toEqual(["me@qq.", "me@qq.c", "me@qq.co", "me@qq.com"]);
    expect(["me.name@qq", "me@", "@x.y", "a@b@c.d"].map(wantsDetection)).toEqual([false, false, true, true]);
  });

  it.each([
    {
      name: "an OAuth provider's domain switches to OAuth and keeps a sign-in",
      from: { email: "me@gmail.com", bundle: bundle() },
      detected: { preset: gmail, imapHost: "imap.gmail.com", smtpHost: "smtp.gmail.com" },
      expected: { preset: "gmail", method: "oauth2", imapHost: "imap.gmail.com", smtpHost: "smtp.gmail.com", bundle: true },
    },
    {
      name: "a provider without OAuth keeps the method as it was",
      from: { email: "me@163.com", method: "oauth2" as const },
      detected: { preset: netease, imapHost: "imap.163.com", smtpHost: "smtp.163.com" },
      expected: { preset: "netease-163", method: "oauth2", imapHost: "imap.163.com", smtpHost: "smtp.163.com", bundle: false },
    },
    {
      name: "an alias domain proposes its own servers",
      from: { email: "me@188.com" },
      detected: { preset: netease, imapHost: "imap.188.com", smtpHost: "smtp.188.com" },
      expected: { preset: "netease-163", method: "password", imapHost: "imap.188.com", smtpHost: "smtp.188.com", bundle: false },
    },
    {
      name: "empty proposed hosts fall back to the preset's",
      from: { email: "me@qq.com" },
      detected: { preset: qq, imapHost: "", smtpHost: "" },
      expected: { preset: "qq", method: "password", imapHost: "imap.qq.com", smtpHost: "smtp.qq.com", bundle: false },
    },
  ])("detection: $name", ({ from, detected, expected }) => {
    const s = applyDetection(state(from), from.email, detected);
    expect({ preset: s.preset.id, method: s.method, imapHost: s.imapHost, smtpHost: s.smtpHost, bundle: s.bundle !== null }).toEqual(expected);
  });

  it("an answer for an address no longer in the field changes nothing", () => {
    const now = state({ email: "me@gmail.com" });
    expect(applyDetection(now, "me@gmail.co", { preset: custom, imapHost: "imap.gmail.co", smtpHost: "smtp.gmail.co" })).toBe(now);
  });

  it("reads an emptied or unreadable port as 0", () => {
    expect(["993", "", "abc", "587.9"].map(portValue)).toEqual([993, 0, 0, 587]);
  });

  it("builds the account record: trimmed texts, the preset's name for an empty display name, enabled and real", () => {
    const record = accountRecord(state({ email: "  me@qq.com ", displayName: "  ", imapHost: " 127.0.0.1 ", smtpHost: "127.0.0.1 ", imapPort: 1993 }));
    expect(record).toEqual({
      id: "",
      displayName: "qq Mail",
      emailAddress: "me@qq.com",
      providerId: "qq",
      imapHost: "127.0.0.1",
      imapPort: 1993,
      imapSecurity: "implicitTLS",
      smtpHost: "127.0.0.1",
      smtpPort: 465,
      smtpSecurity: "implicitTLS",
      authMethod: "password",
      oauthProvider: "",
      requiresIMAPID: false,
      signature: "",
      color: "blue",
      isEnabled: true,
      isDemo: false,
    });
    const viaOAuth = accountRecord(choosePreset(state({ displayName: " Work " }), gmail));
    expect([viaOAuth.displayName, viaOAuth.authMethod, viaOAuth.oauthProvider]).toEqual(["Work", "oauth2", "gmail"]);
  });

  it.each([
    ["no @ in the address", { email: "me.qq.com", password: "pw" }, "请输入有效的邮箱地址"],
    ["a blank address before a missing password", { email: "   ", password: "" }, "请输入有效的邮箱地址"],
    ["a password of blanks", { email: "me@qq.com", password: "   " }, "请输入客户端授权码或密码"],
    ["OAuth without a sign-in", { email: "me@gmail.com", method: "oauth2" as const, password: "pw" }, "请先点击按钮完成浏览器 OAuth 2.0 授权"],
    ["a password", { email: " me@qq.com ", password: "pw" }, null],
    ["OAuth after a sign-in, no password", { email: "me@gmail.com", method: "oauth2" as const, bundle: bundle() }, null],
  ])("save check: %s", (_, fields, expected) => {
    expect(saveCheck(state(fields))).toBe(expected);
  });

  it("the guide: the preset's own steps and note in Chinese, three fixed steps with the current servers otherwise", () => {
    const s = state({ imapHost: "127.0.0.1", imapPort: 1993, smtpHost: "smtp.x", smtpPort: 2465 });
    expect(setupGuide("zh-Hans", s)).toEqual({ title: "qq 指南", steps: ["qq 第一步", "qq 第二步"], note: "提示：收取选项改为全部" });
    expect(setupGuide("en", s)).toEqual({
      title: "qq Mail — Setup Guide",
      steps: [
        "Enable IMAP/SMTP access in your qq Mail web settings.",
        "Generate an App-Specific Password / Authorization Code in security settings and paste it above.",
        "Server auto-configured: IMAP 127.0.0.1:1993, SMTP smtp.x:2465.",
      ],
      note: "",
    });
    const ja = setupGuide("ja", choosePreset(s, gmail));
    expect([ja.title, ja.steps[1], ja.steps[2]]).toEqual([
      "gmail Mail — 接続ガイド",
      "上のブラウザ OAuth 2.0 認証（推奨）を使うか、セキュリティ設定でアプリパスワードを生成してください。",
      "サーバー自動設定済み：IMAP imap.gmail.com:993、SMTP smtp.gmail.com:465。",
    ]);
    expect(setupGuide("zh-Hans", choosePreset(s, custom))).toEqual({ title: "custom 指南", steps: [], note: "" });
  });
});

describe("add-account native steps", () => {
  it("a failed save check shows its text and calls nothing", async () => {
    const { api, calls } = fakeApi();
    const { end, result } = await run((u) => save(api, state({ email: "me@qq.com", password: " " }), texts("en"), u), state());
    expect([result, end.error, end.busy, calls]).toEqual([null, "Please enter the authorization code or password", false, []]);
  });

  it("saving sends the record, the password as typed and the bundle; a refusal shows the native text and keeps the values", async () => {
    const saved = { ...accountRecord(state()), id: "new-id" };
    const ok = fakeApi({ saveAccount: saved });
    const start = state({ email: "me@gmail.com", method: "oauth2", bundle: bundle(), password: " pw " });
    const done = await run((u) => save(ok.api, start, texts(), u), start);
    expect(done.result).toEqual(saved);
    expect(ok.calls).toEqual([["saveAccount", accountRecord(start), " pw ", bundle()]]);
    expect(done.states.map((s) => s.busy)).toEqual([false, true, false]);

    const refused = fakeApi({ saveAccount: new Error("Error: 保存凭据失败: disk full") });
    const failed = await run((u) => save(refused.api, start, texts(), u), start);
    expect([failed.result, failed.end.error, failed.end.busy, failed.end.email, failed.end.bundle]).toEqual([null, "保存凭据失败: disk full", false, "me@gmail.com", bundle()]);
  });

  it("the test shows its progress, then passed or the server's refusal", async () => {
    const start = state({ email: "me@qq.com", password: "wrong", status: "旧状态", error: "旧错误" });
    const ok = fakeApi();
    const passed = await run((u) => testConnection(ok.api, start, texts(), u), start);
    expect(passed.states.slice(1).map((s) => [s.busy, s.status, s.error])).toEqual([
      [true, "正在测试 IMAP 加密连接…", ""],
      [false, "连接测试通过 ✓", ""],
    ]);
    expect(ok.calls).toEqual([["testAccountConnection", accountRecord(start), "wrong", ""]]);

    const refused = fakeApi({ testAccountConnection: new Error("IMAP 登录失败: NO [AUTHENTICATIONFAILED] Authentication failed.") });
    const failed = await run((u) => testConnection(refused.api, start, texts(), u), start);
    expect([failed.end.busy, failed.end.status, failed.end.error]).toEqual([false, "", "IMAP 登录失败: NO [AUTHENTICATIONFAILED] Authentication failed."]);

    const withToken = fakeApi();
    await run((u) => testConnection(withToken.api, state({ method: "oauth2", bundle: bundle() }), texts(), u), start);
    expect(withToken.calls[0][3]).toBe("at-1");
  });

  it.each([
    ["an empty field takes the signed-in address", "", "me@gmail.com", "me@gmail.com", "Authorized: me@gmail.com"],
    ["a typed address stays", "typed@gmail.com", "me@gmail.com", "typed@gmail.com", "Authorized: me@gmail.com"],
    ["without the bundle's address the typed one is named", "typed@gmail.com", "", "typed@gmail.com", "Authorized: typed@gmail.com"],
    ["with neither, the provider", "", "", "", "Authorized: gmail Mail"],
  ])("browser sign-in: %s", async (_, typed, bundleEmail, email, status) => {
    const b = bundle({ email: bundleEmail });
    const { api, calls } = fakeApi({ startOAuthLogin: b });
    const start = choosePreset(state({ email: typed }), gmail);
    const { states, end } = await run((u) => signIn(api, start, texts("en"), u), start);
    expect(states[1].status).toBe("Opening browser for OAuth 2.0 sign-in…");
    expect([end.email, end.status, end.bundle, end.busy]).toEqual([email, status, b, false]);
    expect(calls).toEqual([["startOAuthLogin", "gmail", "", ""]]);
  });

  it("a failed sign-in shows the native text and clears the status; a busy dialog starts nothing", async () => {
    const { api, calls } = fakeApi({ startOAuthLogin: new Error("OAuth 授权超时") });
    const start = choosePreset(state(), gmail);
    const { end } = await run((u) => signIn(api, start, texts(), u), start);
    expect([end.error, end.status, end.bundle, end.busy]).toEqual(["OAuth 授权超时", "", null, false]);

    const busy = { ...start, busy: true };
    for (const flow of [signIn, testConnection, save]) {
      const { states } = await run((u) => flow(api, busy, texts(), u), busy);
      expect(states).toHaveLength(1);
    }
    expect(calls).toHaveLength(1);
  });
});
