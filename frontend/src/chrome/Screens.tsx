// The two screens drawn in place of the workspace: the initialising screen
// before the first bootstrap arrives, and the privacy lock.

import { Lock } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";

export function InitialisingScreen() {
  const { t } = useI18n();
  return <div className="app-initializing">{t("正在初始化 Corvane 工作台…")}</div>;
}

export interface LockScreenProps {
  pin: string;
  wrongPin: boolean;
  /** Typing also clears the wrong-PIN mark. */
  onPinChange(pin: string): void;
  onUnlock(): void;
}

export function LockScreen(props: LockScreenProps) {
  const { t } = useI18n();
  return (
    <div className="lock-screen">
      <Lock size={34} color="var(--accent)" />
      <h2>{t("Corvane 隐私锁已启用")}</h2>
      <input
        className="input-field"
        type="password"
        autoFocus
        autoComplete="off"
        value={props.pin}
        placeholder={t("输入本地隐私 PIN 解锁")}
        onChange={(event) => props.onPinChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) props.onUnlock();
        }}
      />
      <button type="button" className="btn btn-primary" onClick={props.onUnlock}>
        {t("解锁")}
      </button>
      {props.wrongPin && (
        <div className="lock-error" role="alert">
          {t("PIN 密码不正确，请重试")}
        </div>
      )}
    </div>
  );
}
