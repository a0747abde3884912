// CSS cleaning for the reader: style attributes and style elements.
#pragma once

#include <string>
#include <string_view>

#include "services/reader/reader_rules.h"

namespace corvane::services::detail {

// Cleans CSS text: comments, @import rules and active content (expression(),
// -moz-binding, behavior) are removed; every url() reference becomes an
// inline image (cid:), a checked data URL, the remote URL as written (or
// "none", counted in *remote_count, when block_remote is on) or "none";
// script schemes are removed.
//
// CSS lets every character of a name be escaped ("\75 rl(" is url(), "\2f"
// is "/"), so before those steps an identifier written with escapes that
// spells one of the names the steps look for is written out plainly, and
// url() references are judged by their unescaped text. Strings inside
// image-set(), -webkit-image-set(), image(), cross-fade() and src() are
// image references too and are handled as url() references; with
// block_remote on, such a function that takes a value from var(), env() or
// attr() becomes "none", since that value cannot be checked here. An
// unterminated url( runs to the end of the text, as CSS reads it. The steps
// repeat until the text no longer changes, so that a removal cannot join
// the pieces of a new reference.
std::string sanitizeCSS(std::string_view css, const InlineImageTable& inline_images, bool block_remote,
                        int* remote_count);

// The value of CSS text with its escapes resolved: "\" and 1 to 6 hex
// digits (and one white space after them) is that code point (U+FFFD for
// zero, surrogates and values above U+10FFFF), "\" and a line break is
// nothing, "\" and any other character is that character.
std::string cssUnescape(std::string_view text);

// Writes out plainly every identifier that uses escapes and, unescaped,
// spells a name the cleaning looks for (url, image-set, expression, import,
// and so on); other escapes stay as written (".\32 xl\:p-4" keeps its
// meaning).
std::string decodeEscapedKeywords(std::string_view css);

}  // namespace corvane::services::detail
