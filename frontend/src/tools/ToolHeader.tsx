// The header every tool page opens with: its heading and one-line
// description at the left, the page's main controls at the right; the
// search field the list pages put there; and the card each list item is.

import type { HTMLAttributes, ReactNode } from "react";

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

export interface ToolCardProps {
  icon: ReactNode;
  title: string;
  /** Shown at the right of the title line (a template's category). */
  side?: string;
  line: string;
  /** The rows between the line and the actions (meta text or a body). */
  details: ReactNode;
  /** The card's data-* attribute that tests and styles find it by. */
  data: Record<`data-${string}`, string>;
  children: ReactNode;
}

/** A list item's card: icon and title, one line, its details and its buttons. */
export function ToolCard({ icon, title, side, line, details, data, children }: ToolCardProps) {
  const attributes: HTMLAttributes<HTMLDivElement> = data;
  return (
    <div className="card tool-card" {...attributes}>
      <div className="tool-card-title">
        {icon}
        <span>{title}</span>
        {side !== undefined && <span className="tool-card-side">{side}</span>}
      </div>
      <div className="tool-card-line">{line}</div>
      {details}
      <div className="tool-card-actions">{children}</div>
    </div>
  );
}
