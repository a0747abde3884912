// Properties of the JSON writer, whatever the text: every boundary writes
// through it and the readers on the other side (nlohmann here, JavaScript
// in the page, the MCP clients) must read back what was meant. Shared by the
// fuzz target and the test that replays its corpus.
//
// The input is read as a document (through the tolerant reading every
// boundary uses); a document is written again, compact and indented, and
// both read back equal to it, except that numbers beyond the range of a
// double, which JSON cannot hold, come back as null. The input is also
// written as one string value, which reads back as its bytes with invalid
// UTF-8 replaced.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/utf8.h"
#include "require.h"

namespace corvane::fuzz {

namespace json_checks {

// The value as the writer can express it: infinities as null.
inline Json Expressible(const Json& v) {
  if (v.is_number_float() && !std::isfinite(v.get<double>())) return nullptr;
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(Expressible(e));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (const auto& [k, e] : v.items()) out[k] = Expressible(e);
    return out;
  }
  return v;
}

}  // namespace json_checks

inline void CheckJsonWriter(std::string_view data) {
  std::string storage;
  Result<Json> doc = ParseJson(TolerantJsonText(data, storage));
  if (doc) {
    const Json want = json_checks::Expressible(*doc);
    std::string compact = WriteJson(*doc);
    Require(utf8::Valid(compact));
    Result<Json> back = ParseJson(compact);
    Require(back.has_value() && *back == want);
    Result<Json> indented = ParseJson(IndentJson(compact, "  "));
    Require(indented.has_value() && *indented == want);
    // From the second writing on the text stays the same ("-0", which the
    // writer keeps as Go does, reads back as the integer 0 and is then
    // written "0").
    std::string again = WriteJson(*back);
    Result<Json> reread = ParseJson(again);
    Require(reread.has_value() && WriteJson(*reread) == again);
  }
  std::string quoted;
  AppendJsonString(quoted, data);
  Result<Json> s = ParseJson(quoted);
  Require(s.has_value() && s->is_string() && s->get<std::string>() == utf8::Sanitize(data));
}

}  // namespace corvane::fuzz
