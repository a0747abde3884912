/*
 * Exercises the pieces of the SMTP client that work without a connection, by calling them directly
 * and comparing exact results. Reply lines go one at a time into a parser that keeps state until a
 * final line completes the reply or a bad one is refused. Message text is turned into a DATA
 * block, and the login mechanisms are driven by hand through Start and then Next, the order a real
 * exchange uses. Most cases are rows of a table whose name or host is printed on failure.
 */
#include <gtest/gtest.h>

#include "protocols/smtp/data_encoding.h"
#include "protocols/smtp/login_auth.h"
#include "protocols/smtp/plain_auth.h"
#include "protocols/smtp/reply.h"
#include "protocols/smtp/xoauth2_auth.h"

namespace corvane::protocols::smtp {
namespace {

// Feeds lines until a reply completes; the text, "more" when none did, or
// "error: ..." for a refused line.
std::string FeedAll(const std::vector<std::string>& lines) {
  // A new parser for each call, so a continuation left pending by one row cannot affect the next.
  ReplyParser p;
  for (const auto& l : lines) {
    // The result has two levels: an error for a refused line, otherwise an optional that stays
    // empty while more lines are due.
    auto r = p.Feed(l);
    if (!r) return "error: " + r.error().Text();
    if (*r) return (*r)->Text();
  }
  return "more";
}

// The lines of a reply are joined with spaces behind a single code. In the last row the escape
// byte appears as "?", so text from a server cannot steer a terminal or a log; the literal is six
// bytes long, the escape being one of them.
TEST(ReplyParser, Replies) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::string want;
  } rows[] = {
      {"single", {"250 OK"}, "250 OK"},
      {"code alone", {"354"}, "354"},
      {"multi-line", {"250-mail.example.test", "250-8BITMIME", "250 SMTPUTF8"},
       "250 mail.example.test 8BITMIME SMTPUTF8"},
      {"enhanced code kept", {"535 5.7.8 Authentication credentials invalid"},
       "535 5.7.8 Authentication credentials invalid"},
      {"continuation pending", {"250-first"}, "more"},
      {"letters", {"hello there"}, "error: smtp: malformed reply \"hello there\""},
      {"short", {"25"}, "error: smtp: malformed reply \"25\""},
      {"no separator", {"250OK"}, "error: smtp: malformed reply \"250OK\""},
      {"first digit 1", {"150 go on"}, "error: smtp: malformed reply \"150 go on\""},
      {"first digit 6", {"650 what"}, "error: smtp: malformed reply \"650 what\""},
      {"second digit 6", {"260 what"}, "error: smtp: malformed reply \"260 what\""},
      {"code changes", {"250-a", "251 b"}, "error: smtp: reply code changed within a multi-line reply \"251 b\""},
      {"control bytes hidden", {std::string("x\x1b[31m", 6)}, "error: smtp: malformed reply \"x?[31m\""},
  };
  for (const auto& r : rows) EXPECT_EQ(FeedAll(r.lines), r.want) << r.name;
}

TEST(ReplyParser, EndlessContinuationIsRefused) {
  ReplyParser p;
  // Starts as a success with no reply in it, so that the loop condition holds for the first round.
  Result<std::optional<Reply>> last = std::optional<Reply>();
  // Runs up to kMaxLines + 1 times, one line more than the limit, and stops at the first refusal.
  for (size_t i = 0; i <= ReplyParser::kMaxLines && last; ++i) last = p.Feed("250-x");
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().Text(), "smtp: reply has too many lines");
}

// A lone CR or LF becomes CRLF before line starts are judged, so a dot after a bare LF is doubled
// too. Exactly one dot is added: "..two" becomes "...two". A single "." passes through every step:
// doubled, given a line end, then followed by the terminator, which gives "..\r\n.\r\n".
TEST(EncodeDataBlock, DotStuffingAndLineEnds) {
  struct Row {
    const char* name;
    std::string in, want;
  } rows[] = {
      {"empty", "", ".\r\n"},
      {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"final line end added", "a\r\nb", "a\r\nb\r\n.\r\n"},
      {"bare lf", "a\nb\n", "a\r\nb\r\n.\r\n"},
      {"bare cr", "a\rb", "a\r\nb\r\n.\r\n"},
      {"leading dot", ".hidden\r\n..two\r\n", "..hidden\r\n...two\r\n.\r\n"},
      {"lone dot line", "a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
      {"dot after bare lf", "a\n.\n", "a\r\n..\r\n.\r\n"},
      {"dot at very start", ".", "..\r\n.\r\n"},
      {"dot inside line untouched", "a.b\r\n", "a.b\r\n.\r\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(EncodeDataBlock(r.in), r.want) << r.name;
}

TEST(Mechanisms, PlainRefusesCleartextOffLocalhost) {
  detail::plainAuth plain("", "u@example.test", "pw");
  struct Row {
    const char* host;
    bool tls;
    bool ok;
  } rows[] = {
      {"localhost", false, true}, {"127.0.0.1", false, true}, {"::1", false, true}, {"[::1]", false, true},
      {"127.0.0.2", false, false}, {"smtp.example.test", false, false}, {"smtp.example.test", true, true},
  };
  for (const auto& r : rows) {
    auto s = plain.Start({r.host, r.tls, {}});
    EXPECT_EQ(s.has_value(), r.ok) << r.host;
    if (s) {
      EXPECT_EQ(s->mechanism, "PLAIN");
      // NUL, 14 bytes of user name, NUL and 2 bytes of password make 18.
      EXPECT_EQ(s->initial_response, std::string("\0u@example.test\0pw", 18));
    } else {
      EXPECT_EQ(s.error().Text(), "unencrypted connection");
    }
  }
  EXPECT_FALSE(plain.Next("", true).has_value());
}

TEST(Mechanisms, LoginAnswersPromptsAndRefusesUnknownOnes) {
  detail::loginAuth login("u@example.test", "pw", false);
  auto refused = login.Start({"smtp.example.test", false, {}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "拒绝在未加密连接上发送 SMTP 登录凭据");
  auto start = login.Start({"smtp.example.test", true, {}});
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->mechanism, "LOGIN");
  // LOGIN sends nothing along with AUTH; the user name waits for the first prompt.
  EXPECT_FALSE(start->initial_response.has_value());
  EXPECT_TRUE(detail::loginAuth("u", "p", true).Start({"smtp.example.test", false, {}}).has_value());

  EXPECT_EQ(login.Next("Username:", true).value(), "u@example.test");
  EXPECT_EQ(login.Next("User Name\0", true).value(), "u@example.test");
  EXPECT_EQ(login.Next("PASSWORD:", true).value(), "pw");
  // Once the server expects no more, the text is not examined and there is nothing to send, so
  // even an unknown prompt is no error here.
  EXPECT_EQ(login.Next("anything", false).value(), std::nullopt);
  auto unknown = login.Next("Your mother's maiden name:", true);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Text(), "无法识别的 SMTP LOGIN 提示: \"Your mother's maiden name:\"");
}

TEST(Mechanisms, XOAUTH2InitialResponseAndErrorChallenge) {
  detail::xoauth2Auth x("u@example.test", "tok", false);
  auto refused = x.Start({"smtp.example.test", false, {}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "拒绝在未加密连接上发送 OAuth2 令牌");
  auto start = x.Start({"smtp.example.test", true, {}});
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->mechanism, "XOAUTH2");
  // The literal is split after \x01 because the "a" of "auth" is a hex digit and would otherwise
  // become part of the escape.
  EXPECT_EQ(start->initial_response, "user=u@example.test\x01" "auth=Bearer tok\x01\x01");
  // The server's error report is answered with an empty response rather than an error, so the
  // exchange can go on to the final refusal. An empty string is still sent; nullopt means that
  // nothing is.
  EXPECT_EQ(x.Next("{\"status\":\"401\"}", true).value(), "");
  EXPECT_EQ(x.Next("", false).value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::protocols::smtp
