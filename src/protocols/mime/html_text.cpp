#include "protocols/mime/html_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/utf8.h"
#include "protocols/mime/html_entities.h"

namespace corvane::protocols::mime {

namespace {

// StripHTML is a chain of steps, each defined on the text the one before it
// leaves: style elements become blanks ("(?is)<style\b[^>]*>.*?</style>",
// leftmost first), then script elements likewise, then the six line-ending
// tags become line feeds, then every other tag ("(?s)<[^>]+>") a blank, then
// character references their text, then each line's white space collapses.
// Copying the text at every step took three and a half times a large body's
// size. Here the first two steps only note which stretches of the input go
// (each reads as one blank from then on), and one pass does the rest,
// writing straight into the result, which a first, counting pass has sized.
// The patterns' letters and their case pairs are ASCII, and RE2's \b is
// ASCII too, so bytes are compared as bytes whatever the text's encoding.

// A stretch of the input that reads as one blank.
template <typename Off>
struct Cut {
  Off begin;
  Off end;
};

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsFoldASCII(std::string_view s, size_t at, std::string_view lower) {
  if (at > s.size() || s.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (LowerASCII(s[at + i]) != lower[i]) return false;
  }
  return true;
}

size_t FindByte(std::string_view s, char c, size_t from, size_t to) {
  if (from >= to) return std::string_view::npos;
  const void* hit = std::memchr(s.data() + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

// The input as a step sees it once the cuts so far are made: chars are read
// by input position, a cut's first position reads as the blank, and the
// positions inside a cut are not there.
template <typename Off>
class CutView {
 public:
  CutView(std::string_view in, const std::vector<Cut<Off>>& cuts) : in_(in), cuts_(cuts) {}

  // The first position at or after from, outside every cut, holding c (the
  // blank of a cut never matches: c is never a blank here); npos if none.
  // next_cut is the index of the first cut that begins at or after from,
  // and is left at the first cut that begins after the result.
  size_t Find(char c, size_t from, size_t& next_cut) const {
    for (;;) {
      while (next_cut < cuts_.size() && cuts_[next_cut].end <= from) ++next_cut;
      if (next_cut < cuts_.size() && cuts_[next_cut].begin <= from) from = cuts_[next_cut].end;
      const size_t stop = next_cut < cuts_.size() ? cuts_[next_cut].begin : in_.size();
      size_t hit = FindByte(in_, c, from, stop);
      if (hit != std::string_view::npos) return hit;
      if (next_cut >= cuts_.size()) return std::string_view::npos;
      from = cuts_[next_cut].end;
    }
  }
  // Whether the len input bytes at pos are read as they are (no cut begins
  // within them); next_cut as for Find, at or after pos.
  bool Whole(size_t pos, size_t len, size_t next_cut) const {
    while (next_cut < cuts_.size() && cuts_[next_cut].end <= pos) ++next_cut;
    return next_cut >= cuts_.size() || cuts_[next_cut].begin >= pos + len;
  }
  // The char the step reads at pos (outside every cut): the blank when a cut
  // begins there, else the input byte; -1 at the end.
  int At(size_t pos, size_t next_cut) const {
    while (next_cut < cuts_.size() && cuts_[next_cut].end <= pos) ++next_cut;
    if (next_cut < cuts_.size() && cuts_[next_cut].begin == pos) return ' ';
    return pos < in_.size() ? static_cast<unsigned char>(in_[pos]) : -1;
  }

 private:
  std::string_view in_;
  const std::vector<Cut<Off>>& cuts_;
};

// The elements "<name\b[^>]*>.*?</name>" (name in lower case, matched in
// any case) of the text the cuts so far leave, leftmost first, as cuts.
template <typename Off>
std::vector<Cut<Off>> ElementCuts(std::string_view in, const std::vector<Cut<Off>>& earlier, std::string_view name) {
  const CutView<Off> text(in, earlier);
  const std::string open = std::string("<") + std::string(name);
  const std::string close = std::string("</") + std::string(name) + ">";
  std::vector<Cut<Off>> cuts;
  size_t pos = 0, next = 0;
  for (;;) {
    size_t lt = text.Find('<', pos, next);
    if (lt == std::string_view::npos) break;
    if (!text.Whole(lt, open.size(), next) || !EqualsFoldASCII(in, lt, open)) {
      pos = lt + 1;
      continue;
    }
    const int after = text.At(lt + open.size(), next);
    if (after < 0) break;  // "\b" holds at the end, but no ">" can follow
    if (IsWordByte(static_cast<char>(after))) {
      pos = lt + 1;
      continue;
    }
    // Without a ">", or without a closing tag, later starts fail too.
    size_t at = next;
    size_t gt = text.Find('>', lt + open.size(), at);
    if (gt == std::string_view::npos) break;
    size_t end = std::string_view::npos;
    for (size_t from = gt + 1;;) {
      size_t c = text.Find('<', from, at);
      if (c == std::string_view::npos) break;
      if (text.Whole(c, close.size(), at) && EqualsFoldASCII(in, c, close)) {
        end = c + close.size();
        break;
      }
      from = c + 1;
    }
    if (end == std::string_view::npos) break;
    cuts.push_back({static_cast<Off>(lt), static_cast<Off>(end)});
    pos = end;
  }
  return cuts;
}

// The cuts of both element steps: script cuts swallow the style cuts inside
// them (their start and end are outside every style cut, so a style cut
// lies wholly inside one or outside all).
template <typename Off>
std::vector<Cut<Off>> StyleAndScriptCuts(std::string_view in) {
  std::vector<Cut<Off>> none;
  std::vector<Cut<Off>> style = ElementCuts<Off>(in, none, "style");
  std::vector<Cut<Off>> script = ElementCuts<Off>(in, style, "script");
  if (script.empty()) return style;
  std::vector<Cut<Off>> all;
  all.reserve(style.size() + script.size());
  size_t s = 0;
  for (const auto& sc : script) {
    for (; s < style.size() && style[s].begin < sc.begin; ++s) all.push_back(style[s]);
    while (s < style.size() && style[s].end <= sc.end) ++s;
    all.push_back(sc);
  }
  for (; s < style.size(); ++s) all.push_back(style[s]);
  return all;
}

// Where the result goes: a count (the first pass) or the text. A line's
// trailing white space is written as it comes and taken back at the line's
// end, so the count keeps the largest size the text reaches.
struct CountingSink {
  size_t size = 0;
  size_t most = 0;
  void Append(std::string_view s) { size += s.size(); }
  void Push(char) { ++size; }
  size_t Size() const { return size; }
  void Truncate(size_t n) {
    most = std::max(most, size);
    size = n;
  }
};

struct StringSink {
  std::string& out;
  void Append(std::string_view s) { out.append(s); }
  void Push(char c) { out.push_back(c); }
  size_t Size() const { return out.size(); }
  void Truncate(size_t n) { out.resize(n); }
};

// RE2's \s, less the line feed that ends a line: blank, tab, form feed and
// carriage return.
bool IsRE2Blank(unsigned char b) { return b == ' ' || b == '\t' || b == '\f' || b == '\r'; }

// The last step: the text is split at line feeds; in each line every run of
// RE2's \s becomes one blank, then the line is trimmed of white space of any
// kind (Unicode White_Space: a U+00A0 or a vertical tab stays inside a line,
// not at its ends); empty lines are dropped and the rest joined with line
// feeds. Bytes come in any pieces; a UTF-8 sequence is judged within its
// line, as the trimming decodes it.
template <class Sink>
class LineWriter {
 public:
  explicit LineWriter(Sink& sink) : sink_(sink) {}

  void Feed(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (pending_len_ == 0 && b > 0x20 && b < 0x7F) {
        size_t j = i + 1;
        while (j < s.size() && static_cast<unsigned char>(s[j]) > 0x20 && static_cast<unsigned char>(s[j]) < 0x7F) ++j;
        Content(s.substr(i, j - i), false);
        i = j;
        continue;
      }
      Byte(b);
      ++i;
    }
  }
  void Feed(char c) { Byte(static_cast<unsigned char>(c)); }

  void Finish() {
    FlushPending();
    EndLine();
  }

 private:
  void Byte(unsigned char b) {
    if (pending_len_ > 0) {
      if ((b & 0xC0) == 0x80) {
        pending_[pending_got_++] = static_cast<char>(b);
        if (pending_got_ == pending_len_) {
          std::string_view seq(pending_, pending_got_);
          auto [cp, len] = utf8::Decode(seq);
          if (cp == utf8::kInvalid) {
            Reread();
          } else {
            pending_len_ = pending_got_ = 0;
            Content(seq, IsSpace(cp));
          }
        }
        return;
      }
      FlushPending();
    }
    if (b == '\n') {
      EndLine();
      return;
    }
    if (IsRE2Blank(b)) {
      blank_ = true;
      return;
    }
    if (b < 0x80) {
      char c = static_cast<char>(b);
      Content(std::string_view(&c, 1), IsSpace(b));  // the vertical tab is white space
      return;
    }
    size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (len == 1) {  // no sequence starts with this byte
      char c = static_cast<char>(b);
      Content(std::string_view(&c, 1), false);
      return;
    }
    pending_[0] = static_cast<char>(b);
    pending_got_ = 1;
    pending_len_ = len;
  }

  // A sequence cut short (by another byte, a line end or the end) or not
  // valid: its first byte stands alone, and the bytes after it are read again.
  void FlushPending() {
    if (pending_len_ > 0) Reread();
  }
  void Reread() {
    char rest[4];
    const size_t got = pending_got_;
    std::memcpy(rest, pending_, got);
    pending_len_ = pending_got_ = 0;
    Content(std::string_view(rest, 1), false);
    for (size_t k = 1; k < got; ++k) Byte(static_cast<unsigned char>(rest[k]));
  }

  // One character of the line (or a byte that is none), after the run of
  // blanks before it.
  void Content(std::string_view bytes, bool space) {
    if (!in_line_) {
      blank_ = false;
      if (space) return;  // leading white space is trimmed
      if (wrote_) sink_.Push('\n');
      in_line_ = wrote_ = true;
    }
    if (blank_) sink_.Push(' ');
    blank_ = false;
    sink_.Append(bytes);
    if (!space) kept_ = sink_.Size();
  }

  // Trailing white space is taken back.
  void EndLine() {
    if (in_line_) sink_.Truncate(kept_);
    in_line_ = blank_ = false;
  }

  Sink& sink_;
  bool wrote_ = false;    // some line had content
  bool in_line_ = false;  // this line has content
  bool blank_ = false;    // a run of blanks since the last character
  size_t kept_ = 0;       // where the line's last character that is not white space ends
  char pending_[4] = {};
  size_t pending_len_ = 0;  // bytes the pending sequence needs
  size_t pending_got_ = 0;
};

// The tags that end a line ("<br>" ... "</tr>"), exactly as written. None
// is a prefix of another and none holds a "<" after its first byte, so
// their places never overlap.
size_t BreakTagAt(std::string_view s, size_t at, size_t stop) {
  // Sorted out by the byte after the "<": most tags are none of these.
  static constexpr std::string_view kBr[] = {"<br>", "<br/>", "<br />"};
  static constexpr std::string_view kEnd[] = {"</p>", "</div>", "</tr>"};
  if (stop - at < 4) return 0;
  const char second = s[at + 1];
  if (second != 'b' && second != '/') return 0;
  std::string_view here = s.substr(at, stop - at);
  for (std::string_view b : second == 'b' ? kBr : kEnd) {
    if (here.starts_with(b)) return b.size();
  }
  return 0;
}

bool IsRE2Space(char c) { return c == '\n' || IsRE2Blank(static_cast<unsigned char>(c)); }

bool IsAlnumByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The next place of one byte from a position on, found with memchr over the
// rest of the input and kept until the position passes it, so that a scan
// for two bytes that looks for each in turn reads the input once.
class NextOf {
 public:
  NextOf(std::string_view in, char c) : in_(in), c_(c) {}
  // For positions that only grow, but for Reset.
  size_t From(size_t at) {
    if (!started_ || at > next_) {
      next_ = Search(at);
      started_ = true;
    }
    return next_;
  }
  void Reset() { started_ = false; }

 private:
  size_t Search(size_t at) const {
    if (at >= in_.size()) return in_.size();
    const void* hit = std::memchr(in_.data() + at, c_, in_.size() - at);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - in_.data()) : in_.size();
  }
  std::string_view in_;
  char c_;
  size_t next_ = 0;  // the first place of c at or after the last search's start, or the end
  bool started_ = false;
};

// Longer than any named reference (the longest, with its ";", has 32
// characters): a name that fills this cannot be one.
constexpr size_t kNameWindow = 40;

// The text from the break tags on, for the input with its cuts, into sink.
template <typename Off, class Sink>
void Emit(std::string_view in, const std::vector<Cut<Off>>& cuts, Sink& sink) {
  LineWriter<Sink> lines(sink);
  const size_t n = in.size();
  size_t at = 0, ci = 0;        // position, first cut not yet passed
  bool tags = true;             // a later "<" may still start a tag
  bool in_tag = false;          // inside "<[^>]+>", looking for its ">"
  size_t tag_at = 0, tag_ci = 0;  // where that tag began
  std::string reference;
  NextOf next_lt(in, '<'), next_gt(in, '>'), next_amp(in, '&');
  for (;;) {
    const size_t stop = ci < cuts.size() ? cuts[ci].begin : n;
    if (at == stop) {
      if (ci >= cuts.size()) {
        if (!in_tag) break;
        // No ">" after this "<": it starts no tag, and no later "<" can.
        at = tag_at;
        ci = tag_ci;
        tags = in_tag = false;
        next_lt.Reset();
        next_amp.Reset();
        continue;
      }
      at = cuts[ci].end;
      ++ci;
      if (!in_tag) lines.Feed(' ');
      continue;
    }
    if (in_tag) {
      // Skip to the next "<" or ">" of this stretch.
      const size_t i = std::min({next_lt.From(at), next_gt.From(at), stop});
      if (i == stop) {
        at = stop;
      } else if (in[i] == '>') {
        in_tag = false;
        at = i + 1;
        lines.Feed(' ');
      } else {
        size_t br = BreakTagAt(in, i, stop);
        at = i + (br > 0 ? br : 1);  // a line-ending tag's ">" is not this tag's
      }
      continue;
    }
    const char c = in[at];
    if (c == '<') {
      if (size_t br = BreakTagAt(in, at, stop); br > 0) {
        lines.Feed('\n');
        at += br;
        continue;
      }
      if (tags) {
        // What the tag step reads next: a cut's blank, a line-ending tag's
        // line feed, a byte, or the end.
        const bool at_end = at + 1 == stop && ci >= cuts.size();
        const bool empty_pair = at + 1 < stop && in[at + 1] == '>';
        if (at_end) {
          tags = false;
        } else if (!empty_pair) {
          in_tag = true;
          tag_at = at;
          tag_ci = ci;
          ++at;
          continue;
        }
      }
      lines.Feed('<');
      ++at;
      continue;
    }
    if (c == '&') {
      // The characters a reference takes come straight from the input:
      // they are letters, digits, "#" and ";", never a "<", and a cut's
      // blank, a tag's blank or line feed all end a reference alike.
      reference.clear();
      size_t used = 0;
      if (at + 1 < stop && in[at + 1] == '#') {
        size_t i = at + 2;
        const bool hex = i < stop && (in[i] == 'x' || in[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        NumericReferenceValue value(hex);
        while (i < stop && value.Add(in[i])) ++i;
        if (i > digits) {
          if (i < stop && in[i] == ';') ++i;
          AppendNumericReference(value.cp(), reference);
          used = i - at;
        }
      } else {
        size_t i = at + 1;
        while (i < stop && i - at <= kNameWindow && IsAlnumByte(in[i])) ++i;
        if (i < stop && in[i] == ';') ++i;
        used = ReadCharacterReference(in.substr(at, i - at), reference);
      }
      if (used == 0) {
        lines.Feed('&');
        ++at;
      } else {
        lines.Feed(reference);
        at += used;
      }
      continue;
    }
    const size_t i = std::min({next_lt.From(at), next_amp.From(at), stop});
    lines.Feed(in.substr(at, i - at));
    at = i;
  }
  lines.Finish();
}

template <typename Off>
std::string Strip(std::string_view html) {
  const std::vector<Cut<Off>> cuts = StyleAndScriptCuts<Off>(html);
  CountingSink count;
  Emit(html, cuts, count);
  std::string out;
  out.reserve(std::max(count.most, count.size));
  StringSink write{out};
  Emit(html, cuts, write);
  return out;
}

}  // namespace

std::string StripHTML(std::string_view html) {
  if (html.empty()) return {};
  // Four-byte positions keep the list of cuts small: for a body of nothing
  // but empty style elements it is half the body's size.
  if (html.size() <= UINT32_MAX) return Strip<uint32_t>(html);
  return Strip<uint64_t>(html);
}

std::string MakeSnippet(std::string_view text) {
  // Leading white space goes first (trimming), then runs collapse into the
  // output until it holds one character more than the limit.
  size_t lead = 0;
  {
    std::string_view t = text;
    while (!t.empty()) {
      auto [cp, len] = utf8::Decode(t);
      if (!IsSpace(cp)) break;
      t.remove_prefix(len);
      lead += len;
    }
  }
  std::string out;
  size_t chars = 0;
  size_t i = lead;
  bool in_space = false;
  while (i < text.size() && chars <= kSnippetChars) {
    char c = text[i];
    if (IsRE2Space(c)) {
      if (!in_space) {
        out.push_back(' ');
        ++chars;
        in_space = true;
      }
      ++i;
      continue;
    }
    in_space = false;
    auto [cp, len] = utf8::Decode(text.substr(i));
    out.append(text.substr(i, len));
    ++chars;
    i += len;
  }
  if (chars > kSnippetChars) {
    // Over the limit unless everything after the first 181 characters is
    // white space that trimming removes.
    bool more = false;
    std::string_view tail = TrimSpace(std::string_view(out).substr(utf8::Prefix(out, kSnippetChars).size()));
    if (!tail.empty()) {
      more = true;
    } else {
      for (std::string_view t = text.substr(i); !t.empty();) {
        auto [cp, len] = utf8::Decode(t);
        if (!IsSpace(cp)) {
          more = true;
          break;
        }
        t.remove_prefix(len);
      }
    }
    if (more) {
      std::string cut(utf8::Prefix(out, kSnippetChars));
      cut += "\xE2\x80\xA6";
      return cut;
    }
  }
  return std::string(TrimSpace(out));
}

}  // namespace corvane::protocols::mime
