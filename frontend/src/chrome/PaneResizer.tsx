// The handle right of the Sidebar or the list. A press starts a drag; each
// pointer movement gives a new width within the pane's bounds, applied at
// most once per display frame; the release ends the drag with the last
// width, which AppShell stores.

import { useEffect, useRef, type PointerEvent } from "react";
import { draggedWidth, type ResizablePane } from "./paneWidths";

export interface PaneResizerProps {
  pane: ResizablePane;
  width: number;
  dragging: boolean;
  onResizeStart(pane: ResizablePane): void;
  onResize(pane: ResizablePane, width: number): void;
  onResizeEnd(pane: ResizablePane, width: number): void;
}

export function PaneResizer(props: PaneResizerProps) {
  const latest = useRef(props);
  latest.current = props;
  const drag = useRef<{ startX: number; startWidth: number; width: number; frame: number | null; end: () => void } | null>(null);

  // A drag still running when the resizer goes away ends without storing.
  useEffect(
    () => () => {
      drag.current?.end();
    },
    [],
  );

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const { pane, width } = latest.current;
    const state = { startX: event.clientX, startWidth: width, width, frame: null as number | null, end: () => {} };
    const onMove = (move: globalThis.PointerEvent) => {
      state.width = draggedWidth(pane, state.startWidth, state.startX, move.clientX);
      if (state.frame === null) {
        state.frame = requestAnimationFrame(() => {
          state.frame = null;
          latest.current.onResize(pane, state.width);
        });
      }
    };
    const stop = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      if (state.frame !== null) cancelAnimationFrame(state.frame);
      state.frame = null;
      drag.current = null;
    };
    const onUp = () => {
      stop();
      latest.current.onResizeEnd(pane, Math.round(state.width));
    };
    state.end = stop;
    drag.current = state;
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    latest.current.onResizeStart(pane);
  };

  return (
    <div
      className={`pane-resizer${props.dragging ? " dragging" : ""}`}
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={Math.round(props.width)}
      data-pane={props.pane}
      onPointerDown={onPointerDown}
    />
  );
}
