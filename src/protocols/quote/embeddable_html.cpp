// ExtractEmbeddableHTML: a whole mail document reduced to what can be placed
// inside the quote of another document.
#include <re2/re2.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf8.h"
#include "protocols/quote/quote_markup.h"

namespace corvane::protocols::quote {

namespace {

const RE2& StyleBlock() {
  static const RE2 re(R"re((?is)(<style\b[^>]*>[\s\S]*?</style>))re");
  return re;
}
const RE2& BodyElement() {
  static const RE2 re(R"re((?is)<body\b([^>]*)>([\s\S]*?)</body>)re");
  return re;
}
const RE2& BgcolorAttr() {
  static const RE2 re(R"re((?i)(?:^|\s)bgcolor\s*=\s*["']?([^"'\s>]*))re");
  return re;
}
const RE2& StyleAttr() {
  static const RE2 re(R"re((?i)(?:^|\s)style\s*=\s*"([^"]*)")re");
  return re;
}
const RE2& Doctype() {
  static const RE2 re(R"re((?i)<!DOCTYPE[^>]*>)re");
  return re;
}
const RE2& HeadElement() {
  static const RE2 re(R"re((?is)<head\b[^>]*>[\s\S]*?</head>)re");
  return re;
}
const RE2& HtmlTag() {
  static const RE2 re(R"re((?i)</?html\b[^>]*>)re");
  return re;
}
const RE2& BodyTag() {
  static const RE2 re(R"re((?i)</?body\b[^>]*>)re");
  return re;
}

}  // namespace

std::string ExtractEmbeddableHTML(std::string_view document) {
  std::vector<std::string_view> styles;
  {
    re2::StringPiece input(document.data(), document.size());
    re2::StringPiece block;
    while (RE2::FindAndConsume(&input, StyleBlock(), &block)) styles.emplace_back(block.data(), block.size());
  }

  std::string content;
  std::vector<std::string> declarations;
  re2::StringPiece attrs, inner;
  bool body_found =
      RE2::PartialMatch(re2::StringPiece(document.data(), document.size()), BodyElement(), &attrs, &inner);
  if (body_found) {
    re2::StringPiece value;
    if (RE2::PartialMatch(attrs, BgcolorAttr(), &value)) {
      declarations.push_back("background-color:" + std::string(value.data(), value.size()) + ";");
    }
    if (RE2::PartialMatch(attrs, StyleAttr(), &value)) {
      std::string style(TrimSpace(std::string_view(value.data(), value.size())));
      if (!style.empty()) {
        if (style.back() != ';') style.push_back(';');
        declarations.push_back(std::move(style));
      }
    }
    content.assign(inner.data(), inner.size());
  } else {
    std::string rest(document);
    RE2::GlobalReplace(&rest, Doctype(), "");
    RE2::GlobalReplace(&rest, HeadElement(), "");
    RE2::GlobalReplace(&rest, HtmlTag(), "");
    RE2::GlobalReplace(&rest, BodyTag(), "");
    content = std::string(TrimSpace(rest));
  }

  // A block inside the body content is trivially part of it; other blocks
  // are searched for once per distinct text.
  std::string_view body_range = body_found ? std::string_view(inner.data(), inner.size()) : std::string_view();
  std::unordered_map<std::string_view, bool> in_content;
  std::string kept;
  for (std::string_view block : styles) {
    bool inside = body_found && block.data() >= body_range.data() &&
                  block.data() + block.size() <= body_range.data() + body_range.size();
    if (!inside) {
      auto [it, fresh] = in_content.try_emplace(block, false);
      if (fresh) it->second = content.find(block) != std::string::npos;
      inside = it->second;
    }
    if (inside) continue;
    if (!kept.empty()) kept.push_back('\n');
    kept.append(block);
  }

  std::string wrapped;
  if (!declarations.empty()) {
    std::string decl;
    for (size_t i = 0; i < declarations.size(); ++i) {
      if (i) decl.push_back(' ');
      decl += declarations[i];
    }
    wrapped = "<div style=\"" + decl + "\">" + content + "</div>";
  } else {
    wrapped = std::move(content);
  }
  if (kept.empty()) return wrapped;
  return kept + "\n" + wrapped;
}

}  // namespace corvane::protocols::quote
