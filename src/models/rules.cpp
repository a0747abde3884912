// The six pure operations on the shared records. None keeps state; two read
// the clock (IsExpired, Render).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "common/strings.h"
#include "common/utf8.h"
#include "models/records.h"

namespace corvane::models {
namespace {

// The first code point of s as UTF-8 text; a broken sequence gives U+FFFD.
std::string FirstChar(std::string_view s) {
  auto [cp, len] = utf8::Decode(s);
  if (len == 0) return {};
  std::string out;
  utf8::Append(out, cp == utf8::kInvalid ? utf8::kReplacement : cp);
  return out;
}

// The keywords of a rule: separated by ASCII or full-width commas and
// semicolons, trimmed of Unicode white space and lower-cased.
std::vector<std::string> RuleKeywords(std::string_view text) {
  std::string unified = ReplaceAll(text, "，", ",");
  unified = ReplaceAll(unified, "；", ",");
  unified = ReplaceAll(unified, ";", ",");
  std::vector<std::string> out;
  for (const std::string& part : Split(unified, ",")) {
    std::string kw = ToLower(TrimSpace(part));
    if (!kw.empty()) out.push_back(std::move(kw));
  }
  return out;
}

bool IsOneOf(std::string_view ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

bool ContainsAny(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

bool IsInitialsSeparator(char32_t cp) {
  return cp == '-' || cp == '.' || cp == '_' || cp == '@' || IsSpace(cp);
}

}  // namespace

bool MailRule::Matches(const MailMessage& msg) const {
  if (!IsEnabled) return false;
  if (!AccountID.empty() && AccountID != msg.AccountID) return false;
  std::vector<std::string> keywords = RuleKeywords(MatchKeyword);
  if (keywords.empty()) return false;

  // The HTML body, the recipients and the attachments are never searched.
  std::string sender = ToLower(msg.From.Name + " " + msg.From.Address);
  std::string subject = ToLower(msg.Subject);
  std::string body = ToLower(msg.Snippet + " " + msg.TextBody);
  std::string haystack;
  if (MatchField == rule_field::kFrom) haystack = std::move(sender);
  else if (MatchField == rule_field::kSubject) haystack = std::move(subject);
  else if (MatchField == rule_field::kBody) haystack = std::move(body);
  else haystack = sender + "\n" + subject + "\n" + body;

  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& kw) { return haystack.find(kw) != std::string::npos; });
}

std::string_view AttachmentExtension(std::string_view filename) {
  // Only a dot in the last path element starts an extension.
  std::string_view base = filename;
  if (size_t slash = base.find_last_of("\\/"); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
}

std::string ClassifyAttachment(const std::string& filename, const std::string& mime_type) {
  std::string mime = ToLower(mime_type);
  std::string ext = ToLower(AttachmentExtension(filename));

  auto starts = [&](std::string_view prefix) { return mime.starts_with(prefix); };
  if (starts("image/") || IsOneOf(ext, {"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "svg"})) {
    return "图片";
  }
  if (ContainsAny(mime, {"pdf", "word", "excel", "spreadsheet", "presentation", "powerpoint"}) || starts("text/") ||
      IsOneOf(ext, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "csv", "txt", "md", "rtf"})) {
    return "文档";
  }
  if (ContainsAny(mime, {"zip", "tar", "rar", "7z", "gzip"}) ||
      IsOneOf(ext, {"zip", "rar", "7z", "tar", "gz", "tgz", "exe", "msi"})) {
    return "压缩包";
  }
  return "其他";
}

bool OAuthTokenBundle::IsExpired() const {
  if (ExpiresAt.IsZero()) return false;
  // Refresh up to two minutes early so a token does not run out mid-session.
  return Time::Now().Add(std::chrono::seconds(120)).After(ExpiresAt);
}

std::string EmailAddress::DisplayName() const {
  std::string_view name = TrimSpace(Name);
  if (name.empty()) return Address;
  return std::string(name);
}

std::string EmailAddress::Initials() const {
  std::string_view text = TrimSpace(Name);
  if (text.empty()) text = TrimSpace(Address);
  if (text.empty()) return "?";

  if (utf8::Decode(text).first > 0x7F) return FirstChar(text);  // a CJK name shows its first character

  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = utf8::Decode(text.substr(i));
    if (IsInitialsSeparator(cp)) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (start < text.size()) parts.push_back(text.substr(start));

  if (parts.size() >= 2) return ToUpper(FirstChar(parts[0]) + FirstChar(parts[1]));
  return ToUpper(FirstChar(text));
}

RenderedTemplate MailTemplate::Render(const std::string& sender, const std::string& recipient,
                                      const std::map<std::string, std::string>& extra) const {
  CivilTime today = Time::Now().Civil();
  char date[64];
  std::snprintf(date, sizeof date, "%04d年%d月%d日", today.year, today.month, today.day);

  std::map<std::string, std::string> vars = {
      {"日期", date}, {"date", date}, {"发件人", sender}, {"sender", sender}};
  // Without a recipient the placeholders stay for the user to fill in.
  if (!TrimSpace(recipient).empty()) {
    vars["收件人"] = recipient;
    vars["recipient"] = recipient;
  }
  for (const auto& [name, value] : extra) vars[name] = value;

  // One pass over the text: a value put in is never searched again, so a
  // value holding "{{...}}" stays as written.
  auto fill = [&](std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
      if (text.compare(i, 2, "{{") == 0) {
        const std::pair<const std::string, std::string>* best = nullptr;
        for (const auto& var : vars) {
          const std::string& name = var.first;
          if (i + name.size() + 4 <= text.size() && text.compare(i + 2, name.size(), name) == 0 &&
              text.compare(i + 2 + name.size(), 2, "}}") == 0 &&
              (best == nullptr || name.size() > best->first.size())) {
            best = &var;
          }
        }
        if (best != nullptr) {
          out += best->second;
          i += best->first.size() + 4;
          continue;
        }
      }
      out += text[i++];
    }
    return out;
  };
  return {fill(Subject), fill(Body)};
}

}  // namespace corvane::models
