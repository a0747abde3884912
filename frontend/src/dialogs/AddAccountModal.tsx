// The add-account dialog: provider tiles, the address with its provider
// detection, OAuth 2.0 through the system browser or a password, the setup
// guide, colour and server settings, the connection test and saving. Its
// rules are in addAccountLogic.ts; every opening starts afresh.

import { Check, Globe, Info, Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { AddAccountModalProps } from "../app/paneProps";
import { nativeApi } from "../bridge/nativeApi";
import type { ProviderPreset } from "../bridge/records";
import type { DictKey } from "../i18n/dictionary";
import { useI18n } from "../i18n/I18nProvider";
import { accountColorHex } from "../theme/accountColors";
import { ColorDots } from "../ui/ColorDots";
import { Dialog } from "../ui/Dialog";
import {
  applyDetection,
  choosePreset,
  initialState,
  portValue,
  save,
  setupGuide,
  signIn,
  testConnection,
  wantsDetection,
  type AddAccountState,
  type Update,
} from "./addAccountLogic";
import "./addAccount.css";

function ProviderTile({ preset, chosen, onChoose }: { preset: ProviderPreset; chosen: boolean; onChoose(): void }) {
  const color = accountColorHex(preset.defaultColor);
  return (
    <button
      type="button"
      className={`provider-tile${chosen ? " chosen" : ""}`}
      data-provider={preset.id}
      title={preset.name}
      aria-pressed={chosen}
      style={chosen ? { borderColor: color, background: `${color}14` } : undefined}
      onClick={onChoose}
    >
      <span className="provider-badge" style={{ color }}>
        {preset.shortBadge}
      </span>
      <span className="provider-name">{preset.name}</span>
    </button>
  );
}

export function AddAccountModal({ providers, onClose, onSaved }: AddAccountModalProps) {
  const i18n = useI18n();
  const { t, tr, lang } = i18n;
  const [state, setState] = useState<AddAccountState>(() => initialState(providers));

  // A test or save still running when the dialog closes simply ends.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const update = useCallback((u: Update) => {
    if (mounted.current) setState(u);
  }, []);

  const { preset } = state;
  const oauth = state.method === "oauth2";
  const authorized = state.bundle !== null;
  const guide = setupGuide(lang, state);

  const editEmail = (email: string) => {
    update((s) => ({ ...s, email }));
    // Detection failures are silent.
    if (wantsDetection(email)) {
      nativeApi.detectProvider(email).then(
        (detected) => update((s) => applyDetection(s, email, detected)),
        () => {},
      );
    }
  };
  const serverField = (key: "imapHost" | "imapPort" | "smtpHost" | "smtpPort", label: DictKey) => {
    const port = key === "imapPort" || key === "smtpPort";
    return (
      <label className="field-label">
        <span>{t(label)}</span>
        <input
          className="input-field"
          name={key}
          type={port ? "number" : "text"}
          value={state[key]}
          onChange={(event) => {
            const text = event.target.value;
            update((s) => ({ ...s, [key]: port ? portValue(text) : text }));
          }}
        />
      </label>
    );
  };
  const onSave = async () => {
    const saved = await save(nativeApi, state, i18n, update);
    if (saved && mounted.current) {
      onSaved(saved);
      onClose();
    }
  };

  return (
    <Dialog width={760} maxPercent={94} title={t("添加邮箱账号")} closeTitle={t("关闭")} onClose={onClose} className="add-account-modal">
      <div className="modal-body add-account" data-chunk="add-account">
        <div className="add-account-caption">{t("选择邮箱服务商（或直接输入邮箱自动识别）")}</div>
        <div className="provider-grid">
          {providers.map((p) => (
            <ProviderTile key={p.id} preset={p} chosen={p.id === preset.id} onChoose={() => update((s) => choosePreset(s, p))} />
          ))}
        </div>

        {preset.supportsOAuth && (
          <div className="signin-methods">
            <button type="button" className={`btn${oauth ? " btn-primary" : ""}`} data-method="oauth2" onClick={() => update((s) => ({ ...s, method: "oauth2" }))}>
              <Globe size={14} />
              {t("OAuth 2.0 浏览器授权（推荐）")}
            </button>
            <button type="button" className={`btn${oauth ? "" : " btn-primary"}`} data-method="password" onClick={() => update((s) => ({ ...s, method: "password" }))}>
              {t("应用专用密码 / IMAP")}
            </button>
          </div>
        )}

        <div className="add-account-pair">
          <label className="field-label">
            <span>{t("邮箱地址")}</span>
            <input
              className="input-field"
              name="email"
              type="email"
              autoComplete="off"
              placeholder="name@example.com"
              value={state.email}
              onChange={(event) => editEmail(event.target.value)}
            />
          </label>
          <label className="field-label">
            <span>{t("账号显示名称")}</span>
            <input
              className="input-field"
              name="displayName"
              placeholder={preset.name}
              value={state.displayName}
              onChange={(event) => {
                const displayName = event.target.value;
                update((s) => ({ ...s, displayName }));
              }}
            />
          </label>
        </div>

        {oauth ? (
          <div className="oauth-card">
            <div className="oauth-card-title">
              {authorized ? t("已完成 OAuth 2.0 安全授权") : tr(`通过浏览器授权登录 ${preset.name}`, `Sign in to ${preset.name} via Browser`, `ブラウザで ${preset.name} にログイン`)}
            </div>
            <div className="oauth-card-line">{t("采用 RFC 7636 PKCE 协议，令牌使用本机 AES-256-GCM 加密存储并自动刷新。")}</div>
            <button type="button" className="btn btn-primary" data-action="oauth" disabled={state.busy} onClick={() => void signIn(nativeApi, state, i18n, update)}>
              {state.busy ? <Loader2 size={14} className="spin" /> : authorized ? <Check size={14} /> : <Globe size={14} />}
              {authorized ? t("重新授权") : t("打开浏览器授权")}
            </button>
          </div>
        ) : (
          <label className="field-label">
            <span>{preset.requiresAppPassword ? t("客户端授权码 / 应用专用密码") : t("邮箱密码")}</span>
            <input
              className="input-field"
              name="password"
              type="password"
              autoComplete="new-password"
              placeholder={t("粘贴 16 位授权码或客户端专用密码")}
              value={state.password}
              onChange={(event) => {
                const password = event.target.value;
                update((s) => ({ ...s, password }));
              }}
            />
          </label>
        )}

        <div className="setup-guide">
          <div className="setup-guide-title">
            <Info size={14} />
            <span>{guide.title}</span>
          </div>
          <ol>
            {guide.steps.map((step, i) => (
              <li key={i}>{step}</li>
            ))}
          </ol>
          {guide.note && <div className="setup-guide-note">{guide.note}</div>}
        </div>

        <div className="add-account-color-row">
          <span>{t("账号色标：")}</span>
          <ColorDots value={state.color} onChange={(color) => update((s) => ({ ...s, color }))} />
          <button type="button" className="link-button" data-action="servers" onClick={() => update((s) => ({ ...s, showServers: !s.showServers }))}>
            {state.showServers ? t("收起服务器配置") : t("展开 IMAP / SMTP 服务器配置")}
          </button>
        </div>

        {state.showServers && (
          <div className="server-card">
            {serverField("imapHost", "IMAP 服务器")}
            {serverField("imapPort", "端口")}
            {serverField("smtpHost", "SMTP 服务器")}
            {serverField("smtpPort", "端口")}
            <label className="server-card-imapid">
              <input type="checkbox" name="requiresIMAPID" checked={state.requiresIMAPID} onChange={(e) => {
                const requiresIMAPID = e.target.checked;
                update((s) => ({ ...s, requiresIMAPID }));
              }} />
              {t("发送 RFC 2971 IMAP ID 客户端声明（网易 163/126 必备）")}
            </label>
          </div>
        )}
      </div>
      <div className="modal-footer add-account-footer">
        <div className="add-account-messages" aria-live="polite">
          {state.status && <span className="add-account-status">{state.status}</span>}
          {state.error && <span className="add-account-error" role="alert">{state.error}</span>}
        </div>
        <button type="button" className="btn" data-action="test" disabled={state.busy} onClick={() => void testConnection(nativeApi, state, i18n, update)}>
          {t("测试连接")}
        </button>
        <button type="button" className="btn btn-primary" data-action="save" disabled={state.busy} onClick={() => void onSave()}>
          {t("保存并开始同步")}
        </button>
      </div>
    </Dialog>
  );
}
