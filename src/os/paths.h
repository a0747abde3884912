// Lexical path handling with "/" as the separator.
//
// Paths are cleaned by rules alone, without asking the file system: repeated
// separators become one, "." elements go, ".." removes the element before it
// (and is dropped at the root), a trailing separator goes, and an empty
// result is ".". Symbolic links are not resolved, so "a/link/.." cleans to
// "a" even when the file system would say otherwise.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::os {

std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; empty elements are
// skipped, so JoinPath({"", "x"}) is "x" and JoinPath({}) is "".
std::string JoinPath(std::initializer_list<std::string_view> elements);
inline std::string JoinPath(std::string_view a, std::string_view b) { return JoinPath({a, b}); }

// The directory part ("." for a bare name) and the last element.
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

bool IsAbsolutePath(std::string_view path);

// Whether two paths name the same file or directory: their cleaned texts are
// byte for byte equal, or both exist and have the same device and inode.
// Letter case always counts: "/x/data" and "/x/Data" are two folders here.
bool SameFile(std::string_view a, std::string_view b);

}  // namespace corvane::os
