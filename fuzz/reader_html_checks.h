// Properties of the reader's HTML preparation, whatever the mail holds;
// shared by the fuzz target, the hostile-mail test and the test that replays
// the target's corpus.
//
// Every output is parsed again as a browser would parse it: the tree must
// hold nothing that can run script and, with remote images blocked, nothing
// that loads a remote resource. The output stays within a fixed factor of
// the markup it was made from (plus the clones the bound allows and the
// message's own inline images), and prepared again it finds nothing more to
// block and, from the second round on, stays unchanged.
#pragma once

#include <gumbo.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "html_text_model.h"
#include "protocols/mime/html_text.h"
#include "require.h"
#include "services/reader/reader_html.h"

namespace corvane::fuzz {

namespace reader_checks {

inline const std::set<std::string> kAllowedTags = {
    "html",  "head",    "body",    "style",   "div",     "span",       "p",       "br",     "hr",      "pre",
    "code",  "blockquote", "q",    "cite",    "abbr",    "address",    "time",    "h1",     "h2",      "h3",
    "h4",    "h5",      "h6",      "b",       "i",       "u",          "s",       "strong", "em",      "small",
    "big",   "sub",     "sup",     "mark",    "del",     "ins",        "strike",  "tt",     "font",    "center",
    "a",     "img",     "ul",      "ol",      "li",      "dl",         "dt",      "dd",     "table",   "thead",
    "tbody", "tfoot",   "tr",      "th",      "td",      "caption",    "colgroup", "col",   "header",  "footer",
    "main",  "section", "article", "aside",   "nav",     "figure",     "figcaption", "details", "summary", "wbr",
    "bdi",   "bdo",
};
inline const std::set<std::string> kAllowedAttributes = {
    "id",    "class",  "style",   "title",  "dir",    "lang",   "align",       "valign",      "width",
    "height", "bgcolor", "color", "border", "cellpadding", "cellspacing", "colspan", "rowspan", "nowrap",
    "face",  "size",   "start",   "role",   "aria-label", "aria-hidden",
};

inline std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// CSS as a browser reads names and URLs: escapes resolved, case folded.
// An escaped character is part of a name or a URL: an escaped "@" starts no
// at-rule and an escaped "(" opens no function.
inline char Escaped(unsigned long cp) { return cp == '@' || cp == '(' ? '_' : static_cast<char>(cp); }

// `escaped` marks the characters that were written as escapes.
inline std::string PlainCSS(const std::string& css, std::vector<bool>* escaped = nullptr) {
  std::string out;
  for (size_t i = 0; i < css.size(); ++i) {
    if (escaped) escaped->resize(out.size(), false);
    if (css[i] != '\\' || i + 1 >= css.size()) {
      out.push_back(css[i]);
      continue;
    }
    if (escaped) escaped->push_back(true);
    size_t j = i + 1;
    unsigned long cp = 0;
    size_t digits = 0;
    while (j < css.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(css[j]))) {
      cp = cp * 16 + static_cast<unsigned long>(std::stoi(std::string(1, css[j]), nullptr, 16));
      ++j, ++digits;
    }
    if (digits == 0) {
      out.push_back(Escaped(static_cast<unsigned char>(css[j])));
      i = j;
      continue;
    }
    if (j < css.size() && css[j] == ' ') ++j;
    out.push_back(cp < 0x80 ? Escaped(cp) : '?');
    i = j - 1;
  }
  if (escaped) escaped->resize(out.size(), false);
  return Lower(out);
}

inline bool Remote(std::string_view value) {
  std::string lower = Lower(std::string(value));
  std::string_view v = lower;
  while (!v.empty() && (v.front() == ' ' || v.front() == '"' || v.front() == '\'' || v.front() == '\t')) v.remove_prefix(1);
  return v.starts_with("http:") || v.starts_with("https:") || v.starts_with("//") || v.starts_with("\\\\");
}

inline void CheckCSS(const std::string& where, const std::string& css, bool block_remote, std::vector<std::string>& bad) {
  std::vector<bool> escaped;
  std::string plain = PlainCSS(css, &escaped);
  auto ident = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80; };
  // An escaped character, whatever it is, belongs to the name it is in:
  // "\6image(" is a function named U+0006 "image", "behavior\3a" a name
  // with a colon in it.
  auto in_name = [&](size_t k) { return ident(static_cast<unsigned char>(plain[k])) || escaped[k]; };
  // A property is its whole name before a ":", a function its whole name
  // before a "(": "behavior\uFFFD:" and "behavior." are something else.
  for (auto [word, follow] : {std::pair<std::string_view, char>{"expression", '('}, {"behavior", ':'},
                              {"-moz-binding", ':'}}) {
    for (size_t at = plain.find(word); at != std::string::npos; at = plain.find(word, at + 1)) {
      if (at > 0 && in_name(at - 1)) continue;
      size_t end = at + word.size();
      while (end < plain.size() && !escaped[end] && std::isspace(static_cast<unsigned char>(plain[end]))) ++end;
      if (end < plain.size() && !escaped[end] && plain[end] == follow)
        bad.push_back(where + ": " + std::string(word) + " in " + css);
    }
  }
  for (const char* word : {"javascript:", "vbscript:"}) {
    if (plain.find(word) != std::string::npos) bad.push_back(where + ": " + word + " in " + css);
  }
  // An @import rule ("@importurl(x)", "@import\uFFFD" and "@import\3c " are
  // other, unknown, at-rules: an escaped character belongs to the name).
  for (size_t at = plain.find("@import"); at != std::string::npos; at = plain.find("@import", at + 1)) {
    if (at + 7 >= plain.size() || !in_name(at + 7))
      bad.push_back(where + ": @import in " + css);
  }
  if (!block_remote) return;
  // Function tokens by their whole name: "kit-image-set(" or "xurl(" is a
  // function of another name, which loads nothing.
  for (size_t paren = plain.find('('); paren != std::string::npos; paren = plain.find('(', paren + 1)) {
    size_t begin = paren;
    while (begin > 0 && in_name(begin - 1)) --begin;
    std::string_view name = std::string_view(plain).substr(begin, paren - begin);
    if (name == "url") {
      if (Remote(std::string_view(plain).substr(paren + 1))) bad.push_back(where + ": remote url in " + css);
      continue;
    }
    if (name != "image-set" && name != "-webkit-image-set" && name != "image" && name != "cross-fade" &&
        name != "-webkit-cross-fade" && name != "src")
      continue;
    std::string body = plain.substr(begin, plain.find(')', paren) - begin);
    if (body.find("var(") != std::string::npos || body.find("attr(") != std::string::npos)
      bad.push_back(where + ": image function fed by a variable in " + css);
    // An escaped quote starts no string: it is part of a name.
    for (size_t q = body.find_first_of("\"'"); q != std::string::npos; q = body.find_first_of("\"'", q + 1)) {
      if (!escaped[begin + q] && Remote(std::string_view(body).substr(q)))
        bad.push_back(where + ": remote image string in " + css);
    }
  }
}

inline bool SafeRasterData(const std::string& v) {
  std::string l = Lower(v);
  for (const char* t : {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif", "data:image/webp",
                        "data:image/bmp"})
    if (l.starts_with(t) && (l.size() == std::string(t).size() || l[std::string(t).size()] == ';' ||
                             l[std::string(t).size()] == ',' || l[std::string(t).size()] == ' '))
      return true;
  return false;
}

// Everything in the re-parsed tree that could run script or, with blocking
// on, load a remote resource.
inline std::vector<std::string> Problems(const std::string& html, bool block_remote) {
  std::vector<std::string> bad;
  if (html.find('\0') != std::string::npos) bad.push_back("NUL in the output");
  if (!utf8::Valid(html)) bad.push_back("invalid UTF-8 in the output");
  GumboOutput* out = gumbo_parse(html.c_str());
  std::vector<const GumboNode*> todo = {out->document};
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    if (n->type == GUMBO_NODE_TEMPLATE) bad.push_back("template element");
    if (n->type == GUMBO_NODE_DOCUMENT) {
      for (unsigned i = 0; i < n->v.document.children.length; ++i)
        todo.push_back(static_cast<const GumboNode*>(n->v.document.children.data[i]));
      continue;
    }
    if (n->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& el = n->v.element;
    std::string name = el.tag == GUMBO_TAG_UNKNOWN ? "unknown" : gumbo_normalized_tagname(el.tag);
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) bad.push_back("foreign element " + name);
    if (!kAllowedTags.contains(name)) bad.push_back("element " + name);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string key = Lower(a->name);
      std::string value = a->value;
      std::string where = name + "[" + key + "]";
      if (key.starts_with("on")) bad.push_back("event attribute " + where);
      if (key == "style") CheckCSS(where, value, block_remote, bad);
      if (kAllowedAttributes.contains(key)) continue;
      if (name == "a" && (key == "target" || key == "rel" || key == "name")) continue;
      if (name == "a" && key == "href") {
        std::string l = Lower(value);
        if (!(l.starts_with("http://") || l.starts_with("https://") || l.starts_with("mailto:") ||
              l.starts_with("tel:") || l.starts_with("#")))
          bad.push_back("link " + value);
        continue;
      }
      if (name == "img" && key == "alt") continue;
      if ((name == "img" && key == "src") || key == "background") {
        if (!SafeRasterData(value) && (block_remote || !Remote(value))) bad.push_back(where + " = " + value);
        continue;
      }
      if (name == "style" && (key == "type" || key == "media")) continue;
      bad.push_back("attribute " + where);
    }
    if (name == "style") {
      for (unsigned i = 0; i < el.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE)
          CheckCSS("style element", c->v.text.text, block_remote, bad);
      }
    }
    for (unsigned i = 0; i < el.children.length; ++i) todo.push_back(static_cast<const GumboNode*>(el.children.data[i]));
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return bad;
}

// Bytes of the start tags (name and attribute names and values) of the
// elements the parser made as copies of others: reopened formatting
// elements and the adoption agency's clones.
inline size_t CopiedTagBytes(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  size_t bytes = 0;
  std::vector<const GumboNode*> todo = {out->document};
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    const GumboVector* kids = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : nullptr;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      kids = &n->v.element.children;
      if (n->parse_flags &
          (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED)) {
        const GumboVector& attrs = n->v.element.attributes;
        bytes += std::string_view(gumbo_normalized_tagname(n->v.element.tag)).size();
        for (unsigned i = 0; i < attrs.length; ++i) {
          const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
          bytes += std::string_view(a->name).size() + std::string_view(a->value).size();
        }
      }
    }
    if (kids)
      for (unsigned i = 0; i < kids->length; ++i) todo.push_back(static_cast<const GumboNode*>(kids->data[i]));
  }
  gumbo_destroy_output(&options, out);
  return bytes;
}

// Where preparing again changed the output, with some context.
inline void PrintDifference(const std::string& first, const std::string& again) {
  size_t at = 0;
  while (at < first.size() && at < again.size() && first[at] == again[at]) ++at;
  size_t from = at > 80 ? at - 80 : 0;
  std::fprintf(stderr, "prepared again differs at byte %zu of %zu:\n  first: %s\n  again: %s\n", at, first.size(),
               first.substr(from, 200).c_str(), again.substr(from, 200).c_str());
}

}  // namespace reader_checks

inline void CheckReaderHTML(std::string_view html) {
  using namespace corvane::services;
  // Small limits, so that inputs of a few kilobytes reach them.
  ReaderLimits limits;
  limits.markup.max_input_bytes = 32 << 10;
  limits.markup.max_open_elements = 128;
  limits.markup.max_elements = 4096;
  limits.markup.max_attributes_per_tag = 16;
  limits.markup.max_reconstructed_formatting = 1024;
  limits.markup.max_reconstructed_bytes = 4 << 10;
  limits.max_inline_image_repeat_bytes = 4 << 10;

  // Two inline images, "cid:logo@x" and a larger "cid:photo@x".
  models::MailMessage m;
  m.HTMLBody = std::string(html);
  models::MailAttachment logo;
  logo.ContentID = "<logo@x>";
  logo.MIMEType = "image/png";
  logo.DataB64 = "iVBORw0KGgo=";
  models::MailAttachment photo;
  photo.ContentID = "photo@x";
  photo.MIMEType = "image/jpeg";
  photo.RawData = std::string(3000, '\xFF');
  m.Attachments = {logo, photo};
  const size_t images = 64 + 4 * photo.RawData.size() / 3 + 64;  // one copy of each

  // What the parser copies from the bounded markup stays within the copy
  // budget, plus what the elements closed by one token add together (at
  // most the markup the parser reads, which is longer than the mail where a
  // NUL, a control character or a byte that is not UTF-8 became U+FFFD).
  std::string bounded = BoundMarkup(html, limits.markup);
  Require(reader_checks::CopiedTagBytes(bounded) <= limits.markup.max_reconstructed_bytes + bounded.size());

  for (bool block : {true, false}) {
    PreparedReaderHTML r = PrepareReaderHTML(block, block, m, limits);
    std::vector<std::string> bad = reader_checks::Problems(r.html, block);
    for (const auto& p : bad) std::fprintf(stderr, "reader output: %.300s\n", p.c_str());
    Require(bad.empty());
    Require(r.trackersRemoved >= 0 && r.remoteImagesBlocked >= 0);
    Require(!block || r.trackersRemoved + r.remoteImagesBlocked <= static_cast<int>(html.size()));
    // Escaping ("&quot;" for one byte) and the elements the parser adds
    // (a table's tbody and tr, their end tags) stay within a fixed factor of
    // the markup kept, a clone ("<b></b>" for one byte of its budget) within
    // another, and the images within their budget.
    const size_t kept = std::min(html.size(), limits.markup.max_input_bytes);
    Require(r.html.size() <= 10 * kept + 8 * limits.markup.max_reconstructed_bytes + images +
                                 limits.max_inline_image_repeat_bytes + 256);

    // Again, with the default limits (the output may be longer than the
    // small input limit, and it holds the clones and the elements the parser
    // added as elements of their own): nothing is left to block, and from
    // then on the output stays as it is. The first round may still move
    // elements: some trees the parser builds (a div that foster parenting
    // put inside a p, "<p><table><div>" without a doctype) cannot be written
    // as markup that parses back into them.
    models::MailMessage again;
    again.HTMLBody = r.html;
    PreparedReaderHTML r2 = PrepareReaderHTML(block, block, again);
    Require(r2.trackersRemoved == 0 && r2.remoteImagesBlocked == 0);
    again.HTMLBody = r2.html;
    PreparedReaderHTML r3 = PrepareReaderHTML(block, block, again);
    if (r3.html != r2.html) reader_checks::PrintDifference(r2.html, r3.html);
    Require(r3.html == r2.html);
  }
  // The plain text of the same body (snippets, replies, sent copies) agrees
  // with its definition run step by step.
  Require(protocols::mime::StripHTML(html) == ModelStripHTML(html));
}

}  // namespace corvane::fuzz
