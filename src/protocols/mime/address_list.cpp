/*
 * Turns header text into name and address pairs in two stages. A parser first moves one cursor
 * over the decoded text: the list reads addresses, an address is bare, has a phrase before angle
 * brackets, or opens a group of further addresses, and all of them append to one shared vector.
 * Any syntax error refuses the whole text and drops what was collected so far. Only then does a
 * looser comma split salvage the items it can recognise. The parser holds a view, so the text must
 * outlive it.
 */
#include "protocols/mime/address_list.h"

#include <string>

#include "common/strings.h"
#include "protocols/mime/encoded_word.h"

namespace corvane::protocols::mime {

namespace {

using models::EmailAddress;

bool IsAtext(char c, bool dot) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;  // UTF-8 (RFC 6532)
  if (c == '.') return dot;
  if (u <= 32 || u >= 127) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case ':': case ';':
    case '@': case '\\': case ',': case '"':
      return false;
    default:
      return true;
  }
}

// Runs once over its text. A method that fails may leave the cursor beyond what it read, so a
// caller that wants to try another reading must restore the cursor itself, as Address does.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::optional<std::vector<EmailAddress>> List() {
    std::vector<EmailAddress> out;
    while (true) {
      SkipSpace();
      if (Consume(',')) continue;  // obs-addr-list allows empty members
      // Reached for blank text and after a trailing comma, so both are accepted; blank text gives
      // an empty list, not a refusal.
      if (Empty()) break;
      if (!Address(true, out)) return std::nullopt;
      if (!SkipCFWS()) return std::nullopt;
      if (Empty()) break;
      if (!Consume(',')) return std::nullopt;
    }
    return out;
  }

 private:
  bool Empty() const { return pos_ >= s_.size(); }
  char Peek() const { return s_[pos_]; }
  bool Consume(char c) {
    if (!Empty() && Peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (!Empty() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) ++pos_;
  }

  // A comment, "(" already seen; its text (nested comments included) goes to
  // *text when given. False when it is not closed.
  bool Comment(std::string* text) {
    int depth = 1;
    while (!Empty()) {
      char c = s_[pos_++];
      // The escaped character skips the parenthesis tests below, so "\)" neither closes the
      // comment nor changes the depth; the backslash itself is not copied.
      if (c == '\\' && !Empty()) {
        c = s_[pos_++];
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      }
      if (text) text->push_back(c);
    }
    return false;
  }

  bool SkipCFWS() {
    while (true) {
      SkipSpace();
      if (!Consume('(')) return true;
      if (!Comment(nullptr)) return false;
    }
  }

  // dot-atom (or, when permissive, any run of atext and dots).
  std::optional<std::string> Atom(bool permissive) {
    size_t start = pos_;
    while (!Empty() && IsAtext(Peek(), true)) ++pos_;
    std::string_view atom = s_.substr(start, pos_ - start);
    if (atom.empty()) return std::nullopt;
    // The strict form serves both sides of "@" and refuses ".a", "a." and "a..b". Display names
    // use the permissive form, so an unquoted initial such as "J." passes.
    if (!permissive && (atom.front() == '.' || atom.back() == '.' ||
                        atom.find("..") != std::string_view::npos)) {
      return std::nullopt;
    }
    return std::string(atom);
  }

  // Quoted string with its quoted pairs resolved; "\"" is at the cursor.
  std::optional<std::string> QuotedString() {
    ++pos_;
    std::string out;
    while (!Empty()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (Empty()) return std::nullopt;
        c = s_[pos_++];
      }
      out.push_back(c);
    }
    return std::nullopt;
  }

  std::optional<std::string> AddrSpec() {
    SkipSpace();
    if (Empty()) return std::nullopt;
    std::string local;
    if (Peek() == '"') {
      size_t start = pos_;
      auto q = QuotedString();
      if (!q || q->empty()) return std::nullopt;
      // The source text is kept with its quotes and backslashes, because the unquoted form of a
      // local part such as "a b" would no longer be a valid address. The resolved text only serves
      // to refuse an empty one.
      local = std::string(s_.substr(start, pos_ - start));
    } else {
      auto a = Atom(false);
      if (!a) return std::nullopt;
      local = std::move(*a);
    }
    if (!Consume('@')) return std::nullopt;
    SkipSpace();
    if (Empty()) return std::nullopt;
    std::string domain;
    if (Peek() == '[') {
      size_t close = s_.find(']', pos_);
      if (close == std::string_view::npos) return std::nullopt;
      // A domain literal keeps its brackets and its content is not checked.
      domain = std::string(s_.substr(pos_, close + 1 - pos_));
      pos_ = close + 1;
    } else {
      auto a = Atom(false);
      if (!a) return std::nullopt;
      domain = std::move(*a);
    }
    return local + "@" + domain;
  }

  // Display name: atoms and quoted strings joined by one space each, whatever blanks or comments
  // stood between them. Comments are skipped only after the first word.
  std::optional<std::string> Phrase() {
    std::string phrase;
    bool any = false;
    while (true) {
      if (any && !SkipCFWS()) return std::nullopt;
      SkipSpace();
      if (Empty()) break;
      std::optional<std::string> word;
      if (Peek() == '"') word = QuotedString();
      else word = Atom(true);
      // A character that starts no word, such as "<" or ":", ends the phrase with the cursor still
      // on it, for Address to test. An unclosed quote leaves the cursor at the end, where Address
      // then fails for want of "<".
      if (!word) break;
      if (any) phrase.push_back(' ');
      phrase += *word;
      any = true;
    }
    if (!any) return std::nullopt;
    return phrase;
  }

  // One address (a mailbox, or a group when allowed) appended to out.
  bool Address(bool allow_group, std::vector<EmailAddress>& out) {
    SkipSpace();
    if (Empty()) return false;
    size_t orig = pos_;
    if (auto spec = AddrSpec()) {
      std::string name;
      SkipSpace();
      // In the older form "local@domain (Ann Lee)" the comment right after the address supplies
      // the name.
      if (!Empty() && Peek() == '(') {
        ++pos_;
        if (!Comment(&name)) return false;
      }
      out.push_back({std::string(TrimASCII(name)), std::move(*spec)});
      return true;
    }
    // In "Ann <...>" the attempt above reads "Ann", finds no "@" and fails, so the same text is
    // read again from its start as a name.
    pos_ = orig;
    std::string name;
    if (Peek() != '<') {
      auto phrase = Phrase();
      if (!phrase) return false;
      name = std::move(*phrase);
    }
    SkipSpace();
    // The group's own name is dropped here; only its members reach out.
    if (allow_group && Consume(':')) return Group(out);
    if (!Consume('<')) return false;
    auto spec = AddrSpec();
    if (!spec) return false;
    SkipSpace();
    if (!Consume('>')) return false;
    out.push_back({std::move(name), std::move(*spec)});
    return true;
  }

  // Members of a group, with ":" already consumed. They are read with groups disallowed, so groups
  // do not nest, and unlike List this accepts no empty member between commas.
  bool Group(std::vector<EmailAddress>& out) {
    if (!SkipCFWS()) return false;
    if (Consume(';')) return true;
    while (true) {
      if (!Address(false, out)) return false;
      if (!SkipCFWS()) return false;
      if (Consume(';')) return true;
      if (!Consume(',')) return false;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// Fallback that ignores quoting: the item Ann" <addr> left over from a quoted "Lee, Ann" gives the
// name Ann, while the piece "Lee is skipped for having neither brackets nor "@".
std::vector<EmailAddress> CommaSplit(std::string_view decoded) {
  std::vector<EmailAddress> out;
  size_t start = 0;
  // After a trailing comma start equals the size; substr still accepts that and yields an empty
  // item, which is skipped.
  while (start <= decoded.size()) {
    size_t comma = decoded.find(',', start);
    size_t end = comma == std::string_view::npos ? decoded.size() : comma;
    std::string_view item = TrimASCII(decoded.substr(start, end - start));
    size_t lt = item.find('<');
    // Looks for ">" only behind the "<"; without a "<", gt takes over its npos.
    size_t gt = lt == std::string_view::npos ? lt : item.find('>', lt + 1);
    if (gt != std::string_view::npos) {
      std::string_view name = TrimChars(TrimASCII(item.substr(0, lt)), "\"'");
      std::string_view addr = TrimASCII(item.substr(lt + 1, gt - lt - 1));
      out.push_back({std::string(name), std::string(addr)});
    } else if (item.find('@') != std::string_view::npos) {
      // An item with only one of the two brackets also lands here, so stray brackets are trimmed
      // along with the quotes.
      out.push_back({"", std::string(TrimChars(item, "<>\"' "))});
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::optional<std::vector<EmailAddress>> ParseRFC5322AddressList(std::string_view text) {
  return Parser(text).List();
}

std::vector<EmailAddress> ParseAddressList(std::string_view value) {
  if (TrimASCII(value).empty()) return {};
  std::string decoded = DecodeMIMEHeader(value);
  if (auto parsed = ParseRFC5322AddressList(decoded)) {
    // Only names are decoded again; addresses stay as parsed.
    for (auto& a : *parsed) a.Name = DecodeMIMEHeader(a.Name);
    return std::move(*parsed);
  }
  return CommaSplit(decoded);
}

}  // namespace corvane::protocols::mime
