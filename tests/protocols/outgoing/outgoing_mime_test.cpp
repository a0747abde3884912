/*
 * Builds outgoing messages and reads them back, mostly through Python's email package and once
 * through the project's own parser, so the output is judged by readers that do not share the
 * builder's code. Account and Request supply a valid base that a test changes. Built turns it into
 * text, Inspect turns the text into JSON, and Header, Body and Shape pick values out of that.
 * Smaller tests call the header encoding, folding, address, Base64 and Message-ID functions
 * directly. Two tests also compare the message with the envelope made from the same request, since
 * Bcc recipients appear only there.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/base64.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/mime/message_parser.h"
#include "protocols/outgoing/address_format.h"
#include "protocols/outgoing/envelope.h"
#include "protocols/outgoing/header_word.h"
#include "protocols/outgoing/message_id.h"
#include "protocols/outgoing/outgoing_mime.h"
#include "support/aiosmtpd_process.h"

namespace corvane::protocols::outgoing {
namespace {

using models::EmailAddress;
using models::MailAccount;
using models::OutgoingAttachment;
using models::SendEmailRequest;

MailAccount Account() {
  MailAccount a;
  a.DisplayName = "Alice Example";
  a.EmailAddress = "alice@example.test";
  return a;
}

// The result is valid as it stands and has no attachments, Cc or Bcc. A test that changes one
// field can therefore put any difference down to that field.
SendEmailRequest Request() {
  SendEmailRequest r;
  r.To = std::vector<EmailAddress>{{"Bob", "bob@example.test"}};
  r.Subject = "Hello";
  r.TextBody = "Hi Bob,\nsee you.\n";
  r.HTMLBody = "<p>Hi Bob,</p>";
  return r;
}

// A failed build is recorded as a test failure and yields an empty string, so the caller runs on
// and may report follow-on failures.
std::string Built(const MailAccount& a, const SendEmailRequest& r) {
  auto m = BuildOutgoingMIME(a, r);
  EXPECT_TRUE(m.has_value()) << m.error().Text();
  return m.value_or("");
}

// Encoded words inside a quoted parameter are how non-ASCII file names go
// out; Python notes them as defects but decodes them.
bool IsEncodedFilenameDefect(const std::string& d) {
  return d.find("encoded word inside quoted string") != std::string::npos ||
         d.find("missing trailing whitespace after encoded-word") != std::string::npos;
}

// Every defect Python reports fails the test. Only the two kinds caused by encoded words in quoted
// file names can be waived, and only when the caller asks for it.
Json Inspect(const std::string& message, bool encoded_filenames = false) {
  auto j = corvane::testing::InspectMessageWithPython(message);
  EXPECT_TRUE(j.has_value()) << j.error().Text();
  if (!j) return Json::object();
  for (const auto& d : (*j)["defects"]) {
    if (encoded_filenames && IsEncodedFilenameDefect(d)) continue;
    ADD_FAILURE() << "python email defect: " << d.get<std::string>();
  }
  return *j;
}

std::string Header(const Json& j, const std::string& name) {
  for (const auto& h : j["headers"]) {
    if (EqualFoldASCII(h[0].get<std::string>(), name)) return h[1].get<std::string>();
  }
  return "<none>";
}

// Content that cannot be decoded gives "<bad>", so it cannot pass for an empty body.
std::string Body(const Json& part) { return base64::Decode(part["body_b64"].get<std::string>()).value_or("<bad>"); }

// The part types as nested text: "multipart/mixed(multipart/related(...),...)".
std::string Shape(const Json& part) {
  std::string s = part["type"].get<std::string>();
  // A part without children ends the recursion and is written without brackets. This is also how a
  // multipart container with no parts would look.
  if (part["children"].empty()) return s;
  s += "(";
  for (size_t i = 0; i < part["children"].size(); ++i) {
    if (i) s += ",";
    s += Shape(part["children"][i]);
  }
  return s + ")";
}

// Every line ends in CR LF and stays within RFC 5322's 998 characters.
void ExpectWellFormedLines(const std::string& m) {
  // The ASSERT checks leave only this helper and not the calling test, though the test is still
  // marked as failed. An empty message passes, because the loop never runs.
  size_t start = 0;
  while (start < m.size()) {
    size_t lf = m.find('\n', start);
    ASSERT_NE(lf, std::string::npos) << "message does not end in CR LF";
    ASSERT_GT(lf, 0u);
    // This also guards the subtraction below. For a lone LF at the start of a later line, m[lf -
    // 1] is the LF of the line before, so the check fails before lf - 1 - start could wrap around.
    ASSERT_EQ(m[lf - 1], '\r') << "bare LF at " << lf;
    EXPECT_LE(lf - 1 - start, 998u);
    EXPECT_EQ(m.substr(start, lf - 1 - start).find('\r'), std::string::npos) << "bare CR";
    start = lf + 1;
  }
}

// Punctuation such as ":" and "(" does not trigger encoding, and neither does a tab. Text that
// needs no encoding comes back byte for byte, the empty string included.
TEST(HeaderWord, EncodesOnlyWhatIsNotPrintableASCII) {
  EXPECT_EQ(EncodeHeaderWord("Quarterly report: Q3 (final)"), "Quarterly report: Q3 (final)");
  EXPECT_EQ(EncodeHeaderWord("tab\tallowed"), "tab\tallowed");
  EXPECT_EQ(EncodeHeaderWord(""), "");
  EXPECT_EQ(EncodeHeaderWord("你好"), "=?utf-8?b?5L2g5aW9?=");
}

// A word of 75 characters leaves 63 for the payload, of which whole Base64 groups fill 60, or 45
// bytes. That is at most fifteen three-byte or eleven four-byte characters. The mixed row puts
// characters of one to four bytes in turn, so cuts at a fixed byte count would soon split one.
TEST(HeaderWord, LongTextSplitsIntoWordsOfAtMost75WithoutCuttingCharacters) {
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"chinese", std::string("季度报告") + std::string(60, 'x') + "季度报告季度报告季度报告季度报告季度报告季度报告"},
      {"emoji", "📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎📎"},
      {"mixed widths", "aé中😀aé中😀aé中😀aé中😀aé中😀aé中😀aé中😀aé中😀aé中😀aé中😀"},
  };
  for (const auto& r : rows) {
    std::string enc = EncodeHeaderWord(r.text);
    std::string joined;
    auto words = Split(enc, " ");
    EXPECT_GT(words.size(), 1u) << r.name;
    for (const auto& w : words) {
      EXPECT_LE(w.size(), 75u) << r.name << ": " << w;
      ASSERT_TRUE(w.starts_with("=?utf-8?b?") && w.ends_with("?=")) << r.name << ": " << w;
      // The prefix "=?utf-8?b?" takes 10 characters and the closing "?=" takes 2, which leaves
      // size - 12 for the payload.
      auto bytes = base64::Decode(w.substr(10, w.size() - 12));
      ASSERT_TRUE(bytes.has_value()) << r.name;
      // Each word is checked by itself, since a decoder may convert words one at a time. The
      // joined bytes alone would look right even with a character cut in two.
      EXPECT_TRUE(utf8::Valid(*bytes)) << r.name << ": a word ends inside a character";
      joined += *bytes;
    }
    EXPECT_EQ(joined, r.text) << r.name;
  }
}

TEST(HeaderWord, InvalidUTF8IsReplacedBeforeEncoding) {
  std::string enc = EncodeHeaderWord("bad \xff byte");
  // The repaired text is 12 bytes and so fits into a single encoded word, which is why one substr
  // reaches the whole payload.
  auto bytes = base64::Decode(enc.substr(10, enc.size() - 12));
  ASSERT_TRUE(bytes.has_value());
  // The byte 0xFF can never occur in UTF-8. It becomes U+FFFD, whose three bytes are EF BF BD, and
  // the text around it stays.
  EXPECT_EQ(*bytes, "bad \xEF\xBF\xBD byte");
}

// Folding may only insert CR LF before white space that is already there, so deleting every CR LF
// must restore the line exactly. The rows with long blank runs tempt a folder to break inside the
// run, which could leave a line of blanks that a reader may take for the end of the headers.
TEST(HeaderWord, FoldingUnfoldsBackAndLeavesNoBlankOnlyLine) {
  struct Row {
    const char* name;
    std::string line;
  } rows[] = {
      {"words", "Subject: " + Join(std::vector<std::string>(30, "word"), " ")},
      {"trailing blanks", "Subject: " + std::string(70, 'x') + std::string(10, ' ')},
      {"long inner blank run", "Subject: a" + std::string(100, ' ') + "b"},
  };
  for (const auto& r : rows) {
    std::string folded = FoldHeaderLine(r.line);
    EXPECT_EQ(ReplaceAll(folded, "\r\n", ""), r.line) << r.name;
    for (const auto& l : Split(folded, "\r\n")) {
      EXPECT_NE(TrimASCII(l), "") << r.name << ": a folded line of white space only";
    }
  }
}

// A blank name yields the bare address without angle brackets. A comma or period forces quotes,
// inside which quotes and backslashes are escaped, while a non-ASCII name becomes an encoded word
// and is not quoted.
TEST(FormatMIMEAddr, NameForms) {
  struct Row {
    const char* name;
    std::string display, address, want;
  } rows[] = {
      {"blank name", "  ", "bob@example.test", "bob@example.test"},
      {"atoms", "Bob Smith", "bob@example.test", "Bob Smith <bob@example.test>"},
      {"comma", "Doe, John", "john@example.test", "\"Doe, John\" <john@example.test>"},
      {"period", "J. Doe", "j@example.test", "\"J. Doe\" <j@example.test>"},
      {"quote and backslash", "Say \"hi\" \\o/", "s@example.test", "\"Say \\\"hi\\\" \\\\o/\" <s@example.test>"},
      {"chinese", "张三", "zs@example.test", "=?utf-8?b?5byg5LiJ?= <zs@example.test>"},
  };
  for (const auto& r : rows) EXPECT_EQ(detail::formatMIMEAddr(r.display, r.address), r.want) << r.name;

  // The middle entry has a blank address and is dropped together with its separator, so no empty
  // element is left between the commas.
  EXPECT_EQ(detail::formatMIMEAddrList({{"A", "a@example.test"}, {"", "  "}, {"", "b@example.test"}}),
            "A <a@example.test>, b@example.test");
}

// Base64 turns 3 bytes into 4 characters, so 57 bytes give 76. The 115 bytes here make two full
// lines and a third with the single byte "z", encoded as "eg==". Empty input gives no line at all,
// not even a CR LF.
TEST(WrapBase64, SeventySixColumnsAndCRLFAfterEveryLine) {
  EXPECT_EQ(detail::wrapBase64(""), "");
  std::string data(57 * 2 + 1, 'z');  // 57 bytes make exactly one 76-character line
  std::string out = detail::wrapBase64(data);
  auto lines = Split(out, "\r\n");
  ASSERT_EQ(lines.size(), 4u);  // three lines and the empty rest after the last CR LF
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1].size(), 76u);
  EXPECT_EQ(lines[2], "eg==");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(base64::Decode(out).value_or(""), data);
}

// The search stops at the blank line, so a Message-ID quoted in the body is not picked up. The
// first match wins in any case, with blanks around the value trimmed. A value that sits on a
// continuation line gives an empty result.
TEST(ExtractMessageIDHeader, HeaderBlockOnlyAnyCase) {
  struct Row {
    const char* name;
    std::string message, want;
  } rows[] = {
      {"canonical", "From: a\r\nMessage-ID: <x.1@h>\r\n\r\nbody", "<x.1@h>"},
      {"lower case, padded", "message-id:   <y@h>  \r\n\r\n", "<y@h>"},
      {"only in body", "From: a\r\n\r\nMessage-ID: <body@h>\r\n", ""},
      {"first wins", "MESSAGE-ID: <1@h>\r\nMessage-ID: <2@h>\r\n\r\n", "<1@h>"},
      {"name alone", "Message-ID:\r\n\r\n", ""},
      {"folded value not joined", "Message-ID:\r\n <f@h>\r\n\r\n", ""},
      {"no header", "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ExtractMessageIDHeader(r.message), r.want) << r.name;
}

TEST(BuildOutgoingMIME, HeaderLinesInOrderWithDateAndMessageID) {
  auto req = Request();
  req.Cc = std::vector<EmailAddress>{{"Doe, John", "john@example.test"}};
  req.Bcc = std::vector<EmailAddress>{{"Hidden", "hidden@example.test"}};
  // The blanks around the value are there to be trimmed, as the In-Reply-To check below shows.
  req.InReplyTo = "  <parent@example.test> ";
  req.References = "<root@example.test> <parent@example.test>";
  std::string m = Built(Account(), req);
  ExpectWellFormedLines(m);

  std::vector<std::string> names;
  Json j = Inspect(m);
  for (const auto& h : j["headers"]) names.push_back(h[0]);
  // The joined list pins both the order and the absence of further headers, so a Bcc line would
  // fail here as well as in the search for the hidden address.
  EXPECT_EQ(Join(names, ","),
            "From,To,Cc,Subject,Date,Message-ID,In-Reply-To,References,MIME-Version,X-Mailer,Content-Type");
  EXPECT_EQ(Header(j, "From"), "Alice Example <alice@example.test>");
  EXPECT_EQ(Header(j, "Cc"), "\"Doe, John\" <john@example.test>");
  EXPECT_EQ(Header(j, "In-Reply-To"), "<parent@example.test>");
  EXPECT_EQ(Header(j, "X-Mailer"), "Corvane/4.1.0 (Windows)");
  EXPECT_EQ(m.find("hidden@example.test"), std::string::npos) << "Bcc must not reach the message";

  std::string id = ExtractMessageIDHeader(m);
  // The expected form is 16 lower-case hex digits, a dot, at least 18 decimal digits and the fixed
  // domain, all inside angle brackets.
  EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{16}\\.[0-9]{18,}@" + std::string(kMessageIDDomain) + ">")))
      << id;
  // Building the same request again must give a new identifier, so it cannot be derived from the
  // content alone.
  EXPECT_NE(ExtractMessageIDHeader(Built(Account(), req)), id);
  EXPECT_TRUE(std::regex_match(Header(j, "Date"),
                               std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                          "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}")))
      << Header(j, "Date");
}

TEST(BuildOutgoingMIME, RFC5322DateForm) {
  EXPECT_EQ(FormatRFC5322Date(Time::FromCivil(2026, 12, 17, 20, 46, 17, 0, 8 * 3600)),
            "Thu, 17 Dec 2026 20:46:17 +0800");
  // The offset is given in seconds: -(3 * 3600 + 30 * 60) is -12600, printed as "-0330" with one
  // sign for hours and minutes together. The date also shows that a one-digit day gets a leading
  // zero.
  EXPECT_EQ(FormatRFC5322Date(Time::FromCivil(2026, 1, 4, 5, 6, 7, 0, -(3 * 3600 + 30 * 60))),
            "Sun, 04 Jan 2026 05:06:07 -0330");
}

TEST(BuildOutgoingMIME, ShapesAndBodies) {
  // The explicit length of 10 keeps the NUL byte, at which a plain literal would end. Attachment
  // content may come as Base64 text in the third field or as raw bytes in the fourth, and the
  // attachments here use both ways.
  OutgoingAttachment image{"logo.png", "image/png", "", std::string("\x89PNG\r\n\x1a\n\0\1", 10), "<logo@x>", true};
  OutgoingAttachment file{"report.pdf", "application/pdf", base64::Encode("%PDF-1.7 data"), "", "", false};
  // The inline flag alone is not enough. Without a content identifier the HTML has nothing to
  // refer to, so the part is expected among the ordinary files.
  OutgoingAttachment inline_no_cid{"photo.jpg", "image/jpeg", "", "JFIF", "", true};
  OutgoingAttachment untyped{"blob", "", "", "raw", "", false};

  struct Row {
    const char* name;
    std::string text, html;
    std::vector<OutgoingAttachment> atts;
    std::string shape;
  } rows[] = {
      {"text and html", "hi", "<b>hi</b>", {}, "multipart/alternative(text/plain,text/html)"},
      {"blank html dropped", "hi", " \n\t ", {}, "multipart/alternative(text/plain)"},
      {"empty text kept", "", "<b>x</b>", {}, "multipart/alternative(text/plain,text/html)"},
      {"inline image", "hi", "<img src=cid:logo@x>", {image},
       "multipart/related(multipart/alternative(text/plain,text/html),image/png)"},
      {"file", "hi", "", {file}, "multipart/mixed(multipart/alternative(text/plain),application/pdf)"},
      {"inline image and file", "hi", "<img src=cid:logo@x>", {image, file},
       "multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/png),application/pdf)"},
      {"inline without content id is a file", "hi", "", {inline_no_cid},
       "multipart/mixed(multipart/alternative(text/plain),image/jpeg)"},
      {"no mime type", "hi", "", {untyped}, "multipart/mixed(multipart/alternative(text/plain),application/octet-stream)"},
  };
  // The layers nest in a fixed order: alternative innermost, related around it only for inline
  // parts, mixed outermost only for files. The text part is kept even when empty, but HTML made of
  // white space is dropped, which leaves an alternative with one child.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto req = Request();
    req.TextBody = r.text;
    req.HTMLBody = r.html;
    req.Attachments = r.atts;
    std::string m = Built(Account(), req);
    ExpectWellFormedLines(m);
    Json j = Inspect(m);
    EXPECT_EQ(Shape(j["tree"]), r.shape);

    // Find the text part wherever the shape put it.
    const Json* alt = &j["tree"];
    while ((*alt)["type"] != "multipart/alternative") alt = &(*alt)["children"][0];
    EXPECT_EQ(Body((*alt)["children"][0]), r.text);
    EXPECT_EQ((*alt)["children"][0]["params"]["charset"], "utf-8");
    EXPECT_EQ(ToLowerASCII((*alt)["children"][0]["cte"].get<std::string>()), "base64");
    if ((*alt)["children"].size() > 1) {
      EXPECT_EQ(Body((*alt)["children"][1]), r.html);
    }
  }
}

TEST(BuildOutgoingMIME, AttachmentPartsCarryNamesIDsAndBytes) {
  auto req = Request();
  std::string png(300, '\0');
  // Since 7 and 256 share no factor, the first 256 steps produce every byte value once, CR, LF and
  // NUL included.
  for (size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>(i * 7);
  req.HTMLBody = "<img src=\"cid:logo@x\">";
  req.Attachments = {
      {"logo.png", "image/png", "", png, "<logo@x>", true},
      {"季度报告（最终版）第三季度财务数据汇总.xlsx", "application/vnd.ms-excel", base64::Encode("sheet"), "", "", false},
      {"say \"hi\" \\ there.txt", "text/plain", "", "quoted name", "", false},
  };
  std::string m = Built(Account(), req);
  ExpectWellFormedLines(m);
  // The Chinese file name goes out as encoded words inside quotes, so the matching defects are
  // waived for this message.
  Json j = Inspect(m, true);
  // With one inline image and two files the outer part is mixed. Its first child is the related
  // part holding the body and the image, and the files follow in request order.
  const Json& related = j["tree"]["children"][0];
  const Json& image = related["children"][1];
  EXPECT_EQ(image["disposition"], "inline");
  EXPECT_EQ(image["filename"], "logo.png");
  EXPECT_EQ(image["content_id"], "<logo@x>");
  EXPECT_EQ(Body(image), png);

  const Json& sheet = j["tree"]["children"][1];
  EXPECT_EQ(sheet["disposition"], "attachment");
  EXPECT_EQ(sheet["filename"], "季度报告（最终版）第三季度财务数据汇总.xlsx");
  EXPECT_EQ(Body(sheet), "sheet");

  const Json& quoted = j["tree"]["children"][2];
  EXPECT_EQ(quoted["filename"], "say \"hi\" \\ there.txt");
  // The name is carried twice, as the file name and as the name parameter of the content type.
  // Quotes and backslashes must be escaped properly in both.
  EXPECT_EQ(quoted["params"]["name"], "say \"hi\" \\ there.txt");
  EXPECT_EQ(Body(quoted), "quoted name");
}

// The 1000 letters encode to 1336 characters, which is 17 full lines and a last one of 44. Every
// line but the last must be exactly full.
TEST(BuildOutgoingMIME, Base64BodiesInSeventySixColumnLines) {
  auto req = Request();
  req.TextBody = std::string(1000, 'a');
  std::string m = Built(Account(), req);
  // The text part's body: the lines between its blank line and the next blank line.
  size_t start = m.find("\r\n\r\n", m.find("text/plain")) + 4;
  size_t end = m.find("\r\n\r\n", start);
  auto lines = Split(m.substr(start, end - start), "\r\n");
  ASSERT_GT(lines.size(), 2u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << i;
  EXPECT_LE(lines.back().size(), 76u);
}

TEST(BuildOutgoingMIME, SubjectsAndNamesReadBack) {
  auto req = Request();
  req.To = std::vector<EmailAddress>{{"张三", "zs@example.test"}, {"", "plain@example.test"},
                                     {"李四 (Finance), HQ", "ls@example.test"}};
  // The subject is too long for one encoded word, so reading it back also proves that the blanks
  // and folds between neighbouring words vanish on decoding.
  req.Subject = "关于第三季度财务报告的最终审核意见以及下一步工作安排的通知（请各部门负责人务必在周五前回复）";
  std::string m = Built(Account(), req);
  ExpectWellFormedLines(m);
  Json j = Inspect(m);
  EXPECT_EQ(Header(j, "Subject"), req.Subject);
  EXPECT_EQ(Header(j, "To"), "张三 <zs@example.test>, plain@example.test, \"李四 (Finance), HQ\" <ls@example.test>");

  req.Subject = "Plain ASCII subject";
  EXPECT_NE(Built(Account(), req).find("\r\nSubject: Plain ASCII subject\r\n"), std::string::npos);
  req.Subject = "";
  // An empty subject keeps its header line, with the blank after the colon, and is not left out.
  EXPECT_NE(Built(Account(), req).find("\r\nSubject: \r\n"), std::string::npos);
}

TEST(BuildOutgoingMIME, ManyRecipientsFoldAndReadBack) {
  auto req = Request();
  std::vector<EmailAddress> to;
  for (int i = 0; i < 60; ++i) to.push_back({"Person " + std::to_string(i), "p" + std::to_string(i) + "@example.test"});
  req.To = to;
  std::string m = Built(Account(), req);
  ExpectWellFormedLines(m);
  Json j = Inspect(m);
  std::string header = Header(j, "To");
  // Looking for each name and address joined by one blank shows that folding neither adds nor
  // removes white space inside an entry.
  for (const auto& a : to) EXPECT_NE(header.find(a.Name + " <" + a.Address + ">"), std::string::npos) << a.Address;
  size_t header_end = m.find("\r\n\r\n");
  // This is stricter than the 998 characters that ExpectWellFormedLines allows: 78 is the length
  // RFC 5322 recommends, and it is applied to the header block only.
  for (const auto& line : Split(m.substr(0, header_end), "\r\n")) EXPECT_LE(line.size(), 78u) << line;
}

TEST(BuildOutgoingMIME, ReadsBackWithTheProjectsParser) {
  auto account = Account();
  account.DisplayName = "李四 财务部";
  auto req = Request();
  req.To = std::vector<EmailAddress>{{"张三", "zs@example.test"}, {"Doe, John", "john@example.test"}};
  req.Cc = std::vector<EmailAddress>{{"", "cc@example.test"}};
  req.Subject = "回复：第三季度报告 — final numbers attached, please review before Friday's meeting";
  // The body has a line with a lone dot and no line break at its end. Both must come back exactly,
  // so nothing may be doubled, trimmed or appended on the way.
  req.TextBody = "第一行\n.\nlast line";
  req.HTMLBody = "<p>第一行</p><img src=\"cid:chart@x\">";
  req.InReplyTo = "<parent@example.test>";
  req.References = "<root@example.test> <parent@example.test>";
  // The content identifier is given here without angle brackets, while other tests pass it with
  // them. The parser's result is expected in the bare form.
  req.Attachments = {{"chart.png", "image/png", "", std::string("\x89PNG\0\1\2", 7), "chart@x", true},
                     {"数据 \"原始\".csv", "text/csv", "", "a,b\r\n1,2\r\n", "", false}};
  std::string m = Built(account, req);
  auto parsed = mime::ParseRawMessage("f::1", m);
  EXPECT_EQ(parsed.Subject, req.Subject);
  EXPECT_EQ(parsed.From.Name, "李四 财务部");
  EXPECT_EQ(parsed.From.Address, "alice@example.test");
  ASSERT_EQ(parsed.To.size(), 2u);
  EXPECT_EQ(parsed.To[0].Name, "张三");
  EXPECT_EQ(parsed.To[1].Name, "Doe, John");
  EXPECT_EQ(parsed.To[1].Address, "john@example.test");
  ASSERT_EQ(parsed.Cc.size(), 1u);
  // Two separate readers of the same header, the parser and ExtractMessageIDHeader, must agree on
  // the identifier.
  EXPECT_EQ(parsed.MessageIDHeader, ExtractMessageIDHeader(m));
  EXPECT_EQ(parsed.InReplyTo, req.InReplyTo);
  EXPECT_EQ(parsed.References, req.References);
  EXPECT_EQ(parsed.TextBody, req.TextBody);
  EXPECT_EQ(parsed.HTMLBody, req.HTMLBody);
  ASSERT_EQ(parsed.Attachments.size(), 2u);
  EXPECT_EQ(parsed.Attachments[0].Filename, "chart.png");
  EXPECT_EQ(parsed.Attachments[0].ContentID, "chart@x");
  EXPECT_TRUE(parsed.Attachments[0].IsInline);
  EXPECT_EQ(parsed.Attachments[1].Filename, "数据 \"原始\".csv");
  EXPECT_EQ(parsed.Attachments[1].MIMEType, "text/csv");
  EXPECT_FALSE(parsed.Attachments[1].IsInline);
}

// An unset list and an empty list are treated alike: neither leaves an empty To or Cc line behind.
// The recipient still reaches the envelope, so the message can be delivered although its headers
// name nobody.
TEST(BuildOutgoingMIME, BccOnlyHasNeitherToNorCc) {
  auto req = Request();
  req.To = std::nullopt;
  req.Cc = std::vector<EmailAddress>{};
  req.Bcc = std::vector<EmailAddress>{{"", "secret@example.test"}};
  std::string m = Built(Account(), req);
  Json j = Inspect(m);
  EXPECT_EQ(Header(j, "To"), "<none>");
  EXPECT_EQ(Header(j, "Cc"), "<none>");
  EXPECT_EQ(Header(j, "Bcc"), "<none>");
  auto env = MakeEnvelope(Account(), req);
  ASSERT_TRUE(env.has_value());
  ASSERT_EQ(env->recipients.size(), 1u);
  EXPECT_EQ(env->recipients[0].address, "secret@example.test");
}

TEST(BuildOutgoingMIME, DisplayFormAddressesBecomeBare) {
  auto req = Request();
  req.To = std::vector<EmailAddress>{{"", "Bob Smith <bob@example.test>"}, {"", "  \"Doe, J\" <j@example.test> "}};
  req.Cc = std::vector<EmailAddress>{{"Carol", " carol@example.test "}};
  std::string m = Built(Account(), req);
  Json j = Inspect(m);
  EXPECT_EQ(Header(j, "To"), "Bob Smith <bob@example.test>, \"Doe, J\" <j@example.test>");
  EXPECT_EQ(Header(j, "Cc"), "Carol <carol@example.test>");

  auto env = MakeEnvelope(Account(), req);
  ASSERT_TRUE(env.has_value());
  std::vector<std::string> rcpts;
  for (const auto& r : env->recipients) rcpts.push_back(r.address);
  EXPECT_EQ(Join(rcpts, ","), "bob@example.test,j@example.test,carol@example.test");
  // The original text is kept beside the bare address, so the form the user typed remains
  // available.
  EXPECT_EQ(env->recipients[0].as_given, "Bob Smith <bob@example.test>");
}

// Each row spoils one field of a valid request. A line break would start a new header line or SMTP
// command, and a blank or ">" inside an address could let the rest be read as command parameters.
// The expected text names the field at fault, so it also shows which check refused the request.
TEST(BuildOutgoingMIME, LineBreaksAndBadAddressesAreRefusedBeforeBuilding) {
  struct Row {
    const char* name;
    std::function<void(MailAccount&, SendEmailRequest&)> spoil;
    std::string want;
  } rows[] = {
      {"subject", [](auto&, auto& r) { r.Subject = "Hi\r\nBcc: victim@example.test"; }, "主题含有回车、换行或空字符，已拒绝发送"},
      {"subject LF", [](auto&, auto& r) { r.Subject = "Hi\nX: y"; }, "主题含有回车、换行或空字符，已拒绝发送"},
      {"subject NUL", [](auto&, auto& r) { r.Subject = std::string("a\0b", 3); }, "主题含有回车、换行或空字符，已拒绝发送"},
      {"to address", [](auto&, auto& r) { r.To->at(0).Address = "bob@example.test>\r\nRCPT TO:<x@y"; },
       "收件人地址含有回车、换行或空字符，已拒绝发送"},
      {"to name", [](auto&, auto& r) { r.To->at(0).Name = "Bob\r\nBcc: x@y"; }, "收件人地址的显示名含有回车、换行或空字符，已拒绝发送"},
      {"cc address", [](auto&, auto& r) { r.Cc = std::vector<EmailAddress>{{"", "c@x\n"}}; }, "抄送地址含有回车、换行或空字符，已拒绝发送"},
      {"bcc address", [](auto&, auto& r) { r.Bcc = std::vector<EmailAddress>{{"", "c@x\r"}}; }, "密送地址含有回车、换行或空字符，已拒绝发送"},
      {"sender name", [](auto& a, auto&) { a.DisplayName = "Alice\r\nX-Evil: 1"; }, "发件人名称含有回车、换行或空字符，已拒绝发送"},
      {"sender address", [](auto& a, auto&) { a.EmailAddress = "alice@example.test\r\nRSET"; }, "发件人地址含有回车、换行或空字符，已拒绝发送"},
      {"in-reply-to", [](auto&, auto& r) { r.InReplyTo = "<a@b>\r\nX: 1"; }, "In-Reply-To含有回车、换行或空字符，已拒绝发送"},
      {"references", [](auto&, auto& r) { r.References = "<a@b>\n<c@d>"; }, "References含有回车、换行或空字符，已拒绝发送"},
      {"file name", [](auto&, auto& r) { r.Attachments = {{"a.txt\"\r\nX: 1", "text/plain", "", "x", "", false}}; },
       "附件文件名含有回车、换行或空字符，已拒绝发送"},
      {"mime type", [](auto&, auto& r) { r.Attachments = {{"a.txt", "text/plain\r\nX: 1", "", "x", "", false}}; },
       "附件类型含有回车、换行或空字符，已拒绝发送"},
      {"content id", [](auto&, auto& r) { r.Attachments = {{"a.png", "image/png", "", "x", "<id>\r\nX: 1", true}}; },
       "附件 Content-ID含有回车、换行或空字符，已拒绝发送"},
      {"blank inside address", [](auto&, auto& r) { r.To->at(0).Address = "bob@example.test NOTIFY=NEVER"; },
       "收件人地址不是有效的邮件地址: bob@example.test NOTIFY=NEVER"},
      {"bracket inside address", [](auto&, auto& r) { r.To->at(0).Address = "bob@example.test> SMTPUTF8"; },
       "收件人地址不是有效的邮件地址: bob@example.test> SMTPUTF8"},
      {"control character", [](auto&, auto& r) { r.To->at(0).Address = "bob\x01@example.test"; }, "收件人地址含有控制字符，已拒绝发送"},
      {"undecodable attachment", [](auto&, auto& r) { r.Attachments = {{"a.bin", "", "QUJD!!!!", "", "", false}}; },
       "附件 a.bin 的 Base64 数据无效"},
  };
  for (const auto& r : rows) {
    // Account and request are made anew for each row, so one row's damage cannot cause the refusal
    // expected of the next.
    auto account = Account();
    auto req = Request();
    r.spoil(account, req);
    auto m = BuildOutgoingMIME(account, req);
    ASSERT_FALSE(m.has_value()) << r.name;
    // Only the start is compared, which leaves room for further detail after the fixed text.
    EXPECT_TRUE(m.error().Text().starts_with(r.want)) << r.name << ": " << m.error().Text();
  }
}

}  // namespace
}  // namespace corvane::protocols::outgoing
