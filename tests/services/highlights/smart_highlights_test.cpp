// Smart highlights and unsubscribe links, one table each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/highlights/smart_highlights.h"
#include "services/highlights/unsubscribe_link.h"

namespace corvane::services {
namespace {

// "kind=value" per highlight, in order.
std::vector<std::string> Found(const std::string& subject, const std::string& body) {
  std::vector<std::string> out;
  for (const auto& h : ExtractSmartHighlights(subject, body)) out.push_back(h.Kind + "=" + h.CopyValue);
  return out;
}

// Each row gives a subject and a body with the highlights expected from them. At most one of each
// kind is expected, in the order code, tracking number, amount, wherever they stand in the text:
// in the row with all three, the amount comes first in the mail and last in the result.
TEST(ExtractSmartHighlights, Cases) {
  struct Case {
    const char* name;
    std::string subject;
    std::string body;
    std::vector<std::string> want;
  };
  // Fills the 4000 characters that are searched. Text appended to it starts at character 4001 and
  // is not seen, while 3990 of these letters plus the ten of "OTP 123456" end exactly at 4000.
  const std::string far(4000, 'a');
  // Shows that the limit counts characters: 1000 of these, 2990 letters and the eight of "OTP
  // 4321" make 3998 characters but 5998 bytes, and the code is still found.
  std::string wide;  // 1000 characters, 3000 bytes
  for (int i = 0; i < 1000; ++i) wide += "中";
  // Neighbouring rows mark the edges of a rule. Eight digits still make a code and nine do not;
  // after "SF", nine digits make a tracking number and eight do not.
  const std::vector<Case> cases = {
      {"english code in the subject", "Your code is 482913", "", {"verificationCode=482913"}},
      {"chinese code with full-width colon", "", "验证码：8848，5分钟内有效", {"verificationCode=8848"}},
      {"nine digits are no code", "", "验证码 123456789", {}},
      {"letters end the gap", "", "Your verification code is 123456", {}},
      {"passcode", "", "Passcode - 20240611", {"verificationCode=20240611"}},
      {"OTP in any case", "", "otp: 0042", {"verificationCode=0042"}},
      {"CJK text in the gap", "", "您的动态码为：556677（请勿泄露）", {"verificationCode=556677"}},
      {"gap longer than 16", "", "验证码是这个这个这个这个这个这个这个这个 1234", {}},
      {"subject code wins over body code", "验证码 1111", "验证码 2222", {"verificationCode=1111"}},
      {"code past 4000 characters is not seen", "", far + " OTP 123456", {}},
      {"code just inside 4000 characters", "", far.substr(0, 3990) + "OTP 123456", {"verificationCode=123456"}},
      {"4000 counts characters, not bytes", "", wide + std::string(2990, 'a') + "OTP 4321", {"verificationCode=4321"}},
      {"tracking number upper-cased", "", "运单号 sf1234567890 已发出", {"trackingNumber=SF1234567890"}},
      {"eight digits are no tracking number", "", "SF12345678", {}},
      {"nine digits make a tracking number", "", "SF123456789", {"trackingNumber=SF123456789"}},
      {"a one-digit amount", "", "$5", {"amount=$5"}},
      {"digits after a long body's prefix are not read", "", far + " $5", {}},
      {"tracking number next to CJK", "", "快递JD0012345678901到了", {"trackingNumber=JD0012345678901"}},
      {"amount with thousands", "", "合计 ¥1,234.56 元", {"amount=¥1,234.56"}},
      {"amount RMB with a space", "", "RMB 300", {"amount=RMB 300"}},
      {"amount without separators taken whole", "", "¥12345.67", {"amount=¥12345.67"}},
      {"full-width yen", "", "￥88", {"amount=￥88"}},
      {"dollar then a space is no amount", "", "$ 5", {}},
      {"USD", "", "usd49.99", {"amount=usd49.99"}},
      {"all three in order", "订单 ¥99.00", "快递 YT123456789012 验证码 7788",
       {"verificationCode=7788", "trackingNumber=YT123456789012", "amount=¥99.00"}},
      {"invalid UTF-8 is read as replacement characters", "\xFF\xFE", "\xC3 OTP 9911 \xE2\x82", {"verificationCode=9911"}},
      {"nothing", "Hello", "Nothing to see", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.subject, c.body), c.want) << c.name;

  // The ID joins the kind and the value with "::", while the label puts a Chinese word before the
  // value.
  auto h = ExtractSmartHighlights("Your code is 482913", "");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].ID, "verificationCode::482913");
  EXPECT_EQ(h[0].Label, "验证码 482913");
  auto t = ExtractSmartHighlights("", "sf1234567890");
  ASSERT_EQ(t.size(), 1u);
  // The ID and label use the upper-cased number, so the same parcel written in either case gets
  // one ID.
  EXPECT_EQ(t[0].ID, "trackingNumber::SF1234567890");
  EXPECT_EQ(t[0].Label, "运单 SF1234567890");
  auto a = ExtractSmartHighlights("", "RMB 300");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Label, "金额 RMB 300");
}

// Link text is tried first, then the link address, then the plain-text part line by line; an empty
// result means that no link was found.
TEST(ExtractUnsubscribeURL, Cases) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
    std::string want;
  };
  // The prefix is 18 bytes long, so 1007 letters bring the URL to 1025 bytes, the length the table
  // expects to be rejected.
  const std::string long_url = "https://e.example/" + std::string(1025 - 18, 'u');
  // In the nested markup row the line break splits the phrase, so the first link does not match,
  // while a span around the whole phrase does no harm. In the plain-text rows, closing punctuation
  // after the URL is not part of it.
  const std::vector<Case> cases = {
      {"anchor text wins over an earlier URL",
       "<a href=\"https://e.example/unsubscribe?id=1\">Settings</a> <a href='https://e.example/u?id=2'><b>Unsubscribe</b></a>",
       "", "https://e.example/u?id=2"},
      {"first URL naming it when no text does",
       "<a href=\"https://e.example/home\">Home</a><a href=\"https://e.example/opt-out/1\">here</a>"
       "<a href=\"https://e.example/unsubscribe/2\">there</a>",
       "", "https://e.example/opt-out/1"},
      {"&amp; read as &, trailing ). cut", "<a href=\"https://e.example/u?a=1&amp;b=2).\">退订</a>", "",
       "https://e.example/u?a=1&b=2"},
      {"only http and https", "<a href=\"mailto:unsubscribe@e.example\">unsubscribe</a>", "", ""},
      {"1025 bytes rejected, search goes on",
       "<a href=\"" + long_url + "\">unsubscribe</a><a href=\"http://e.example/x\">Manage  subscription</a>", "",
       "http://e.example/x"},
      {"text inside nested markup", "<A HREF=\"https://e.example/p\" class=x><span>配信<br>停止</span></A>"
       "<a href=\"https://e.example/q\"><span>配信停止</span></a>", "", "https://e.example/q"},
      {"falls back to the plain text", "<p>no links</p>", "Hello\r\n退订请点击 https://e.example/t?x=1.\nbye",
       "https://e.example/t?x=1"},
      {"line without a word is skipped", "", "https://e.example/a\nTo opt out: (https://e.example/b)", "https://e.example/b"},
      {"nothing", "<a href=\"https://e.example\">Read more</a>", "Thanks", ""},
      {"invalid UTF-8 around the link", "\xFF<a href=\"https://e.example/z\">\xC3 unsubscribe</a>", "", "https://e.example/z"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractUnsubscribeURL(c.html, c.text), c.want) << c.name;

  // Only the first 250 anchors are looked at.
  std::string many;
  // None of these filler links mentions unsubscribing in its text or address, so only the link
  // appended after them can match. As number 251 it is ignored.
  for (int i = 0; i < 250; ++i) many += "<a href=\"https://e.example/" + std::to_string(i) + "\">x</a>";
  EXPECT_EQ(ExtractUnsubscribeURL(many + "<a href=\"https://e.example/u\">unsubscribe</a>", ""), "");
  // Cutting after the first "</a>", which is four characters long, leaves 249 fillers. The same
  // link is now number 250 and is found, which fixes the limit from both sides.
  EXPECT_EQ(ExtractUnsubscribeURL(many.substr(many.find("</a>") + 4) + "<a href=\"https://e.example/u\">unsubscribe</a>", ""),
            "https://e.example/u");
}

}  // namespace
}  // namespace corvane::services
