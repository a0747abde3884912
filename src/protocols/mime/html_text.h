// Plain text from mail HTML, and the short list snippet.
#pragma once

#include <string>
#include <string_view>

namespace corvane::protocols::mime {

// Drops style and script elements, turns "<br>", "<br/>", "<br />", "</p>",
// "</div>" and "</tr>" into line breaks and every other tag into a blank,
// resolves character references, then, line by line, turns every run of ASCII
// white space into one blank (a U+00A0 from "&nbsp;" stays), trims the line
// and drops it when empty.
std::string StripHTML(std::string_view html);

// The text with every run of ASCII white space as one blank (other spaces
// stay), trimmed, and cut to 180 characters followed by "…" when longer.
std::string MakeSnippet(std::string_view text);

inline constexpr size_t kSnippetChars = 180;

}  // namespace corvane::protocols::mime
