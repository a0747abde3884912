// Bounds mail HTML before the HTML5 parser sees it.
//
// The parser (Gumbo 0.10.1) has no limits of its own, and several of its
// steps cost more than linear time on hostile markup:
//  - every start tag looks for elements "in scope" by walking the stack of
//    open elements, so nesting makes parsing quadratic (20,000 unclosed
//    <div>: about a second; 100,000: minutes);
//  - every attribute is compared with the tag's earlier ones (a tag with
//    20,000 attributes: 1.6 s);
//  - a formatting element that is closed implicitly is cloned again before
//    the next text, so "<p><b id=N>x" repeated makes quadratically many
//    elements (29 KB became 750 MB).
//
// BoundMarkup reads the markup with the HTML5 tokenizer's rules (tags,
// attributes, comments, raw text) and follows a model of the tree builder's
// stack of open elements and list of active formatting elements, and returns
// markup that parses into the same tree except that:
//  - bytes past max_input_bytes are dropped (the cut never splits a UTF-8
//    sequence);
//  - invalid UTF-8, NUL and what the parser reads as U+FFFD (control
//    characters but tab, LF, FF and CR; noncharacters) become U+FFFD, so
//    that a tag's bytes here are the bytes the parser copies; so do numeric
//    character references past U+10FFFF (written "&#xFFFD;"), which the
//    parser reads wrongly past 2^31;
//  - a start tag that would open an element deeper than max_open_elements,
//    or one past max_elements, is dropped while the text around it stays;
//  - attributes past max_attributes_per_tag are dropped;
//  - the parser copies formatting elements, attributes and all, when it
//    reopens them before text ("<p><b title=...>x" and "<p>y</p>" repeated
//    turn a 30 KB body into 30 MB of tree) and in the adoption agency (an
//    end tag with blocks above its element copies it once per block, up to
//    eight times). Every copy counts against max_reconstructed_formatting
//    and, with its start tag's bytes, against max_reconstructed_bytes; past
//    them, formatting elements that would be closed implicitly get explicit
//    end tags instead, and an end tag or <a>/<nobr> whose adoption agency
//    could copy past them is dropped;
//  - noembed and noframes lose their tags and plaintext becomes pre: their
//    content, raw text to the parser (which decodes no references in it),
//    is written as escaped text, so that the reader shows it as written
//    and it cannot close the element or become markup;
//  - inside the other raw-text elements (style, script, title, textarea,
//    xmp, iframe) a "<" that could start markup is written as a reference
//    ("&lt;", or the CSS escape "\3c " in style), and "<![CDATA[" inside
//    SVG or MathML becomes text.
//    The parser treats these elements as raw text only in some places (not
//    inside SVG, for instance); escaping makes the content read the same
//    both ways, so the model and the parser cannot disagree about which
//    tags the document holds.
//
// The model follows the tree builder closely where that keeps the count
// honest and errs towards counting an element as still open where it does
// not, so the parser's real depth can exceed the model's only by the
// elements it inserts itself (tbody, colgroup: a small constant factor).
// For copies that is the unsafe way (a formatting element the parser has
// closed is reopened without being counted), so whatever closes elements
// that hold formatting ones (end tags in scope, the adoption agency, table
// parts and the table modes, a column group, a template's end tag, the select
// mode, the one open form, names the parser does not know) follows the parser
// (Gumbo 0.10.1) step by step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::services {

struct MarkupLimits {
  size_t max_input_bytes = size_t{8} << 20;
  size_t max_open_elements = 512;
  size_t max_elements = 250000;
  size_t max_attributes_per_tag = 64;
  size_t max_reconstructed_formatting = 65536;
  size_t max_reconstructed_bytes = size_t{4} << 20;
};

// The bounded markup: valid UTF-8 without NUL, at most max_input_bytes of
// the input's bytes plus the few bytes that escaping adds.
std::string BoundMarkup(std::string_view html, const MarkupLimits& limits = {});

}  // namespace corvane::services
