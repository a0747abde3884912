#include "services/reader/markup_bounds.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include <gumbo.h>

#include "common/utf8.h"
#include "protocols/mime/hex_digit.h"

namespace corvane::services {
namespace {

// What the tree builder's rules say about an element name (HTML namespace
// unless noted). Names the table does not hold are ordinary elements.
enum : uint32_t {
  kVoid = 1u << 0,
  kSpecial = 1u << 1,      // the "special" category
  kAddressDivP = 1u << 2,  // special elements that do not stop the li/dd/dt search
  kScope = 1u << 3,        // bounds every "has an element in scope" search
  kButton = 1u << 4,       // also bounds button scope; <button> closes an open one
  kOlUl = 1u << 5,         // also bound list item scope
  kTableScope = 1u << 6,   // bounds table scope
  kFormatting = 1u << 7,   // kept in the list of active formatting elements
  kMarker = 1u << 8,       // pushes a marker onto that list
  kClosesP = 1u << 9,      // its start tag closes an open p in button scope
  kHeading = 1u << 10,
  kRawText = 1u << 11,     // RAWTEXT, RCDATA or script data content
  kUnknown = 1u << 12,     // a name the parser does not know (see EndTag)
  kForeignRoot = 1u << 13,  // svg, math
  kIntegration = 1u << 14,  // an integration point when in SVG or MathML
  kBreakout = 1u << 15,     // its start tag leaves SVG or MathML content
  kNoReconstruct = 1u << 16,
  kCell = 1u << 17,
  kRow = 1u << 18,
  kRowGroup = 1u << 19,
  kTablePart = 1u << 20,   // its end tag closes through table scope
  kListItem = 1u << 21,
  kDefItem = 1u << 22,
  kScopedEnd = 1u << 23,   // its end tag pops through default scope
  kDocument = 1u << 24,    // html, head, body: never nested, not modelled
  kOption = 1u << 25,
  kStyle = 1u << 26,
  kFont = 1u << 27,
  kA = 1u << 28,
  kBr = 1u << 29,
  kP = 1u << 30,
  kNoscript = 1u << 31,
};

constexpr uint32_t kBlock = kSpecial | kClosesP | kNoReconstruct | kScopedEnd;
constexpr uint32_t kFmt = kFormatting | kBreakout;
constexpr uint32_t kHeadVoid = kSpecial | kVoid | kNoReconstruct;
constexpr uint32_t kRaw = kSpecial | kRawText | kNoReconstruct;

struct KnownName {
  const char* name;
  uint32_t cats;
};

const KnownName kKnownNames[] = {
    {"html", kDocument},
    {"head", kDocument},
    {"body", kDocument},
    {"address", kBlock | kAddressDivP},
    {"article", kBlock},
    {"aside", kBlock},
    {"blockquote", kBlock | kBreakout},
    {"center", kBlock | kBreakout},
    {"details", kBlock},
    {"dialog", kBlock},
    {"dir", kBlock},
    {"div", kBlock | kAddressDivP | kBreakout},
    {"dl", kBlock | kBreakout},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"footer", kBlock},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"main", kBlock},
    {"menu", kBlock | kBreakout},
    {"nav", kBlock},
    {"ol", kBlock | kOlUl | kBreakout},
    {"ul", kBlock | kOlUl | kBreakout},
    {"section", kBlock},
    {"summary", kBlock},
    {"search", kBlock},
    {"pre", kBlock | kBreakout},
    {"listing", kBlock | kBreakout},
    {"p", kBlock | kAddressDivP | kP | kBreakout},
    {"h1", kBlock | kHeading | kBreakout},
    {"h2", kBlock | kHeading | kBreakout},
    {"h3", kBlock | kHeading | kBreakout},
    {"h4", kBlock | kHeading | kBreakout},
    {"h5", kBlock | kHeading | kBreakout},
    {"h6", kBlock | kHeading | kBreakout},
    // </form> takes the form element alone off the stack: modelled as
    // closing only when it is the current node.
    {"form", kSpecial | kClosesP | kNoReconstruct},
    {"li", kSpecial | kListItem | kClosesP | kNoReconstruct | kBreakout},
    {"dd", kSpecial | kDefItem | kClosesP | kNoReconstruct | kBreakout | kScopedEnd},
    {"dt", kSpecial | kDefItem | kClosesP | kNoReconstruct | kBreakout | kScopedEnd},
    {"plaintext", kSpecial | kClosesP | kNoReconstruct},
    {"xmp", kSpecial | kClosesP | kRawText},
    {"table", kSpecial | kScope | kTableScope | kNoReconstruct | kTablePart | kBreakout},
    {"caption", kSpecial | kScope | kMarker | kNoReconstruct | kTablePart},
    {"colgroup", kSpecial | kNoReconstruct},
    {"col", kHeadVoid},
    {"tbody", kSpecial | kNoReconstruct | kRowGroup | kTablePart},
    {"thead", kSpecial | kNoReconstruct | kRowGroup | kTablePart},
    {"tfoot", kSpecial | kNoReconstruct | kRowGroup | kTablePart},
    {"tr", kSpecial | kNoReconstruct | kRow | kTablePart},
    {"td", kSpecial | kScope | kMarker | kNoReconstruct | kCell | kTablePart},
    {"th", kSpecial | kScope | kMarker | kNoReconstruct | kCell | kTablePart},
    {"applet", kSpecial | kScope | kMarker | kScopedEnd},
    {"marquee", kSpecial | kScope | kMarker | kScopedEnd},
    {"object", kSpecial | kScope | kMarker | kScopedEnd},
    {"template", kSpecial | kScope | kTableScope | kMarker | kNoReconstruct},
    {"button", kSpecial | kButton | kScopedEnd},
    {"a", kFormatting | kA},
    {"b", kFmt},
    {"big", kFmt},
    {"code", kFmt},
    {"em", kFmt},
    {"font", kFormatting | kFont},
    {"i", kFmt},
    {"nobr", kFmt},
    {"s", kFmt},
    {"small", kFmt},
    {"strike", kFmt},
    {"strong", kFmt},
    {"tt", kFmt},
    {"u", kFmt},
    {"area", kSpecial | kVoid},
    {"br", kSpecial | kVoid | kBr | kBreakout},
    {"embed", kSpecial | kVoid | kBreakout},
    {"img", kSpecial | kVoid | kBreakout},
    {"image", kVoid},
    {"input", kSpecial | kVoid},
    {"keygen", kSpecial | kVoid},
    {"wbr", kSpecial | kVoid},
    {"hr", kHeadVoid | kClosesP | kBreakout},
    {"param", kHeadVoid},
    {"source", kHeadVoid},
    {"track", kHeadVoid},
    {"base", kHeadVoid},
    {"basefont", kHeadVoid},
    {"bgsound", kHeadVoid},
    {"link", kHeadVoid},
    {"meta", kHeadVoid | kBreakout},
    {"frame", kHeadVoid},
    {"style", kRaw | kStyle},
    {"script", kRaw},
    {"title", kRaw | kIntegration},
    {"textarea", kRaw},
    {"iframe", kRaw},
    {"noembed", kRaw},
    {"noframes", kRaw},
    // The parser runs with scripting off, browsers with scripting on: their
    // noscript holds raw text, which is removed here (see StartTagToken).
    {"noscript", kSpecial | kNoscript},
    {"frameset", kSpecial | kNoReconstruct},
    {"select", kSpecial},
    {"option", kOption},
    {"optgroup", kOption},
    {"svg", kForeignRoot},
    {"math", kForeignRoot},
    {"foreignobject", kIntegration},
    {"desc", kIntegration},
    {"mi", kIntegration},
    {"mo", kIntegration},
    {"mn", kIntegration},
    {"ms", kIntegration},
    {"mtext", kIntegration},
    {"annotation-xml", kIntegration},
    {"ruby", kBreakout},
    {"span", kBreakout},
    {"sub", kBreakout},
    {"sup", kBreakout},
    {"var", kBreakout},
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The tokenizer's white space after input preprocessing (CR becomes LF).
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Interned element names with their categories.
class NameTable {
 public:
  NameTable() {
    for (const auto& k : kKnownNames) Intern(k.name, k.cats);
  }
  uint32_t Id(const std::string& name) {
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    return Intern(name, 0);
  }
  uint32_t Cats(uint32_t id) const { return cats_[id]; }
  const std::string& Name(uint32_t id) const { return names_[id]; }
  size_t Size() const { return names_.size(); }

 private:
  uint32_t Intern(const std::string& name, uint32_t cats) {
    if (gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN) cats |= kUnknown;
    auto id = static_cast<uint32_t>(names_.size());
    ids_.emplace(name, id);
    names_.push_back(name);
    cats_.push_back(cats);
    return id;
  }
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<std::string> names_;
  std::vector<uint32_t> cats_;
};

// Position stacks kept per open entry, so that "is there an X above
// position p" is one comparison.
enum Track : uint32_t {
  kTrackHTML = 1u << 0,
  kTrackSpecial = 1u << 1,
  kTrackSpecialNotADP = 1u << 2,
  kTrackScope = 1u << 3,
  kTrackButtonScope = 1u << 4,
  kTrackListScope = 1u << 5,
  kTrackTableScope = 1u << 6,
  kTrackMarker = 1u << 7,
  kTrackUnknown = 1u << 8,
  kTrackParserScope = 1u << 9,  // the scope boundaries the parser has (without svg and math)
};
constexpr int kTrackCount = 10;

struct Tag {
  std::string name;
  std::string key;  // the attributes as written: identity for the three-copies rule
  bool font_breakout = false;
};

class Bounder {
 public:
  Bounder(std::string_view in, const MarkupLimits& limits) : in_(in), limits_(limits) {
    per_name_.resize(names_.Size());
    id_.p = names_.Id("p");
    id_.li = names_.Id("li");
    id_.dd = names_.Id("dd");
    id_.dt = names_.Id("dt");
    id_.td = names_.Id("td");
    id_.th = names_.Id("th");
    id_.tr = names_.Id("tr");
    id_.tbody = names_.Id("tbody");
    id_.thead = names_.Id("thead");
    id_.tfoot = names_.Id("tfoot");
    id_.option = names_.Id("option");
    id_.nobr = names_.Id("nobr");
    id_.pre = names_.Id("pre");
    id_.plaintext = names_.Id("plaintext");
    id_.noembed = names_.Id("noembed");
    id_.noframes = names_.Id("noframes");
    id_.caption = names_.Id("caption");
    id_.colgroup = names_.Id("colgroup");
    id_.col = names_.Id("col");
    id_.table = names_.Id("table");
    id_.template_ = names_.Id("template");
    id_.select = names_.Id("select");
    id_.optgroup = names_.Id("optgroup");
    id_.script = names_.Id("script");
    id_.input = names_.Id("input");
    id_.keygen = names_.Id("keygen");
    id_.textarea = names_.Id("textarea");
    id_.form = names_.Id("form");
  }

  std::string Run() {
    size_t n = in_.size();
    while (pos_ < n) {
      size_t lt = in_.find('<', pos_);
      if (lt == std::string_view::npos) {
        Text(pos_, n);
        break;
      }
      if (lt > pos_) Text(pos_, lt);
      pos_ = lt;
      char c = At(lt + 1);
      if (IsAlpha(c)) {
        StartTagToken(lt);
      } else if (c == '/') {
        char d = At(lt + 2);
        if (IsAlpha(d)) {
          EndTagToken(lt);
        } else if (d == '>') {
          pos_ = lt + 3;  // "</>" is dropped by the tokenizer
        } else if (lt + 2 >= n) {
          Text();
          pos_ = n;
        } else {
          pos_ = SkipToGreaterThan(lt + 2);  // bogus comment
        }
      } else if (c == '!') {
        if (in_.substr(lt, 4) == "<!--") {
          pos_ = SkipComment(lt + 4);
        } else if (in_.substr(lt, 9) == "<![CDATA[" && CurrentIsForeign()) {
          // A CDATA section in foreign content runs to "]]>" regardless of
          // tags; as text its content is ordinary markup again.
          Replace(lt, lt + 1, "&lt;");
          Text();
          pos_ = lt + 1;
        } else {
          pos_ = SkipToGreaterThan(lt + 2);  // doctype or bogus comment
        }
      } else if (c == '?') {
        pos_ = SkipToGreaterThan(lt + 1);
      } else {
        Text();
        pos_ = lt + 1;
      }
    }
    if (!modified_) return std::string(in_);
    Flush(n);
    return std::move(out_);
  }

 private:
  struct Open {
    uint32_t name;
    uint32_t cats;
    uint32_t track;
    bool foreign;
    bool integration;
    int64_t afl;     // entry in the active formatting list, or -1
    uint64_t mark;   // markers: the first list id that lies after this marker
  };
  struct Formatting {
    uint32_t name;
    uint32_t key;
    int64_t pos;  // stack position, or -1 while it waits to be reconstructed
    bool alive;
    size_t tag_bytes;  // its start tag's name and attributes, which a clone copies
  };

  char At(size_t i) const { return i < in_.size() ? in_[i] : '\0'; }

  // --- output -------------------------------------------------------------

  void Flush(size_t upto) {
    out_.append(in_.substr(flushed_, upto - flushed_));
    flushed_ = upto;
  }
  void Replace(size_t from, size_t to, std::string_view with) {
    if (!modified_) out_.reserve(in_.size() + 64);
    modified_ = true;
    Flush(from);
    out_.append(with);
    flushed_ = to;
  }
  // Drops [from, to). A "<" written just before would start a tag with what
  // follows, so it becomes a reference.
  void Drop(size_t from, size_t to) {
    Replace(from, from, "");
    if (!out_.empty() && out_.back() == '<') {
      out_.pop_back();
      out_.append("&lt;");
    }
    flushed_ = to;
  }

  // --- tokenizer ----------------------------------------------------------

  size_t SkipToGreaterThan(size_t from) const {
    size_t gt = in_.find('>', from);
    return gt == std::string_view::npos ? in_.size() : gt + 1;
  }

  // After "<!--": the comment ends at the first "-->" or "--!>", or at once
  // for "<!-->" and "<!--->".
  size_t SkipComment(size_t from) const {
    if (At(from) == '>') return from + 1;
    if (At(from) == '-' && At(from + 1) == '>') return from + 2;
    size_t i = from;
    while (true) {
      size_t dash = in_.find("--", i);
      if (dash == std::string_view::npos) return in_.size();
      if (At(dash + 2) == '>') return dash + 3;
      if (At(dash + 2) == '!' && At(dash + 3) == '>') return dash + 4;
      i = dash + 1;
    }
  }

  // Reads a tag from lt (at "<" or "</") to just after its ">". Returns
  // false when the input ends inside it: the tokenizer then drops it.
  bool ReadTag(size_t lt, bool end, Tag& tag, size_t& tag_end, size_t& cut_at, bool& self_closing) {
    size_t n = in_.size();
    size_t i = lt + (end ? 2 : 1);
    tag.name.clear();
    while (i < n && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') tag.name.push_back(Lower(in_[i++]));
    size_t attrs_start = i;
    size_t attrs_end = i;
    size_t count = 0;
    cut_at = std::string_view::npos;
    self_closing = false;
    while (true) {
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n) return false;
      if (in_[i] == '>') {
        ++i;
        break;
      }
      if (in_[i] == '/') {
        if (At(i + 1) == '>') {
          self_closing = true;
          i += 2;
          break;
        }
        ++i;
        continue;
      }
      size_t name_start = i++;
      while (i < n && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
      size_t name_end = i;
      size_t attr_end = i;
      while (i < n && IsSpace(in_[i])) ++i;
      if (i < n && in_[i] == '=') {
        ++i;
        while (i < n && IsSpace(in_[i])) ++i;
        if (i < n && (in_[i] == '"' || in_[i] == '\'')) {
          size_t close = in_.find(in_[i], i + 1);
          if (close == std::string_view::npos) return false;
          i = close + 1;
        } else {
          while (i < n && !IsSpace(in_[i]) && in_[i] != '>') ++i;
        }
        attr_end = i;
      }
      ++count;
      if (count == limits_.max_attributes_per_tag) cut_at = attr_end;
      attrs_end = attr_end;
      if (!end && !tag.font_breakout) {
        std::string attr;
        for (size_t k = name_start; k < name_end && attr.size() < 5; ++k) attr.push_back(Lower(in_[k]));
        if (name_end - name_start <= 5 && (attr == "color" || attr == "face" || attr == "size")) tag.font_breakout = true;
      }
    }
    if (count <= limits_.max_attributes_per_tag) cut_at = std::string_view::npos;
    tag.key.assign(in_.substr(attrs_start, attrs_end - attrs_start));
    tag_end = i;
    return true;
  }

  // Reads the tag at lt and moves past it; false when the input ends inside
  // it (the tokenizer then drops it, and nothing follows).
  bool NextTag(size_t lt, bool end, Tag& tag, size_t& tag_end, size_t& cut_at, bool& self_closing) {
    if (!ReadTag(lt, end, tag, tag_end, cut_at, self_closing)) {
      pos_ = in_.size();
      return false;
    }
    pos_ = tag_end;
    return true;
  }

  // Writes the implicit end tags the model turned explicit before the tag,
  // and the tag without its attributes past the limit (the parser compares
  // each attribute with the tag's earlier ones, end tags' too).
  void KeepTag(size_t lt, size_t tag_end, size_t cut_at, bool self_closing, const std::string& before) {
    if (!before.empty()) Replace(lt, lt, before);
    if (cut_at == std::string_view::npos) return;
    std::string rewritten(in_.substr(lt, cut_at - lt));
    rewritten.append(self_closing ? " />" : ">");
    Replace(lt, tag_end, rewritten);
  }

  void StartTagToken(size_t lt) {
    Tag tag;
    size_t tag_end = 0;
    size_t cut_at = 0;
    bool self_closing = false;
    if (!NextTag(lt, false, tag, tag_end, cut_at, self_closing)) return;
    uint32_t id = NameId(tag.name);
    if (id == id_.noembed || id == id_.noframes) {
      ShownRawText(lt, tag_end, tag.name);
      return;
    }
    if (id == id_.plaintext) {
      Plaintext(lt, tag_end, cut_at, tag);
      return;
    }
    std::string before;
    if (!StartTag(id, tag, before)) {
      Drop(lt, tag_end);
      return;
    }
    KeepTag(lt, tag_end, cut_at, self_closing, before);
    uint32_t cats = names_.Cats(id);
    if (cats & kRawText) {
      // Read as raw text even where the parser reads markup (inside SVG,
      // or where it ignores the start tag): the escaping makes both
      // readings hold the same tags.
      RawText(tag.name, (cats & kStyle) != 0);
    } else if ((cats & kNoscript) && !stack_.empty() && stack_.back().name == id && !stack_.back().foreign) {
      // A browser (scripting on) reads noscript content as raw text up to
      // "</noscript"; the parser, without scripting, would build markup
      // from it, and in the head it moves that markup out of the element.
      // The content is never shown, so it is removed.
      size_t end = RawTextEnd(tag.name, tag_end);
      if (end > tag_end) Replace(tag_end, end, "");
      pos_ = end;
    }
  }

  // None of the end tags makes the tree deeper; one is dropped only when the
  // copies its adoption agency would make do not fit the budget.
  void EndTagToken(size_t lt) {
    Tag tag;
    size_t tag_end = 0;
    size_t cut_at = 0;
    bool self_closing = false;
    if (!NextTag(lt, true, tag, tag_end, cut_at, self_closing)) return;
    std::string before;
    if (!EndTag(NameId(tag.name), before)) {
      Drop(lt, tag_end);
      return;
    }
    KeepTag(lt, tag_end, cut_at, self_closing, before);
  }

  // Where the content of a raw-text element started at `from` ends: at
  // "</name" followed by white space, "/" or ">" (ASCII case-insensitive),
  // or at the end of the input.
  size_t RawTextEnd(const std::string& name, size_t from) const {
    size_t n = in_.size();
    for (size_t i = from;;) {
      size_t lt = in_.find("</", i);
      if (lt == std::string_view::npos) return n;
      if (lt + 2 + name.size() < n) {
        bool match = true;
        for (size_t k = 0; k < name.size() && match; ++k) match = Lower(in_[lt + 2 + k]) == name[k];
        char after = in_[lt + 2 + name.size()];
        if (match && (IsSpace(after) || after == '/' || after == '>')) return lt;
      }
      i = lt + 1;
    }
  }

  // noembed and noframes: both tags go and the content becomes escaped
  // text. Where the parser would have read the content as markup (inside
  // SVG, or where it ignores the start tag) it now reads the same text,
  // which the reader drops with what holds it.
  void ShownRawText(size_t lt, size_t tag_end, const std::string& name) {
    size_t end = RawTextEnd(name, tag_end);
    Drop(lt, tag_end);
    EscapeText(tag_end, end);
    if (end > tag_end) Text(tag_end, end);
    pos_ = end < in_.size() ? SkipToGreaterThan(end + 2) : end;
    Drop(end, pos_);
  }

  // plaintext: everything after it is text. It becomes a pre element (which
  // keeps the tag's attributes and, like plaintext, closes an open p),
  // followed by a line feed that the parser drops after <pre> and by the
  // rest of the input as escaped text. In SVG or MathML, where plaintext is
  // an element of theirs, the tag goes and only the text follows.
  void Plaintext(size_t lt, size_t tag_end, size_t cut_at, const Tag& tag) {
    std::string pre;
    if (!CurrentIsForeign()) {
      std::string before;
      if (StartTag(id_.pre, tag, before)) {
        size_t attrs = lt + 1 + tag.name.size();
        pre = before + "<pre";
        if (cut_at == std::string_view::npos) {
          pre.append(in_.substr(attrs, tag_end - attrs));
        } else {
          pre.append(in_.substr(attrs, cut_at - attrs)).append(">");
        }
        pre.push_back('\n');
      }
    }
    if (pre.empty()) {
      Drop(lt, tag_end);
    } else {
      Replace(lt, tag_end, pre);
    }
    EscapeText(tag_end, in_.size());
    if (tag_end < in_.size()) Text();
    pos_ = in_.size();
  }

  // Writes "&" and "<" in [from, to) as references, so that text the parser
  // read raw reads the same as ordinary text.
  void EscapeText(size_t from, size_t to) {
    for (size_t i = in_.find_first_of("&<", from); i < to; i = in_.find_first_of("&<", i + 1))
      Replace(i, i + 1, in_[i] == '&' ? "&amp;" : "&lt;");
  }

  void RawText(const std::string& name, bool style) {
    size_t end = RawTextEnd(name, pos_);
    EscapeRawText(pos_, end, style);
    if (end > pos_) Text();
    pos_ = end;
  }

  // Writes every "<" in [from, to) that could start markup as a reference.
  // In style, "<!--" (a CSS no-op) becomes a blank and other "<" the CSS
  // escape "\3c ", which reads as "<" inside CSS strings.
  void EscapeRawText(size_t from, size_t to, bool style) {
    size_t i = from;
    while (true) {
      size_t lt = in_.find('<', i);
      if (lt == std::string_view::npos || lt >= to) return;
      char c = At(lt + 1);
      if (IsAlpha(c) || c == '/' || c == '!' || c == '?') {
        if (style && in_.substr(lt, 4) == "<!--") {
          Replace(lt, lt + 4, " ");
          i = lt + 4;
          continue;
        }
        Replace(lt, lt + 1, style ? "\\3c " : "&lt;");
      }
      i = lt + 1;
    }
  }

  // --- tree model -------------------------------------------------------

  uint32_t NameId(const std::string& name) {
    uint32_t id = names_.Id(name);
    if (per_name_.size() < names_.Size()) per_name_.resize(names_.Size());
    return id;
  }

  int64_t Top(Track t) const {
    const auto& v = tracks_[__builtin_ctz(t)];
    return v.empty() ? -1 : static_cast<int64_t>(v.back());
  }
  int64_t Nearest(uint32_t name) const {
    const auto& v = per_name_[name].positions;
    return v.empty() ? -1 : static_cast<int64_t>(v.back());
  }
  // The innermost open element of that name in the HTML namespace, or -1.
  int64_t NearestHTML(uint32_t name) const {
    const auto& v = per_name_[name].positions;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if (!stack_[*it].foreign) return static_cast<int64_t>(*it);
    return -1;
  }
  int64_t TopIndex() const { return static_cast<int64_t>(stack_.size()) - 1; }
  // The parser is in its select mode: the current node is the innermost
  // select or an option or optgroup in it (nothing else opens there but
  // scripts and templates, which leave the mode).
  bool InSelect() const {
    int64_t select = Nearest(id_.select);
    if (select < 0 || TopIndex() - select > 2) return false;
    for (auto k = static_cast<size_t>(select); k < stack_.size(); ++k) {
      const Open& e = stack_[k];
      if (e.foreign || (k > static_cast<size_t>(select) && !(e.cats & kOption))) return false;
    }
    return true;
  }
  // A select in a table (no template between them): the table's parts end
  // it.
  bool SelectInTable() const {
    int64_t table = NearestHTML(id_.table);
    return table >= 0 && NearestHTML(id_.template_) < table;
  }
  bool CurrentIsForeign() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().integration; }
  size_t Depth() const { return stack_.size() + pending_live_; }
  uint64_t Boundary() const {
    int64_t m = Top(kTrackMarker);
    return m < 0 ? 0 : stack_[static_cast<size_t>(m)].mark;
  }
  // Whether one more clone of f fits both budgets. The pending entries are
  // distinct elements of the input, so what they add together past the
  // check is bounded by the input's size.
  bool CloneBudgetLeft(const Formatting& f) const {
    return clones_ < limits_.max_reconstructed_formatting && clone_bytes_ < limits_.max_reconstructed_bytes &&
           f.tag_bytes <= limits_.max_reconstructed_bytes - clone_bytes_;
  }

  void PushEntry(uint32_t name, bool foreign, int64_t afl) {
    uint32_t cats = names_.Cats(name);
    Open e{name, cats, 0, foreign, foreign && (cats & kIntegration) != 0, afl, 0};
    if (!foreign) {
      e.track |= kTrackHTML;
      if (cats & kUnknown) e.track |= kTrackUnknown;
      if (cats & kSpecial) e.track |= kTrackSpecial;
      if ((cats & kSpecial) && !(cats & kAddressDivP)) e.track |= kTrackSpecialNotADP;
      if (cats & kScope) e.track |= kTrackScope | kTrackButtonScope | kTrackListScope | kTrackParserScope;
      if (cats & kButton) e.track |= kTrackButtonScope;
      if (cats & kOlUl) e.track |= kTrackListScope;
      if (cats & kTableScope) e.track |= kTrackTableScope;
      if (cats & kMarker) {
        e.track |= kTrackMarker;
        e.mark = afl_.size();
      }
    } else if (e.integration) {
      e.track |= kTrackSpecial | kTrackSpecialNotADP | kTrackScope | kTrackButtonScope | kTrackListScope |
                 kTrackParserScope;
    } else if (cats & kForeignRoot) {
      // Not a scope boundary for the parser; counting it as one keeps
      // end tags from closing through SVG, which errs towards open.
      e.track |= kTrackScope | kTrackButtonScope | kTrackListScope;
    }
    RawPush(e);
  }

  // Stack moves that leave the list of active formatting elements alone.
  void RawPush(const Open& e) {
    auto pos = static_cast<uint32_t>(stack_.size());
    for (int t = 0; t < kTrackCount; ++t)
      if (e.track & (1u << t)) tracks_[t].push_back(pos);
    per_name_[e.name].positions.push_back(pos);
    if (e.afl >= 0) afl_[static_cast<size_t>(e.afl)].pos = pos;
    stack_.push_back(e);
  }
  Open RawPop() {
    Open e = stack_.back();
    stack_.pop_back();
    for (int t = 0; t < kTrackCount; ++t)
      if (e.track & (1u << t)) tracks_[t].pop_back();
    per_name_[e.name].positions.pop_back();
    return e;
  }
  // The lowest stack position above `at` on track t, or -1.
  int64_t FirstAbove(Track t, int64_t at) const {
    const auto& v = tracks_[__builtin_ctz(t)];
    auto it = std::upper_bound(v.begin(), v.end(), static_cast<uint32_t>(at));
    return it == v.end() ? -1 : static_cast<int64_t>(*it);
  }
  bool InList(const Open& e) const { return e.afl >= 0 && afl_[static_cast<size_t>(e.afl)].alive; }

  // Pops the current node. explicit_close: its own end tag (or the
  // adoption agency) closed it, so a formatting element leaves the list;
  // otherwise it waits to be reconstructed.
  void PopEntry(bool explicit_close) {
    Open e = RawPop();
    if (InList(e)) {
      if (explicit_close) {
        Kill(e.afl);
      } else {
        afl_[static_cast<size_t>(e.afl)].pos = -1;
        pending_.push_back(e.afl);
        ++pending_live_;
        pending_sorted_ = false;
      }
    }
    if (e.cats & kMarker && !e.foreign) {
      // Closing a cell, caption or object clears the list back to its
      // marker: what was opened inside is not reconstructed outside.
      SortPending();
      // Entries made inside it that are still on the stack lay above it
      // and have been popped into the pending list by now.
      while (!pending_.empty() && static_cast<uint64_t>(pending_.back()) >= e.mark) {
        Kill(pending_.back());
        pending_.pop_back();
      }
    }
  }

  // Pops everything above target implicitly and target itself explicitly.
  // With `before`, formatting elements whose next clone would not fit the
  // budget are first closed by end tags written there (see CloseOverBudget).
  void PopThrough(int64_t target, std::string* before) {
    if (before) CloseOverBudget(target, *before);
    while (TopIndex() > target) PopEntry(false);
    if (TopIndex() == target) PopEntry(true);
  }

  // Writes end tags, in front of the token that pops above target, for the
  // current node down to the lowest formatting element whose clone no longer
  // fits, so that they leave the list instead of being cloned. Each one must
  // close exactly the element meant: "</b>" goes to the newest b in the
  // list, so it is written only while that is the current node or one
  // waiting to be reopened (which it then takes out of the list; the next
  // "</b>" comes to the current node). An element that is closed implicitly
  // instead is cloned later and counted then.
  void CloseOverBudget(int64_t target, std::string& before) {
    int64_t low = -1;
    for (int64_t k = TopIndex(); k > target; --k) {
      const Open& e = stack_[static_cast<size_t>(k)];
      if (InList(e) && !CloneBudgetLeft(afl_[static_cast<size_t>(e.afl)])) low = k;
    }
    while (low >= 0 && TopIndex() >= low) {
      const Open& top = stack_.back();
      if (InList(top)) {
        int64_t id = LastFormatting(top.name);
        if (id != top.afl && (id < 0 || afl_[static_cast<size_t>(id)].pos >= 0)) return;
        before.append("</").append(names_.Name(top.name)).append(">");
        if (id != top.afl) {
          Kill(id);
          continue;
        }
      } else {
        // An element's own end tag closes it when it is the current node.
        before.append("</").append(names_.Name(top.name)).append(">");
      }
      PopEntry(true);
    }
  }

  void Kill(int64_t id) {
    Formatting& f = afl_[static_cast<size_t>(id)];
    if (!f.alive) return;
    f.alive = false;
    --by_key_[f.key].live;
    if (f.pos < 0) --pending_live_;
  }

  void SortPending() {
    if (pending_sorted_) return;
    std::sort(pending_.begin(), pending_.end());
    pending_sorted_ = true;
  }

  // Before text and most start tags the parser reopens, in list order, the
  // formatting elements after the last marker that were closed implicitly.
  void Reconstruct() {
    if (pending_live_ == 0 || pending_.empty()) return;
    SortPending();
    uint64_t boundary = Boundary();
    size_t first = pending_.size();
    while (first > 0 && static_cast<uint64_t>(pending_[first - 1]) >= boundary) --first;
    for (size_t k = first; k < pending_.size(); ++k) {
      int64_t id = pending_[k];
      Formatting& f = afl_[static_cast<size_t>(id)];
      if (!f.alive) continue;
      --pending_live_;
      CountClone(id);
      PushEntry(f.name, false, id);
    }
    pending_.resize(first);
  }

  // Text; `blank` when it is all white space. Text in a select is inserted
  // as it comes: nothing is reopened there.
  void Text(bool blank = false) {
    if (!blank) EndColumnGroup();
    if (!InSelect()) Reconstruct();
  }
  void Text(size_t from, size_t to) {
    bool blank = true;
    for (size_t i = from; i < to && blank; ++i) blank = IsSpace(in_[i]);
    Text(blank);
  }

  // While a column group is the current node, everything but white space,
  // <col>, </colgroup> and templates closes it and is read again in the
  // table: "<table><colgroup><b>" puts the b before the table, where the
  // table's rows close it.
  void EndColumnGroup() {
    if (!stack_.empty() && stack_.back().name == id_.colgroup && !stack_.back().foreign) PopEntry(true);
  }

  // The newest live list entry named `name` after the last marker, or -1.
  int64_t LastFormatting(uint32_t name) {
    auto& ids = per_name_[name].formatting;
    while (!ids.empty() && !afl_[static_cast<size_t>(ids.back())].alive) ids.pop_back();
    if (ids.empty() || static_cast<uint64_t>(ids.back()) < Boundary()) return -1;
    return ids.back();
  }

  // The adoption agency (the parser's handling of a formatting end tag, and
  // of <a> and <nobr> start tags while one is open). Returns false, having
  // changed nothing, when the copies it would make do not fit the budget:
  // the token is then dropped and the element stays open. `before` takes
  // end tags as PopThrough does; it is left out where the model has already
  // moved on from the state the parser is in before the token.
  bool AdoptionAgency(uint32_t name, std::string* before) {
    for (int outer = 0; outer < 8; ++outer) {
      int64_t id = LastFormatting(name);
      if (id < 0) return true;  // not in the list: the parser ignores the tag
      int64_t at = afl_[static_cast<size_t>(id)].pos;
      if (at < 0) {
        Kill(id);  // not on the stack: it only leaves the list
        return true;
      }
      // Not in scope: ignored. svg and math are no boundary here: the copies
      // an end tag inside them makes must be counted.
      if (Top(kTrackParserScope) > at) return true;
      int64_t block = FirstAbove(kTrackSpecial, at);
      if (block < 0) {
        PopThrough(at, outer == 0 ? before : nullptr);
        return true;
      }
      if (outer == 0 && !AdoptionFits(id, at)) return false;
      AdoptAround(at, block);
    }
    return true;
  }

  // What one run can copy: the formatting element once per furthest block
  // (at most eight), each formatting element above it once, and those once
  // more when the run ends by popping them for reconstruction.
  bool AdoptionFits(int64_t id, int64_t at) const {
    const auto& special = tracks_[__builtin_ctz(kTrackSpecial)];
    size_t blocks = static_cast<size_t>(special.end() - std::upper_bound(special.begin(), special.end(),
                                                                          static_cast<uint32_t>(at)));
    size_t runs = std::min<size_t>(8, blocks);
    size_t count = runs;
    size_t bytes = runs * afl_[static_cast<size_t>(id)].tag_bytes;
    for (size_t k = static_cast<size_t>(at) + 1; k < stack_.size(); ++k) {
      if (!InList(stack_[k])) continue;
      count += 2;
      bytes += 2 * afl_[static_cast<size_t>(stack_[k].afl)].tag_bytes;
    }
    return count <= limits_.max_reconstructed_formatting - std::min(clones_, limits_.max_reconstructed_formatting) &&
           clone_bytes_ <= limits_.max_reconstructed_bytes && bytes <= limits_.max_reconstructed_bytes - clone_bytes_;
  }

  // One step of the adoption agency with the formatting element at `at` and
  // the furthest block (the lowest special element above it) at `block`.
  // Walking down from the block to the formatting element: elements not in
  // the list leave the stack; of those in it, the ones within three steps
  // of the block are cloned in place and the others leave the list. The
  // formatting element is cloned and its copy put just above the block; the
  // copy keeps the element's place in the list (the parser puts it after the
  // nearest cloned element, which only reorders elements that are then
  // below it on the stack).
  void AdoptAround(int64_t at, int64_t block) {
    std::vector<Open> above;
    while (TopIndex() >= at) above.push_back(RawPop());
    std::reverse(above.begin(), above.end());
    auto b = static_cast<size_t>(block - at);
    std::vector<bool> keep(above.size(), true);
    keep[0] = false;
    int step = 0;
    for (size_t k = b - 1; k > 0; --k) {
      ++step;
      Open& node = above[k];
      if (!InList(node)) {
        keep[k] = false;
      } else if (step > 3) {
        Kill(node.afl);
      } else {
        CountClone(node.afl);
      }
    }
    CountClone(above[0].afl);
    for (size_t k = 1; k <= b; ++k)
      if (keep[k]) RawPush(above[k]);
    RawPush(above[0]);
    for (size_t k = b + 1; k < above.size(); ++k) RawPush(above[k]);
  }

  void CountClone(int64_t id) {
    ++clones_;
    clone_bytes_ += afl_[static_cast<size_t>(id)].tag_bytes;
  }

  // Takes the element at `at` off the stack, wherever it is.
  void RemoveAt(int64_t at) {
    std::vector<Open> above;
    while (TopIndex() > at) above.push_back(RawPop());
    RawPop();
    for (auto it = above.rbegin(); it != above.rend(); ++it) RawPush(*it);
  }

  // The "Noah's Ark" rule: at most three list entries with the same name
  // and attributes; a fourth removes the earliest.
  int64_t AddFormatting(uint32_t name, const std::string& key) {
    auto [it, fresh] = keys_.emplace(key + '\0' + names_.Name(name), static_cast<uint32_t>(keys_.size()));
    uint32_t key_id = it->second;
    if (key_id >= by_key_.size()) by_key_.resize(key_id + 1);
    auto& same = by_key_[key_id];
    if (same.live >= 3) {
      while (!afl_[static_cast<size_t>(same.ids.front())].alive) same.ids.pop_front();
      Kill(same.ids.front());
    }
    while (!same.ids.empty() && !afl_[static_cast<size_t>(same.ids.front())].alive) same.ids.pop_front();
    auto id = static_cast<int64_t>(afl_.size());
    afl_.push_back({name, key_id, -1, true, key.size() + names_.Name(name).size()});
    same.ids.push_back(id);
    ++same.live;
    per_name_[name].formatting.push_back(id);
    return id;
  }

  // A start tag. Returns false when it must be dropped; implicit end tags
  // that the budget turns explicit are appended to `before`.
  bool StartTag(uint32_t name, const Tag& tag, std::string& before) {
    uint32_t cats = names_.Cats(name);
    if (cats & kDocument) return true;
    bool foreign = CurrentIsForeign();
    bool breakout = (cats & kBreakout) || ((cats & kFont) && tag.font_breakout);
    bool will_be_void = (cats & kVoid) && !(foreign && !breakout) && !(cats & kForeignRoot);
    if (elements_ >= limits_.max_elements) return false;
    if (!will_be_void && Depth() >= limits_.max_open_elements) return false;
    ++elements_;

    if (InSelect()) {
      // In a select the parser takes options, scripts and templates and
      // ignores every other start tag but those that end the select (and,
      // in a table, the parts of one), which it then reads again.
      int64_t select = Nearest(id_.select);
      if (cats & kOption) {
        if (stack_.back().name == id_.option) PopEntry(true);
        if (name == id_.optgroup && stack_.back().name == id_.optgroup) PopEntry(true);
        PushEntry(name, false, -1);
        return true;
      }
      if (name == id_.script || name == id_.template_) {
        PushEntry(name, false, -1);
        return true;
      }
      bool ends = name == id_.select || name == id_.input || name == id_.keygen || name == id_.textarea ||
                  (SelectInTable() && ((cats & (kCell | kRow | kRowGroup)) || name == id_.caption ||
                                       name == id_.table));
      if (!ends) return true;
      PopThrough(select, &before);
      if (name == id_.select) return true;
    }
    if (name != id_.col && name != id_.template_) EndColumnGroup();

    if (foreign) {
      if (!breakout) {
        // An element of SVG or MathML: pushed even when written
        // self-closing, since the model may still think it is in foreign
        // content after the parser has left it.
        PushEntry(name, true, -1);
        return true;
      }
      while (CurrentIsForeign()) PopEntry(false);
    }
    if (cats & kForeignRoot) {
      Reconstruct();
      PushEntry(name, true, -1);
      return true;
    }
    if (name == id_.form) {
      // Outside templates the parser keeps one form at a time: another
      // <form> while it is open is ignored (and closes no p). In a table a
      // form is put in and taken off at once.
      bool in_template = NearestHTML(id_.template_) >= 0;
      if (form_open_ && !in_template) return true;
      if (TableContext() >= 0) {
        form_open_ = !in_template;
        return true;
      }
      if (!in_template) form_open_ = true;
    }
    if (((cats & (kCell | kRow | kRowGroup)) || name == id_.caption || name == id_.colgroup) &&
        Nearest(id_.table) < 0 && Nearest(id_.template_) < 0) {
      // Outside a table the parser ignores the parts of one. Kept on the
      // stack, a cell would be a scope boundary the parser does not have:
      // "<p><b>x<td><h1>" closes the p (the b waits to be reopened in every
      // paragraph), the model would not.
      return true;
    }
    if (name == id_.caption || name == id_.colgroup || name == id_.col) {
      // In a table they close whatever cell, row and row group is open
      // first (and with the cell, what was opened in it).
      int64_t table = Nearest(id_.table);
      if (table >= 0 && Top(kTrackTableScope) == table) PopAbove(table, before);
    }
    if (int64_t context = TableContext(); context >= 0) {
      // Directly in a table, row group or row, what was foster-parented
      // (put before the table, but open above it) goes before a part of the
      // table, and another <table> closes this one first.
      if ((cats & (kCell | kRow | kRowGroup)) || name == id_.caption || name == id_.colgroup) {
        PopAbove(context, before);
      } else if (name == id_.table && Nearest(id_.table) >= 0) {
        PopThrough(Nearest(id_.table), &before);
      }
    }
    if (cats & kListItem) CloseItem(kListItem, before);
    if (cats & kDefItem) CloseItem(kDefItem, before);
    if (cats & kClosesP) {
      int64_t p = Nearest(id_.p);
      if (p >= 0 && Top(kTrackButtonScope) < p) PopThrough(p, &before);
    }
    if ((cats & kHeading) && !stack_.empty() && (stack_.back().cats & kHeading) && !stack_.back().foreign)
      PopEntry(true);
    if (cats & kCell) CloseInTableScope(kCell, before);
    if (cats & kRow) CloseInTableScope(kRow, before);
    if (cats & kRowGroup) CloseInTableScope(kRowGroup, before);
    if ((cats & kOption) && !stack_.empty() && stack_.back().name == id_.option) PopEntry(true);
    if (cats & kButton) {
      int64_t b = Nearest(name);
      if (b >= 0 && Top(kTrackScope) < b) PopThrough(b, &before);
    }
    if ((cats & kA) && LastFormatting(name) >= 0) {
      // An open a is closed first by the adoption agency; one still in the
      // list after it leaves the list and the stack.
      if (!AdoptionAgency(name, &before)) return false;
      int64_t id = LastFormatting(name);
      if (id >= 0) {
        int64_t at = afl_[static_cast<size_t>(id)].pos;
        Kill(id);
        if (at >= 0) RemoveAt(at);
      }
    }
    if (!(cats & kNoReconstruct)) Reconstruct();
    if (name == id_.nobr) {
      // <nobr> while one is in scope: the adoption agency closes that one
      // (after the reconstruction above, whose end tags could not go first).
      int64_t open = Nearest(name);
      if (open >= 0 && Top(kTrackScope) < open && !stack_[static_cast<size_t>(open)].foreign) {
        if (!AdoptionAgency(name, nullptr)) return false;
        Reconstruct();
      }
    }
    if (will_be_void) return true;
    int64_t afl = (cats & kFormatting) ? AddFormatting(name, tag.key) : -1;
    PushEntry(name, false, afl);
    return true;
  }

  // Pops everything above `at` implicitly.
  void PopAbove(int64_t at, std::string& before) {
    if (TopIndex() <= at) return;
    CloseOverBudget(at, before);
    while (TopIndex() > at) PopEntry(false);
  }

  // The innermost open table, row group or row, when no cell, caption or
  // template lies above it (the parser is then in one of its table modes),
  // or -1.
  int64_t TableContext() const {
    int64_t table = std::max({Nearest(id_.table), Nearest(id_.tbody), Nearest(id_.thead), Nearest(id_.tfoot),
                              Nearest(id_.tr)});
    int64_t inner = std::max({Nearest(id_.td), Nearest(id_.th), Nearest(id_.caption), Nearest(id_.template_),
                              Nearest(id_.colgroup)});
    if (table < 0 || inner > table || stack_[static_cast<size_t>(table)].foreign) return -1;
    return table;
  }

  // li closes an open li, dd or dt an open dd or dt, unless a special
  // element other than address, div and p lies above it.
  void CloseItem(uint32_t kind, std::string& before) {
    int64_t found = kind == kListItem ? Nearest(id_.li) : std::max(Nearest(id_.dd), Nearest(id_.dt));
    if (found >= 0 && Top(kTrackSpecialNotADP) <= found && !stack_[static_cast<size_t>(found)].foreign)
      PopThrough(found, &before);
  }

  void CloseInTableScope(uint32_t kind, std::string& before) {
    int64_t found;
    if (kind == kCell) {
      found = std::max(Nearest(id_.td), Nearest(id_.th));
    } else if (kind == kRow) {
      found = Nearest(id_.tr);
    } else {
      found = std::max({Nearest(id_.tbody), Nearest(id_.thead), Nearest(id_.tfoot)});
    }
    if (found >= 0 && Top(kTrackTableScope) < found) PopThrough(found, &before);
  }

  // An end tag. Returns false when it must be dropped.
  bool EndTag(uint32_t name, std::string& before) {
    uint32_t cats = names_.Cats(name);
    if (cats & kDocument) return true;
    if (InSelect() && name != id_.template_) return SelectEndTag(name, before);
    if (name != id_.colgroup && name != id_.col && name != id_.template_) EndColumnGroup();
    if (cats & kBr) {
      // "</br>" is read as "<br>".
      if (elements_ < limits_.max_elements) {
        ++elements_;
        Reconstruct();
      }
      return true;
    }
    int64_t p = Nearest(name);
    if (CurrentIsForeign()) {
      if (p >= 0 && Top(kTrackHTML) < p) {
        PopThrough(p, &before);
        return true;
      }
    }
    // </form> outside templates clears the form pointer, even when it
    // closes nothing (one that closes SVG's form element leaves it).
    if (name == id_.form && NearestHTML(id_.template_) < 0) form_open_ = false;
    if (name == id_.template_) {
      // </template> closes the innermost template through every scope,
      // and what was opened inside it leaves the list with it.
      int64_t t = NearestHTML(name);
      if (t >= 0) PopThrough(t, &before);
      return true;
    }
    // The parser tells elements apart by its list of names: every name it
    // does not know is the same to it, so "</z>" closes an open <x>.
    if (cats & kUnknown) p = Top(kTrackUnknown);
    if (cats & kFormatting) {
      // The current node of that name that is not in the list is popped;
      // otherwise the adoption agency runs, and a name not in the list is
      // ignored (the parser does not fall back to the generic end tag).
      if (p >= 0 && p == TopIndex() && !stack_.back().foreign && !InList(stack_.back())) {
        PopEntry(true);
        return true;
      }
      return AdoptionAgency(name, &before);
    }
    if (p < 0) return true;
    if (p == TopIndex()) {
      PopEntry(true);
      return true;
    }
    int64_t bound;
    if (cats & kTablePart) {
      bound = Top(kTrackTableScope);
    } else if (cats & kListItem) {
      bound = Top(kTrackListScope);
    } else if (cats & kP) {
      bound = Top(kTrackButtonScope);
    } else if (cats & (kScopedEnd | kHeading)) {
      bound = Top(kTrackScope);
    } else if ((cats & kSpecial) || stack_[static_cast<size_t>(p)].foreign) {
      return true;  // other special elements close only as the current node
    } else {
      bound = Top(kTrackSpecial);  // any other end tag: stops at a special element
    }
    // In scope: no boundary above it (a table or object is a boundary of
    // its own scope).
    if (bound <= p) PopThrough(p, &before);
    return true;
  }

  // An end tag in a select: it closes options, an optgroup or the select,
  // and in a table the table's parts (in table scope) end the select and
  // are read again. The parser ignores every other end tag there.
  bool SelectEndTag(uint32_t name, std::string& before) {
    uint32_t cats = names_.Cats(name);
    if (name == id_.option) {
      if (stack_.back().name == id_.option) PopEntry(true);
    } else if (name == id_.optgroup) {
      if (stack_.back().name == id_.option && stack_.size() >= 2 && stack_[stack_.size() - 2].name == id_.optgroup)
        PopEntry(true);
      if (stack_.back().name == id_.optgroup) PopEntry(true);
    } else if (name == id_.select) {
      PopThrough(Nearest(id_.select), &before);
    } else if (SelectInTable() &&
               ((cats & (kCell | kRow | kRowGroup)) || name == id_.caption || name == id_.table)) {
      int64_t part = NearestHTML(name);
      if (part < 0 || Top(kTrackTableScope) > part) return true;
      PopThrough(Nearest(id_.select), &before);
      return EndTag(name, before);
    }
    return true;
  }

  std::string_view in_;
  const MarkupLimits& limits_;
  size_t pos_ = 0;
  std::string out_;
  size_t flushed_ = 0;
  bool modified_ = false;

  NameTable names_;
  std::vector<Open> stack_;
  struct PerName {
    std::vector<uint32_t> positions;  // stack positions of open entries
    std::vector<int64_t> formatting;  // list ids, oldest first (some dead)
  };
  struct KnownIds {
    uint32_t p, li, dd, dt, td, th, tr, tbody, thead, tfoot, option, nobr, pre, plaintext, noembed, noframes, caption, colgroup, col, table, template_,
        select, optgroup, script, input, keygen, textarea, form;
  };
  KnownIds id_{};
  std::vector<PerName> per_name_;
  std::vector<uint32_t> tracks_[kTrackCount];
  std::vector<Formatting> afl_;
  std::unordered_map<std::string, uint32_t> keys_;
  struct SameKey {
    std::deque<int64_t> ids;  // oldest first (some dead)
    size_t live = 0;
  };
  std::vector<SameKey> by_key_;
  std::vector<int64_t> pending_;
  bool pending_sorted_ = true;
  size_t pending_live_ = 0;
  size_t clones_ = 0;
  size_t clone_bytes_ = 0;
  size_t elements_ = 0;
  bool form_open_ = false;  // the parser's form element pointer is set
};

// Whether the parser reads the code point as U+FFFD: the control characters
// other than tab, LF, FF and CR, and the noncharacters (and NUL, which the
// tokenizer handles differently by state). Written as U+FFFD here, the
// bytes the model counts for a tag are the bytes the parser copies: a
// control character is one byte here and three in the parser's tree.
bool ReadAsReplacement(char32_t cp) {
  return cp <= 0x8 || cp == 0xB || (cp >= 0xE && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F) ||
         (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Cuts at `max` bytes without splitting a UTF-8 sequence, and replaces
// invalid UTF-8 and what the parser reads as U+FFFD with U+FFFD.
std::string CleanInput(std::string_view html, size_t max) {
  if (html.size() > max) {
    size_t cut = max;
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80; ++k) --cut;
    html = html.substr(0, cut);
  }
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < html.size();) {
    auto c = static_cast<unsigned char>(html[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    auto [cp, len] = c < 0x80 ? std::pair<char32_t, size_t>{c, 1} : utf8::Decode(html.substr(i));
    if (cp != utf8::kInvalid && !ReadAsReplacement(cp)) {
      i += len;
      continue;
    }
    if (copied == 0) out.reserve(html.size() + 16);
    out.append(html.substr(copied, i - copied));
    utf8::Append(out, utf8::kReplacement);
    i += cp == utf8::kInvalid ? 1 : len;
    copied = i;
  }
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

// A numeric character reference past U+10FFFF stands for U+FFFD. The
// parser adds the digits up in 32 bits, so past 2^31 it reads another
// character, a byte that is not UTF-8 or a NUL that cuts the value short
// ("&#x6AAAAAAAA;" is the single byte 0xAA), which the cleaning after it
// would not recognise; such references are written as "&#xFFFD;", never
// longer than what they replace.
std::string FixOutOfRangeReferences(std::string html) {
  size_t at = html.find("&#");
  if (at == std::string::npos) return html;
  std::string out;
  size_t copied = 0;
  for (; at != std::string::npos; at = html.find("&#", at + 1)) {
    size_t i = at + 2;
    bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    size_t digits = i;
    uint32_t value = 0;
    for (; i < html.size(); ++i) {
      int d = protocols::mime::HexDigitValue(html[i]);
      if (d < 0 || (!hex && d > 9)) break;
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
    }
    if (i == digits || value <= 0x10FFFF) continue;
    if (i < html.size() && html[i] == ';') ++i;
    out.append(html, copied, at - copied).append("&#xFFFD;");
    copied = i;
    at = i - 1;
  }
  if (copied == 0) return html;
  out.append(html, copied, std::string::npos);
  return out;
}

}  // namespace

std::string BoundMarkup(std::string_view html, const MarkupLimits& limits) {
  std::string clean = FixOutOfRangeReferences(CleanInput(html, limits.max_input_bytes));
  Bounder bounder(clean, limits);
  return bounder.Run();
}

}  // namespace corvane::services
