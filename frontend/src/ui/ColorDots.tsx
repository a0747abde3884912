// The eight account colour dots, the chosen one ringed in --ink: the
// account settings and the add-account dialog pick an account's colour key
// with them.

import { ACCOUNT_COLORS } from "../theme/accountColors";

export interface ColorDotsProps {
  value: string;
  onChange(key: string): void;
}

export function ColorDots({ value, onChange }: ColorDotsProps) {
  return (
    <span className="color-dots" role="radiogroup">
      {ACCOUNT_COLORS.map((color) => (
        <button
          key={color.key}
          type="button"
          role="radio"
          aria-checked={value === color.key}
          aria-label={color.key}
          className="color-dot"
          style={{ background: color.hex, borderColor: value === color.key ? "var(--ink)" : "transparent" }}
          onClick={() => onChange(color.key)}
        />
      ))}
    </span>
  );
}
