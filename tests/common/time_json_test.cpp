/*
 * Checks the basic text and value helpers: RFC 3339 times, the JSON writer, parser, indenter and
 * field reader, Base64, and Unicode case, trimming and UUIDs. Most tests compare with exact
 * expected text, since the output format itself is what must not change. Where possible the result
 * is read back, and the JSON string writer is also compared with a simple model over random input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "common/random.h"
#include "common/time.h"
#include "common/utf8.h"

namespace corvane {
namespace {

TEST(Time, RFC3339Formatting) {
  // The fraction loses its trailing zeros, so 120000000 ns prints as .12. An offset moves the
  // printed clock but not the instant: -(5 h 30 min) turns midnight UTC into 18:30 on the day
  // before.
  struct Row {
    const char* name;
    Time t;
    const char* want;
  } rows[] = {
      {"zero", Time(), "0001-01-01T00:00:00Z"},
      {"utc whole", Time::FromUnixUTC(1767225600), "2026-01-01T00:00:00Z"},
      {"fraction trimmed", Time::FromUnixUTC(1767225600, 120000000), "2026-01-01T00:00:00.12Z"},
      {"nanoseconds", Time::FromUnixUTC(0, 1), "1970-01-01T00:00:00.000000001Z"},
      {"offset", Time::FromUnixUTC(1767225600).In(8 * 3600), "2026-01-01T08:00:00+08:00"},
      {"negative offset", Time::FromUnixUTC(1767225600).In(-(5 * 3600 + 30 * 60)), "2025-12-31T18:30:00-05:30"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.t.FormatRFC3339Nano(), r.want) << r.name;
    // The printed text is parsed again, and both the instant and the offset have to survive.
    auto back = Time::ParseRFC3339(r.want);
    ASSERT_TRUE(back.has_value()) << r.name;
    EXPECT_TRUE(back->Equal(r.t)) << r.name;
    EXPECT_EQ(back->Offset(), r.t.Offset()) << r.name;
  }
  EXPECT_TRUE(Time().IsZero());
  EXPECT_TRUE(Time::ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_EQ(Time::FromUnixUTC(1, 5).FormatRFC3339(), "1970-01-01T00:00:01Z");
  // A clock that counts nanoseconds in 64 bits reaches only about 292 years either side of 1970,
  // so year 1 does not fit and becomes the earliest time point.
  EXPECT_EQ(Time().ToSystem(), std::chrono::system_clock::time_point::min());
  EXPECT_EQ(Time::FromUnixUTC(1767225600, 5).ToSystem().time_since_epoch(),
            std::chrono::seconds(1767225600) + std::chrono::nanoseconds(5));
  // Among these are a day that does not exist, a missing zone, an offset without its colon, a
  // point with no digits after it and text after the end.
  for (const char* bad : {"", "2026-01-01", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-01-01T00:00:00",
                          "2026-01-01T00:00:00+0800", "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00Zjunk"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad).has_value()) << bad;
  }
}

TEST(Time, LocalZoneFollowsTZ) {
  const char* old = std::getenv("TZ");
  // The value is copied, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  Time t = Time::FromUnix(1767225600);
  // EXPECT rather than ASSERT, so a failure still reaches the lines that restore the zone for
  // later tests.
  EXPECT_EQ(t.Offset(), 8 * 3600);
  EXPECT_EQ(t.FormatRFC3339Nano(), "2026-01-01T08:00:00+08:00");
  EXPECT_EQ(t.Civil().day, 1);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(Json, WriterEscapesAndNumbers) {
  // Members keep the order in which they are written, b before a. Numbers are plain from 1e-6 up
  // to below 1e21 and take an exponent outside that range: 1e20 is written out in full, 1e21
  // becomes 1e+21.
  JsonWriter w;
  w.BeginObject()
      .Member("b", "<a href=\"x\">&</a>")
      .Member("a", "line\u2028sep\u2029\n\x01")
      .Key("bad").String("\xff" "ok")
      .Key("list").BeginArray().Int(1).Double(0.5).Double(1e-7).Double(1e21).Double(100).Double(123456789.125)
      .Double(1e20).Double(-0.000001).Double(1.2345678901234568e20).Double(-9.999999999999999e20).Double(0)
      .Double(-0.0).Double(5e-324).Double(1.5e300).Double(0.30000000000000004).EndArray()
      .Key("nested").BeginObject().EndObject()
      .EndObject();
  EXPECT_EQ(w.str(),
            R"({"b":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e","a":"line\u2028sep\u2029\n\u0001",)"
            R"("bad":"\ufffdok","list":[1,0.5,1e-7,1e+21,100,123456789.125,100000000000000000000,-0.000001,)"
            R"(123456789012345680000,-999999999999999900000,0,-0,5e-324,1.5e+300,0.30000000000000004],)"
            R"("nested":{}})");
  // Maps come out in byte order of their keys.
  auto doc = ParseJson(R"({"z":1,"a":[true,null],"m":"x"})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(WriteJson(*doc), R"({"a":[true,null],"m":"x","z":1})");
  EXPECT_FALSE(ParseJson("{\"a\":").has_value());
  // The error quotes the bytes last read; they reach the page as text.
  auto bad = ParseJson("[\x96\xff]");
  // Parsing stops at the byte 96 in column 2, so the quoted text is the bracket and that byte,
  // turned into U+FFFD. The byte FF is not reached.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "invalid JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; "
            "last read: '[\xef\xbf\xbd'");
}

// The writer's strings byte for byte against a plain model that takes one
// character at a time: every ASCII character, valid sequences of each
// length, the two line separators and bad sequences, in random mixes.
TEST(Json, WriterStringsMatchACharacterAtATimeModel) {
  auto model = [](std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      auto [cp, len] = utf8::Decode(s.substr(i));
      char unit[8];
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') {
        out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '\b' ? "\\b" : "\\f";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        std::snprintf(unit, sizeof unit, "\\u%04x", c);
        out += unit;
      } else if (cp == utf8::kInvalid) {
        out += "\\ufffd";
        len = 1;
      } else if (cp == 0x2028 || cp == 0x2029) {
        std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(cp));
        out += unit;
      } else {
        out.append(s.substr(i, len));
      }
      i += len;
    }
    return out + "\"";
  };
  // Joined at random, pieces can change meaning: E4 B8 followed by 80 becomes one valid character.
  // U+202A comes right after the two line separators and must be copied as it is. The NUL is built
  // by length, since a literal would end at it.
  std::vector<std::string> pieces = {"plain text ", "x", "\x7f", "\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x93\xa7",
                                     "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaa", "\x80", "\xc0\x80", "\xed\xa0\x80",
                                     "\xe4\xb8", "\xf4\x90\x80\x80", "\xff", std::string(1, '\0')};
  // Adds the control characters from 1 to 1F and the five ASCII characters with their own escapes.
  for (int c = 1; c < 0x80; ++c) {
    if (c < 0x20 || std::string_view("\"\\<>&").find(static_cast<char>(c)) != std::string_view::npos) {
      pieces.emplace_back(1, static_cast<char>(c));
    }
  }
  // The fixed seed gives the same mixes in each run, so the round number in a failure is enough to
  // find the input again.
  std::mt19937 rng(20261219);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    // Takes 0 to 11 pieces, so the empty string is tried too.
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) s += pieces[rng() % pieces.size()];
    std::string written;
    AppendJsonString(written, s);
    ASSERT_EQ(written, model(s)) << "input of " << s.size() << " bytes, round " << round;
  }
}

TEST(Json, IndentLaysOutWriterOutput) {
  struct Row {
    const char* name;
    const char* compact;
    const char* want;
  } rows[] = {
      {"scalar", "1", "1"},
      {"empty containers stay closed", R"({"a":[],"b":{}})", "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {"nesting", R"([{"k":[1,null]},true])",
       "[\n  {\n    \"k\": [\n      1,\n      null\n    ]\n  },\n  true\n]"},
      {"strings copied whole", R"({"a\"{:,":"x\\\",]\u003c"})", "{\n  \"a\\\"{:,\": \"x\\\\\\\",]\\u003c\"\n}"},
  };
  // The last row has braces, commas and escaped quotes inside strings; only those outside strings
  // may break a line.
  for (const auto& r : rows) EXPECT_EQ(IndentJson(r.compact, "  "), r.want) << r.name;
}

TEST(Json, FieldReaderChecksKinds) {
  auto doc = ParseJson(R"({"name":"n","count":3,"flag":"yes","missing":null})");
  std::string name;
  int count = 0;
  bool flag = false;
  // The reads return nothing to check: a field of the wrong kind is remembered and reported by
  // Done(), so Done() has to come after them.
  JsonFieldReader r(*doc, "Thing");
  r.Str("name", name);
  r.Int("count", count);
  r.Bool("flag", flag);
  EXPECT_EQ(name, "n");
  EXPECT_EQ(count, 3);
  ASSERT_FALSE(r.Done().has_value());
  EXPECT_EQ(r.Done().error().Text(), "json: cannot read string into Thing.flag of type bool");
}

TEST(Base64, Forms) {
  // The last six bits of "ab?" are all ones, value 63, which is / here and _ in the URL alphabet.
  // The bytes FB FF split into 62, 63 and 60, giving -_8.
  EXPECT_EQ(base64::Encode("ab?"), "YWI/");
  EXPECT_EQ(base64::Encode("ab"), "YWI=");
  EXPECT_EQ(base64::Encode("\xfb\xff", base64::Alphabet::kURL, false), "-_8");
  // Line breaks inside the text are skipped, as wrapped mail bodies contain them.
  EXPECT_EQ(*base64::Decode("YW\r\nI="), "ab");
  EXPECT_EQ(*base64::Decode("-_8", base64::Alphabet::kURL, false), "\xfb\xff");
  for (const char* bad : {"YWI", "Y===", "YW*=", "YWI=YWI=", "YW=I"}) {
    EXPECT_FALSE(base64::Decode(bad).has_value()) << bad;
  }
  // 1000 bytes are 333 groups of three and one byte over, so the wrapped text also ends in
  // padding.
  std::string bytes = RandomBytes(1000);
  EXPECT_EQ(*base64::Decode(base64::EncodeWrapped(bytes)), bytes);
}

TEST(Unicode, LowerTrimAndUUID) {
  // Letters are lowered one by one: the last sigma becomes σ, not the form used at the end of a
  // word.
  EXPECT_EQ(ToLower("INVOICE Ärger ΣΑΣ"), "invoice ärger σασ");
  // The ideographic and no-break spaces at the ends are trimmed, while the space between the words
  // stays.
  EXPECT_EQ(TrimSpace("\u3000 李 雷 \u00a0"), "李 雷");
  EXPECT_EQ(TrimSpace(" \t "), "");
  EXPECT_EQ(ToLower("a\xffz"), "a\uFFFDz");
  std::string id = NewUUID();
  ASSERT_EQ(id.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 opens the third group and holds the version digit, 4 for
  // random UUIDs.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, NewUUID());
}

}  // namespace
}  // namespace corvane
