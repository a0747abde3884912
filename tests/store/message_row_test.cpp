// The stored address lists read back as the general JSON reader reads them:
// the list reader takes the writer's plain form itself and hands everything
// else to the general reader, so the two must agree on every text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "models/json.h"
#include "store/message_row.h"

namespace corvane::store {
namespace {

using models::EmailAddress;

// The reference for the comparison. Empty text, malformed JSON, a value that is not an array, or
// one refused element makes the whole result nullopt, while "[]" gives an empty list.
std::optional<std::vector<EmailAddress>> GeneralReader(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto doc = ParseJson(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<EmailAddress> out;
  for (const auto& el : *doc) {
    auto a = models::EmailAddressFromJson(el);
    if (!a) return std::nullopt;
    out.push_back(*a);
  }
  return out;
}

TEST(AddressListJson, ReadsAsTheGeneralReader) {
  // These go through the real writer and hold what needs care in JSON: quotes, backslashes, markup
  // characters, control characters, U+2028 and characters outside the basic plane.
  const std::vector<std::vector<EmailAddress>> written = {
      {},
      {{"Me", "me@example.org"}},
      {{"", "a@example.org"}, {"B \"Quoted\" <b>", "b@example.org"}, {"C & D", "c\\d@example.org"}},
      {{"张伟", "zhang@example.cn"}, {"Zoë\t\n", "z@example.org"}, {"\x01\x1f", "ctl@example.org"}},
      {{"\xE2\x80\xA8 line separator", "ls@example.org"}, {"😀", "emoji@example.org"}},
  };
  std::vector<std::string> texts;
  for (const auto& list : written) texts.push_back(AddressListJson(list));
  // Some of these break JSON, others only differ from the writer's form by spaces, key order,
  // repeated or extra keys. The byte cases are a cut UTF-8 sequence (C3), an encoded surrogate (ED
  // A0 80) and a code point above U+10FFFF (F4 90 80 80).
  const char* const hand_written[] = {
      "", "[]", "null", "[null]", "{}", "[1]", "[[]]", " [ { \"name\" : \"A\" , \"address\" : \"a@x\" } ] ",
      "[{\"address\":\"a@x\",\"name\":\"A\"}]", "[{\"name\":\"A\"}]", "[{}]", "[{\"name\":\"A\",\"name\":\"B\"}]",
      "[{\"name\":\"A\",\"extra\":1,\"address\":\"a@x\"}]", "[{\"name\":null,\"address\":\"a@x\"}]",
      "[{\"name\":5}]", "[{\"name\":\"\\u00e9\\ud83d\\ude00\"}]", "[{\"name\":\"\\ud83d\"}]",
      "[{\"name\":\"\\ude00\"}]", "[{\"name\":\"\\u00zz\"}]", "[{\"name\":\"\\q\"}]", "[{\"name\":\"a\x01\"}]",
      "[{\"name\":\"\xC3\"}]", "[{\"name\":\"\xED\xA0\x80\"}]", "[{\"name\":\"\xF4\x90\x80\x80\"}]",
      "[{\"name\":\"A\"}", "[{\"name\":\"A\"}]x", "[{\"name\":\"A\"},]", "[{\"n\\u0061me\":\"A\"}]",
      "[{\"name\":\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"}]",
      // The writer's own form and near misses of it.
      "[{\"name\":\"\",\"address\":\"\"},{\"name\":\"B\",\"address\":\"b@x\"}]",
      "[{\"name\":\"A\",\"address\":\"a@x\"}", "[{\"name\":\"A\",\"address\":\"a@x\"}] ",
      "[{\"name\":\"A\",\"address\":\"a@x\"}{\"name\":\"B\",\"address\":\"b@x\"}]",
      "[{\"name\":\"A\",\"address\":\"a@x\",\"name\":\"B\"}]", "[{\"name\":\"A\",\"address\":\"a@x",
      "[{\"name\":\"A\x7f\",\"address\":\"a@x\"}]", "[{\"name\":\"A\",\"address\":\"a\\u0040x\"}]",
  };
  for (const char* t : hand_written) texts.emplace_back(t);
  // The comparison includes nullopt, so refusing a text and reading it as an empty list count as
  // different. No outcome is written down per text; a new text needs only a line in one of the
  // lists.
  for (const auto& t : texts) EXPECT_EQ(ParseAddressListJson(t), GeneralReader(t)) << t;
}

}  // namespace
}  // namespace corvane::store
