// The exported ".eml": its header texts, and whole files read back by our
// own MIME parser and by Python's email package.
#include "app/eml_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/encoded_word.h"
#include "protocols/mime/message_parser.h"
#include "support/aiosmtpd_process.h"

namespace corvane::app {
namespace {

// Text is encoded when it holds something outside printable ASCII and tab. Once it is, the whole
// text goes into the encoded word: spaces become "_" and specials such as the comma and quotes are
// escaped too, so the word can also stand as a display name. An invalid byte is first replaced by
// U+FFFD, hence "=EF=BF=BD".
TEST(EncodeQWords, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain ASCII unchanged", "Quarterly figures", "Quarterly figures"},
      {"ASCII specials unchanged", "Re: a=b? [x]_y", "Re: a=b? [x]_y"},
      {"tab unchanged", "a\tb", "a\tb"},
      {"Latin", "café au lait", "=?utf-8?q?caf=C3=A9_au_lait?="},
      {"Chinese", "季度报告", "=?utf-8?q?=E5=AD=A3=E5=BA=A6=E6=8A=A5=E5=91=8A?="},
      {"phrase specials encoded", "张, \"三\"", "=?utf-8?q?=E5=BC=A0=2C_=22=E4=B8=89=22?="},
      {"invalid UTF-8", "a\xFF", "=?utf-8?q?a=EF=BF=BD?="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQWords(c.in), c.want) << c.name;
}

// Eighty Chinese characters are 240 bytes, or 720 characters once each byte is written as "=XX",
// far more than one encoded word may hold.
TEST(EncodeQWords, LongTextSplitsIntoWholeWords) {
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "报告";
  std::string encoded = EncodeQWords(subject);
  // Splitting on a space is exact here, because a space inside an encoded word would be written as
  // "_".
  std::vector<std::string> words = Split(encoded, " ");
  ASSERT_GT(words.size(), 1u);
  for (const auto& w : words) {
    // RFC 2047 allows 75 characters a word. The frame "=?utf-8?q?" and "?=" takes 12, which leaves
    // 63 for "=XX" triplets: 21 bytes, or seven of these three-byte characters.
    EXPECT_LE(w.size(), 75u) << w;
    EXPECT_TRUE(w.starts_with("=?utf-8?q?") && w.ends_with("?=")) << w;
    // Each word decodes alone: no UTF-8 sequence is split between two.
    EXPECT_TRUE(utf8::Valid(protocols::mime::DecodeMIMEHeader(w))) << w;
  }
  // A decoder drops the blanks between neighbouring encoded words, so the separators do not show
  // up in the subject.
  EXPECT_EQ(protocols::mime::DecodeMIMEHeader(encoded), subject);
}

// A display name takes one of three forms: plain, quoted when it holds a special such as a comma,
// or an encoded word when it is not ASCII. A dot and a tab do not force quotes. CR and LF are
// removed from both name and address, which joins the text on either side: "Eve\r\nBcc:" becomes
// "EveBcc:".
TEST(FormatRFC2822Addr, Table) {
  struct Case {
    const char* name;
    std::string display;
    std::string address;
    std::string want;
  } cases[] = {
      {"no name", "", "a@example.org", "<a@example.org>"},
      {"blank name", "  ", "a@example.org", "<a@example.org>"},
      {"plain name unchanged", "Alice Smith", "a@example.org", "Alice Smith <a@example.org>"},
      {"name with tab unchanged", "Alice\tSmith", "a@example.org", "Alice\tSmith <a@example.org>"},
      {"a dot stays unquoted", "John Q. Public", "j@example.org", "John Q. Public <j@example.org>"},
      {"comma is quoted", "Doe, John", "j@example.org", "\"Doe, John\" <j@example.org>"},
      {"semicolon is quoted", "Team; all", "t@example.org", "\"Team; all\" <t@example.org>"},
      {"quotes escaped", "Say \"hi\"", "s@example.org", "\"Say \\\"hi\\\"\" <s@example.org>"},
      {"angle bracket is quoted", "<script>", "s@example.org", "\"<script>\" <s@example.org>"},
      {"CR LF removed", "Eve\r\nBcc: all@example.org", "e@example.org\r\nX: 1",
       "\"EveBcc: all@example.org\" <e@example.orgX: 1>"},
      {"Chinese name encoded", "张三", "z@example.org", "=?utf-8?q?=E5=BC=A0=E4=B8=89?= <z@example.org>"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRFC2822Addr(c.display, c.address), c.want) << c.name;
}

// A recipient with a blank address is left out along with its separator, even when it has a name.
// If none remain the result is empty text.
TEST(FormatRFC2822Addr, ListSkipsBlankAddresses) {
  std::vector<models::EmailAddress> list = {{"A", "a@example.org"}, {"Nobody", "  "}, {"", "b@example.org"}};
  EXPECT_EQ(formatRFC2822AddrList(list), "A <a@example.org>, <b@example.org>");
  EXPECT_EQ(formatRFC2822AddrList({{"Nobody", ""}}), "");
}

// The last line gets its CR LF too, however short it is, while empty input gives no line at all.
TEST(WrapBase64, LinesOf76) {
  EXPECT_EQ(wrapBase64(""), "");
  EXPECT_EQ(wrapBase64("hi"), "aGk=\r\n");
  // A hundred bytes encode to 136 characters, so there is one full line of 76 and one of 60.
  std::string text = wrapBase64(std::string(100, 'x'));
  EXPECT_EQ(text.find("\r\n"), 76u);
  EXPECT_TRUE(text.ends_with("\r\n"));
}

TEST(NewEMLBoundaries, ShapeAndFreshness) {
  EMLBoundaries a = NewEMLBoundaries();
  EMLBoundaries b = NewEMLBoundaries();
  EXPECT_TRUE(a.mixed.starts_with("corvane_mixed_"));
  EXPECT_TRUE(a.alternative.starts_with("corvane_alt_"));
  // The random part has 12 characters: eight, a hyphen at index 8, and three more.
  EXPECT_EQ(a.mixed.size(), std::string("corvane_mixed_").size() + 12);
  EXPECT_EQ(a.mixed[std::string("corvane_mixed_").size() + 8], '-');
  EXPECT_NE(a.mixed, b.mixed);
  // The prefixes are 14 and 12 characters long, so this compares the random parts alone. The two
  // boundaries of one file have to differ, because the alternative part sits inside the mixed one.
  EXPECT_NE(a.mixed.substr(14), a.alternative.substr(12));
}

// ---- Whole files ----

constexpr const char* kMixed = "corvane_mixed_0123abcd-ef0";
// Fixed boundaries in the shape NewEMLBoundaries gives, so that the tests can search for exact
// text around the delimiters.
constexpr const char* kAlt = "corvane_alt_4567cdef-012";

// The sender's comma needs quoting, the second recipient has no name, the Cc name needs encoding,
// and the Bcc is there to be found missing from the output.
models::MailMessage Message() {
  models::MailMessage m;
  m.ID = "acc::INBOX::7";
  m.Subject = "Quarterly figures";
  m.From = {"Doe, John", "john@example.org"};
  m.To = std::vector<models::EmailAddress>{{"Alice", "alice@example.org"}, {"", "bob@example.org"}};
  m.Cc = std::vector<models::EmailAddress>{{"张三", "zhang@example.org"}};
  m.Bcc = {{"Hidden", "hidden@example.org"}};
  // The last argument is the zone offset in seconds, so the exported date has to say +0800.
  m.Date = Time::FromCivil(2026, 3, 5, 8, 7, 9, 0, 8 * 3600);
  m.MessageIDHeader = "<q3@example.org>";
  // The bare LFs and Chinese text check that base64 carries the body byte for byte, although
  // header lines end in CR LF.
  m.TextBody = "Figures attached.\n第三季度\n";
  return m;
}

// Takes the stored values as they are, so tests can pass an empty type, a Content-ID with or
// without angle brackets, or line breaks.
models::MailAttachment Attachment(std::string name, std::string type, std::string cid, bool is_inline,
                                  std::string bytes) {
  models::MailAttachment a;
  a.Filename = std::move(name);
  a.MIMEType = std::move(type);
  a.ContentID = std::move(cid);
  a.IsInline = is_inline;
  a.RawData = std::move(bytes);
  return a;
}

std::vector<std::string> Lines(const std::string& eml) {
  // A file ending in CR LF leaves one empty piece after the split; dropping it keeps real blank
  // lines, such as the one ending the headers, in place.
  std::vector<std::string> lines = Split(eml, "\r\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The header block as our parser reads it, and every line ending in CR LF.
protocols::mime::ParsedMessage ParseOwn(const std::string& eml) {
  EXPECT_TRUE(eml.ends_with("\r\n"));
  // Looks at the raw text before parsing, since a tolerant parser could accept a bare LF and hide
  // it.
  for (size_t i = 0; i < eml.size(); ++i) {
    if (eml[i] == '\n') {
      EXPECT_TRUE(i > 0 && eml[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  return protocols::mime::ParseRawMessage("exported::1", eml);
}

// Python's reading; a well-formed file gives it nothing to complain about
// but the encoded words in quoted file names, which the format keeps because
// mail programs write and read names that way (Python decodes them too).
Json ParsePython(const std::string& eml, bool well_formed = true) {
  auto j = corvane::testing::InspectMessageWithPython(eml);
  // This helper returns a value, so a fatal assertion cannot be used; it records the failure and
  // hands back an empty object.
  EXPECT_TRUE(j.has_value()) << (j ? "" : j.error().Text());
  if (!j) return Json::object();
  if (well_formed) {
    // Callers whose input is odd on purpose pass false, because Python may then report other
    // defects.
    for (const auto& d : (*j)["defects"]) {
      std::string text = d.get<std::string>();
      EXPECT_TRUE(text == "InvalidHeaderDefect: encoded word inside quoted string" ||
                  text == "InvalidHeaderDefect: missing trailing whitespace after encoded-word")
          << text;
    }
  }
  return *j;
}

// Returns the first header with exactly this name. "<absent>" tells a missing header from an empty
// one.
std::string PythonHeader(const Json& j, const std::string& name) {
  for (const auto& h : j["headers"]) {
    if (h[0].get<std::string>() == name) return h[1].get<std::string>();
  }
  return "<absent>";
}

std::string PythonBody(const Json& part) {
  // The body travels as base64 inside the JSON, since an attachment's bytes need not be valid
  // text.
  auto bytes = base64::DecodeStd(part["body_b64"].get<std::string>());
  return bytes ? *bytes : "<bad>";
}

TEST(BuildEML, PlainMessageIsOneTextPart) {
  const std::string eml = BuildEML(Message(), {}, {kMixed, kAlt});
  std::vector<std::string> lines = Lines(eml);
  // Fatal, because the checks below index the first ten lines.
  ASSERT_GE(lines.size(), 10u);
  // The order of the headers is part of what is checked, and the blank tenth line ends them. With
  // no HTML and no attachments the body follows directly, with no multipart wrapper.
  EXPECT_EQ(lines[0], "From: \"Doe, John\" <john@example.org>");
  EXPECT_EQ(lines[1], "To: Alice <alice@example.org>, <bob@example.org>");
  EXPECT_EQ(lines[2], "Cc: =?utf-8?q?=E5=BC=A0=E4=B8=89?= <zhang@example.org>");
  EXPECT_EQ(lines[3], "Subject: Quarterly figures");
  EXPECT_EQ(lines[4], "Date: Thu, 05 Mar 2026 08:07:09 +0800");
  EXPECT_EQ(lines[5], "Message-ID: <q3@example.org>");
  EXPECT_EQ(lines[6], "MIME-Version: 1.0");
  EXPECT_EQ(lines[7], "Content-Type: text/plain; charset=utf-8");
  EXPECT_EQ(lines[8], "Content-Transfer-Encoding: base64");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(eml.find("Bcc"), std::string::npos);
  // The address is searched for as well as the header name, so a hidden recipient leaking in some
  // other form is caught.
  EXPECT_EQ(eml.find("hidden@"), std::string::npos);

  auto own = ParseOwn(eml);
  EXPECT_EQ(own.From, (models::EmailAddress{"Doe, John", "john@example.org"}));
  EXPECT_EQ(own.To, (std::vector<models::EmailAddress>{{"Alice", "alice@example.org"}, {"", "bob@example.org"}}));
  EXPECT_EQ(own.Cc, (std::vector<models::EmailAddress>{{"张三", "zhang@example.org"}}));
  EXPECT_EQ(own.Subject, "Quarterly figures");
  EXPECT_EQ(own.MessageIDHeader, "<q3@example.org>");
  // Compares the instant, so it holds whichever zone the parser keeps; the offset itself was
  // checked in the header line above.
  EXPECT_EQ(own.Date.Unix(), Message().Date.Unix());
  EXPECT_EQ(own.TextBody, Message().TextBody);
  EXPECT_EQ(own.HTMLBody, "");

  Json py = ParsePython(eml);
  EXPECT_EQ(py["addresses"]["From"], Json::parse(R"([["Doe, John", "john@example.org"]])"));
  EXPECT_EQ(py["addresses"]["Cc"], Json::parse(R"([["张三", "zhang@example.org"]])"));
  EXPECT_EQ(py["tree"]["type"], "text/plain");
  EXPECT_EQ(PythonBody(py["tree"]), Message().TextBody);
}

// The plain part comes before the HTML part, as multipart/alternative wants its richest form last.
TEST(BuildEML, HTMLMakesAnAlternative) {
  models::MailMessage m = Message();
  m.HTMLBody = "<p>Figures <b>attached</b></p>";
  const std::string eml = BuildEML(m, {}, {kMixed, kAlt});
  // One search covers several joins: the top-level type, the blank line after the headers, and the
  // first delimiter directly behind it.
  EXPECT_NE(eml.find("\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" +
                     std::string(kAlt) + "\"\r\n\r\n--" + kAlt + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(eml.ends_with("--" + std::string(kAlt) + "--\r\n"));
  // Without attachments the alternative is the outermost part, so the mixed boundary must not
  // appear at all.
  EXPECT_EQ(eml.find(kMixed), std::string::npos);

  auto own = ParseOwn(eml);
  EXPECT_EQ(own.TextBody, m.TextBody);
  EXPECT_EQ(own.HTMLBody, m.HTMLBody);

  Json py = ParsePython(eml);
  ASSERT_EQ(py["tree"]["type"], "multipart/alternative");
  ASSERT_EQ(py["tree"]["children"].size(), 2u);
  EXPECT_EQ(py["tree"]["children"][0]["type"], "text/plain");
  EXPECT_EQ(PythonBody(py["tree"]["children"][0]), m.TextBody);
  EXPECT_EQ(py["tree"]["children"][1]["type"], "text/html");
  EXPECT_EQ(PythonBody(py["tree"]["children"][1]), m.HTMLBody);
}

// The nesting is a mixed part that holds the alternative first and then the attachments in the
// order given. The three attachments cover an inline image, a non-ASCII file name, and a name with
// quotes and no stored type.
TEST(BuildEML, AttachmentsMakeAMixedWithTheBodyFirst) {
  models::MailMessage m = Message();
  m.Subject = "第三季度报告：收入、支出与明年的预算计划（请在周五前回复）";
  m.HTMLBody = "<p>见附件 <img src=\"cid:logo@example.org\"></p>";
  // The length is given because the bytes contain zeros, where a plain C string would end.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // At 309 bytes this encodes to 412 characters, so the attachment's base64 runs over several
  // lines.
  std::string pdf = "%PDF-1.4\n" + std::string(300, 'p');
  std::vector<models::MailAttachment> atts = {
      Attachment("logo.png", "image/png", "<logo@example.org>", true, png),
      Attachment("季度报告 2026.pdf", "application/pdf", "pdf-part", false, pdf),
      Attachment("say \"hi\".txt", "", "", false, "hi\n"),
  };
  const std::string eml = BuildEML(m, atts, {kMixed, kAlt});

  EXPECT_NE(eml.find("Subject: =?utf-8?q?"), std::string::npos);
  // The alternative's own header has to follow the first mixed delimiter, which proves that the
  // body comes before the attachments.
  EXPECT_NE(eml.find("\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + std::string(kMixed) +
                     "\"\r\n\r\n--" + kMixed + "\r\nContent-Type: multipart/alternative;"),
            std::string::npos);
  EXPECT_NE(eml.find("\r\nContent-ID: <logo@example.org>\r\n"), std::string::npos);
  // Stored as plain "pdf-part": angle brackets are added when missing, while the logo's existing
  // pair above is not doubled.
  EXPECT_NE(eml.find("\r\nContent-ID: <pdf-part>\r\n"), std::string::npos);
  EXPECT_NE(eml.find("\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n"), std::string::npos);
  // An empty stored type falls back to application/octet-stream, and quotes in the name are
  // escaped with a backslash.
  EXPECT_NE(eml.find("\r\nContent-Type: application/octet-stream; name=\"say \\\"hi\\\".txt\"\r\n"),
            std::string::npos);
  EXPECT_TRUE(eml.ends_with("\r\n--" + std::string(kMixed) + "--\r\n"));

  auto own = ParseOwn(eml);
  EXPECT_EQ(own.Subject, m.Subject);
  EXPECT_EQ(own.HTMLBody, m.HTMLBody);
  ASSERT_EQ(own.Attachments.size(), 3u);
  EXPECT_EQ(own.Attachments[0].Filename, "logo.png");
  // Our parser strips the angle brackets that the file carries, while Python's reading below keeps
  // them.
  EXPECT_EQ(own.Attachments[0].ContentID, "logo@example.org");
  EXPECT_TRUE(own.Attachments[0].IsInline);
  // The whole byte string has to return, so this also catches a cut at the first zero byte.
  EXPECT_EQ(own.Attachments[0].RawData, png);
  EXPECT_EQ(own.Attachments[1].Filename, "季度报告 2026.pdf");
  EXPECT_EQ(own.Attachments[1].MIMEType, "application/pdf");
  EXPECT_FALSE(own.Attachments[1].IsInline);
  EXPECT_EQ(own.Attachments[1].RawData, pdf);
  EXPECT_EQ(own.Attachments[2].Filename, "say \"hi\".txt");

  Json py = ParsePython(eml);
  EXPECT_EQ(PythonHeader(py, "Subject"), m.Subject);
  const Json& tree = py["tree"];
  ASSERT_EQ(tree["type"], "multipart/mixed");
  // Four children: the body and the three attachments.
  ASSERT_EQ(tree["children"].size(), 4u);
  EXPECT_EQ(tree["children"][0]["type"], "multipart/alternative");
  EXPECT_EQ(tree["children"][1]["disposition"], "inline");
  EXPECT_EQ(tree["children"][1]["content_id"], "<logo@example.org>");
  EXPECT_EQ(PythonBody(tree["children"][1]), png);
  EXPECT_EQ(tree["children"][2]["filename"], "季度报告 2026.pdf");
  EXPECT_EQ(tree["children"][2]["disposition"], "attachment");
  EXPECT_EQ(PythonBody(tree["children"][2]), pdf);
  EXPECT_EQ(tree["children"][3]["filename"], "say \"hi\".txt");
  EXPECT_EQ(tree["children"][3]["type"], "application/octet-stream");
}

// Each stored value that reaches a header line carries its own numbered forgery, so a failure
// shows which field let a line break through. A bare LF is tried as well as CR LF.
TEST(BuildEML, LineBreaksInStoredValuesForgeNoHeaders) {
  models::MailMessage m = Message();
  m.Subject = "Hello\r\nBcc: everyone@example.org";
  m.From = {"Eve\r\nX-Forged: 1", "eve@example.org"};
  m.MessageIDHeader = "<id@example.org>\r\nX-Forged: 2";
  m.To = std::vector<models::EmailAddress>{{"Bob", "bob@example.org\nX-Forged: 3"}};
  std::vector<models::MailAttachment> atts = {
      Attachment("a.txt\r\nX-Forged: 4", "text/plain\r\nX-Forged: 5", "<c@x>\r\nX-Forged: 6", false, "a"),
  };
  const std::string eml = BuildEML(m, atts, {kMixed, kAlt});
  // The values stay odd (an address with a blank), but on their own lines.
  for (const auto& line : Lines(eml)) {
    // Checks line starts and not mere presence, since the forged text does stay in the file as
    // part of the value it came from.
    EXPECT_FALSE(line.starts_with("X-Forged")) << line;
    EXPECT_FALSE(line.starts_with("Bcc")) << line;
  }
  // Python may find defects in such joined values, so they are not checked; what matters is that
  // it sees no extra header.
  Json py = ParsePython(eml, false);
  for (const auto& h : py["headers"]) {
    EXPECT_NE(h[0].get<std::string>(), "X-Forged");
    EXPECT_NE(h[0].get<std::string>(), "Bcc");
  }
  // The line break is removed and not replaced by a blank, which joins the two halves of the
  // subject.
  EXPECT_EQ(PythonHeader(py, "Subject"), "HelloBcc: everyone@example.org");
  EXPECT_NE(eml.find("\r\nMessage-ID: <id@example.org>X-Forged: 2\r\n"), std::string::npos);
  auto own = ParseOwn(eml);
  // The attachment's type and name are odd after joining, yet the part has to stay readable with
  // its content whole.
  ASSERT_EQ(own.Attachments.size(), 1u);
  EXPECT_EQ(own.Attachments[0].RawData, "a");
}

}  // namespace
}  // namespace corvane::app
