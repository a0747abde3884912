// The lines of a fuzz input whose lines are requests (MCP, page calls):
// cut at LF, with one CR before it dropped, as the readers on the other side
// cut their input; a last line without LF counts too.
#pragma once

#include <string_view>

namespace corvane::fuzz {

template <typename F>
void ForEachLine(std::string_view data, F&& f) {
  while (!data.empty()) {
    size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
  }
}

}  // namespace corvane::fuzz
