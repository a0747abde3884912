// Quoting, checks of caller text, and the command encoder.
#include <gtest/gtest.h>

#include "protocols/imap/command.h"
#include "protocols/imap/quote.h"

namespace corvane::protocols::imap {
namespace {

TEST(QuoteTest, QuotesAndUnescapes) {
  EXPECT_EQ(QuoteIMAP(R"(pa"ss\word)"), R"("pa\"ss\\word")");
  // The length 6 is explicit because the bytes include a NUL, at which a plain const char* would
  // end. CR, LF and NUL are dropped, not escaped.
  EXPECT_EQ(QuoteIMAP(std::string("a\r\nb\0c", 6)), "\"abc\"");
  EXPECT_EQ(QuoteIMAP(""), "\"\"");
  EXPECT_EQ(UnescapeIMAPQuoted(R"(a\"b\\c)"), R"(a"b\c)");
}

TEST(QuoteTest, FlagsMustBeAtoms) {
  for (const char* good : {"\\Seen", "\\Flagged", "$Label1", "Junk", "\\Deleted"}) {
    EXPECT_TRUE(CheckFlag(good)) << good;
  }
  // The first row would close the flag list early and open another; such text must fail as a
  // whole, not be cut short.
  struct Row {
    const char* flag;
    const char* error;
  } bad[] = {
      {"\\Seen) (\\Deleted", "invalid IMAP flag \"\\Seen) (\\Deleted\""},
      {"\\Seen\r\nU9 LOGOUT", "flag contains CR, LF or NUL"},
      {"", "invalid IMAP flag \"\""},
      {"\\", "invalid IMAP flag \"\\\""},
      {"a b", "invalid IMAP flag \"a b\""},
      {"{5}", "invalid IMAP flag \"{5}\""},
  };
  for (const auto& r : bad) {
    auto st = CheckFlag(r.flag);
    ASSERT_FALSE(st) << r.flag;
    EXPECT_EQ(st.error().Text(), r.error);
  }
  EXPECT_TRUE(CheckFlagList("\\Seen \\Flagged"));
  // An empty list is valid although an empty flag is not.
  EXPECT_TRUE(CheckFlagList(""));
  EXPECT_FALSE(CheckFlagList("\\Seen )"));
}

TEST(CommandTest, QuotesSevenBitAndSendsEightBitAsLiteral) {
  Command ascii("SELECT ");
  ascii.String("Sent \"x\"", "mailbox name");
  EXPECT_EQ(ascii.chunks(), (std::vector<std::string>{"SELECT \"Sent \\\"x\\\"\""}));

  Command utf8("UID SEARCH HEADER ");
  utf8.String("Message-ID", "header field").Raw(" ").String("é", "search value");
  // A chunk ends where the client has to wait for the server's go-ahead. {2} counts bytes: é takes
  // two in UTF-8.
  EXPECT_EQ(utf8.chunks(), (std::vector<std::string>{"UID SEARCH HEADER \"Message-ID\" {2}\r\n", "é"}));
  EXPECT_FALSE(utf8.error());

  Command bad("DELETE ");
  // Unlike QuoteIMAP, which drops such bytes, String() refuses them and keeps the error for the
  // caller to read.
  bad.String("Trash\r\nU0002 DELETE INBOX", "mailbox name");
  ASSERT_TRUE(bad.error());
  EXPECT_EQ(bad.error()->Text(), "mailbox name contains CR, LF or NUL");
}

}  // namespace
}  // namespace corvane::protocols::imap
