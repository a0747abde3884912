#include "mcp/request.h"

#include <vector>

#include "common/utf8.h"

namespace corvane::mcp {
namespace {

enum class Field { kNone, kID, kMethod, kParams, kJSONRPC };

// Member names compare as the clients' JSON libraries fold them: ASCII
// letters without case, and the two non-ASCII letters that fold onto ASCII
// ones, U+017F (long s) and U+212A (Kelvin sign).
std::string FoldName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (name.substr(i, 2) == "\xC5\xBF") {
      out.push_back('S');
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('K');
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Field FieldOf(std::string_view name) {
  const std::string folded = FoldName(name);
  if (folded == "ID") return Field::kID;
  if (folded == "METHOD") return Field::kMethod;
  if (folded == "PARAMS") return Field::kParams;
  if (folded == "JSONRPC") return Field::kJSONRPC;
  return Field::kNone;
}

// Builds the request straight from the parser's events. The top-level
// object is never built: each member is matched to its field as it arrives
// and unknown members are skipped without being stored.
class RequestReader final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Scalar(Json(nullptr)); }
  bool boolean(bool v) override { return Scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return Scalar(Json(static_cast<double>(v))); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(Json(static_cast<double>(v))); }
  bool number_float(number_float_t v, const string_t&) override { return Scalar(Json(v)); }
  bool string(string_t& v) override { return Scalar(Json(std::move(v))); }
  bool binary(binary_t&) override { return Stop("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      field_ = FieldOf(k);
    } else if (skip_depth_ == 0) {
      key_ = std::move(k);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return Stop(ex.what());
  }

  Result<Request> Finish() {
    if (error_) return Fail(*error_);
    return std::move(request_);
  }

 private:
  bool Stop(std::string why) {
    if (!error_) error_ = std::move(why);
    return false;
  }

  bool Scalar(Json v) {
    if (depth_ == 0) {
      // A line holding only null is an empty request; any other scalar is not one.
      return v.is_null() ? true : Stop("a request must be a JSON object");
    }
    if (skip_depth_ > 0) return true;
    if (depth_ == 1) {
      Apply(std::move(v));
      return true;
    }
    Put(std::move(v));
    return true;
  }

  bool Open(Json container) {
    if (depth_ == 0) {
      if (!container.is_object()) return Stop("a request must be a JSON object, not a batch");
      depth_ = 1;
      return true;
    }
    if (depth_ >= kMaxRequestNesting) return Stop("exceeded max depth");
    ++depth_;
    if (skip_depth_ > 0 || (depth_ == 2 && field_ == Field::kNone)) {
      ++skip_depth_;
      return true;
    }
    if (depth_ == 2) {
      member_ = std::move(container);
      stack_.assign(1, &member_);
    } else {
      stack_.push_back(Put(std::move(container)));
    }
    return true;
  }

  bool Close() {
    --depth_;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (depth_ == 0) return true;  // the request object itself
    stack_.pop_back();
    if (stack_.empty()) Apply(std::move(member_));
    return true;
  }

  // Adds a value to the innermost open container; later duplicates of a key
  // replace earlier ones. Containers deeper down are only appended to after
  // the one returned here is closed, so the pointer stays valid while it is
  // filled.
  Json* Put(Json v) {
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  // One top-level member, complete. A member of the wrong kind fails the
  // line but, as in the clients' own decoders, reading goes on to the end.
  void Apply(Json v) {
    switch (field_) {
      case Field::kNone:
        break;
      case Field::kID:
        if (v.is_null()) request_.id.reset();
        else request_.id = std::move(v);
        break;
      case Field::kMethod:
        // null leaves a text field as it was.
        if (v.is_string()) request_.method = v.get<std::string>();
        else if (!v.is_null()) KindError("method", v);
        break;
      case Field::kJSONRPC:
        if (!v.is_string() && !v.is_null()) KindError("jsonrpc", v);
        break;
      case Field::kParams:
        // null empties the map; a second object adds to it.
        if (v.is_null()) request_.params = Json::object();
        else if (v.is_object()) request_.params.update(v);
        else KindError("params", v);
        break;
    }
  }

  void KindError(const char* member, const Json& v) {
    Stop(std::string("cannot read ") + JsonKindName(v) + " into " + member);
  }

  Request request_;
  std::optional<std::string> error_;  // the first reason the line is not a request
  int depth_ = 0;       // open objects and arrays, the request object included
  int skip_depth_ = 0;  // open containers inside an ignored member
  Field field_ = Field::kNone;
  std::string key_;
  Json member_;
  std::vector<Json*> stack_;
};

}  // namespace

Result<Request> DecodeRequest(std::string_view line) {
  std::string storage;
  line = TolerantJsonText(line, storage);

  RequestReader reader;
  const bool ok = Json::sax_parse(line.begin(), line.end(), &reader, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  Result<Request> request = reader.Finish();
  if (!request) return Fail(request.error(), "decode request");
  if (!ok) return Fail("decode request: invalid JSON");
  return request;
}

}  // namespace corvane::mcp
