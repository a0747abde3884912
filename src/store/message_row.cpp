#include "store/message_row.h"

#include <algorithm>
#include <cstring>

#include "common/json.h"
#include "common/utf8.h"
#include "models/json.h"

namespace corvane::store {

namespace {

// Reads the stored address JSON without a general JSON library: a list view
// decodes three of these per row, 2,000 rows at a time. It takes only the
// plain shape that the writer produces (an array of objects whose members are
// "name" and "address", each at most once, with string values) and answers
// nullopt for anything else, which then goes to the general parser; so every
// text reads exactly as the general parser reads it.
class AddressJsonReader {
 public:
  explicit AddressJsonReader(std::string_view s) : s_(s) {}

  std::optional<std::vector<models::EmailAddress>> Read() {
    std::vector<models::EmailAddress> out;
    // One allocation for the list: an object per "{" at most.
    if (size_t objects = std::count(s_.begin(), s_.end(), '{'); objects > 0) out.reserve(objects);
    Space();
    if (!Take('[')) return std::nullopt;
    Space();
    if (Take(']')) return End() ? std::optional(std::move(out)) : std::nullopt;
    for (;;) {
      if (!Object(out.emplace_back())) return std::nullopt;
      Space();
      if (Take(']')) break;
      if (!Take(',')) return std::nullopt;
      Space();
    }
    return End() ? std::optional(std::move(out)) : std::nullopt;
  }

 private:
  bool Object(models::EmailAddress& a) {
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return true;
    bool have_name = false, have_address = false;
    for (;;) {
      const Key key = MemberName();
      Space();
      if (!Take(':')) return false;
      Space();
      if (key == Key::kName && !have_name) {
        have_name = true;
        if (!String(a.Name)) return false;
      } else if (key == Key::kAddress && !have_address) {
        have_address = true;
        if (!String(a.Address)) return false;
      } else {
        return false;
      }
      Space();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      Space();
    }
  }

  // One of the two member names, written plainly.
  enum class Key { kName, kAddress, kOther };
  Key MemberName() {
    std::string_view rest = s_.substr(i_);
    if (rest.starts_with("\"name\"")) {
      i_ += 6;
      return Key::kName;
    }
    if (rest.starts_with("\"address\"")) {
      i_ += 9;
      return Key::kAddress;
    }
    return Key::kOther;
  }

  // A JSON string with its escapes; false for anything the general parser
  // would refuse or read differently (control characters, lone surrogates,
  // bytes that are not UTF-8).
  bool String(std::string& out) {
    if (!Take('"')) return false;
    // Most values are plain ASCII without escapes: one copy.
    for (size_t j = i_; j < s_.size(); ++j) {
      const unsigned char c = static_cast<unsigned char>(s_[j]);
      if (c == '"') {
        out.assign(s_.data() + i_, j - i_);
        i_ = j + 1;
        return true;
      }
      if (c < 0x20 || c == '\\' || c >= 0x80) break;
    }
    for (;;) {
      if (i_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!Escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        // A run of plain ASCII at once.
        size_t j = i_ + 1;
        while (j < s_.size()) {
          unsigned char d = static_cast<unsigned char>(s_[j]);
          if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
          ++j;
        }
        out.append(s_, i_, j - i_);
        i_ = j;
        continue;
      }
      auto [cp, len] = utf8::Decode(s_.substr(i_));
      if (cp == utf8::kInvalid) return false;
      out.append(s_, i_, len);
      i_ += len;
    }
  }

  bool Escape(std::string& out) {
    if (i_ + 1 >= s_.size()) return false;
    const char e = s_[i_ + 1];
    i_ += 2;
    switch (e) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    int32_t cp = Hex4();
    if (cp < 0) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
      i_ += 2;
      int32_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    utf8::Append(out, static_cast<char32_t>(cp));
    return true;
  }

  int32_t Hex4() {
    if (i_ + 4 > s_.size()) return -1;
    int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + static_cast<size_t>(k)];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    i_ += 4;
    return v;
  }

  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool End() {
    Space();
    return i_ == s_.size();
  }

  std::string_view s_;
  size_t i_ = 0;
};

// The writer's exact form with plain ASCII strings, which is what nearly
// every stored list is: [{"name":"…","address":"…"},…] without blanks, each
// string free of escapes, control characters and bytes above 0x7F. Such a
// text is valid JSON that every reader reads alike, so one pass of memcmp
// and a byte test per character suffices. false for anything else (the
// caller then reads it the careful way); out is then in no defined state.
bool ReadWriterForm(std::string_view s, std::vector<models::EmailAddress>& out) {
  constexpr std::string_view kName = "{\"name\":\"";
  constexpr std::string_view kAddress = "\",\"address\":\"";
  const char* p = s.data();
  const char* const end = p + s.size();
  auto take = [&](std::string_view lit) {
    if (static_cast<size_t>(end - p) < lit.size() || std::memcmp(p, lit.data(), lit.size()) != 0) return false;
    p += lit.size();
    return true;
  };
  // Up to the closing quote, which is left unread. The test of the bytes
  // before it has no early exit, so the compiler runs it over many at once.
  auto plain = [&](std::string& value) {
    const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    if (q == nullptr) return false;
    bool escaped_or_wide = false;
    for (const char* r = p; r < q; ++r) {
      const auto c = static_cast<unsigned char>(*r);
      escaped_or_wide |= (c < 0x20) | (c > 0x7F) | (c == '\\');
    }
    if (escaped_or_wide) return false;
    value.assign(p, static_cast<size_t>(q - p));
    p = q;
    return true;
  };
  if (!take("[")) return false;
  if (take("]")) return p == end;
  for (;;) {
    models::EmailAddress& a = out.emplace_back();
    if (!take(kName) || !plain(a.Name) || !take(kAddress) || !plain(a.Address) || !take("\"}")) return false;
    if (take("]")) return p == end;
    if (!take(",")) return false;
  }
}

std::optional<std::vector<models::EmailAddress>> ParseWithJsonLibrary(std::string_view json) {
  auto doc = ParseJson(json);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<models::EmailAddress> out;
  out.reserve(doc->size());
  for (const auto& el : *doc) {
    auto addr = models::EmailAddressFromJson(el);
    if (!addr) return std::nullopt;
    out.push_back(std::move(*addr));
  }
  return out;
}

}  // namespace

std::string AddressListJson(const std::vector<models::EmailAddress>& list) { return models::ToJsonList(list); }

std::optional<std::vector<models::EmailAddress>> ParseAddressListJson(std::string_view json) {
  if (json.empty()) return std::nullopt;
  if (json == "[]") return std::vector<models::EmailAddress>{};  // most Cc and Bcc columns
  {
    std::vector<models::EmailAddress> list;
    // One allocation for the list: an object per "{" at most.
    list.reserve(static_cast<size_t>(std::count(json.begin(), json.end(), '{')));
    if (ReadWriterForm(json, list)) return list;
  }
  if (auto fast = AddressJsonReader(json).Read()) return fast;
  return ParseWithJsonLibrary(json);
}

models::MailMessage ScanMessageRow(const sqlite::Statement& s, bool with_bodies) {
  models::MailMessage m;
  ScanMessageRowInto(s, with_bodies, m);
  return m;
}

void ScanMessageRowInto(const sqlite::Statement& s, bool with_bodies, models::MailMessage& m) {
  sqlite::Statement::RowLock lock(s);
  // Each text straight into its field: no string in between.
  m.ID.assign(s.TextView(0));
  m.AccountID.assign(s.TextView(1));
  m.FolderID.assign(s.TextView(2));
  m.FolderRole.assign(s.TextView(3));
  int64_t uid = s.Int(4);
  m.UID = uid > 0 && uid <= UINT32_MAX ? static_cast<uint32_t>(uid) : 0;
  m.MessageIDHeader.assign(s.TextView(5));
  m.InReplyTo.assign(s.TextView(6));
  m.References.assign(s.TextView(7));
  m.Subject.assign(s.TextView(8));
  m.From.Name.assign(s.TextView(9));
  m.From.Address.assign(s.TextView(10));
  m.To = ParseAddressListJson(s.TextView(11)).value_or(std::vector<models::EmailAddress>{});
  m.Cc = ParseAddressListJson(s.TextView(12)).value_or(std::vector<models::EmailAddress>{});
  if (auto bcc = ParseAddressListJson(s.TextView(13))) m.Bcc = std::move(*bcc);
  m.Date = Time::FromUnix(s.Int(14));
  m.Snippet.assign(s.TextView(15));
  m.IsRead = s.Bool(16);
  m.IsStarred = s.Bool(17);
  m.HasAttachments = s.Bool(18);
  m.IsBodyLoaded = s.Bool(19);
  m.Size = s.Int(20);
  m.Label.assign(s.TextView(21));
  m.Note.assign(s.TextView(22));
  if (int64_t snooze = s.Int(23); snooze > 0) m.SnoozeUntil = Time::FromUnix(snooze);
  if (with_bodies) {
    m.TextBody.assign(s.TextView(24));
    m.HTMLBody.assign(s.TextView(25));
  }
}

}  // namespace corvane::store
