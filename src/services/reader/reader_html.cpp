#include "services/reader/reader_html.h"

#include <gumbo.h>

#include <array>
#include <memory>
#include <vector>

#include "common/strings.h"
#include "common/utf8.h"
#include "services/reader/markup_bounds.h"
#include "services/reader/reader_css.h"
#include "services/reader/reader_rules.h"

namespace corvane::services {
namespace {

std::string_view Piece(const GumboStringPiece& p) { return {p.data, p.length}; }

// The element's tag name in lower case. Tags the parser does not know keep
// the name they were written with.
std::string TagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  if (piece.length == 0) return "";
  gumbo_tag_from_original_text(&piece);
  return ToLowerASCII(TrimSpace(Piece(piece)));
}

bool IsVoid(std::string_view name) {
  return name == "br" || name == "hr" || name == "img" || name == "col" || name == "wbr";
}

const GumboVector& Children(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

// "&", "<", ">" (and '"' in attribute values) and no-break space as
// references; NUL (which the bounded input no longer holds) as U+FFFD.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'&', '<', '>', '\0', '\xC2'}) t[c] = true;
    return t;
  }();
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!kSpecial[c] && !(attribute && c == '"')) continue;
    const char* ref = nullptr;
    size_t skip = 1;
    switch (c) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&quot;"; break;
      case '\0': ref = "\xEF\xBF\xBD"; break;
      default:  // 0xC2: the lead byte of U+00A0 and of other characters
        if (i + 1 < s.size() && s[i + 1] == '\xA0') ref = "&nbsp;", skip = 2;
        break;
    }
    if (!ref) continue;
    out.append(s.substr(run, i - run));
    out.append(ref);
    run = i + skip;
    i += skip - 1;
  }
  out.append(s.substr(run));
}

// Style text may not hold "</style": every "<" becomes the CSS escape
// "\3c " (which still reads as "<" inside a CSS string).
void AppendStyleText(std::string& out, std::string_view css) {
  for (char c : css) {
    if (c == '<') {
      out.append("\\3c ");
    } else if (c == '\0') {
      out.append("\xEF\xBF\xBD");
    } else {
      out.push_back(c);
    }
  }
}

class Writer {
 public:
  Writer(bool block_trackers, bool block_remote, const InlineImageTable& images)
      : block_trackers_(block_trackers), block_remote_(block_remote), images_(images) {}

  void Document(const GumboNode* doc) {
    const GumboDocument& d = doc->v.document;
    if (d.has_doctype) WriteDoctype(d);
    Walk(doc);
  }

  std::string html;
  int trackers = 0;
  int remote = 0;

 private:
  struct Frame {
    const GumboNode* node;
    unsigned next;
    std::string end_tag;  // empty for an unwrapped element or the document
  };

  void WriteDoctype(const GumboDocument& d) {
    html.append("<!DOCTYPE ");
    std::string_view name = d.name ? d.name : "";
    html.append(name.empty() ? "html" : name);
    std::string_view pub = d.public_identifier ? d.public_identifier : "";
    std::string_view sys = d.system_identifier ? d.system_identifier : "";
    if (!pub.empty()) {
      html.append(" PUBLIC ");
      Quoted(pub);
      if (!sys.empty()) {
        html.push_back(' ');
        Quoted(sys);
      }
    } else if (!sys.empty()) {
      html.append(" SYSTEM ");
      Quoted(sys);
    }
    html.push_back('>');
  }
  // A doctype identifier cannot hold the quote it was written with, nor ">".
  void Quoted(std::string_view id) {
    char q = id.find('"') == std::string_view::npos ? '"' : '\'';
    html.push_back(q);
    for (char c : id)
      if (c != q && c != '>') html.push_back(c);
    html.push_back(q);
  }

  // Iterative, so that no nesting the parser builds can exhaust the stack.
  void Walk(const GumboNode* root) {
    std::vector<Frame> stack;
    stack.push_back({root, 0, ""});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const GumboVector& kids = Children(f.node);
      if (f.next >= kids.length) {
        if (!f.end_tag.empty()) {
          html.append("</").append(f.end_tag).append(">");
          after_pre_start_ = false;
          if (f.end_tag == "a") --open_links_;
        }
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(kids.data[f.next++]);
      Visit(child, stack);
    }
  }

  void Visit(const GumboNode* n, std::vector<Frame>& stack) {
    switch (n->type) {
      case GUMBO_NODE_COMMENT:
        return;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        WriteText(n->v.text.text);
        return;
      case GUMBO_NODE_TEMPLATE:
        return;  // a template's content is never shown
      case GUMBO_NODE_ELEMENT:
        break;
      default:
        return;
    }
    const GumboElement& el = n->v.element;
    // Elements of SVG and MathML only occur inside svg and math, which are
    // dropped with their content.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    std::string name = TagName(el);
    switch (detail::readerElementRule(name)) {
      case ReaderElementRule::kDrop:
        return;
      case ReaderElementRule::kUnwrap:
        stack.push_back({n, 0, ""});
        return;
      case ReaderElementRule::kKeep:
        break;
    }
    if (name == "img" && block_trackers_ && detail::isTrackerImage(Attributes(el))) {
      ++trackers;
      return;
    }
    if (name == "style") {
      WriteStyle(el);
      return;
    }
    if (name == "a" && open_links_ > 0) {
      // The parser can build a link inside a link (the adoption agency stops
      // after eight blocks), which markup cannot say: written out, the inner
      // <a> would close the outer one when parsed again. Its content stays
      // in the outer link.
      stack.push_back({n, 0, ""});
      return;
    }
    if (name == "a") ++open_links_;
    html.push_back('<');
    html.append(name);
    WriteAttributes(name, el);
    html.push_back('>');
    after_pre_start_ = name == "pre";
    if (IsVoid(name)) return;
    stack.push_back({n, 0, name});
  }

  void WriteText(std::string_view text) {
    // The parser drops one line feed right after <pre>; a text that begins
    // with one needs it written twice to keep it.
    if (after_pre_start_ && !text.empty() && text.front() == '\n') html.push_back('\n');
    after_pre_start_ = false;
    AppendEscaped(html, text, false);
  }

  static std::vector<ReaderAttribute> Attributes(const GumboElement& el) {
    std::vector<ReaderAttribute> attrs;
    attrs.reserve(el.attributes.length);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      attrs.push_back({a->name, a->value});
    }
    return attrs;
  }

  void WriteAttribute(std::string_view key, std::string_view value) {
    html.push_back(' ');
    html.append(key);
    html.append("=\"");
    AppendEscaped(html, value, true);
    html.push_back('"');
  }

  void WriteAttributes(const std::string& element, const GumboElement& el) {
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string key = ToLowerASCII(TrimSpace(a->name));
      std::string_view value = a->value;
      if (key.empty() || key.starts_with("on") || a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      if (key == "style") {
        std::string css = detail::sanitizeCSS(value, images_, block_remote_, &remote);
        if (!css.empty()) WriteAttribute(key, css);
        continue;
      }
      if (element == "a") {
        if (key == "href") {
          auto [url, ok] = detail::sanitizeHrefURL(value);
          if (ok) WriteAttribute(key, url);
          continue;
        }
        if (key == "target" || key == "rel" || key == "name") {
          WriteAttribute(key, detail::stripControlChars(value));
          continue;
        }
      }
      if (element == "img") {
        if (key == "src") {
          ImageSource src = detail::resolveImageSource(value, images_, block_remote_);
          if (src.kind == ImageSource::kRemoteBlocked) {
            ++remote;
            WriteAttribute(key, kBlockedImageReplacement);
          } else if (src.kind == ImageSource::kValue) {
            WriteAttribute(key, src.value);
          }
          continue;
        }
        if (key == "alt") {
          WriteAttribute(key, value);
          continue;
        }
      }
      if (key == "background" &&
          (element == "table" || element == "td" || element == "th" || element == "tr" || element == "body")) {
        ImageSource src = detail::resolveImageSource(value, images_, block_remote_);
        if (src.kind == ImageSource::kRemoteBlocked) ++remote;
        if (src.kind == ImageSource::kValue) WriteAttribute(key, src.value);
        continue;
      }
      if (detail::readerAllowedAttribute(key)) WriteAttribute(key, detail::stripControlChars(value));
    }
  }

  // A style element keeps at most type="text/css" and its media query; its
  // text is cleaned CSS and nothing else stays inside it.
  void WriteStyle(const GumboElement& el) {
    html.append("<style");
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string key = ToLowerASCII(TrimSpace(a->name));
      if (key == "type" && EqualFoldASCII(TrimSpace(a->value), "text/css")) {
        WriteAttribute("type", "text/css");
      } else if (key == "media") {
        WriteAttribute("media", detail::stripControlChars(a->value));
      }
    }
    html.push_back('>');
    for (unsigned i = 0; i < el.children.length; ++i) {
      const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
      if (c->type != GUMBO_NODE_TEXT && c->type != GUMBO_NODE_WHITESPACE && c->type != GUMBO_NODE_CDATA) continue;
      AppendStyleText(html, detail::sanitizeCSS(c->v.text.text, images_, block_remote_, &remote));
    }
    html.append("</style>");
    after_pre_start_ = false;
  }

  bool block_trackers_;
  bool block_remote_;
  const InlineImageTable& images_;
  bool after_pre_start_ = false;
  int open_links_ = 0;  // kept a elements the walk is inside
};

}  // namespace

PreparedReaderHTML PrepareReaderHTML(bool blockTrackers, bool blockRemoteImages, const models::MailMessage& message,
                                     const ReaderLimits& limits) {
  if (TrimSpace(message.HTMLBody).empty()) return {};
  InlineImageTable images = BuildInlineImageTable(message.Attachments, limits.max_inline_image_repeat_bytes);
  std::string input = BoundMarkup(message.HTMLBody, limits.markup);

  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // errors are not read; recording them copies the open-element stack
  GumboOutput* raw = gumbo_parse_with_options(&options, input.data(), input.size());
  if (!raw) return {};
  auto destroy = [&options](GumboOutput* o) { gumbo_destroy_output(&options, o); };
  std::unique_ptr<GumboOutput, decltype(destroy)> output(raw, destroy);

  Writer writer(blockTrackers, blockRemoteImages, images);
  writer.Document(output->document);
  PreparedReaderHTML result{std::move(writer.html), writer.trackers, writer.remote};
  if (!utf8::Valid(result.html)) result.html = utf8::Sanitize(result.html);
  return result;
}

}  // namespace corvane::services
