// A dialog over the workspace: the backdrop that centres it (a click on the
// backdrop closes it unless `onClose` is left out) and the window with an
// optional header bar and close button. Escape is the keyboard map's, or the
// dialog's own where it must come first.

import { X } from "lucide-react";
import type { ReactNode } from "react";

export interface DialogProps {
  /** Pixels; the window keeps to `maxPercent` of the page's width. */
  width: number;
  maxPercent?: number;
  title?: ReactNode;
  closeTitle?: string;
  className?: string;
  role?: "dialog" | "alertdialog";
  onClose?: () => void;
  children: ReactNode;
}

export function Dialog(props: DialogProps) {
  const { width, maxPercent = 92, onClose } = props;
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose?.()}>
      <div
        className={`modal-window${props.className ? ` ${props.className}` : ""}`}
        role={props.role ?? "dialog"}
        aria-modal="true"
        style={{ width: `min(${width}px, ${maxPercent}vw)` }}
      >
        {props.title !== undefined && (
          <div className="modal-header">
            <span>{props.title}</span>
            {onClose && (
              <button type="button" className="btn-icon" title={props.closeTitle} aria-label={props.closeTitle} onClick={onClose}>
                <X size={15} />
              </button>
            )}
          </div>
        )}
        {props.children}
      </div>
    </div>
  );
}
