// What AppShell does to the window itself: it asks whether the window is
// maximised when it first shows and once a series of resize events has
// settled, it keeps the web view's own right-click menu off the page except
// on text entry and selected text, and it marks the body while a pane
// resizer is dragged (the stylesheet then shows the resize cursor everywhere
// and lets frames ignore the pointer).

import { useEffect } from "react";
import { refreshMaximised } from "../actions/windowChrome";
import { allowsBrowserMenu } from "../chrome/browserMenu";
import type { ShellController } from "./shellController";

/** Resize events come in bursts while the user drags the window's edge. */
export const MAXIMISED_CHECK_DELAY_MS = 160;

export function useWindowChrome(controller: ShellController, resizing: boolean): void {
  useEffect(() => {
    void refreshMaximised(controller.ctx);
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onResize = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void refreshMaximised(controller.ctx);
      }, MAXIMISED_CHECK_DELAY_MS);
    };
    const onContextMenu = (event: MouseEvent) => {
      if (!allowsBrowserMenu(event.target, window.getSelection()?.toString() ?? "")) event.preventDefault();
    };
    window.addEventListener("resize", onResize);
    window.addEventListener("contextmenu", onContextMenu);
    return () => {
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener("resize", onResize);
      window.removeEventListener("contextmenu", onContextMenu);
    };
  }, [controller]);

  useEffect(() => {
    document.body.classList.toggle("is-resizing", resizing);
    return () => document.body.classList.remove("is-resizing");
  }, [resizing]);
}
