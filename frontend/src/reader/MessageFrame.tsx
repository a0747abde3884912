// The sandboxed frame that shows a message's cleaned HTML, for the reader
// pane and the standalone reader. The sandbox is "allow-same-origin" alone:
// no scripts, forms or pop-ups run inside, yet the page can reach the
// document to measure it, mark find results and catch link clicks. Its
// height follows the content, measured at most once per animation frame and
// never beyond 24,000 px; changes of 3 px or less are ignored so that
// content reacting to its own height cannot keep the frame resizing.

import { memo, useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { nativeApi } from "../bridge/nativeApi";
import { isOpenableLink } from "../html/sanitize";
import { markInDocument, measureFrame } from "./readerLogic";

export interface MessageFrameProps {
  /** The whole frame document (readerLogic's builders). */
  document: string;
  title: string;
  /** The height before the first measurement, and the key of the message shown. */
  initialHeight: number;
  messageKey: string;
  /** The smallest measured height (360 in the pane, 460 standalone). */
  minHeight: number;
  /** Watch the body's size (the pane) or measure on load and after 250 ms only (standalone). */
  observe: boolean;
  /** The find text to mark, or null while the find bar is closed. */
  findText?: string | null;
  className?: string;
  style?: CSSProperties;
}

/** Opens a mail link outside the page: the system browser, else a new window without opener. */
export function openMailLink(href: string): void {
  const url = href.trim();
  if (!isOpenableLink(url)) return;
  nativeApi.openExternalURL(url).catch(() => {
    window.open(url, "_blank", "noopener,noreferrer");
  });
}

function linkOf(target: EventTarget | null): Element | null {
  let node = target as Node | null;
  if (node && node.nodeType !== 1) node = node.parentNode;
  return node && node.nodeType === 1 ? (node as Element).closest("a, area") : null;
}

function MessageFrameImpl(props: MessageFrameProps) {
  const { document: doc, messageKey, minHeight, observe, findText } = props;
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(props.initialHeight);
  const heightRef = useRef(props.initialHeight);
  const rafRef = useRef(0);
  const observerRef = useRef<ResizeObserver | null>(null);
  const timersRef = useRef<number[]>([]);
  const hookedRef = useRef<Document | null>(null);
  const findRef = useRef(findText);
  findRef.current = findText;

  const measure = useCallback(() => {
    if (rafRef.current) return;
    rafRef.current = requestAnimationFrame(() => {
      rafRef.current = 0;
      const next = measureFrame(frameRef.current, minHeight);
      if (next !== null && Math.abs(next - heightRef.current) > 3) {
        heightRef.current = next;
        setHeight(next);
      }
    });
  }, [minHeight]);

  const stop = useCallback(() => {
    observerRef.current?.disconnect();
    observerRef.current = null;
    if (rafRef.current) cancelAnimationFrame(rafRef.current);
    rafRef.current = 0;
    for (const id of timersRef.current) clearTimeout(id);
    timersRef.current = [];
  }, []);

  // Another message: the initial height again, and nothing pending of the old one.
  useEffect(() => {
    heightRef.current = props.initialHeight;
    setHeight(props.initialHeight);
    return stop;
  }, [messageKey, stop]);

  const onLoad = useCallback(() => {
    const frameDoc = (() => {
      try {
        return frameRef.current?.contentDocument ?? null;
      } catch {
        return null;
      }
    })();
    if (!frameDoc) return;
    measure();
    if (hookedRef.current !== frameDoc) {
      hookedRef.current = frameDoc;
      frameDoc.addEventListener("click", (event) => {
        const link = linkOf(event.target);
        if (!link) return;
        event.preventDefault();
        openMailLink(link.getAttribute("href") ?? "");
      });
      // Keys pressed while the frame has the focus reach the page's own
      // handlers (Escape, the reader's and the list's shortcuts) as if
      // pressed on the page.
      frameDoc.addEventListener("keydown", (event) => {
        const copy = new KeyboardEvent("keydown", {
          key: event.key,
          code: event.code,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
          repeat: event.repeat,
          bubbles: true,
          cancelable: true,
        });
        if (!window.dispatchEvent(copy)) event.preventDefault();
      });
    }
    if (findRef.current) markInDocument(frameDoc, findRef.current);
    for (const id of timersRef.current) clearTimeout(id);
    timersRef.current = [];
    observerRef.current?.disconnect();
    observerRef.current = null;
    if (observe) {
      if (typeof ResizeObserver !== "undefined" && frameDoc.body) {
        observerRef.current = new ResizeObserver(() => measure());
        observerRef.current.observe(frameDoc.body);
      }
      for (const img of Array.from(frameDoc.images)) {
        if (!img.complete) {
          img.addEventListener("load", measure, { once: true });
          img.addEventListener("error", measure, { once: true });
        }
      }
      timersRef.current.push(window.setTimeout(measure, 120), window.setTimeout(measure, 500));
    } else {
      timersRef.current.push(window.setTimeout(measure, 250));
    }
  }, [measure, observe]);

  // Find: 120 ms after the text (or the message) changes, at once for an empty text.
  useEffect(() => {
    if (findText === undefined) return;
    const run = () => {
      try {
        const frameDoc = frameRef.current?.contentDocument;
        if (frameDoc) markInDocument(frameDoc, findText ?? "");
      } catch {
        // a document we cannot reach is left alone
      }
    };
    if (!findText) {
      run();
      return;
    }
    const id = window.setTimeout(run, 120);
    return () => clearTimeout(id);
  }, [findText, doc]);

  useEffect(() => stop, [stop]);

  return (
    <iframe
      ref={frameRef}
      className={props.className}
      title={props.title}
      sandbox="allow-same-origin"
      srcDoc={doc}
      onLoad={onLoad}
      style={{ ...props.style, height }}
    />
  );
}

export const MessageFrame = memo(MessageFrameImpl);
