// Files the desktop program carries inside itself: the page's build output
// (index.html and assets/) and the program's icons. The build generates both
// tables (cmake/embed_files.cpp) from frontend/ and resources/icons/.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::platform {

struct EmbeddedFile {
  std::string_view path;   // "/index.html", "/assets/index-1a2b.js"
  std::string_view bytes;
};

// The page, sorted by path.
std::span<const EmbeddedFile> PageFiles();
// The icons "/corvane-<N>.png" for N = 16, 24, 32, 48, 64, 128, 256.
std::span<const EmbeddedFile> IconFiles();

// The file at exactly this path, or nullptr.
const EmbeddedFile* FindFile(std::span<const EmbeddedFile> files, std::string_view path);

// Writes the icons as an icon theme folder,
// "<folder>/hicolor/<N>x<N>/apps/corvane.png", for those that look icons up
// by name (the tray host). Replaces what is there unless it already holds
// the same bytes.
Status WriteIconTheme(const std::string& folder);

// The Content-Type sent for a page file, by its extension: modules are
// "text/javascript" (browsers refuse module scripts of other types), text
// types carry "; charset=utf-8"; unknown extensions are
// "application/octet-stream".
std::string_view ContentTypeFor(std::string_view path);

}  // namespace corvane::platform
