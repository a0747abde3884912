// JSON in and out of every boundary (records, the database's JSON columns, the
// page bridge, the MCP server).
//
// Reading goes through nlohmann::json. Writing goes through JsonWriter alone,
// so all boundaries produce the same bytes: members in the order the caller
// writes them, "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 written
// as U+FFFD, and numbers in their shortest round-trip form ("1", "0.5",
// "1e-7", "1e+21").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/time.h"

namespace corvane {

using Json = nlohmann::json;              // objects keep keys in byte order
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view s);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();
  JsonWriter& Time(const corvane::Time& t) { return String(t.FormatRFC3339Nano()); }
  // An already encoded JSON value, written as it is.
  JsonWriter& Raw(std::string_view json);
  // Any nlohmann value (objects in their own key order).
  JsonWriter& Value(const Json& v);
  JsonWriter& Value(const OrderedJson& v);

  // Shorthands for object members.
  JsonWriter& Member(std::string_view key, std::string_view v) { return Key(key).String(v); }
  JsonWriter& Member(std::string_view key, const char* v) { return Key(key).String(v); }
  JsonWriter& Member(std::string_view key, bool v) { return Key(key).Bool(v); }
  JsonWriter& Member(std::string_view key, int v) { return Key(key).Int(v); }
  JsonWriter& Member(std::string_view key, int64_t v) { return Key(key).Int(v); }
  JsonWriter& Member(std::string_view key, uint32_t v) { return Key(key).Uint(v); }
  JsonWriter& Member(std::string_view key, double v) { return Key(key).Double(v); }
  JsonWriter& Member(std::string_view key, const corvane::Time& v) { return Key(key).Time(v); }
  // Written only when not empty.
  JsonWriter& MemberOmitEmpty(std::string_view key, std::string_view v) {
    return v.empty() ? *this : Member(key, v);
  }

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Separate();
  std::string out_;
  // One entry per open container: true once it holds a member.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// Appends s as a quoted JSON string with the escapes described above.
void AppendJsonString(std::string& out, std::string_view s);
// The shortest text that reads back as v, in the exponent form only below
// 1e-6 or from 1e21 on; NaN and infinities are written as null.
std::string FormatJsonNumber(double v);

// Compact JSON (as JsonWriter writes it) laid out one member or element per
// line, each level indented by indent: a space after every colon, empty
// objects and arrays kept as {} and [], strings copied byte for byte, no
// final line feed. Text between tokens is dropped, so only the writer's own
// output should be handed in.
std::string IndentJson(std::string_view compact, std::string_view indent);

// Parses a document; malformed text is an error naming the position.
Result<Json> ParseJson(std::string_view text);

// The text as the peers of JavaScript programs read it, ready for the
// reader: invalid UTF-8 bytes become U+FFFD, and escapes of lone UTF-16
// surrogates ("\ud800", which JSON.stringify writes for a string cut inside
// a pair) become "\ufffd"; the reader refuses both otherwise. text itself
// when nothing had to change, else a view of storage.
std::string_view TolerantJsonText(std::string_view text, std::string& storage);

// Encodes a nlohmann value through JsonWriter.
std::string WriteJson(const Json& v);
std::string WriteJson(const OrderedJson& v);

// The JSON kind of a value in words ("string", "number", "object", ...).
const char* JsonKindName(const Json& v);

// Reads members of one JSON object into fields, checking kinds. An absent
// member or null leaves the field as it is; a member of the wrong kind records
// an error (the first one wins) naming the record and the member.
class JsonFieldReader {
 public:
  JsonFieldReader(const Json& obj, std::string_view record);

  void Str(const char* key, std::string& out);
  void Bool(const char* key, bool& out);
  void Int(const char* key, int& out);
  void Int64(const char* key, int64_t& out);
  void Uint32(const char* key, uint32_t& out);
  void Double(const char* key, double& out);
  void TimeField(const char* key, corvane::Time& out);
  void OptTime(const char* key, std::optional<corvane::Time>& out);
  void StrList(const char* key, std::optional<std::vector<std::string>>& out);
  void StrList(const char* key, std::vector<std::string>& out);
  void StrMap(const char* key, std::map<std::string, std::string>& out);
  // The member itself, or nullptr when absent or null.
  const Json* Get(const char* key) const;
  // Records an error for this member (e.g. from a nested record).
  void Fail(const char* key, const Error& err);
  void Fail(const char* key, std::string_view expected_type);

  Status Done() const;
  bool ok() const { return !err_; }

 private:
  const Json* obj_;
  std::string record_;
  std::optional<Error> err_;
};

// Reads a JSON array of records with a per-element reader. An absent member or
// null gives an unset list.
template <typename T, typename F>
void ReadRecordList(JsonFieldReader& r, const char* key, std::optional<std::vector<T>>& out, F&& read_one) {
  const Json* v = r.Get(key);
  if (v == nullptr) return;
  if (!v->is_array()) {
    r.Fail(key, "array");
    return;
  }
  std::vector<T> list;
  list.reserve(v->size());
  for (const auto& el : *v) {
    Result<T> item = read_one(el);
    if (!item) {
      r.Fail(key, item.error());
      return;
    }
    list.push_back(std::move(*item));
  }
  out = std::move(list);
}

}  // namespace corvane
