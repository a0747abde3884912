// The web view's own right-click menu (reload, inspect, back) means nothing
// in a mail client's window. It is kept only where it helps: on text fields
// and editable content (copy, paste, spelling) and over selected text.

/** True when the element is an input, a text area or editable content. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target.closest('input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]')) return true;
  return target instanceof HTMLElement && target.isContentEditable === true;
}

/** Whether a right click on `target`, with `selectedText` selected, may show the browser's menu. */
export function allowsBrowserMenu(target: EventTarget | null, selectedText: string): boolean {
  return isTextEntry(target) || selectedText.trim() !== "";
}
