// The header, charset, encoding, address and text helpers of the MIME reader,
// one table each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "protocols/mime/address_list.h"
#include "protocols/mime/charset.h"
#include "protocols/mime/encoded_word.h"
#include "protocols/mime/html_entities.h"
#include "protocols/mime/html_text.h"
#include "protocols/mime/media_type.h"
#include "protocols/mime/message_date.h"
#include "protocols/mime/transfer_encoding.h"

namespace corvane::models {
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// EmailAddress. It makes a failed address comparison readable.
void PrintTo(const EmailAddress& a, std::ostream* os) { *os << '"' << a.Name << "\" <" << a.Address << ">"; }
}  // namespace corvane::models

namespace corvane::protocols::mime {
namespace {

// Some tables pack a second argument into one of these strings after a bar: the charset label goes
// into in, the transfer encoding into name.
struct TextCase {
  const char* name;
  std::string in;
  std::string want;
};

// White space between two decoded words vanishes, but other text between them stays along with its
// spaces. A word that cannot be decoded is kept exactly as written, and a byte outside us-ascii
// becomes U+FFFD.
TEST(DecodeMIMEHeader, Words) {
  const std::vector<TextCase> cases = {
      {"plain", "Hello", "Hello"},
      {"empty", "", ""},
      {"B utf-8", "=?UTF-8?B?5L2g5aW9?=", "你好"},
      {"Q with underscore", "=?utf-8?q?a_b=3Dc?=", "a b=c"},
      {"latin-1 byte per character", "=?ISO-8859-1?Q?caf=E9?=", "café"},
      {"us-ascii high byte", "=?us-ascii?Q?a=FFb?=", "a\xEF\xBF\xBD" "b"},
      {"gb2312 through the table", "=?gb2312?B?suLK1A==?=", "测试"},
      {"language suffix", "=?utf-8*en?Q?hi?=", "hi"},
      {"unpadded B", "=?utf-8?B?5L2g5aW9?= =?utf-8?B?5L2g?=", "你好你"},
      {"text between words stays", "=?utf-8?Q?a?= - =?utf-8?Q?b?=", "a - b"},
      {"bad Q escape keeps the word", "x =?utf-8?Q?bad=G1?= y", "x =?utf-8?Q?bad=G1?= y"},
      {"unknown encoding letter", "=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"unterminated word", "=?utf-8?Q?abc", "=?utf-8?Q?abc"},
      {"word inside text", "pre=?utf-8?Q?x?=post", "prexpost"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeMIMEHeader(c.in), c.want) << c.name;

  // Thousands of words that never decode, ending in one marker, are kept as
  // they are (and are not rescanned from each "=?"); a good word after them
  // still decodes.
  std::string junk;
  // Each round adds seven bytes that open a word, and the single "?=" comes after all 20000.
  // Searching for the end from each opening would take quadratic time.
  for (int i = 0; i < 20000; ++i) junk += "=?u?Q?\x01";
  junk += "?= ";
  // The space before the good word survives because what stands to its left was not decoded.
  EXPECT_EQ(DecodeMIMEHeader(junk + "=?utf-8?Q?ok?="), junk + "ok");

  // Broken words do not stop the decoding of later good ones.
  std::string broken;
  for (int i = 0; i < 20; ++i) broken += "=?utf-8?Q?bad=G1?= ";
  EXPECT_EQ(DecodeMIMEHeader(broken + "=?utf-8?B?5L2g5aW9?="), broken + "你好");
}

// Undecodable input never fails the call. A bad byte in GBK becomes U+FFFD and the characters
// after it still decode, while an unknown or empty label returns the bytes untouched. Labels may
// be in either case or in quotes. In ISO-2022-JP a line break does not end the double-byte run, so
// the second あ needs no new escape.
TEST(DecodeCharset, Labels) {
  const std::vector<TextCase> cases = {
      {"cp932 NEC row and half-width kana", "\x87\x40\xB1|shift_jis", "①ｱ"},
      {"sjis backslash stays backslash", "a\\b|sjis", "a\\b"},
      {"cp949 extension for euc-kr", "\x8C\x63\xB9\xE6|ks_c_5601-1987", "똠방"},
      {"big5", "\xA4\xA4\xA4\xE5|big5", "中文"},
      {"iso-2022-jp", "\x1B$BF|K\\8l\x1B(B|iso-2022-jp", "日本語"},
      {"iso-2022-jp with NEC row 13", "\x1B$B-!-5\x1B(B!|iso-2022-jp", "①Ⅰ!"},
      {"iso-2022-jp half-width katakana and JIS Roman", "\x1B(I12\x1B(J\\~\x1B(Bx|iso-2022-jp", "ｱｲ¥‾x"},
      {"iso-2022-jp line break inside a double-byte run", "\x1B$B$\"\r\n$\"\x1B(B|iso-2022-jp", "あ\r\nあ"},
      {"iso-2022-jp unreadable bytes", "\x1B$(D0!\x1B(B\x1Bx\xA4\x1B$B0|iso-2022-jp",
       "\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"euc-jp", "\xC6\xFC\xCB\xDC|EUC-JP", "日本"},
      {"euc-jp NEC row 13, half-width kana and JIS X 0212", "\xAD\xA1\xAD\xB5\x8E\xB1\x8F\xB0\xA1|euc-jp", "①Ⅰｱ丂"},
      {"gb18030 four-byte", "\x81\x30\x81\x30|gb18030", "\xC2\x80"},
      {"bad byte becomes U+FFFD and decoding goes on", "\xC4\xE3\xFF\xBA\xC3|gbk", "你\xEF\xBF\xBD好"},
      {"cut-off sequence at the end", "\xC4\xE3\xBA|gbk", "你\xEF\xBF\xBD"},
      {"utf-8 kept", "\xE4\xBD\xA0|utf-8", "你"},
      {"unknown label kept", "\xE9|x-mac-roman", "\xE9"},
      {"empty label kept", "\xE9\x1B|", "\xE9\x1B"},
      {"quoted label", "\xE9|'Latin1'", "é"},
  };
  for (const auto& c : cases) {
    // The split must be at the last bar, because the payload may hold one: in the first
    // iso-2022-jp row 0x7C is the second byte of a character.
    size_t bar = c.in.rfind('|');
    EXPECT_EQ(DecodeCharset(c.in.substr(0, bar), c.in.substr(bar + 1)), c.want) << c.name;
  }
}

// Base64 is all or nothing: missing or surplus padding is accepted, but one bad character or a
// lone trailing sextet returns the whole body unchanged. Quoted-printable is lenient instead and
// keeps a stray equals sign as text. It joins lines at a soft break and drops spaces at a line's
// end.
TEST(DecodeTransferEncoding, Bodies) {
  const std::vector<TextCase> cases = {
      {"base64 padded|base64", "aGk=", "hi"},
      {"base64 lines|base64", "aGVs\r\nbG8=\r\n", "hello"},
      {"base64 unpadded|base64", "aGVsbG8", "hello"},
      {"base64 extra padding|base64", "aGk===", "hi"},
      {"base64 bad kept|base64", "a*b=\r\n", "a*b=\r\n"},
      {"base64 single trailing sextet kept|base64", "aGk=a", "aGk=a"},
      {"qp|Quoted-Printable ", "a=3Db=\r\nc\r\nd  \r\n", "a=bc\r\nd\r\n"},
      {"qp lower hex and stray equals|quoted-printable", "=c3=a9 = x=", "é = x"},
      {"7bit|7bit", "=3D", "=3D"},
      {"unknown|x-uuencode", "aGk=", "aGk="},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    size_t bar = name.find('|');
    // The encoding is what follows the bar in the row's name, taken with its trailing space in
    // "Quoted-Printable ", which shows that the label is trimmed and matched in either case.
    EXPECT_EQ(detail::decodeTransferEncoding(c.in, name.substr(bar + 1)), c.want) << c.name;
  }
}

// Pass n works on n bytes, so lengths 0 to 299 meet each remainder by three, with and without
// padding. A line of 76 characters holds 57 bytes, so wrapping starts to matter at 58.
TEST(DecodeTransferEncoding, Base64RoundTripsEveryLength) {
  std::string data;
  for (int n = 0; n < 300; ++n) {
    std::string wrapped = base64::EncodeWrapped(data, 76);
    ASSERT_EQ(detail::decodeTransferEncoding(wrapped, "base64"), data) << n;
    std::string unpadded = base64::Encode(data, base64::Alphabet::kStd, false);
    ASSERT_EQ(detail::decodeTransferEncoding(unpadded, "base64"), data) << n;
    // 37 is odd, so the low byte does not repeat within 256 steps and the longer inputs contain
    // every byte value.
    data.push_back(static_cast<char>(n * 37 + 11));
  }
}

TEST(ParseMediaType, Parameters) {
  struct Case {
    const char* in;
    const char* type;
    bool valid;
    std::vector<std::pair<std::string, std::string>> params;
    // Separate from valid: a bad parameter leaves the type usable. Rows that omit it expect true.
    bool params_valid = true;
  };
  // The first of two equal names wins. Parsing stops at a broken parameter, so "=x; filename=a"
  // loses the filename, while an unterminated quote simply runs to the end. The encoded form name*
  // beats plain name. Numbered parts are joined by number, not by position, up to the first gap:
  // name*1=b, name*0=a and name*3=lost give "ab".
  const std::vector<Case> cases = {
      {"Text/HTML; Charset=\"UTF-8\"", "text/html", true, {{"charset", "UTF-8"}}},
      {"multipart/mixed; boundary=\"a;b\\\"c\"", "multipart/mixed", true, {{"boundary", "a;b\"c"}}},
      {"attachment; filename=My File.pdf", "attachment", true, {{"filename", "My File.pdf"}}},
      {"text/plain; a=1; a=2;;", "text/plain", true, {{"a", "1"}}},
      {"text/plain; charset=utf-8; broken", "text/plain", true, {{"charset", "utf-8"}}, false},
      {"text/html; charset", "text/html", true, {}, false},
      {"attachment; =x; filename=a", "attachment", true, {}, false},
      {"attachment; filename=\"unterminated.txt", "attachment", true, {{"filename", "unterminated.txt"}}},
      {"/plain", "", false, {}},
      {"text/plain/x", "", false, {}},
      {"application/x; name*=utf-8''%E2%82%AC%20.txt; name=fallback", "application/x", true, {{"name", "€ .txt"}}},
      {"application/x; name*1=b; name*0=a; name*3=lost", "application/x", true, {{"name", "ab"}}},
      {"application/x; title*0*=us-ascii'en'This%20is; title*1*=%20it", "application/x", true, {{"title", "This is it"}}},
  };
  std::string many = "application/x; name*=utf-8''a";
  for (int i = 0; i < 20000; ++i) many += "; p" + std::to_string(i) + "=v";
  // The 20000 plain names p0 to p19999 are all distinct, and the encoded one adds one more under
  // its bare name.
  EXPECT_EQ(ParseMediaType(many).params.size(), 20001u);
  for (const auto& c : cases) {
    MediaType mt = ParseMediaType(c.in);
    EXPECT_EQ(mt.type, c.type) << c.in;
    EXPECT_EQ(mt.valid, c.valid) << c.in;
    EXPECT_EQ(mt.params, c.params) << c.in;
    EXPECT_EQ(mt.params_valid, c.params_valid) << c.in;
  }
}

TEST(ParseAddressList, Lists) {
  struct Case {
    const char* in;
    std::vector<models::EmailAddress> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"  ", {}},
      {"a@example.com", {{"", "a@example.com"}}},
      {"\"Doe, Jane\" <jane@example.com>, bob@example.com (Bob B)",
       {{"Doe, Jane", "jane@example.com"}, {"Bob B", "bob@example.com"}}},
      {"=?utf-8?B?5byg5LiJ?= <zs@example.com>", {{"张三", "zs@example.com"}}},
      {"张三 <zs@example.com>", {{"张三", "zs@example.com"}}},
      {"John Q. Public <jqp@example.com>", {{"John Q. Public", "jqp@example.com"}}},
      {"team: a@x.org, B <b@x.org>;, c@x.org", {{"", "a@x.org"}, {"B", "b@x.org"}, {"", "c@x.org"}}},
      {"undisclosed-recipients:;", {}},
      {"<bare@example.com>", {{"", "bare@example.com"}}},
      // Refused by the parser: the comma split takes over.
      {"Doe, John <jd@example.com>", {{"John", "jd@example.com"}}},
      {"'Single' <s@x.org>, <broken, junk, x@y.z>", {{"Single", "s@x.org"}, {"", "x@y.z"}}},
      {"Ann <ann@x.org> extra, \"Bo\" <bo@x.org>", {{"Ann", "ann@x.org"}, {"Bo", "bo@x.org"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAddressList(c.in), c.want) << c.in;
}

// The sender's offset is kept and not converted to UTC; a zone name such as EST becomes its
// offset, and a zero offset prints as Z. Missing seconds count as 00, and 97 is read as 1997. 31
// February is refused, not rolled over into March.
TEST(ParseMessageDate, Forms) {
  const std::vector<TextCase> cases = {
      {"full", "Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T15:04:05-07:00"},
      {"no weekday, no seconds", "2 Jan 2006 15:04 +0000", "2006-01-02T15:04:00Z"},
      {"two-digit year", "Fri, 21 Nov 97 09:55:06 GMT", "1997-11-21T09:55:06Z"},
      {"obsolete zone", "Thu, 13 Feb 1969 23:32:54 EST", "1969-02-13T23:32:54-05:00"},
      {"comment after zone", "Tue, 3 Dec 2024 09:05:00 +0100 (CET)", "2024-12-03T09:05:00+01:00"},
      {"folded spaces", " Tue,  3  Dec  2024  09:05:00  +0100 ", "2024-12-03T09:05:00+01:00"},
      {"bad day", "31 Feb 2024 10:00:00 +0000", ""},
      {"garbage", "yesterday", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    auto t = ParseMessageDate(c.in);
    // An empty want means that no date may come back.
    EXPECT_EQ(t ? t->FormatRFC3339() : "", c.want) << c.name;
  }
}

// The steps run in a fixed order. In "<<br>x a<>b<c>d <e" the break turns into a newline first;
// the leading "<" then reaches to the next ">" and takes "x a<" with it, leaving "b d <e".
// References are resolved after the tags, so "&lt;a&gt;" ends as visible "<a>", and they are
// resolved once, so "&amp;amp" gives "&amp".
TEST(StripHTML, Text) {
  const std::vector<TextCase> cases = {
      {"empty", "", ""},
      {"tags and breaks", "<div>a<br>b</div><p>c</P>d", "a\nb\nc d"},
      {"style and script dropped", "<STYLE type=x>p{}</style>x<script>var a = '<b>';</script>y", "x y"},
      {"style and script holding bytes that are not UTF-8", "a<style>p{font:\xCB\xCE}</style>b<script>\xFF</script>c",
       "a b c"},
      {"references", "&lt;a&gt; &amp;amp &#x4F60;&#22909; &copy &notit; &NotEqualTilde;", "<a> &amp 你好 © ¬it; ≂̸"},
      {"break tags go before other tags", "<<br>x a<>b<c>d <e", "b d <e"},
      {"empty angle pair is text", "x<>y<z>w", "x<>y w"},
      {"blank lines dropped", "<tr>a</tr>\r\n \r\n<tr> b  c </tr>", "a\nb c"},
      // Runs of ASCII white space collapse; other spaces stay inside a line
      // and are trimmed at its ends.
      {"no-break spaces stay inside a line", "&nbsp;a&nbsp;&nbsp;b \t\r c\vd\u3000\u3000e&nbsp;<br>&nbsp;",
       "a\u00A0\u00A0b c\vd\u3000\u3000e"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripHTML(c.in), c.want) << c.name;
}

// Numbers 128 to 159 are read as windows-1252, so 128 is the euro sign. Zero, surrogates and
// values past U+10FFFF, however long, become U+FFFD. Digits end at the first character that is not
// one: "&#65B" is "A" followed by "B". With no digits at all the text stays.
TEST(UnescapeHTML, NumericFixups) {
  const std::vector<TextCase> cases = {
      {"C1 as windows-1252", "&#128;&#x9F;", "€Ÿ"},
      {"zero and out of range", "&#0;&#x110000;&#xD800;&#99999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"no digits", "&#;&#x;&;", "&#;&#x;&;"},
      {"missing semicolon", "&#65B &amp;", "AB &"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeHTML(c.in), c.want) << c.name;
}

TEST(MakeSnippet, Collapse) {
  EXPECT_EQ(MakeSnippet(" \r\n a \t\n b \n"), "a b");
  // Only ASCII white space collapses, as in StripHTML.
  EXPECT_EQ(MakeSnippet("\u00A0a\u00A0\u00A0 \u3000\u3000b\u00A0"), "a\u00A0\u00A0 \u3000\u3000b");
  EXPECT_EQ(MakeSnippet(""), "");
  // White space collapses before the length is measured: 178 letters, one space and y make exactly
  // 180, so nothing is cut.
  EXPECT_EQ(MakeSnippet(std::string(178, 'x') + " \n  y"), std::string(178, 'x') + " y");
  std::string over = std::string(180, 'x') + "yz";
  // Two characters over the limit: the first 180 stay and the ellipsis is added on top of them,
  // not counted within the 180.
  EXPECT_EQ(MakeSnippet(over), std::string(180, 'x') + "…");
  // Trailing white space past the limit is trimmed, not counted.
  EXPECT_EQ(MakeSnippet(std::string(180, 'x') + "   \n\xE3\x80\x80 "), std::string(180, 'x'));
}

}  // namespace
}  // namespace corvane::protocols::mime
