// The privacy lock, drawn in place of everything while the page is locked. A
// plain stand-in until the window chrome lands here.

import { Lock } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../i18n/I18nProvider";

export function LockScreen({ onUnlock }: { onUnlock(pin: string): Promise<boolean> }) {
  const { t } = useI18n();
  const [pin, setPin] = useState("");
  const [wrong, setWrong] = useState(false);
  const submit = () =>
    onUnlock(pin).then(
      (ok) => (ok ? setPin("") : setWrong(true)),
      () => {},
    );
  return (
    <div className="lock-screen">
      <Lock size={34} color="var(--accent)" />
      <h2>{t("Corvane 隐私锁已启用")}</h2>
      <input
        className="input-field"
        type="password"
        autoFocus
        value={pin}
        placeholder={t("输入本地隐私 PIN 解锁")}
        onChange={(e) => {
          setPin(e.target.value);
          setWrong(false);
        }}
        onKeyDown={(e) => e.key === "Enter" && submit()}
      />
      <button type="button" className="btn btn-primary" onClick={submit}>
        {t("解锁")}
      </button>
      {wrong && <div className="lock-error">{t("PIN 密码不正确，请重试")}</div>}
    </div>
  );
}
