// The page's side of the desktop bridge. The desktop program (and the page
// test bridge) inject `window.corvane` before any page script runs:
//   corvane.app.<Operation>(...args)  one promise-returning function per
//                                      bound operation; a failure rejects with
//                                      an Error whose message is the native
//                                      error text
//   corvane.EventsOn(name, handler)   subscribes; returns the unsubscribe
// In a plain browser there is no such object: every call rejects, and nothing
// is subscribed. The page's drag region is marked in CSS: `--corvane-drag:
// drag` on the region, `--corvane-drag: no-drag` on what inside it takes
// clicks.

export type NativeEventHandler = (payload: unknown) => void;

export interface ShellBridge {
  readonly app: Readonly<Record<string, (...args: unknown[]) => Promise<unknown>>>;
  EventsOn(name: string, handler: NativeEventHandler): () => void;
}

declare global {
  interface Window {
    corvane?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  const bridge = (globalThis as { corvane?: unknown }).corvane;
  return typeof bridge === "object" && bridge !== null ? (bridge as ShellBridge) : undefined;
}

/**
 * Calls a bound operation by name with its positional arguments. A missing
 * operation (a plain browser preview), and a bridge that throws instead of
 * rejecting, give a rejected promise; the caller handles it like any failed
 * call. Only the bridge's own operations count, never an inherited name such
 * as "toString".
 */
export function callNative<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  const app = shellBridge()?.app;
  const fn = app && Object.prototype.hasOwnProperty.call(app, name) ? app[name] : undefined;
  if (typeof fn !== "function") {
    return Promise.reject(new Error(`${name} is not available: the page runs outside the desktop program (browser preview)`));
  }
  try {
    return Promise.resolve(fn(...args) as T | Promise<T>);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Subscribes to a native event; returns the function that ends the
 * subscription. Without the desktop program nothing ever arrives and the
 * returned function does nothing.
 */
export function eventsOn(name: string, handler: NativeEventHandler): () => void {
  const bridge = shellBridge();
  if (typeof bridge?.EventsOn !== "function") return () => {};
  try {
    const off = bridge.EventsOn(name, handler);
    return typeof off === "function" ? off : () => {};
  } catch {
    return () => {};
  }
}
