/*
 * Builds each body by string appending: a fixed head, an open pair of nested layout tables, as
 * many generated article rows as the byte target allows, then a footer that closes the tables.
 * GenerateNewsletters picks the targets and calls one Builder for the messages in index order.
 * Words, hex tokens, paragraph counts and image choices all come from that Builder's single random
 * engine, so a message's text depends on the draws made for the messages before it. Adding,
 * removing or reordering a draw therefore changes everything generated after it.
 */
#include "newsletter_corpus.h"

#include <cmath>
#include <random>

#include "common/base64.h"

namespace corvane::bench {
namespace {

// Entries go into the markup unescaped, both as text and inside alt="...", so each must already be
// valid HTML; that is why the ampersand is stored as an entity. A double quote in an entry would
// end the attribute early.
const char* const kWords[] = {
    "newsletter", "update",  "product", "launch", "offer", "weekly", "digest", "your", "account", "team",
    "design",     "release", "notes",   "the",    "and",   "with",   "more",   "read", "today", "new",
    "本周",       "精选",    "优惠",    "活动",   "更新",  "お知らせ", "キャンペーン", "무료", "배송", "&amp;",
};

class Builder {
 public:
  explicit Builder(unsigned seed) : rng_(seed) {}

  // target_bytes is approximate: the fixed parts are written whatever the target, and the last
  // article or the footer may run past it. index is zero-based, so index 0 gives the ID
  // "INBOX::1".
  models::MailMessage Message(size_t target_bytes, size_t index) {
    models::MailMessage m;
    m.ID = "INBOX::" + std::to_string(index + 1);
    std::string& h = m.HTMLBody;
    h.reserve(target_bytes + 4096);
    h += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"
         "<title>" + Sentence(6) + "</title>"
         "<style type=\"text/css\">"
         "body{margin:0;padding:0;-webkit-text-size-adjust:100%}"
         "table,td{border-collapse:collapse;mso-table-lspace:0pt;mso-table-rspace:0pt}"
         "img{border:0;outline:none;text-decoration:none;display:block}"
         ".btn a{background:#0b5fff url(https://cdn.example-esp.com/img/btn.png) no-repeat;color:#fff !important}"
         "@media only screen and (max-width:620px){.wrap{width:100% !important}.col{display:block !important}}"
         "</style>"
         "<!--[if mso]><style>td{font-family:Arial,sans-serif}</style><![endif]--></head>\n"
         "<body style=\"margin:0;padding:0;background-color:#f2f3f5\">\n";
    h += "<img src=\"https://t.example-esp.com/open.gif?u=" + Hex(16) +
         "\" width=\"1\" height=\"1\" style=\"display:none\" alt=\"\">\n";
    // Both tables stay open here, so whatever is appended before the footer has to be a complete
    // row of the inner one.
    h += "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
         "bgcolor=\"#f2f3f5\"><tr><td align=\"center\" style=\"padding:24px 0\">\n"
         "<table class=\"wrap\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
         "style=\"background:#ffffff;border-radius:6px\">\n"
         "<tr><td style=\"padding:20px 24px;border-bottom:1px solid #e5e7eb\">"
         "<img src=\"cid:logo@example-esp.com\" width=\"140\" height=\"40\" alt=\"Logo\" "
         "style=\"display:block;width:140px;height:40px\"></td></tr>\n";
    models::MailAttachment logo;
    logo.ID = m.ID + "::att-1";
    // The angle brackets belong to the Content-ID header form; the cid: URL in the body names the
    // same ID without them, and the two must stay in step.
    logo.ContentID = "<logo@example-esp.com>";
    logo.MIMEType = "image/png";
    logo.IsInline = true;
    logo.DataB64 = base64::EncodeStd(std::string(1200, '\x89'));
    m.Attachments.push_back(logo);

    // Stops once fewer than 1500 bytes or so remain, leaving them to the footer: with a target of
    // 5120, no article starts at 3620 bytes or more. The condition also keeps the unsigned
    // subtraction for the room from wrapping.
    int article = 0;
    while (h.size() + 1500 < target_bytes) Article(h, ++article, target_bytes - h.size());
    h += "<tr><td style=\"padding:16px 24px;font:12px/18px Arial,sans-serif;color:#6b7280\">"
         "You receive this because you subscribed. <a href=\"https://click.example-esp.com/unsubscribe?u=" + Hex(12) +
         "&amp;l=zh\" style=\"color:#6b7280\">Unsubscribe</a> &middot; "
         "<a href=\"https://click.example-esp.com/prefs?u=" + Hex(12) + "\">Email preferences</a><br>"
         "Example Co., 1 Market St &copy; 2024</td></tr>\n"
         "</table></td></tr></table>\n"
         "<img src=\"https://mailtrack.example.net/pixel.gif?id=" + Hex(10) + "\" width=\"1\" height=\"1\">\n"
         "</body></html>\n";
    return m;
  }

 private:
  std::string Sentence(int words) {
    std::string s;
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    for (int i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += kWords[pick(rng_)];
    }
    return s;
  }
  std::string Hex(int n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += digits[rng_() % 16];
    return s;
  }

  // Appends one complete table row. n ties the article's links, and its remote image if it has
  // one, together by number; room is the number of bytes left before the target.
  void Article(std::string& h, int n, size_t room) {
    std::string id = std::to_string(n);
    h += "<tr><td class=\"col\" style=\"padding:16px 24px;font-family:Arial,Helvetica,sans-serif;font-size:15px;"
         "line-height:22px;color:#1f2937\">\n"
         "<h2 style=\"margin:0 0 8px;font-size:20px;line-height:26px;color:#111827\">" + Sentence(5) + "</h2>\n";
    // Now and then a large inline image written as a data URL.
    if (rng_() % 12 == 0 && room > 60000) {
      // At most 43,999 raw bytes, which become 58,668 in base64, so the image alone fits in the
      // 60,000 bytes of room required above.
      h += "<img src=\"data:image/jpeg;base64," + base64::EncodeStd(std::string(24000 + rng_() % 20000, 'j')) +
           "\" width=\"552\" alt=\"\">\n";
    } else {
      h += "<img src=\"https://cdn.example-esp.com/img/" + id + "-" + Hex(6) +
           ".jpg\" width=\"552\" height=\"276\" alt=\"" + Sentence(3) +
           "\" style=\"display:block;width:100%;max-width:552px;height:auto;border-radius:4px\">\n";
    }
    // Two to four paragraphs.
    int paragraphs = 2 + static_cast<int>(rng_() % 3);
    for (int p = 0; p < paragraphs; ++p) {
      h += "<p style=\"margin:12px 0\">" + Sentence(14) + " <a href=\"https://click.example-esp.com/c?u=" + Hex(8) +
           "&amp;a=" + id + "\" style=\"color:#0b5fff;text-decoration:underline\">" + Sentence(2) + "</a>, <b>" +
           Sentence(2) + "</b>&nbsp;" + Sentence(10) + ".</p>\n";
    }
    h += "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>"
         "<td class=\"btn\" bgcolor=\"#0b5fff\" style=\"border-radius:4px;background:#0b5fff "
         "url('https://cdn.example-esp.com/img/grad.png') repeat-x\">"
         "<a href=\"https://click.example-esp.com/r?a=" + id + "\" target=\"_blank\" "
         "style=\"display:inline-block;padding:10px 18px;color:#ffffff;font-weight:bold;text-decoration:none\">"
         "Read more &rarr;</a></td></tr></table>\n</td></tr>\n";
  }

  std::mt19937 rng_;
};

}  // namespace

std::vector<models::MailMessage> GenerateNewsletters(size_t count, unsigned seed) {
  Builder b(seed);
  std::vector<models::MailMessage> out;
  // Even steps between the logarithms give a constant ratio between neighbouring sizes: with three
  // messages, the middle one aims at about 103,600 bytes, the geometric mean of the two ends.
  const double lo = std::log(5.0 * 1024), hi = std::log(2.0 * 1024 * 1024);
  for (size_t i = 0; i < count; ++i) {
    // A single message would divide by zero here, so it takes the smallest size instead.
    double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
    out.push_back(b.Message(static_cast<size_t>(std::exp(lo + t * (hi - lo))), i));
  }
  return out;
}

}  // namespace corvane::bench
