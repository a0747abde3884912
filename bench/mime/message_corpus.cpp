/*
 * Builds whole raw mail messages, headers and MIME body, as strings from a seeded random
 * generator. A corpus function makes one Generator and asks it for message after message; each
 * gets a header block that is left open, and a body builder that adds its own Content-Type, the
 * blank line and the content. Text is made as UTF-8, then converted to another charset where a
 * shape calls for it, and last put into quoted-printable or Base64. All choices and sizes draw
 * from the one generator, so adding, dropping or moving a single draw changes everything generated
 * after it.
 */
#include "message_corpus.h"

#include <iconv.h>

#include <random>

#include "common/base64.h"

namespace corvane::bench {

namespace {

// Text picks from this list with the fixed range 0 to 19, so a change in the number of words must
// be matched there.
const char* kWords[] = {"mail", "meeting", "report", "quarter", "update", "invoice", "project", "team",
                        "schedule", "review", "budget", "release", "café", "naïve", "weekly", "digest",
                        "launch", "customer", "travel", "notes"};
// Charsets converts this sentence to GBK and the next one to ISO-2022-JP, so an edit must keep to
// characters those sets contain.
const char* kChinese = "您好，这是本周的项目进度报告，请查收附件并回复意见。";
const char* kJapanese = "お世話になっております。来週の会議資料を送付いたします。";

// Converts UTF-8 text to the charset named by to. The result is a string of raw bytes in that
// charset, so any transfer encoding has to be applied afterwards, never before.
std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  // Four output bytes per input byte plus 16 leaves room for wide targets and for the escape
  // sequences of ISO-2022-JP; the unused end is cut off below.
  std::string out(utf8.size() * 4 + 16, '\0');
  // iconv takes a non-const pointer to its input but only reads through it.
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &in, &in_left, &dst, &dst_left);
  // A call without input makes iconv write the sequence that returns a stateful charset such as
  // ISO-2022-JP to its initial state. It must come before the size is taken from dst_left.
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// Encodes byte by byte: printable ASCII except '=' and the space stay as they are, a line feed
// becomes a hard CRLF, and other bytes become '=' with two hex digits. The loop variable is
// unsigned so that bytes above 127 index the hex table correctly: 0xC3 gives 12 and 3, hence
// "=C3".
std::string QuotedPrintable(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  size_t col = 0;
  for (unsigned char c : s) {
    std::string token;
    if (c == '\n') {
      out += "\r\n";
      col = 0;
      continue;
    }
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ') token = std::string(1, static_cast<char>(c));
    else token = std::string("=") + hex[c >> 4] + hex[c & 15];
    // A line holds at most 75 characters, so the '=' of a soft break brings it to the limit of 76.
    // Tokens are placed whole: at column 74 a letter still fits, but "=C3" would reach 77, so the
    // break goes first and no escape is split.
    if (col + token.size() > 75) {
      out += "=\r\n";
      col = 0;
    }
    out += token;
    col += token.size();
  }
  return out;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Thirteen equally likely values choose the shape; those with two case labels come up twice as
  // often as the rest, and 12 falls to the malformed messages. n only numbers addresses and
  // identifiers, the variety comes from the generator.
  std::string Message(int n) {
    int shape = Pick(0, 12);
    // Built in its own statement, so the draws for the headers always come before those for the
    // body.
    std::string h = Headers(n);
    switch (shape) {
      case 0:
      case 1:
        return h + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               Text(Pick(500, 8000));
      case 2:
        return h + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(Text(Pick(1000, 12000)));
      case 3:
        return h + Alternative(Text(Pick(800, 6000)), Html(Pick(3000, 30000)));
      case 4:
        return h + Newsletter();
      case 5:
      case 6:
        return h + WithAttachments();
      case 7:
        return h + Charsets();
      case 8:
        return h + Forwarded(n);
      case 9:
        return h + Nested(Pick(2, 6));
      case 10:
      case 11:
        return h + HtmlOnly();
      default:
        return h + Malformed();
    }
  }

  std::string HtmlOnlyMessage(int n) { return Headers(n) + HtmlOnly(); }

  // A newsletter without a text part: one text/html body, quoted-printable
  // or Base64, the markup of a mailing tool (styles in the head, tables,
  // inline styles on every cell, tracking images, entities).
  std::string HtmlOnly() {
    // The overload with a size returns bare HTML; the one without arguments returns a complete
    // multipart body with its headers.
    std::string html = Newsletter(Pick(15000, 80000));
    if (Pick(0, 1) == 0) {
      return "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             QuotedPrintable(html);
    }
    return "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64::EncodeWrapped(html);
  }

  std::string Newsletter(int bytes) {
    std::string out =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"><html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=utf-8\"><title>Weekly digest</title><style type=\"text/css\">"
        "body{margin:0;padding:0}table{border-collapse:collapse}.btn a{color:#ffffff;text-decoration:none}"
        "@media only screen and (max-width:600px){.col{width:100% !important}}</style><!--[if mso]><style>"
        "table{mso-table-lspace:0pt}</style><![endif]--></head><body style=\"margin:0;background:#f4f4f4\">"
        "<div style=\"display:none;max-height:0;overflow:hidden\">Preview text &zwnj;&nbsp;&zwnj;&nbsp;</div>"
        "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">";
    // The size is tested before a row is added, so rows stay whole and the result is at least
    // bytes long, overshooting by part of a row and the closing markup.
    while (static_cast<int>(out.size()) < bytes) {
      out += "<tr><td class=\"col\" style=\"padding:12px 24px;font-family:Helvetica,Arial,sans-serif;font-size:15px;"
             "line-height:22px;color:#333333\"><h2 style=\"margin:0 0 8px\">" +
             Text(Pick(20, 60)) + "</h2><p style=\"margin:0 0 12px\">" + Text(Pick(150, 600)) +
             " &mdash; &ldquo;more&rdquo; &amp; &#8220;details&#8221;&nbsp;&rarr;</p><table class=\"btn\"><tr><td "
             "style=\"background:#0a66c2;border-radius:4px\"><a href=\"https://click.example.com/ls/click?upn=" +
             std::to_string(rng_()) + "&amp;u=" + std::to_string(rng_()) + "\">Read more</a></td></tr></table></td></tr>\r\n";
    }
    return out + "</table><img src=\"https://open.example.com/o/" + std::to_string(rng_()) +
           ".gif\" width=\"1\" height=\"1\" alt=\"\"></body></html>";
  }

  // Parts that break the rules in the ways real mail does: Base64 with
  // garbage, a quoted-printable soft break cut off, a header line without a
  // colon, an unknown charset, a multipart that never closes.
  std::string Malformed() {
    switch (Pick(0, 4)) {
      case 0:
        // Binary already returns Base64 text, so the garbage follows valid data. Its letters and
        // digits belong to the Base64 alphabet too; only the spaces and punctuation stand out.
        return "Content-Type: application/pdf; name=broken.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               Binary(Pick(1000, 20000)) + "!!not base64 at all###\r\n";
      case 1:
        // After well-formed text, "=E2" starts a three-byte UTF-8 character that is never
        // completed, "=8" has one hex digit before the soft break, and "=4" ends with the input.
        return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(Text(Pick(500, 3000))) + "=E2=8=\r\n=4";
      case 2:
        return "Content-Type: multipart/mixed; boundary=\"bad-b\"\r\n\r\n--bad-b\r\nContent-Type: text/plain\r\n"
               "this line has no colon\r\n\r\n" +
               Text(Pick(200, 2000)) + "\r\n--bad-b\r\nContent-Type: text/plain\r\n\r\nlost\r\n--bad-b--\r\n";
      case 3:
        // The appended words guarantee bytes above 127 even when Text picked only ASCII words. As
        // single ISO-8859-1 bytes they are not valid UTF-8 either, so a reader cannot just fall
        // back to that.
        return "Content-Type: text/plain; charset=\"x-unknown-8bit\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               Convert(Text(Pick(300, 2000)) + " café naïve", "ISO-8859-1");
      default:
        // Both parts are opened, but the closing "--open-b--" is left out, so the HTML part runs
        // to the end of the message.
        return "Content-Type: multipart/alternative; boundary=\"open-b\"\r\n\r\n--open-b\r\nContent-Type: "
               "text/plain; charset=utf-8\r\n\r\n" +
               Text(Pick(300, 3000)) + "\r\n--open-b\r\nContent-Type: text/html\r\n\r\n<p>" +
               Text(Pick(300, 3000));
    }
  }

 private:
  // Both ends are included and lo must not exceed hi. The distribution is made anew for every
  // call, so nothing but rng_ carries over between draws.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Adds whole words until at least bytes are reached, counting UTF-8 bytes and separators, not
  // characters. Every twelfth word is followed by CRLF instead of a space.
  std::string Text(int bytes) {
    std::string out;
    int line = 0;
    while (static_cast<int>(out.size()) < bytes) {
      out += kWords[Pick(0, 19)];
      if (++line % 12 == 0) out += "\r\n";
      else out += ' ';
    }
    return out;
  }

  std::string Html(int bytes) {
    std::string out = "<!DOCTYPE html><html><head><style>p{margin:0}</style></head><body bgcolor=\"#fff\">";
    while (static_cast<int>(out.size()) < bytes) {
      out += "<p style=\"color:#333\">" + Text(Pick(60, 300)) + " &amp; more&nbsp;</p>\r\n<div><br></div>";
    }
    return out + "</body></html>";
  }

  // Returns wrapped Base64 text, not raw bytes; bytes is the size before encoding, so 30,000 gives
  // 40,000 characters plus line breaks. Each byte takes the low eight bits of one draw, which
  // moves the generator on by bytes steps.
  std::string Binary(int bytes) {
    std::string b(static_cast<size_t>(bytes), '\0');
    for (auto& c : b) c = static_cast<char>(rng_());
    return base64::EncodeWrapped(b);
  }

  // What a bulk sender's mail carries above the fields we read: signatures,
  // authentication results, list fields.
  std::string BulkHeaders(int n) {
    // Only the length matters here. Binary(180) yields at least 240 characters of Base64, and
    // encoding them again at least 320, so the loop below makes five or more folded lines.
    std::string sig = base64::Encode(Binary(180));
    std::string folded;
    // Each piece starts with CRLF, tab and space, since a header continues only on a line that
    // begins with white space. No CRLF follows the last piece, which is why the text after folded
    // starts with one.
    for (size_t i = 0; i < sig.size(); i += 70) folded += "\r\n\t " + sig.substr(i, 70);
    return "ARC-Seal: i=1; a=rsa-sha256; t=1733220000; cv=none; d=google.com; s=arc-20240605; b=" + folded +
           "\r\nARC-Message-Signature: i=1; a=rsa-sha256; c=relaxed/relaxed; d=google.com; s=arc-20240605;\r\n"
           "\th=list-unsubscribe-post:list-unsubscribe:to:subject:message-id:date:from:mime-version:dkim-signature;\r\n"
           "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=" + folded +
           "\r\nARC-Authentication-Results: i=1; mx.google.com; dkim=pass header.i=@news.example.com header.s=s1;\r\n"
           "\tspf=pass (google.com: domain of bounce@news.example.com designates 192.0.2.7 as permitted sender)\r\n"
           "Authentication-Results: mx.example.org; dkim=pass header.d=news.example.com; spf=pass smtp.mailfrom=news.example.com;"
           " dmarc=pass (p=REJECT) header.from=news.example.com\r\n"
           "Received-SPF: pass (example.org: domain of bounce@news.example.com designates 192.0.2.7 as permitted sender)\r\n"
           "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=news.example.com; s=s1; t=1733220000;\r\n"
           "\th=From:To:Subject:Date:Message-ID:List-Unsubscribe:List-Unsubscribe-Post:MIME-Version;\r\n"
           "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=" + folded +
           "\r\nList-Unsubscribe: <mailto:unsub-" + std::to_string(n) +
           "@news.example.com>, <https://news.example.com/u?id=" + std::to_string(rng_()) + ">\r\n"
           "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
           "List-Id: Weekly digest <weekly.news.example.com>\r\n"
           "List-Help: <https://news.example.com/help>\r\n"
           "Feedback-ID: 1234:5678:campaign-" + std::to_string(n % 97) + ":esp\r\n"
           "X-Mailer: Mailing Tool 4.2\r\nPrecedence: bulk\r\n";
  }

  // Ends after MIME-Version without the blank line that closes a header block. Whatever is
  // appended must go on with Content-Type and supply that blank line itself.
  std::string Headers(int n) {
    std::string h = "Return-Path: <bounce@lists.example.com>\r\n";
    // Six messages in ten carry the bulk-mail block.
    if (Pick(0, 9) < 6) h += BulkHeaders(n);
    // The bound is drawn again before every pass: there is always one Received header, never more
    // than five, and short chains are the more common. Drawing it once would change both the mix
    // and all later messages.
    for (int i = 0; i < Pick(1, 5); ++i) {
      h += "Received: from relay" + std::to_string(i) +
           ".example.net (relay.example.net [192.0.2.1])\r\n\tby mx.example.org with ESMTPS id abc" +
           std::to_string(n) + "\r\n\tfor <user@example.org>; Tue, 3 Dec 2024 10:00:00 +0000\r\n";
    }
    if (Pick(0, 2) == 0) {
      h += "From: =?UTF-8?B?" + base64::Encode("张伟 (Example)") + "?= <zhang" + std::to_string(n) + "@example.cn>\r\n";
      // In a Q encoded word an underscore stands for a space, because the word itself may not
      // contain one.
      h += "Subject: =?UTF-8?Q?" + std::string("Re:_=E6=8A=A5=E5=91=8A_") + std::to_string(n) + "?=\r\n";
    } else {
      h += "From: \"Example Sender\" <sender" + std::to_string(n) + "@example.com>\r\n";
      h += "Subject: " + Text(Pick(20, 70)) + "\r\n";
    }
    // The comma inside the quoted name does not separate addresses: the line holds three
    // recipients, while a plain split at commas would give four.
    h += "To: Team <team@example.org>, \"Doe, Jane\" <jane@example.org>, bob@example.org\r\n";
    // The name is converted to GBK first and then Base64-encoded, so the bytes inside the encoded
    // word match the charset it names.
    if (Pick(0, 1)) h += "Cc: =?gbk?B?" + base64::Encode(Convert("李四", "GBK")) + "?= <lisi@example.cn>\r\n";
    h += "Date: Tue, " + std::to_string(Pick(1, 28)) + " Nov 2024 " + std::to_string(Pick(10, 23)) +
         ":15:00 +0800\r\n";
    h += "Message-ID: <m" + std::to_string(n) + "@example.com>\r\nMIME-Version: 1.0\r\n";
    return h;
  }

  // Boundaries are fixed strings throughout the generator. That works because neither the word
  // list nor the HTML templates produce a line starting with "--" and a boundary name.
  std::string Alternative(const std::string& text, const std::string& html) {
    return "Content-Type: multipart/alternative; boundary=\"alt-b\"\r\n\r\n--alt-b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(text) +
           "\r\n--alt-b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(html) + "\r\n--alt-b--\r\n";
  }

  // The related part is finished first, so the HTML and image draws precede those of the plain
  // text, although the text comes first in the message. Its boundary must differ from the outer
  // one, or the inner delimiters would end the outer part.
  std::string Newsletter() {
    std::string rel = "--rel-b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                      base64::EncodeWrapped(Html(Pick(10000, 60000))) + "\r\n";
    for (int i = 0; i < Pick(1, 4); ++i) {
      rel += "--rel-b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <img" +
             std::to_string(i) + "@news>\r\n\r\n" + Binary(Pick(2000, 40000)) + "\r\n";
    }
    rel += "--rel-b--\r\n";
    return "Content-Type: multipart/alternative; boundary=\"alt-n\"\r\n\r\n--alt-n\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
           Text(Pick(500, 3000)) +
           "\r\n--alt-n\r\nContent-Type: multipart/related; boundary=\"rel-b\"\r\n\r\n" + rel + "\r\n--alt-n--\r\n";
  }

  std::string WithAttachments() {
    std::string out = "Content-Type: multipart/mixed; boundary=\"mix-b\"\r\n\r\n--mix-b\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                      Text(Pick(200, 3000)) + "\r\n";
    for (int i = 0; i < Pick(1, 3); ++i) {
      // One attachment in ten is large, 300,000 to 1,000,000 bytes, the others 10,000 to 120,000.
      // These are sizes before Base64, which adds a third.
      int size = Pick(0, 9) == 0 ? Pick(300000, 1000000) : Pick(10000, 120000);
      // The two headers name the file differently: plain ASCII in Content-Type, percent-encoded
      // UTF-8 in the extended filename* form of Content-Disposition.
      out += "--mix-b\r\nContent-Type: application/pdf; name=\"report-" + std::to_string(i) +
             ".pdf\"\r\nContent-Disposition: attachment; filename*=utf-8''%E6%8A%A5%E5%91%8A-" + std::to_string(i) +
             ".pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Binary(size) + "\r\n";
    }
    return out + "--mix-b--\r\n";
  }

  std::string Charsets() {
    // Six equally likely charsets; 2 is the one value without a case label, so the default stands
    // for Big5 alone.
    switch (Pick(0, 5)) {
      case 3:
        // The curly quotes, the dash and the euro sign lie between 0x80 and 0x9F in Windows-1252,
        // where ISO-8859-1 has control codes, so a reader that confuses the two loses them.
        return "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               Convert("\u201cQuoted\u201d \u2013 " + Text(Pick(300, 3000)) + " \u20ac 12,50 caf\u00e9", "WINDOWS-1252");
      case 4:
        // Conversion comes before quoted-printable, so ü is written as the single byte "=FC" and
        // not as the UTF-8 pair "=C3=BC".
        return "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(Convert("Gr\u00fc\u00dfe aus M\u00fcnchen, " + Text(Pick(300, 3000)), "ISO-8859-1"));
      case 5:
        return "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               Convert("Dzi\u0119kuj\u0119 za wiadomo\u015b\u0107, " + Text(Pick(300, 3000)), "ISO-8859-2");
      case 0:
        return "Content-Type: text/plain; charset=\"GBK\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               base64::EncodeWrapped(Convert(std::string(kChinese) + "\n" + kChinese + "\n" + kChinese, "GBK"));
      case 1:
        // ISO-2022-JP switches character sets with escape sequences and uses only seven-bit bytes,
        // so the body needs no transfer encoding.
        return "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
               Convert(std::string(kJapanese) + "\n" + kJapanese + "\n", "ISO-2022-JP");
      default:
        return "Content-Type: text/html; charset=big5\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(Convert("<p>各位同仁：本週五下午開會，請準時出席。</p>", "BIG5"));
    }
  }

  std::string Forwarded(int n) {
    // The offset keeps the inner numbers apart from the outer ones: message 7 encloses a message
    // with the Message-ID m100007.
    std::string inner = Headers(n + 100000) + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Text(Pick(500, 4000));
    return "Content-Type: multipart/mixed; boundary=\"fwd-b\"\r\n\r\n--fwd-b\r\nContent-Type: text/plain\r\n\r\n"
           "See the forwarded message.\r\n--fwd-b\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" +
           inner + "\r\n--fwd-b--\r\n";
  }

  // Wraps from the inside out. With depth 2 the text is first enclosed in nest-2, then that in
  // nest-1, and each level adds an HTML part after what it encloses. Depths stay below 10, where
  // "nest-1" would become a prefix of "nest-10".
  std::string Nested(int depth) {
    std::string body = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Text(Pick(200, 2000)) + "\r\n";
    for (int d = depth; d >= 1; --d) {
      std::string b = "nest-" + std::to_string(d);
      // body starts with its own Content-Type and ends with CRLF on every pass, so it can stand
      // directly after one delimiter line and before the next.
      body = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + body + "--" + b +
             "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>level " + std::to_string(d) + "</p>\r\n--" + b +
             "--\r\n";
    }
    return body;
  }

  std::mt19937 rng_;
};

}  // namespace

// count must not be negative: cast to size_t it would become huge and reserve would throw. Zero
// gives an empty corpus.
std::vector<std::string> GenerateHtmlOnlyCorpus(int count) {
  Generator g(20241204);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(g.HtmlOnlyMessage(i));
  return out;
}

// One generator runs through all messages, so a message depends on those before it, and a smaller
// corpus equals the beginning of a larger one from the same build.
std::vector<std::string> GenerateCorpus(int count) {
  Generator g(20241203);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(g.Message(i));
  return out;
}

}  // namespace corvane::bench
