// Names of the files Corvane writes at the user's request (a saved
// attachment, an exported message). The names come from received mail, so
// they are hostile input: they must never name another folder ("/", ".."),
// carry control characters into a file manager, or exceed what a file
// system takes in one path element (255 bytes on ext4, btrfs, NTFS and
// most others) once a " (N)" for a name that is taken has been added.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The longest " (N)" that saving all attachments adds to a taken name.
inline constexpr size_t kMaxNumberSuffixBytes = 6;  // " (999)"
// A path element of the usual file systems, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The longest name proposed, in code points.
inline constexpr size_t kMaxFileNameCodePoints = 80;

// A file name made from name: invalid UTF-8 becomes U+FFFD; surrounding
// white space is trimmed; "\", "/", ":", "*", "?", the double quote, "<",
// ">", "|", every C0 control character (NUL, CR and LF among them) and DEL
// become "_"; dots and blanks are trimmed from both ends; nothing left gives
// fallback. A longer name is cut to 80 code points and to 249 bytes (255
// less the longest " (N)"), from the part before its extension so that the
// extension stays (an extension above 32 bytes is not kept apart). Never
// ".", ".." or a name holding a folder separator.
std::string sanitizeFilename(std::string_view name, std::string_view fallback);

// A file name split at its last ".": ("a.b", ".pdf"), ("README", "").
struct NameParts {
  std::string base;
  std::string extension;  // with its dot; empty when the name has none
};
NameParts SplitExtension(std::string_view name);

// The n-th candidate for a name that is taken: "<base> (<n>)<extension>".
std::string NumberedName(const NameParts& parts, int n);

}  // namespace corvane::app
