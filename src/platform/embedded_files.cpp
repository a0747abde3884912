/*
 * Serves lookups in the file tables built into the program: finding an entry by path, copying the
 * icons to disk as a theme folder, and choosing the content type for a path. FindFile hands back a
 * pointer into the table it was given, while WriteIconTheme walks the icon table itself and takes
 * each size from the file's name. The functions keep no state between calls.
 */
#include "platform/embedded_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "os/files.h"

namespace corvane::platform {

// The binary search needs the table sorted by path in byte order; in an unsorted one it can miss a
// file that is there.
const EmbeddedFile* FindFile(std::span<const EmbeddedFile> files, std::string_view path) {
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

Status WriteIconTheme(const std::string& folder) {
  for (const EmbeddedFile& f : IconFiles()) {
    // "/corvane-<N>.png"
    std::string_view name = f.path;
    const size_t dash = name.rfind('-');
    const size_t dot = name.rfind(".png");
    // In "/corvane-48.png" the dash is at 8 and the dot at 11, which gives "48" and the folder
    // "48x48". A name with nothing between the two is skipped.
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot <= dash + 1) continue;
    const std::string size(name.substr(dash + 1, dot - dash - 1));
    const std::string dir = folder + "/hicolor/" + size + "x" + size + "/apps";
    if (Status made = os::MakeDirs(dir); !made) return made;
    // The runtime folder lasts the session, so every start after the first
    // finds its icons there: those are left as they are (an atomic write
    // syncs the file and its folder, 14 syncs a start for nothing).
    const std::string path = dir + "/corvane.png";
    // The limit is one byte above the icon's size, so a longer file is not taken for equal. A file
    // that can't be read is written anew.
    if (auto there = os::ReadWholeFile(path, f.bytes.size() + 1); there && *there == f.bytes) continue;
    if (Status written = os::WriteFileAtomic(path, f.bytes, 0644); !written) return written;
  }
  return Ok();
}

std::string_view ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const Type& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace corvane::platform
