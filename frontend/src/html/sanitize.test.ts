import { describe, expect, it } from "vitest";
import { isOpenableLink, isUnsafeUrl, sanitizeCss, sanitizeHtml } from "./sanitize";

describe("sanitizeHtml", () => {
  // [name, input, expected output]
  const cases: [string, string, string][] = [
    ["empty input", "", ""],
    ["plain markup stays", "<p>Hello <b>you</b></p>", "<p>Hello <b>you</b></p>"],
    ["javascript href with blanks and controls in the scheme", '<a href=" java\tscr\u0001ipt:alert(1)">x</a>', "<a>x</a>"],
    ["javascript href written with entities", '<a href="&#106;avascript&colon;alert(1)">x</a>', "<a>x</a>"],
    ["Base64 PNG image stays", '<img src="data:image/png;base64,iVBORw0KGgo=">', '<img src="data:image/png;base64,iVBORw0KGgo=">'],
    ["data URL of HTML goes", '<img src="data:text/html;base64,PHNjcmlwdD4=">', "<img>"],
    ["file URL goes", '<a href="file:///etc/passwd">x</a>', "<a>x</a>"],
    ["https and mailto stay", '<a href="https://a.example/">a</a><a href="mailto:b@c.example">b</a>', '<a href="https://a.example/">a</a><a href="mailto:b@c.example">b</a>'],
    ["style expression keeps the other declarations", '<p style="color: red; width: expression(alert(1))">x</p>', '<p style="color: red; width: blocked(alert(1))">x</p>'],
    ["style url with a file URL", "<p style=\"color: red; background: url('file:///c:/x.png')\">x</p>", '<p style="color: red; background: url()">x</p>'],
    ["style url with javascript loses the scheme first", "<p style=\"color: red; background: url('javascript:alert(1)')\">x</p>", "<p style=\"color: red; background: url('blocked:alert(1)')\">x</p>"],
    ["blank style goes", '<p style="/* nothing */">x</p>', "<p>x</p>"],
    ["svg, form and script show nothing", "<svg><circle/></svg><form><input></form><script>alert(1)</script><p>ok</p>", "<p>ok</p>"],
    ["all eighteen tags go", "<iframe></iframe><frame><object></object><embed><applet></applet><math></math><meta><base><button></button><textarea></textarea><select></select><link><noscript>x</noscript><p>ok</p>", "<p>ok</p>"],
    ["event attributes in any case", '<div OnClick="x()" onMouseOver="y()" id="k">x</div>', '<div id="k">x</div>'],
    ["srcdoc and friends go", '<img dynsrc="a" lowsrc="b" src="https://i.example/x.png">', '<img src="https://i.example/x.png">'],
    ["srcset keeps its safe candidates", '<img srcset="https://i.example/a.png 1x, javascript:alert(1) 2x, ,https://i.example/b.png 3x">', '<img srcset="https://i.example/a.png 1x, https://i.example/b.png 3x">'],
    ["srcset with nothing safe goes", '<img srcset="javascript:a 1x">', "<img>"],
    ["head style is cleaned and kept", "<html><head><style>p{color:red}/* c */@import url(x.css);</style></head><body><p>x</p></body></html>", "<style>p{color:red}</style><p>x</p>"],
    ["blank head style goes", "<html><head><style>/* only */</style></head><body>x</body></html>", "x"],
    ["body style is cleaned in place", "<p>x</p><style>a{behavior: url(x.htc)}</style>", "<p>x</p><style>a{blocked: url(x.htc)}</style>"],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(sanitizeHtml(input)).toBe(expected);
  });

  it("stripStyles drops every style element and the head's sheets, but keeps style attributes", () => {
    const html = '<html><head><style>p{color:red}</style></head><body><style>b{}</style><p style="color: blue">x</p></body></html>';
    expect(sanitizeHtml(html, { stripStyles: true })).toBe('<p style="color: blue">x</p>');
  });

  // Written for this project: what a hostile sender would try. Whatever the
  // trick, the result may hold no element that runs or embeds code, no event
  // attribute, no script-running URL and no CSS that reaches for script.
  const hostile = [
    "<ScRiPt>alert(1)</sCrIpT>",
    "<scr<script>ipt>alert(1)</script>",
    "<svg><script>alert(1)</script></svg>",
    "<svg/onload=alert(1)>",
    "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
    "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
    "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
    "<math href=\"javascript:alert(1)\">x</math>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<img src=x oNeRrOr=alert(1)>",
    "<img src=x onerror\n=alert(1)>",
    "<body onload=alert(1)>",
    "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
    "<a href=\"&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058alert(1)\">x</a>",
    "<a href=\"\u0000javascript:alert(1)\">x</a>",
    "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
    "<a href=\"vbscript:msgbox(1)\">x</a>",
    "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
    "<form action=\"javascript:alert(1)\"><button formaction=\"javascript:alert(2)\">x</button></form>",
    "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
    "<object data=\"javascript:alert(1)\"></object><embed src=\"javascript:alert(1)\">",
    "<template><img src=x onerror=alert(1)><script>alert(2)</script></template>",
    "<div style=\"width: expression(alert(1))\">x</div>",
    "<div style=\"width: expr/**/ession(alert(1))\">x</div>",
    "<div style=\"width: expr\\65ssion(alert(1))\">x</div>",
    "<div style=\"background: url(javascript:alert(1))\">x</div>",
    "<div style=\"background: url( 'java\\73 cript:alert(1)' )\">x</div>",
    "<div style=\"background: url(\\6a avascript\\3a alert(1))\">x</div>",
    "<div style=\"background-image: URL(&quot;javascript:alert(1)&quot;)\">x</div>",
    "<div style=\"-moz-binding: url(x.xml#y); behavior: url(x.htc)\">x</div>",
    "<div style=\"\\2d moz-binding: url(x.xml#y); behavi\\6fr: url(x.htc)\">x</div>",
    "<style>@import 'javascript:alert(1)'; body{background:url(javascript:alert(1))}</style>",
    "<style></style><script>alert(1)</script></style>",
    "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
    "<base href=\"javascript:alert(1)//\">",
    "<link rel=stylesheet href=\"javascript:alert(1)\">",
    "<video poster=\"javascript:alert(1)\"></video><table background=\"javascript:alert(1)\"></table>",
    "<blockquote cite=\"javascript:alert(1)\">x</blockquote>",
    "<img srcset=\"javascript:alert(1) 1x\">",
  ];

  function runsScript(out: string): string | null {
    const doc = new DOMParser().parseFromString(`<body>${out}</body>`, "text/html");
    const nodes: Element[] = [];
    const walk = (root: ParentNode) => {
      for (const el of Array.from(root.querySelectorAll("*"))) {
        nodes.push(el);
        if (el instanceof HTMLTemplateElement) walk(el.content);
      }
    };
    walk(doc.body);
    for (const el of nodes) {
      const tag = el.localName.toLowerCase();
      if (["script", "iframe", "frame", "object", "embed", "applet", "svg", "math", "meta", "base", "form", "link", "noscript", "button"].includes(tag)) return `element ${tag}`;
      for (const attr of Array.from(el.attributes)) {
        const name = attr.name.toLowerCase();
        if (name.startsWith("on") || name === "srcdoc" || name === "formaction" || name === "xlink:href") return `attribute ${name}`;
        if (name !== "title" && /^(?:java|vb)script:|^data:text/i.test(attr.value.replace(/[\u0000-\u0020]/g, ""))) return `attribute ${name}=${attr.value}`;
        if (name === "style" && /url\(\s*['"]?\s*(?:java|vb)script:/i.test(attr.value)) return `style ${attr.value}`;
        if (name === "style" && /expression\s*\(|binding|behavior/i.test(attr.value)) return `style ${attr.value}`;
      }
      if (tag === "style" && /script:|@import|expression\s*\(/i.test(el.textContent ?? "")) return `sheet ${el.textContent}`;
    }
    return null;
  }

  it.each(hostile)("hostile: %s", (input) => {
    const out = sanitizeHtml(input);
    expect(runsScript(out), out).toBeNull();
    // Cleaning is stable: a second pass finds nothing more to take out.
    expect(sanitizeHtml(out)).toBe(out);
  });
});

describe("sanitizeCss", () => {
  it.each([
    ["comments and @import", "a{}/* x */@import 'y.css';b{}", "a{}b{}"],
    ["@import to the end", "a{} @import url(y.css)", "a{} "],
    ["expression with blanks", "width: Expression  (1)", "width: blocked(1)"],
    ["the four words", "javascript :a; VBScript:b; behavior:c; -moz-binding:d", "blocked:a; blocked:b; blocked:c; blocked:d"],
    ["style end tag", "a{content:'</style>'}", "a{content:'<\\/style>'}"],
    ["url with double quotes", 'a{background:url("data:text/html,x")}', "a{background:url()}"],
    ["url with escapes in its scheme", "a{background:url(\\6a avascript\\3a x)}", "a{background:url()}"],
    ["safe url stays", "a{background:url(https://x.example/a.png)}", "a{background:url(https://x.example/a.png)}"],
    ["Base64 image url stays", "a{background:url('data:image/gif;base64,R0lG')}", "a{background:url('data:image/gif;base64,R0lG')}"],
    ["escaped letters are spelled out", "a{content:'\\41 b'}", "a{content:'Ab'}"],
    ["other escapes stay", "a{content:'\\201C'} .x\\3a y{}", "a{content:'\\201C'} .x\\3a y{}"],
  ])("%s", (_name, input, expected) => {
    expect(sanitizeCss(input)).toBe(expected);
  });
});

describe("URL rules", () => {
  it.each([
    ["", false],
    ["https://a.example", false],
    ["  javascript:x", true],
    ["java\nscript:x", true],
    ["DATA:text/html,x", true],
    ["data:image/jpeg;base64,/9j/", false],
    ["data:image/svg+xml;base64,PHN2Zz4=", true],
    ["file:///c:/x", true],
    ["relative/path", false],
  ])("isUnsafeUrl(%j) = %s", (url, unsafe) => {
    expect(isUnsafeUrl(url)).toBe(unsafe);
  });

  it.each([
    [" HTTPS://x.example ", true],
    ["http://x", true],
    ["MailTo:a@b.example", true],
    ["ftp://x", false],
    ["#top", false],
    ["javascript:x", false],
  ])("isOpenableLink(%j) = %s", (href, ok) => {
    expect(isOpenableLink(href)).toBe(ok);
  });
});
