#include "message_corpus.h"

#include <iconv.h>

#include <random>

#include "common/base64.h"

namespace corvane::bench {

namespace {

const char* kWords[] = {"mail", "meeting", "report", "quarter", "update", "invoice", "project", "team",
                        "schedule", "review", "budget", "release", "café", "naïve", "weekly", "digest",
                        "launch", "customer", "travel", "notes"};
const char* kChinese = "您好，这是本周的项目进度报告，请查收附件并回复意见。";
const char* kJapanese = "お世話になっております。来週の会議資料を送付いたします。";

std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &in, &in_left, &dst, &dst_left);
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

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

  std::string Message(int n) {
    int shape = Pick(0, 9);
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
      default:
        return h + Nested(Pick(2, 6));
    }
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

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

  std::string Binary(int bytes) {
    std::string b(static_cast<size_t>(bytes), '\0');
    for (auto& c : b) c = static_cast<char>(rng_());
    return base64::EncodeWrapped(b);
  }

  std::string Headers(int n) {
    std::string h = "Return-Path: <bounce@lists.example.com>\r\n";
    for (int i = 0; i < Pick(1, 5); ++i) {
      h += "Received: from relay" + std::to_string(i) +
           ".example.net (relay.example.net [192.0.2.1])\r\n\tby mx.example.org with ESMTPS id abc" +
           std::to_string(n) + "\r\n\tfor <user@example.org>; Tue, 3 Dec 2024 10:00:00 +0000\r\n";
    }
    if (Pick(0, 2) == 0) {
      h += "From: =?UTF-8?B?" + base64::Encode("张伟 (Example)") + "?= <zhang" + std::to_string(n) + "@example.cn>\r\n";
      h += "Subject: =?UTF-8?Q?" + std::string("Re:_=E6=8A=A5=E5=91=8A_") + std::to_string(n) + "?=\r\n";
    } else {
      h += "From: \"Example Sender\" <sender" + std::to_string(n) + "@example.com>\r\n";
      h += "Subject: " + Text(Pick(20, 70)) + "\r\n";
    }
    h += "To: Team <team@example.org>, \"Doe, Jane\" <jane@example.org>, bob@example.org\r\n";
    if (Pick(0, 1)) h += "Cc: =?gbk?B?" + base64::Encode(Convert("李四", "GBK")) + "?= <lisi@example.cn>\r\n";
    h += "Date: Tue, " + std::to_string(Pick(1, 28)) + " Nov 2024 " + std::to_string(Pick(10, 23)) +
         ":15:00 +0800\r\n";
    h += "Message-ID: <m" + std::to_string(n) + "@example.com>\r\nMIME-Version: 1.0\r\n";
    return h;
  }

  std::string Alternative(const std::string& text, const std::string& html) {
    return "Content-Type: multipart/alternative; boundary=\"alt-b\"\r\n\r\n--alt-b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(text) +
           "\r\n--alt-b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QuotedPrintable(html) + "\r\n--alt-b--\r\n";
  }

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
      int size = Pick(0, 9) == 0 ? Pick(300000, 1000000) : Pick(10000, 120000);
      out += "--mix-b\r\nContent-Type: application/pdf; name=\"report-" + std::to_string(i) +
             ".pdf\"\r\nContent-Disposition: attachment; filename*=utf-8''%E6%8A%A5%E5%91%8A-" + std::to_string(i) +
             ".pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Binary(size) + "\r\n";
    }
    return out + "--mix-b--\r\n";
  }

  std::string Charsets() {
    switch (Pick(0, 2)) {
      case 0:
        return "Content-Type: text/plain; charset=\"GBK\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               base64::EncodeWrapped(Convert(std::string(kChinese) + "\n" + kChinese + "\n" + kChinese, "GBK"));
      case 1:
        return "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
               Convert(std::string(kJapanese) + "\n" + kJapanese + "\n", "ISO-2022-JP");
      default:
        return "Content-Type: text/html; charset=big5\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(Convert("<p>各位同仁：本週五下午開會，請準時出席。</p>", "BIG5"));
    }
  }

  std::string Forwarded(int n) {
    std::string inner = Headers(n + 100000) + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Text(Pick(500, 4000));
    return "Content-Type: multipart/mixed; boundary=\"fwd-b\"\r\n\r\n--fwd-b\r\nContent-Type: text/plain\r\n\r\n"
           "See the forwarded message.\r\n--fwd-b\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" +
           inner + "\r\n--fwd-b--\r\n";
  }

  std::string Nested(int depth) {
    std::string body = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + Text(Pick(200, 2000)) + "\r\n";
    for (int d = depth; d >= 1; --d) {
      std::string b = "nest-" + std::to_string(d);
      body = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + body + "--" + b +
             "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>level " + std::to_string(d) + "</p>\r\n--" + b +
             "--\r\n";
    }
    return body;
  }

  std::mt19937 rng_;
};

}  // namespace

std::vector<std::string> GenerateCorpus(int count) {
  Generator g(20241203);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(g.Message(i));
  return out;
}

}  // namespace corvane::bench
