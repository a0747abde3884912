// The page's own cleaning of mail HTML. The native side has cleaned the
// message already; this second pass runs on whatever reaches the page before
// it goes into a frame (reader, standalone reader, quote preview, print) or
// into the composer's editor, which lives in the main document and so is the
// one place where a leftover event attribute would run. The result holds no
// element that runs or embeds code, no event attribute and no URL whose
// scheme runs code or reads local files.
//
// Parsing uses the platform's HTML parser (DOMParser: scripting off, nothing
// loads, nothing runs).

export interface SanitizeOptions {
  /** Also drop every style element and the head's style sheets (the composer). */
  stripStyles?: boolean;
}

const REMOVED_TAGS = new Set([
  "script", "iframe", "frame", "frameset", "object", "embed", "applet", "svg", "math",
  "meta", "base", "form", "input", "button", "textarea", "select", "link", "noscript",
]);

const REMOVED_ATTRIBUTES = new Set(["srcdoc", "formaction", "xlink:href", "dynsrc", "lowsrc"]);
const URL_ATTRIBUTES = new Set(["href", "src", "action", "poster", "background", "cite", "data"]);

const UNSAFE_SCHEME = /^(?:javascript|vbscript|file|data):/i;
const SAFE_DATA_IMAGE = /^data:image\/(?:png|jpeg|jpg|gif|webp|bmp);base64,/i;

/**
 * True when a URL may not stay in mail HTML: with every character from U+0000
 * to U+0020 removed (browsers skip them inside a scheme), it begins with
 * javascript:, vbscript:, file: or data:, unless it is a Base64 image.
 */
export function isUnsafeUrl(url: string): boolean {
  const squeezed = url.replace(/[\u0000-\u0020]/g, "");
  return squeezed !== "" && UNSAFE_SCHEME.test(squeezed) && !SAFE_DATA_IMAGE.test(squeezed);
}

/** The link test: which links may leave the page (to the system browser or mail program). */
export function isOpenableLink(href: string): boolean {
  return /^(?:https?|mailto):/i.test(href.trim());
}

// A CSS escape: a backslash and one to six hexadecimal digits with one
// optional blank after them, or a backslash and any other character.
const CSS_ESCAPE = /\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([\s\S]))/g;

/** The code point a CSS escape stands for ("" for the backslash before a line break). */
function cssEscapeValue(hex: string | undefined, other: string | undefined): string {
  if (hex !== undefined) {
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  }
  return other === "\n" ? "" : (other ?? "");
}

// Escapes that stand for a letter or a hyphen are written out as that
// character: they mean the same in identifiers and strings alike, and an
// escaped "expr\65ssion(" or "\2d moz-binding:" would otherwise slip past the
// word rules below. Other escapes stay, since writing out a colon or a
// parenthesis would change how the rule reads.
function spellOutLetterEscapes(css: string): string {
  return css.replace(CSS_ESCAPE, (whole, hex: string | undefined, other: string | undefined) => {
    const value = cssEscapeValue(hex, other);
    return /^[A-Za-z-]$/.test(value) ? value : whole;
  });
}

/** A url()'s argument as the CSS reader takes it (every escape resolved). */
function cssUrlValue(raw: string): string {
  return raw.replace(CSS_ESCAPE, (_whole, hex: string | undefined, other: string | undefined) => cssEscapeValue(hex, other));
}

const CSS_URL = /url\(\s*(?:"((?:[^"\\]|\\[\s\S])*)"|'((?:[^'\\]|\\[\s\S])*)'|((?:[^)\\]|\\[\s\S])*?))\s*\)/gi;

/**
 * The CSS cleaner: comments and @import go, expression( and the javascript,
 * vbscript, behavior and -moz-binding words become "blocked", "</style"
 * cannot end the style element, and a url() with an unsafe URL becomes url().
 */
export function sanitizeCss(css: string): string {
  return spellOutLetterEscapes(css)
    .replace(/\/\*[\s\S]*?(?:\*\/|$)/g, "")
    .replace(/@import[^;]*(?:;|$)/gi, "")
    .replace(/expression\s*\(/gi, "blocked(")
    .replace(/(?:javascript|vbscript|behavior|-moz-binding)\s*:/gi, "blocked:")
    .replace(/<\/style/gi, "<\\/style")
    .replace(CSS_URL, (whole, dq: string | undefined, sq: string | undefined, bare: string | undefined) =>
      isUnsafeUrl(cssUrlValue(dq ?? sq ?? bare ?? "")) ? "url()" : whole,
    );
}

function cleanSrcset(value: string): string {
  return value
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "" && !isUnsafeUrl(c.split(/\s+/)[0]))
    .join(", ");
}

function cleanAttributes(el: Element): void {
  for (const attr of Array.from(el.attributes)) {
    const name = attr.name.toLowerCase();
    if (name.startsWith("on") || REMOVED_ATTRIBUTES.has(name)) {
      el.removeAttribute(attr.name);
    } else if (URL_ATTRIBUTES.has(name)) {
      if (isUnsafeUrl(attr.value)) el.removeAttribute(attr.name);
    } else if (name === "srcset") {
      const kept = cleanSrcset(attr.value);
      if (kept === "") el.removeAttribute(attr.name);
      else el.setAttribute(attr.name, kept);
    } else if (name === "style") {
      const kept = sanitizeCss(attr.value);
      if (kept.trim() === "") el.removeAttribute(attr.name);
      else el.setAttribute(attr.name, kept);
    }
  }
}

/** Cleans every element under root, in document order. */
function cleanTree(root: ParentNode, stripStyles: boolean): void {
  for (const el of Array.from(root.querySelectorAll("*"))) {
    if (!root.contains(el)) continue; // went with an ancestor
    const tag = el.localName.toLowerCase();
    if (REMOVED_TAGS.has(tag) || (tag === "style" && stripStyles)) {
      el.remove();
      continue;
    }
    if (tag === "style") {
      const css = sanitizeCss(el.textContent ?? "");
      if (css.trim() === "") {
        el.remove();
        continue;
      }
      el.textContent = css;
    }
    cleanAttributes(el);
    // A template's content is a document fragment of its own that the
    // selector above does not reach, yet innerHTML writes it out.
    if (el instanceof HTMLTemplateElement) cleanTree(el.content, stripStyles);
  }
}

/** Mail HTML cleaned for the page: the kept style sheets followed by the body's content. */
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  if (!html) return "";
  const stripStyles = options.stripStyles === true;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const sheets: string[] = [];
  if (!stripStyles && doc.head) {
    for (const style of Array.from(doc.head.querySelectorAll("style"))) {
      const css = sanitizeCss(style.textContent ?? "");
      if (css.trim() !== "") sheets.push(`<style>${css}</style>`);
    }
  }
  const body = doc.body;
  if (!body) return sheets.join("");
  cleanTree(body, stripStyles);
  return sheets.join("") + body.innerHTML;
}
