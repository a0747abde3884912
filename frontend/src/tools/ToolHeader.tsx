// The header every tool page opens with: its heading and one-line
// description at the left, the page's main controls at the right; and the
// search field the list pages put there.

import type { ReactNode } from "react";

export function ToolHeader({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <div className="tool-header">
      <div>
        <h2>{title}</h2>
        <p>{description}</p>
      </div>
      {children}
    </div>
  );
}

export function ToolSearch({ placeholder, value, onChange }: { placeholder: string; value: string; onChange(text: string): void }) {
  return <input className="input-field tool-search" placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />;
}
