#include "protocols/mime/multipart.h"

#include <cstring>
#include <string>

namespace corvane::protocols::mime {

namespace {

enum class Delimiter { kNone, kOpen, kClose };

// What the line after "--boundary" at pos makes of it; *next is the start of
// the following line.
Delimiter Classify(std::string_view body, size_t after, size_t* next) {
  size_t i = after;
  bool close = false;
  if (body.substr(i, 2) == "--") {
    close = true;
    i += 2;
  }
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r')) ++i;
  if (i < body.size() && body[i] != '\n') {
    // Text after the boundary: an ordinary line, unless it is the close
    // delimiter, which some senders follow with more text.
    if (!close) return Delimiter::kNone;
    size_t nl = body.find('\n', i);
    *next = nl == std::string_view::npos ? body.size() : nl + 1;
    return Delimiter::kClose;
  }
  *next = i < body.size() ? i + 1 : body.size();
  return close ? Delimiter::kClose : Delimiter::kOpen;
}

// The next delimiter line at or after from: its start (the "--"), kind and
// following line. A delimiter counts only at the start of a line.
Delimiter FindDelimiter(std::string_view body, std::string_view dash_boundary, size_t from,
                        size_t* start, size_t* next) {
  size_t pos = from;
  while (pos < body.size()) {
    const void* hit = memmem(body.data() + pos, body.size() - pos, dash_boundary.data(), dash_boundary.size());
    if (!hit) return Delimiter::kNone;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    if (at == 0 || body[at - 1] == '\n') {
      Delimiter d = Classify(body, at + dash_boundary.size(), next);
      if (d != Delimiter::kNone) {
        *start = at;
        return d;
      }
    }
    pos = at + 1;
  }
  return Delimiter::kNone;
}

}  // namespace

void SplitMultipart(std::string_view body, std::string_view boundary,
                    const std::function<bool(std::string_view part)>& on_part) {
  if (boundary.empty()) return;
  std::string dash_boundary = "--";
  dash_boundary.append(boundary);
  size_t start = 0;
  size_t next = 0;
  Delimiter d = FindDelimiter(body, dash_boundary, 0, &start, &next);
  while (d == Delimiter::kOpen) {
    size_t part_start = next;
    size_t part_end;
    Delimiter following = FindDelimiter(body, dash_boundary, part_start, &start, &next);
    if (following == Delimiter::kNone) {
      part_end = body.size();  // cut off: keep what is there
    } else {
      // The line break before a delimiter belongs to the delimiter.
      part_end = start;
      if (part_end > part_start && body[part_end - 1] == '\n') --part_end;
      if (part_end > part_start && body[part_end - 1] == '\r') --part_end;
    }
    if (!on_part(body.substr(part_start, part_end - part_start))) return;
    d = following;
  }
}

}  // namespace corvane::protocols::mime
