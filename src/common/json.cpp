/*
 * Writes and reads JSON. On the way out, JsonWriter calls append to one buffer, with Separate()
 * placing the commas and AppendJsonString and FormatJsonNumber producing strings and numbers;
 * WriteJson walks a whole document through the same writer. On the way in, TolerantJsonText can
 * first repair text that is not well-formed Unicode, ParseJson turns text into a document or an
 * error, and JsonFieldReader copies typed fields out of one object. The reader keeps its first
 * error and skips later reads, so a caller can read all its fields and then check Done() once.
 */
#include "common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/utf8.h"

namespace corvane {

namespace {

// The bytes that go out as they are: printable ASCII (and DEL) other than the
// quote, the backslash and the three characters HTML gives a meaning to.
constexpr std::array<bool, 256> kWrittenAsIs = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

void AppendEscapedASCII(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: {
      // The other control characters and < > &.
      const char unit[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unit, sizeof unit);
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // A run written as it is: plain ASCII, then whole UTF-8 sequences other
    // than the two line separators, which JavaScript reads as line ends.
    const size_t run = i;
    // Each pass takes ASCII, then one multi-byte sequence. It stops at the end of s or at
    // something that needs an escape, so the code after the loop handles a single escape at a
    // time.
    for (;;) {
      while (i < n && kWrittenAsIs[static_cast<unsigned char>(s[i])]) ++i;
      if (i == n || static_cast<unsigned char>(s[i]) < 0x80) break;
      auto [cp, len] = utf8::Decode(s.substr(i));
      if (cp == utf8::kInvalid || cp == 0x2028 || cp == 0x2029) break;
      i += len;
    }
    out.append(s.data() + run, i - run);
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendEscapedASCII(out, c);
      ++i;
      continue;
    }
    auto [cp, len] = utf8::Decode(s.substr(i));
    if (cp == utf8::kInvalid) {
      out += "\\ufffd";  // each byte of a bad sequence on its own
      i += 1;
    } else {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
    }
  }
  out.push_back('"');
}

std::string FormatJsonNumber(double v) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  // The shortest digits that read back as v come from the scientific form;
  // the plain form is laid out from those digits, so 1.2345678901234568e20
  // is written 123456789012345680000 and not with the binary value's exact
  // (and longer) digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  // digits gets the significant digits without sign or point, and exp10 the power of ten of the
  // first one: -12.5 prints as -1.25e+01, giving "125" and 1.
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  // from_chars takes a minus sign but refuses a plus, so a plus is stepped over.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);

  std::string out = negative ? "-" : "";
  double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // "1e-7", "1.5e+300": no padded exponent.
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += exp10 < 0 ? "e-" : "e+";
    out += std::to_string(exp10 < 0 ? -exp10 : exp10);
  } else if (exp10 < 0) {
    // 0.00123 has digits "123" and exponent -3, so two zeros go between the point and the digits.
    out.append("0.").append(static_cast<size_t>(-exp10 - 1), '0').append(digits);
  } else if (static_cast<size_t>(exp10) + 1 >= digits.size()) {
    // 1500 has digits "15" and exponent 3: four places are needed, so two zeros are added. Zero
    // itself lands here as "0".
    out.append(digits).append(static_cast<size_t>(exp10) + 1 - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exp10) + 1).append(".").append(digits, static_cast<size_t>(exp10) + 1);
  }
  return out;
}

// Runs before each key and value. A value right after its key takes no comma and only clears the
// flag; otherwise the innermost container gets a comma unless this is its first entry. At top
// level the stack is empty and nothing is written.
void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  out_.push_back('{');
  has_member_.push_back(false);
  return *this;
}
// Pops the entry that BeginObject pushed, so the two must be paired. The enclosing container needs
// no update, because that Begin call already marked it as non-empty.
JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  has_member_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Separate();
  out_.push_back('[');
  has_member_.push_back(false);
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  has_member_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::Key(std::string_view key) {
  Separate();
  AppendJsonString(out_, key);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}
JsonWriter& JsonWriter::String(std::string_view s) {
  Separate();
  AppendJsonString(out_, s);
  return *this;
}
JsonWriter& JsonWriter::Int(int64_t v) {
  Separate();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::Uint(uint64_t v) {
  Separate();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::Double(double v) {
  Separate();
  out_ += FormatJsonNumber(v);
  return *this;
}
JsonWriter& JsonWriter::Bool(bool v) {
  Separate();
  out_ += v ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::Null() {
  Separate();
  out_ += "null";
  return *this;
}
// The text is neither checked nor escaped; it must be one complete JSON value for the output to
// stay valid.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  Separate();
  out_.append(json);
  return *this;
}

// A template so that both document types share one walk; it recurses once per nesting level.
template <typename J>
static void WriteValue(JsonWriter& w, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: w.Null(); break;
    case nlohmann::json::value_t::boolean: w.Bool(v.template get<bool>()); break;
    case nlohmann::json::value_t::number_integer: w.Int(v.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: w.Uint(v.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: w.Double(v.template get<double>()); break;
    case nlohmann::json::value_t::string: w.String(v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array:
      w.BeginArray();
      for (const auto& el : v) WriteValue(w, el);
      w.EndArray();
      break;
    case nlohmann::json::value_t::object:
      w.BeginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.Key(it.key());
        WriteValue(w, it.value());
      }
      w.EndObject();
      break;
    default: w.Null(); break;  // binary and discarded values never cross a boundary
  }
}

JsonWriter& JsonWriter::Value(const Json& v) {
  WriteValue(*this, v);
  return *this;
}
JsonWriter& JsonWriter::Value(const OrderedJson& v) {
  WriteValue(*this, v);
  return *this;
}

std::string WriteJson(const Json& v) { return JsonWriter().Value(v).Take(); }
std::string WriteJson(const OrderedJson& v) { return JsonWriter().Value(v).Take(); }

// Works on structural bytes without parsing. Whitespace outside strings is dropped and laid out
// anew, so the input need not really be compact.
std::string IndentJson(std::string_view compact, std::string_view indent) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  size_t depth = 0;
  auto newline = [&] {
    out.push_back('\n');
    for (size_t i = 0; i < depth; ++i) out.append(indent);
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the string whole; an escaped quote does not end it.
        size_t j = i + 1;
        while (j < compact.size() && compact[j] != '"') j += compact[j] == '\\' ? 2 : 1;
        // A trailing backslash or a missing closing quote can carry j past the end; this brings it
        // back to the last byte.
        j = std::min(j, compact.size() - 1);
        out.append(compact.substr(i, j - i + 1));
        i = j;
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        // An empty container stays on one line as {} or [], and ++i consumes its closing bracket
        // so that depth is not lowered for it.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        newline();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline();
        break;
      case ':':
        out.append(": ");
        break;
      case ' ': case '\t': case '\n': case '\r':
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at pos, or -1.
int EscapedUnit(std::string_view s, size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  int v = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    int h = HexValue(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// A backslash only ever stands inside a string in valid JSON, so no string
// tracking is needed. nullopt when nothing had to change.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view s) {
  // out stays empty until the first replacement, and copied marks how much of s has already been
  // dealt with.
  std::optional<std::string> out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    const int unit = EscapedUnit(s, i);
    if (unit < 0) {
      ++i;  // "\\", "\"" and the other two-character escapes
      continue;
    }
    bool lone = false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = EscapedUnit(s, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;
        continue;
      }
      lone = true;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      lone = true;
    }
    if (lone) {
      if (!out) out.emplace();
      out->append(s.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (out) out->append(s.substr(copied));
  return out;
}

}  // namespace

// The result views either the caller's text or storage, so whichever it uses must outlive it.
// storage is written only when something had to change. Bytes are repaired before escapes, and the
// second pass reads the repaired text.
std::string_view TolerantJsonText(std::string_view text, std::string& storage) {
  if (!utf8::Valid(text)) {
    storage = utf8::Sanitize(text);
    text = storage;
  }
  if (std::optional<std::string> rewritten = ReplaceLoneSurrogates(text)) {
    storage = std::move(*rewritten);
    text = storage;
  }
  return text;
}

Result<Json> ParseJson(std::string_view text) {
  Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    // Parse again with exceptions only to learn where it failed.
    try {
      Json again = Json::parse(text.begin(), text.end());
      (void)again;
    } catch (const nlohmann::json::exception& e) {
      std::string what = e.what();
      // Drop the library's "[json.exception.parse_error.101] " prefix. The
      // rest quotes the bytes last read, which need not be UTF-8; error texts
      // reach the page and MCP clients as text.
      if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
      return Fail("invalid JSON: " + utf8::Sanitize(what));
    }
    return Fail("invalid JSON");
  }
  return doc;
}

const char* JsonKindName(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "value";
  }
}

// Keeps a pointer to obj, so the document must outlive the reader. null is accepted and reads as
// an object with no fields; any other non-object is recorded as an error at once.
JsonFieldReader::JsonFieldReader(const Json& obj, std::string_view record) : obj_(&obj), record_(record) {
  if (!obj.is_object() && !obj.is_null()) {
    err_ = Error("json: cannot read " + std::string(JsonKindName(obj)) + " into " + record_);
  }
}

// The gate for field reads: nullptr for a missing key, a null value or a reader that has already
// failed. Callers then leave their output untouched, so defaults set beforehand survive.
const Json* JsonFieldReader::Get(const char* key) const {
  if (err_ || !obj_->is_object()) return nullptr;
  auto it = obj_->find(key);
  if (it == obj_->end() || it->is_null()) return nullptr;
  return &*it;
}

void JsonFieldReader::Fail(const char* key, std::string_view expected_type) {
  if (err_) return;
  // Looked up before err_ is set, since Get() returns nothing once it is.
  const Json* v = Get(key);
  err_ = Error("json: cannot read " + std::string(v ? JsonKindName(*v) : "value") + " into " + record_ + "." + key +
               " of type " + std::string(expected_type));
}

void JsonFieldReader::Fail(const char* key, const Error& err) {
  if (err_) return;
  err_ = Error::Wrap(err, record_ + "." + key);
}

void JsonFieldReader::Str(const char* key, std::string& out) {
  if (const Json* v = Get(key)) {
    if (v->is_string()) out = v->get<std::string>();
    else Fail(key, "string");
  }
}

void JsonFieldReader::Bool(const char* key, bool& out) {
  if (const Json* v = Get(key)) {
    if (v->is_boolean()) out = v->get<bool>();
    else Fail(key, "bool");
  }
}

// Stores v in out only when T can hold it exactly; otherwise returns false and leaves out alone. A
// float with no fraction counts, so 3.0 reads as 3 while 3.5 is refused.
template <typename T>
static bool ReadIntegral(const Json& v, T& out) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    // is_number_integer() is also true for unsigned values, so that case is split off first; read
    // as int64, a value above 2^63-1 would not fit.
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(u);
      return true;
    }
    int64_t i = v.get<int64_t>();
    // The i > 0 test guards the cast to unsigned, which would make a negative number huge: -1 fits
    // int but would compare as 2^64-1.
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      return false;
    }
    out = static_cast<T>(i);
    return true;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The upper bound is 2^digits, exactly representable, and excluded: the
    // type's maximum itself rounds up to it as a double (2^63 for int64),
    // and converting that would overflow.
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    // For int the range runs from -2147483648 up to but not including 2147483648. NaN does not
    // equal its own floor, so it is refused too.
    if (d != std::floor(d) || d < static_cast<double>(std::numeric_limits<T>::min()) || d >= limit) {
      return false;
    }
    out = static_cast<T>(d);
    return true;
  }
  return false;
}

void JsonFieldReader::Int(const char* key, int& out) {
  if (const Json* v = Get(key)) {
    if (!ReadIntegral(*v, out)) Fail(key, "int");
  }
}
void JsonFieldReader::Int64(const char* key, int64_t& out) {
  if (const Json* v = Get(key)) {
    if (!ReadIntegral(*v, out)) Fail(key, "int64");
  }
}
void JsonFieldReader::Uint32(const char* key, uint32_t& out) {
  if (const Json* v = Get(key)) {
    if (!ReadIntegral(*v, out)) Fail(key, "uint32");
  }
}
void JsonFieldReader::Double(const char* key, double& out) {
  if (const Json* v = Get(key)) {
    if (v->is_number()) out = v->get<double>();
    else Fail(key, "float64");
  }
}

void JsonFieldReader::TimeField(const char* key, corvane::Time& out) {
  if (const Json* v = Get(key)) {
    if (!v->is_string()) {
      Fail(key, "time");
      return;
    }
    auto t = corvane::Time::ParseRFC3339(v->get_ref<const std::string&>());
    if (!t) Fail(key, t.error());
    else out = *t;
  }
}

void JsonFieldReader::OptTime(const char* key, std::optional<corvane::Time>& out) {
  // Checked first so that a missing or null field leaves out as it was instead of setting it to a
  // default Time.
  if (Get(key) == nullptr) return;
  corvane::Time t;
  TimeField(key, t);
  if (ok()) out = t;
}

void JsonFieldReader::StrList(const char* key, std::optional<std::vector<std::string>>& out) {
  const Json* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_array()) return Fail(key, "[]string");
  // Built aside and moved in at the end, so a bad element leaves out unchanged. An empty array
  // still sets out, to an empty list, which tells it apart from a missing field.
  std::vector<std::string> list;
  for (const auto& el : *v) {
    if (!el.is_string()) return Fail(key, "[]string");
    list.push_back(el.get<std::string>());
  }
  out = std::move(list);
}

void JsonFieldReader::StrList(const char* key, std::vector<std::string>& out) {
  std::optional<std::vector<std::string>> list;
  StrList(key, list);
  if (list) out = std::move(*list);
}

void JsonFieldReader::StrMap(const char* key, std::map<std::string, std::string>& out) {
  const Json* v = Get(key);
  if (v == nullptr) return;
  if (!v->is_object()) return Fail(key, "map[string]string");
  // Replaces the whole map rather than merging into it, and only after all values proved to be
  // strings.
  std::map<std::string, std::string> m;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) return Fail(key, "map[string]string");
    m[it.key()] = it->get<std::string>();
  }
  out = std::move(m);
}

// Meant to be called after the last read: it gives the first failure recorded, whether from the
// constructor or a field.
Status JsonFieldReader::Done() const {
  if (err_) return std::unexpected(*err_);
  return {};
}

}  // namespace corvane
