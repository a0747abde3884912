/*
 * Checks how the model records judge and shape text: rule matching, attachment classes, token
 * expiry, names with initials, and template rendering. Each test walks a table of inputs with the
 * expected result, so a new case is usually one more row. RuleMessage supplies the message the
 * rules are tried on, and Today builds the date text that rendering is compared with.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "models/records.h"

namespace corvane::models {
namespace {

// The members hold different words, so a hit tells which text was searched. The recipient and the
// HTML body carry words of their own because rows below require that these are not found.
MailMessage RuleMessage() {
  MailMessage m;
  m.AccountID = "A";
  m.From = {"Li Lei", "li@example.com"};
  m.To = std::vector<EmailAddress>{{"Boss", "boss@corp.example"}};
  m.Subject = "Your INVOICE for May";
  m.Snippet = "See attached";
  m.TextBody = "Total due: 42";
  m.HTMLBody = "<p>报销单 reimburse</p>";
  return m;
}

TEST(MailRule, Matches) {
  // Keywords are split at commas and semicolons, ASCII or full-width, then trimmed, and one hit is
  // enough: of the three in the first row only Invoice occurs. Blank pieces must be dropped,
  // because an empty string is contained in every text and would match any message. For the body,
  // the snippet and the text are joined by a space, so "attached total" spans both. For any, the
  // joint is a line feed, as in "may\nsee".
  struct Row {
    const char* name;
    const char* field;
    const char* keywords;
    // The defaults let a row stop after its keywords, which then means no account given, rule
    // enabled and a match expected.
    const char* account = "";
    bool enabled = true;
    bool want = true;
  } rows[] = {
      {"mixed separators, case folded", "subject", "发票；Invoice, 报销"},
      {"only separators and blanks", "subject", ", ;，　；", "", true, false},
      {"empty keyword text", "any", "", "", true, false},
      {"disabled rule", "subject", "invoice", "", false, false},
      {"ideographic spaces trimmed", "subject", "　INVOICE　"},
      {"body ignores the HTML body", "body", "报销单", "", true, false},
      {"body searches the snippet", "body", "SEE ATT"},
      {"snippet and text body joined by one space", "body", "attached total"},
      {"from is name, space, address", "from", "lei li@"},
      {"from does not search the subject", "from", "invoice", "", true, false},
      {"subject does not search the sender", "subject", "example.com", "", true, false},
      {"capitalised field searches all texts", "Subject", "li@example"},
      {"unknown field searches all texts", "header", "total due"},
      {"any joins texts with line feeds", "any", "may\nsee"},
      {"recipients never searched", "any", "boss", "", true, false},
      {"plain substring, no word boundary", "subject", "voic"},
      {"rule for the message's account", "subject", "invoice", "A"},
      {"rule for another account", "subject", "invoice", "B", true, false},
      {"account compared exactly", "subject", "invoice", "a", true, false},
  };
  const MailMessage msg = RuleMessage();
  for (const auto& r : rows) {
    MailRule rule;
    rule.IsEnabled = r.enabled;
    rule.AccountID = r.account;
    rule.MatchField = r.field;
    rule.MatchKeyword = r.keywords;
    EXPECT_EQ(rule.Matches(msg), r.want) << r.name;
  }

  // Lower-casing is Unicode's, on both sides.
  MailMessage greek = msg;
  // Here the message is in capitals and the keyword is not. The second keyword turns this round,
  // so folding only one side, or only ASCII letters, would fail.
  greek.Subject = "ΣΥΝΑΝΤΗΣΗ Äpfel";
  MailRule rule;
  rule.IsEnabled = true;
  rule.MatchField = rule_field::kSubject;
  rule.MatchKeyword = "συναντ";
  EXPECT_TRUE(rule.Matches(greek));
  rule.MatchKeyword = "ÄPFEL";
  EXPECT_TRUE(rule.Matches(greek));
}

TEST(Attachment, Classify) {
  // The MIME type and the extension both count, without regard to case, and the classes have an
  // order: a.zip sent as an image is a picture, and text/x-zip is a document before it is an
  // archive. The extension comes from the last path part after its last dot, so dir.zip/file has
  // none and report.tar.gz counts as gz.
  struct Row {
    const char* filename;
    const char* mime;
    const char* want;
  } rows[] = {
      {"invoice.PDF", "", "文档"},
      {"setup.exe", "application/octet-stream", "压缩包"},
      {"photo", "IMAGE/PNG", "图片"},
      {"C:\\a.b\\file", "", "其他"},
      {"dir.zip/file", "", "其他"},
      {"report.tar.gz", "", "压缩包"},
      {"notes", "text/x-zip", "文档"},
      {"a.zip", "image/svg+xml", "图片"},
      {"scan.HEIC", "application/octet-stream", "图片"},
      {"sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "文档"},
      {"deck", "application/vnd.ms-PowerPoint", "文档"},
      {"bundle", "application/x-7z-compressed", "压缩包"},
      {"README.md", "", "文档"},
      {"trailing.", "", "其他"},
      {"", "", "其他"},
      {"data.bin", "application/octet-stream", "其他"},
  };
  for (const auto& r : rows) EXPECT_EQ(ClassifyAttachment(r.filename, r.mime), r.want) << r.filename << " " << r.mime;
}

TEST(OAuthTokenBundle, IsExpiredWithTwoMinuteMargin) {
  // The limit is 120 seconds, probed one second to either side. The 121 s row allows just under a
  // second between setting the time and asking, which is ample for two neighbouring calls.
  struct Row {
    const char* name;
    bool zero;
    int seconds_from_now;
    bool want;
  } rows[] = {
      {"zero time never expires", true, 0, false},
      {"119 s left", false, 119, true},
      {"121 s left", false, 121, false},
      {"an hour left", false, 3600, false},
      {"already past", false, -5, true},
  };
  for (const auto& r : rows) {
    OAuthTokenBundle b;
    // For the zero row the member keeps its default, which stands for a token without an expiry
    // and not for one that ran out long ago.
    if (!r.zero) b.ExpiresAt = Time::Now().Add(std::chrono::seconds(r.seconds_from_now));
    EXPECT_EQ(b.IsExpired(), r.want) << r.name;
  }
}

TEST(EmailAddress, DisplayNameAndInitials) {
  struct Row {
    const char* name;
    const char* address;
    const char* display;
    const char* initials;
  } rows[] = {
      {"", "", "", "?"},
      {"  李 雷 ", "li@example.com", "李 雷", "李"},
      {"\u3000李雷\u3000", "", "李雷", "李"},
      {"mary-jane", "", "mary-jane", "MJ"},
      {"", "bob@xmail.com", "bob@xmail.com", "BX"},
      {"   ", "  carl.d@z.org ", "  carl.d@z.org ", "CD"},
      {"john smith", "j@s", "john smith", "JS"},
      {"alice", "a@b", "alice", "A"},
      {"", "@x", "@x", "@"},
      {"élodie durand", "", "élodie durand", "é"},
      {"ann__lee", "", "ann__lee", "AL"},
      {"o\u00A0brien", "", "o\u00A0brien", "OB"},
      {"\xFF bad", "", "\xFF bad", "\uFFFD"},
  };
  for (const auto& r : rows) {
    EmailAddress a{r.name, r.address};
    EXPECT_EQ(a.DisplayName(), r.display) << r.name << "|" << r.address;
    EXPECT_EQ(a.Initials(), r.initials) << r.name << "|" << r.address;
  }
}

std::string Today() {
  CivilTime c = Time::Now().Civil();
  // Month and day are not padded with zeros, for instance 2026年1月5日, and must match the form
  // Render writes.
  return std::to_string(c.year) + "年" + std::to_string(c.month) + "月" + std::to_string(c.day) + "日";
}

TEST(MailTemplate, Render) {
  MailTemplate t;
  // Only the exact spelling is replaced, so inner blanks, a capital D and a missing end all stay.
  // In {{{{date}}}} the inner pair is filled and the outer braces remain as text.
  t.Subject = "{{日期}}|{{date}}|{{ date }}|{{Date}}|{{{{date}}}}|{{date";
  t.Body = "{{收件人}}/{{recipient}}/{{发件人}}/{{sender}}/{{项目名}}";
  // Kept for the comparison at the end, which shows that rendering leaves the template itself
  // unchanged.
  const MailTemplate original = t;

  struct Row {
    const char* name;
    const char* sender;
    const char* recipient;
    // Extra values go by exact key. Setting sender to Lee changes {{sender}}, while {{发件人}} keeps
    // the argument Li. A blank recipient leaves its placeholders standing, but an empty sender
    // replaces them with nothing.
    std::map<std::string, std::string> extra;
    const char* want_body;
  } rows[] = {
      {"empty recipient stays, empty sender fills", "", "", {}, "{{收件人}}/{{recipient}}///{{项目名}}"},
      {"blank recipient stays", "Li", " \u3000", {}, "{{收件人}}/{{recipient}}/Li/Li/{{项目名}}"},
      {"all built-ins", "Li", "王经理", {}, "王经理/王经理/Li/Li/{{项目名}}"},
      {"extra fills and overrides", "Li", "王", {{"项目名", "Corvane"}, {"sender", "Lee"}}, "王/王/Li/Lee/Corvane"},
      {"extra supplies the recipient", "Li", "", {{"recipient", "Bo"}}, "{{收件人}}/Bo/Li/Li/{{项目名}}"},
  };
  for (const auto& r : rows) {
    std::string today = Today();
    RenderedTemplate got = t.Render(r.sender, r.recipient, r.extra);
    if (Today() != today) got = t.Render(r.sender, r.recipient, r.extra);  // the day turned over
    EXPECT_EQ(got.Subject, today + "|" + today + "|{{ date }}|{{Date}}|{{" + today + "}}|{{date") << r.name;
    EXPECT_EQ(got.Body, r.want_body) << r.name;
  }
  EXPECT_EQ(t, original);
}

}  // namespace
}  // namespace corvane::models
