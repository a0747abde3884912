/*
 * Works on path text, and asks the file system only when two cleaned paths differ and may still be
 * the same file. CleanPath splits at the slashes and keeps the elements as a stack. The joining
 * and splitting helpers rely on its normal form, which has no doubled or trailing slash to allow
 * for.
 */
#include "os/paths.h"

#include <sys/stat.h>

#include <vector>

namespace corvane::os {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // For "a/../../b" the first ".." pops "a" and the second is kept, giving "../b"; for
      // "/a/../../b" the second is dropped, giving "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);  // a relative path keeps leading ".."
      }
      continue;
    }
    parts.push_back(el);
  }
  if (!rooted && parts.empty()) return ".";
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view el : elements) {
    if (el.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined.append(el);
  }
  // CleanPath would turn the empty text into ".", so it is tested first.
  return joined.empty() ? std::string() : CleanPath(joined);
}

std::string DirName(std::string_view path) {
  std::string clean = CleanPath(path);
  size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the cut below would give an empty text instead of the root.
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

std::string BaseName(std::string_view path) {
  std::string clean = CleanPath(path);
  if (clean == "/") return clean;
  size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool SameFile(std::string_view a, std::string_view b) {
  std::string ca = CleanPath(a), cb = CleanPath(b);
  if (ca == cb) return true;
  struct stat sa {}, sb {};
  if (::stat(ca.c_str(), &sa) != 0 || ::stat(cb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace corvane::os
