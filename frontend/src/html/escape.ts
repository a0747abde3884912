// Text that the page writes into HTML it builds itself: content put into an
// editor through insertHTML (a signature, a template, a link's text), a print
// document's title and meta block, an attribute value (a link's href, an
// element's title). Every place gets the same five entities, so a text is
// safe in element content and in a quoted attribute alike, whichever quote
// the attribute uses: a double quote or an apostrophe in a subject or name
// cannot end the attribute and add one of its own.

const ENTITIES: Readonly<Record<string, string>> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

/** The text escaped for element content or a quoted attribute value. */
export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

/** Plain text as HTML: escaped, each line break (LF, CRLF or CR) a <br>. */
export function textToHtml(text: string): string {
  return escapeHtml(text).replace(/\r\n|\r|\n/g, "<br>");
}
