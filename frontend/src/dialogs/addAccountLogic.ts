// The add-account dialog's rules: its state and how a provider tile, an
// address detection, the browser sign-in, the connection test and saving
// change it, the account record it builds, the three checks before saving
// and the setup guide's lines. AddAccountModal draws the state and runs the
// native calls through these functions.
//
// The native calls run while the user may go on typing, so each one ends in
// an updater of the state as it is by then, not of the state it started from.

import type { DetectedProvider, MailAccount, OAuthTokenBundle, ProviderPreset } from "../bridge/records";
import { errorText } from "../bridge/errorText";
import type { DictKey } from "../i18n/dictionary";
import type { Language } from "../i18n/language";

export type SignInMethod = "password" | "oauth2";

/** What a preset fills in: servers, securities, the IMAP ID flag and the colour key. */
type PresetSettings = Pick<MailAccount, "imapHost" | "imapPort" | "imapSecurity" | "smtpHost" | "smtpPort" | "smtpSecurity" | "requiresIMAPID" | "color">;

export interface AddAccountState extends PresetSettings {
  preset: ProviderPreset;
  email: string;
  displayName: string;
  method: SignInMethod;
  password: string;
  bundle: OAuthTokenBundle | null;
  showServers: boolean;
  busy: boolean;
  status: string;
  error: string;
}

export type Update = (state: AddAccountState) => AddAccountState;

/** The operations the dialog calls (nativeApi has them). */
export interface AccountSetupApi {
  detectProvider(email: string): Promise<DetectedProvider>;
  startOAuthLogin(providerId: string, clientId: string, clientSecret: string): Promise<OAuthTokenBundle | null>;
  testAccountConnection(account: MailAccount, password: string, accessToken: string): Promise<void>;
  saveAccount(account: MailAccount, password: string, oauthBundle?: OAuthTokenBundle | null): Promise<MailAccount>;
}

/** The page's texts, as useI18n() gives them. */
export interface Texts {
  t(key: DictKey): string;
  tr(zh: string, en: string, ja: string): string;
}

function serversOf(preset: ProviderPreset): PresetSettings {
  return {
    imapHost: preset.imapHost,
    imapPort: preset.imapPort,
    imapSecurity: preset.imapSecurity,
    smtpHost: preset.smtpHost,
    smtpPort: preset.smtpPort,
    smtpSecurity: preset.smtpSecurity,
    requiresIMAPID: preset.requiresIMAPID,
    color: preset.defaultColor,
  };
}

/** A fresh dialog: the first preset (the list is the bootstrap's, never empty), password sign-in. */
export function initialState(providers: readonly ProviderPreset[]): AddAccountState {
  const preset = providers[0];
  return {
    preset,
    email: "",
    displayName: "",
    method: "password",
    password: "",
    bundle: null,
    ...serversOf(preset),
    showServers: false,
    busy: false,
    status: "",
    error: "",
  };
}

/** A provider tile chosen: its servers, OAuth when it offers it, and no sign-in kept. */
export function choosePreset(state: AddAccountState, preset: ProviderPreset): AddAccountState {
  return {
    ...state,
    preset,
    ...serversOf(preset),
    method: preset.supportsOAuth ? "oauth2" : "password",
    bundle: null,
    error: "",
  };
}

/** Whether an address is worth detecting: an "@" and a "." in the part after the first "@". */
export function wantsDetection(address: string): boolean {
  const at = address.indexOf("@");
  return at >= 0 && address.slice(at + 1).includes(".");
}

/**
 * A detection's answer for `address`. It counts only while the field still
 * holds that address: answers may arrive out of order, and one for an
 * earlier text would propose servers for a domain no longer typed. The
 * method turns to OAuth when the preset offers it and is kept otherwise,
 * and so is a finished sign-in.
 */
export function applyDetection(state: AddAccountState, address: string, detected: DetectedProvider): AddAccountState {
  if (state.email !== address) return state;
  const preset = detected.preset;
  return {
    ...state,
    preset,
    ...serversOf(preset),
    imapHost: detected.imapHost || preset.imapHost,
    smtpHost: detected.smtpHost || preset.smtpHost,
    method: preset.supportsOAuth ? "oauth2" : state.method,
  };
}

/** The text of a port field; an emptied or unreadable one is 0. */
export function portValue(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

/** The account the dialog tests and saves; the native side gives it its id. */
export function accountRecord(state: AddAccountState): MailAccount {
  return {
    id: "",
    displayName: state.displayName.trim() || state.preset.name,
    emailAddress: state.email.trim(),
    providerId: state.preset.id,
    imapHost: state.imapHost.trim(),
    imapPort: state.imapPort,
    imapSecurity: state.imapSecurity,
    smtpHost: state.smtpHost.trim(),
    smtpPort: state.smtpPort,
    smtpSecurity: state.smtpSecurity,
    authMethod: state.method,
    oauthProvider: state.method === "oauth2" ? state.preset.id : "",
    requiresIMAPID: state.requiresIMAPID,
    signature: "",
    color: state.color,
    isEnabled: true,
    isDemo: false,
  };
}

/** The first of the checks before saving that fails, or null. */
export function saveCheck(state: AddAccountState): DictKey | null {
  if (!state.email.trim().includes("@")) return "请输入有效的邮箱地址";
  if (state.method === "password" && state.password.trim() === "") return "请输入客户端授权码或密码";
  if (state.method === "oauth2" && state.bundle === null) return "请先点击按钮完成浏览器 OAuth 2.0 授权";
  return null;
}

/** Who a finished sign-in names: the bundle's address, else the typed one, else the provider. */
export function authorizedWho(bundle: OAuthTokenBundle, email: string, preset: ProviderPreset): string {
  return bundle.email || email || preset.name;
}

const started = (status: string): Update => (s) => ({ ...s, busy: true, error: "", status });
const failed = (error: unknown): Update => (s) => ({ ...s, busy: false, status: "", error: errorText(error) });

/**
 * The browser sign-in of the chosen preset. `update` is called at the start
 * and once at the end. The native side opens the browser and waits for the
 * redirect (up to 180 s).
 */
export async function signIn(api: AccountSetupApi, state: AddAccountState, texts: Texts, update: (u: Update) => void): Promise<void> {
  if (state.busy) return;
  update(started(texts.t("正在打开浏览器进行 OAuth 2.0 安全授权…")));
  try {
    const bundle = await api.startOAuthLogin(state.preset.id, "", "");
    if (!bundle) throw new Error("");
    update((s) => {
      const who = authorizedWho(bundle, s.email, s.preset);
      return {
        ...s,
        busy: false,
        bundle,
        // The signed-in address fills an empty field; it is not detected.
        email: s.email === "" && bundle.email ? bundle.email : s.email,
        status: texts.tr(`授权成功：${who}`, `Authorized: ${who}`, `認証成功：${who}`),
      };
    });
  } catch (error) {
    update(failed(error));
  }
}

/** The connection test: an IMAP sign-in with what the dialog holds; nothing is stored. */
export async function testConnection(api: AccountSetupApi, state: AddAccountState, texts: Texts, update: (u: Update) => void): Promise<void> {
  if (state.busy) return;
  update(started(texts.t("正在测试 IMAP 加密连接…")));
  try {
    await api.testAccountConnection(accountRecord(state), state.password, state.bundle?.accessToken ?? "");
    update((s) => ({ ...s, busy: false, status: texts.t("连接测试通过 ✓") }));
  } catch (error) {
    update(failed(error));
  }
}

/**
 * Saving: the three checks (their texts without a native call), then the
 * save. Answers the saved account, or null when it did not happen.
 */
export async function save(api: AccountSetupApi, state: AddAccountState, texts: Texts, update: (u: Update) => void): Promise<MailAccount | null> {
  if (state.busy) return null;
  const problem = saveCheck(state);
  if (problem !== null) {
    update((s) => ({ ...s, error: texts.t(problem) }));
    return null;
  }
  update((s) => ({ ...s, busy: true, error: "" }));
  try {
    const saved = await api.saveAccount(accountRecord(state), state.password, state.bundle);
    update((s) => ({ ...s, busy: false }));
    return saved;
  } catch (error) {
    update(failed(error));
    return null;
  }
}

export interface Guide {
  title: string;
  /** Numbered lines. */
  steps: string[];
  /** In Chinese only: "提示：" and the preset's note. */
  note: string;
}

/**
 * The setup guide: in Chinese the preset's own title, steps and note; in
 * English and Japanese three fixed steps with the servers as they are set now.
 */
export function setupGuide(lang: Language, state: AddAccountState): Guide {
  const { preset } = state;
  const name = preset.name;
  if (lang === "zh-Hans") {
    return { title: preset.authGuideTitle, steps: [...preset.authGuideSteps], note: preset.notes ? `提示：${preset.notes}` : "" };
  }
  const imap = `${state.imapHost}:${state.imapPort}`;
  const smtp = `${state.smtpHost}:${state.smtpPort}`;
  if (lang === "ja") {
    return {
      title: `${name} — 接続ガイド`,
      steps: [
        `${name} のウェブ設定で IMAP/SMTP アクセスを有効にしてください。`,
        preset.supportsOAuth
          ? "上のブラウザ OAuth 2.0 認証（推奨）を使うか、セキュリティ設定でアプリパスワードを生成してください。"
          : "セキュリティ設定でアプリ専用パスワード / 認証コードを発行し、上に貼り付けてください。",
        `サーバー自動設定済み：IMAP ${imap}、SMTP ${smtp}。`,
      ],
      note: "",
    };
  }
  return {
    title: `${name} — Setup Guide`,
    steps: [
      `Enable IMAP/SMTP access in your ${name} web settings.`,
      preset.supportsOAuth
        ? "Use Browser OAuth 2.0 above (recommended), or generate an App Password in your account security page."
        : "Generate an App-Specific Password / Authorization Code in security settings and paste it above.",
      `Server auto-configured: IMAP ${imap}, SMTP ${smtp}.`,
    ],
    note: "",
  };
}
