// Whole-message reading: the edge cases of received mail, each a raw message
// and the summary lines it must produce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/mime/message_parser.h"
#include "support/mime_summary.h"

namespace corvane::protocols::mime {
namespace {

using testing::Summarize;

// The lines are a partial expectation: their order isn't checked, and a summary line that the row
// leaves out is not compared. A dropped part therefore has to be shown through a neighbour, such
// as the number of the next attachment.
struct Case {
  const char* name;
  std::string raw;
  std::vector<std::string> lines;  // each must be a whole line of the summary
};

// Builds from the leaf outwards, so the highest boundary is the innermost and b1 the outermost:
// with levels 2 the leaf is wrapped in b2, and that in b1. With levels 0 a plain one-part message
// comes back.
std::string Nested(int levels, const std::string& leaf) {
  // levels multiparts around one text/plain leaf: the leaf sits at depth levels.
  std::string inner = "Content-Type: text/plain\r\n\r\n";
  // The closing delimiter is appended straight after inner and must begin a line, so the break is
  // needed. It belongs to the delimiter and not to the leaf, which is why "leaf ten" is expected
  // as 8 bytes.
  inner.append(leaf).append("\r\n");
  for (int i = levels; i >= 1; --i) {
    std::string b = "b";
    // b1 is a prefix of b10 and b11, so the deep messages also need a reader that compares the
    // whole delimiter line and doesn't take --b10 for --b1.
    b.append(std::to_string(i));
    std::string outer = "Content-Type: multipart/mixed; boundary=";
    outer.append(b).append("\r\n\r\n--").append(b).append("\r\n").append(inner).append("--").append(b).append("--\r\n");
    inner = std::move(outer);
  }
  // inner begins with its Content-Type field and no blank line, so a field put in front joins the
  // same top-level header block.
  std::string raw = "Subject: deep\r\n";
  return raw.append(inner);
}

// n counts copies, not bytes. "é" takes two bytes in UTF-8, so 181 copies are 362 bytes but 181
// characters, and the snippet rows show that the cut at 180 goes by characters.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Ends just after a line break, so a row can go straight on with "--XX". The preamble must not
// reach a body: the row that joins "one" and "two" expects 3 + 1 + 3 = 7 bytes.
const std::string kMixedHead =
    "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\npreamble\r\n";

// Byte counts are those of the decoded UTF-8 text. The stripped HTML row gives "Hi there & you", a
// line feed and "next": 14 + 1 + 4 = 19. In the quoted-printable row "café is open = yes" is 19
// bytes, the blanks before the line end are dropped, and CRLF plus the undecodable "=ZZ" add 5,
// which makes 24.
std::vector<Case> Cases() {
  // Attachment numbers count the attachments kept, not the parts seen: in the image row the second
  // part is dropped, so the third becomes att-2. A generated name takes its ending from the
  // subtype, or .bin for a type without a slash, such as foo. A top-level header line without a
  // colon turns the entire input into text, 10 + 2 + 20 + 2 + 2 + 4 = 40 bytes; the same line in a
  // sub-part keeps the parts before it and loses those after it.
  return {
      {"no subject field", "From: a@example.com\r\n\r\nhi\r\n", {"subject: (无主题)"}},
      {"empty subject", "Subject:   \r\n\r\nhi", {"subject: (无主题)"}},
      {"header line without colon makes the whole text",
       "Subject: x\r\nthis is not a header\r\n\r\nbody",
       {"subject: ", "text: 40 bytes, first line \"Subject: x\"", "snippet: Subject: x this is not a header body"}},
      {"empty input", "", {"subject: ", "text: 0 bytes, first line \"\""}},
      {"header block fetched alone", "Subject: only headers\r\nFrom: A <a@example.com>\r\n\r\n",
       {"subject: only headers", "from: A <a@example.com>", "text: 0 bytes, first line \"\"", "snippet: "}},
      {"GBK encoded word decodes through GB18030", "Subject: =?GBK?B?xOO6ww==?=\r\n\r\n", {"subject: 你好"}},
      {"unknown charset keeps the raw bytes", "Subject: =?x-unknown?Q?caf=E9?=\r\n\r\n", {"subject: caf\xE9"}},
      {"adjacent encoded words join without the blank",
       "Subject: =?utf-8?Q?Hello_?= =?utf-8?B?V29ybGQ=?= again\r\n\r\n", {"subject: Hello World again"}},
      {"folded subject", "Subject: one\r\n  two\r\n\tthree\r\n\r\n", {"subject: one two three"}},
      {"name and address", "From: Zhang San <zs@example.com>\r\nTo: b@example.com, \"C, D\" <cd@example.com>\r\n\r\n",
       {"from: Zhang San <zs@example.com>", "to:  <b@example.com>, C, D <cd@example.com>"}},
      {"encoded name with a comma falls back to the comma split",
       "From: =?utf-8?B?RG9lLCBKb2hu?= <jd@example.com>\r\n\r\n", {"from: John <jd@example.com>"}},
      {"identifying headers are trimmed only",
       "Message-ID:   <m1@example.com>  \r\nIn-Reply-To: <p@example.com>\r\nReferences: <a@x> \r\n <p@example.com>\r\n\r\n",
       {"message-id: <m1@example.com>", "in-reply-to: <p@example.com>", "references: <a@x> <p@example.com>"}},
      {"alternative fills both bodies",
       "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
       "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
       {"text: 5 bytes, first line \"plain\"", "html: 11 bytes, first line \"<p>html</p>\""}},
      {"two plain parts join with one line feed",
       kMixedHead + "--XX\r\n\r\none\r\n--XX\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--XX--\r\n",
       {"text: 7 bytes, first line \"one\"", "snippet: one two"}},
      {"HTML only gives stripped text",
       "Content-Type: text/html; charset=utf-8\r\n\r\n<html><style>p{}</style><p>Hi there &amp; you</p><div>next</div></html>",
       {"text: 19 bytes, first line \"Hi there & you\"", "snippet: Hi there & you next"}},
      // Only ASCII white space collapses: the U+00A0 of "&nbsp;" stays.
      {"no-break spaces of HTML stay in text and snippet",
       "Content-Type: text/html\r\n\r\n<p>Hi&nbsp;&nbsp;there \t you</p>",
       {"text: 15 bytes, first line \"Hi\u00A0\u00A0there you\"", "snippet: Hi\u00A0\u00A0there you"}},
      {"image with Content-ID is inline, without it dropped, with a name attached",
       kMixedHead +
           "--XX\r\nContent-Type: image/png\r\nContent-ID: < logo@x >\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n"
           "--XX\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n"
           "--XX\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n--XX--\r\n",
       {"attachment: m::att-1 | attachment-1.png | image/png | 4 bytes | cid logo@x | inline",
        "attachment: m::att-2 | pic.png | image/png | 4 bytes | cid  | not inline"}},
      {"generated names count attachments",
       kMixedHead +
           "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnotes\r\n"
           "--XX\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\n\x01\x02\r\n"
           "--XX\r\nContent-Type: foo\r\nContent-Disposition: attachment\r\n\r\nz\r\n--XX--\r\n",
       {"attachment: m::att-1 | attachment-1.plain | text/plain | 5 bytes | cid  | not inline",
        "attachment: m::att-2 | attachment-2.octet-stream | application/octet-stream | 2 bytes | cid  | not inline",
        "attachment: m::att-3 | attachment-3.bin | foo | 1 bytes | cid  | not inline",
        "text: 0 bytes, first line \"\""}},
      {"inline text with a name is an inline attachment",
       kMixedHead + "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename=a.txt\r\n\r\nx\r\n--XX--\r\n",
       {"attachment: m::att-1 | a.txt | text/plain | 1 bytes | cid  | inline"}},
      {"base64 broken with blanks still decodes",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGVs bG8g\r\n d29y bGQ=\r\n",
       {"text: 11 bytes, first line \"hello world\""}},
      {"base64 without padding decodes", "Content-Transfer-Encoding: BASE64\r\n\r\naGVsbG8\r\n",
       {"text: 5 bytes, first line \"hello\""}},
      {"text declared base64 that is not is kept",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nnot base64 at all!\r\n",
       {"text: 20 bytes, first line \"not base64 at all!\""}},
      {"quoted-printable with soft breaks",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9 is=\r\n open =3D yes   \r\n=ZZ",
       {"text: 24 bytes, first line \"café is open = yes\"", "snippet: café is open = yes =ZZ"}},
      {"quoted GB2312 label in capitals",
       "Content-Type: text/plain; charset=\"GB2312\"\r\n\r\n\xC4\xE3\xBA\xC3", {"text: 6 bytes, first line \"你好\""}},
      {"Windows-1252 gaps map like browsers",
       "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n\x80 \x81 \xE9", {"text: 9 bytes, first line \"€ \xC2\x81 é\""}},
      {"RFC 2231 file name in GB2312",
       kMixedHead +
           "--XX\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=gb2312''%C4%E3%BA%C3.pdf\r\n\r\n%PDF\r\n--XX--\r\n",
       {"attachment: m::att-1 | 你好.pdf | application/pdf | 4 bytes | cid  | not inline"}},
      {"RFC 2231 continuations and an encoded-word name",
       kMixedHead +
           "--XX\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename*0*=utf-8''%E6%8A%A5; filename*1=\"告.pdf\"\r\n\r\nx\r\n"
           "--XX\r\nContent-Type: image/jpeg; name==?utf-8?B?5paH5Lu2LmpwZw==?=\r\n\r\ny\r\n--XX--\r\n",
       {"attachment: m::att-1 | 报告.pdf | application/pdf | 1 bytes | cid  | not inline",
        "attachment: m::att-2 | 文件.jpg | image/jpeg | 1 bytes | cid  | not inline"}},
      {"snippet of 181 characters is cut", "Subject: s\r\n\r\n" + Repeat("é", 181),
       {"snippet: " + Repeat("é", 180) + "…"}},
      {"snippet of 180 characters is whole", "Subject: s\r\n\r\n  " + Repeat("é", 180) + "  \r\n \r\n",
       {"snippet: " + Repeat("é", 180)}},
      {"depth 10 is read", Nested(10, "leaf ten"), {"text: 8 bytes, first line \"leaf ten\""}},
      {"depth 11 is ignored", Nested(11, "leaf eleven"), {"text: 0 bytes, first line \"\""}},
      {"truncated final part is kept",
       kMixedHead + "--XX\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--XX\r\nContent-Type: text/plain\r\n\r\ncut off he",
       {"text: 16 bytes, first line \"first\"", "snippet: first cut off he"}},
      {"unreadable sub-part ends the walk",
       kMixedHead + "--XX\r\n\r\nkept\r\n--XX\r\nno colon here\r\n--XX\r\n\r\nlost\r\n--XX--\r\n",
       {"text: 4 bytes, first line \"kept\""}},
      {"empty part does not end the walk",
       kMixedHead + "--XX\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nafter\r\n--XX--\r\n",
       {"text: 5 bytes, first line \"after\""}},
      {"multipart without boundary adds nothing", "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nhi\r\n--x--\r\n",
       {"text: 0 bytes, first line \"\""}},
      {"bad Content-Type reads as plain text", "Content-Type: /html\r\n\r\n<b>x</b>",
       {"text: 8 bytes, first line \"<b>x</b>\"", "html: 0 bytes, first line \"\""}},
      {"a Content-Type parameter without \"=\" reads as plain text",
       "Content-Type: text/html; charset\r\n\r\n<b>x</b>",
       {"text: 8 bytes, first line \"<b>x</b>\"", "html: 0 bytes, first line \"\""}},
      {"a malformed disposition parameter keeps only the disposition",
       kMixedHead +
           "--XX\r\nContent-Type: application/pdf; name=from-type.pdf\r\n"
           "Content-Disposition: attachment; filename=\"d.pdf\"; broken\r\n\r\nx\r\n--XX--\r\n",
       {"attachment: m::att-1 | from-type.pdf | application/pdf | 1 bytes | cid  | not inline"}},
      // Leniently read (a strict reader would refuse the parameter): such
      // names are common, and the part stays an attachment with its name.
      {"an unquoted file name with blanks is kept",
       kMixedHead +
           "--XX\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=My File.pdf\r\n\r\nx\r\n"
           "--XX--\r\n",
       {"attachment: m::att-1 | My File.pdf | application/pdf | 1 bytes | cid  | not inline"}},
      {"calendar part is dropped",
       kMixedHead + "--XX\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\n--XX--\r\n",
       {"text: 0 bytes, first line \"\""}},
      {"boundary-like lines inside a part are content",
       kMixedHead + "--XX\r\n\r\n--XXY\r\n --XX\r\n--XX--\r\n", {"text: 12 bytes, first line \"--XXY\""}},
      {"LF line ends", "Subject: lf\nContent-Type: multipart/mixed; boundary=q\n\n--q\n\nbody\n--q--\n",
       {"subject: lf", "text: 4 bytes, first line \"body\""}},
  };
}

TEST(ParseRawMessage, EdgeCases) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    ParsedMessage m = ParseRawMessage("m", c.raw);
    std::vector<std::string> lines;
    std::string summary = Summarize(m);
    // Cuts the summary at its line feeds: for two lines of two letters, start goes 0, 3, 6 and the
    // loop ends without an empty entry. The last line has to end in a line feed too, since the
    // next start is taken from the position found.
    for (size_t start = 0; start < summary.size();) {
      size_t nl = summary.find('\n', start);
      lines.push_back(summary.substr(start, nl - start));
      start = nl + 1;
    }
    // Contains compares entire elements, so "text: 5 bytes" alone would not match a line that goes
    // on after it. The full summary is printed on failure, as the missing line doesn't show what
    // was produced instead.
    for (const auto& want : c.lines) EXPECT_THAT(lines, ::testing::Contains(want)) << summary;
  }
}

TEST(ParseRawMessage, DateAndDefaults) {
  Time before = Time::Now();
  ParsedMessage none = ParseRawMessage("m", "Subject: x\r\nDate: not a date\r\n\r\n");
  // An unreadable date doesn't fail the message; the time of parsing stands in for it. The start
  // is truncated before the comparison so that a fallback date with less precision still passes.
  // No upper bound is checked.
  EXPECT_FALSE(none.Date.Before(before.Truncated()));
  EXPECT_TRUE(none.To.empty());
  EXPECT_TRUE(none.Attachments.empty());

  ParsedMessage dated = ParseRawMessage("m", "Date: Tue, 3 Dec 2024 09:05:00 +0800 (CST)\r\n\r\n");
  // The offset written in the field is kept rather than turned into UTC, and the comment "(CST)"
  // after it doesn't disturb the reading.
  EXPECT_EQ(dated.Date.FormatRFC3339(), "2024-12-03T09:05:00+08:00");
}

// The message identifier holds "::" itself, which shows that the attachment ID is the whole
// identifier with "::att-1" added. The type is written with capitals in the header and expected in
// small letters.
TEST(ParseRawMessage, AttachmentCarriesDecodedBytes) {
  ParsedMessage m = ParseRawMessage(
      "f::7", kMixedHead +
                  "--XX\r\nContent-Type: Application/PDF; name=r.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                  "JVBERi0x\r\nLjQK\r\n--XX--\r\n");
  ASSERT_EQ(m.Attachments.size(), 1u);
  const auto& a = m.Attachments[0];
  EXPECT_EQ(a.ID, "f::7::att-1");
  EXPECT_EQ(a.MessageID, "f::7");
  EXPECT_EQ(a.MIMEType, "application/pdf");
  // The base64 text runs over two lines, which decode as one stream: eight characters and a line
  // feed, hence the Size of 9.
  EXPECT_EQ(a.RawData, "%PDF-1.4\n");
  EXPECT_EQ(a.Size, 9);
  // The parser fills RawData and leaves the base64 field empty, so code that wants that form can't
  // expect it from here.
  EXPECT_TRUE(a.DataB64.empty());
}

// Too many parts don't make the message fail; those past the limit are left out. The 3000
// sub-parts must outnumber kMaxParts, or the count would show the input and not the limit, so
// raise them if that constant grows past them.
TEST(ParseRawMessage, PartLimitBoundsTheWalk) {
  std::string raw = "Content-Type: multipart/mixed; boundary=z\r\n\r\n";
  // The disposition alone makes a part an attachment, so the number of attachments tells how many
  // sub-parts were walked.
  for (int i = 0; i < 3000; ++i) raw += "--z\r\nContent-Disposition: attachment\r\n\r\nx\r\n";
  ParsedMessage m = ParseRawMessage("m", raw);
  // The top-level multipart is the first walked part.
  EXPECT_EQ(m.Attachments.size(), static_cast<size_t>(kMaxParts - 1));
}

}  // namespace
}  // namespace corvane::protocols::mime
