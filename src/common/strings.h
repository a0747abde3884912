// Small text helpers that the standard library lacks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Trims ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view TrimASCII(std::string_view s);
bool ContainsFoldASCII(std::string_view haystack, std::string_view needle);
// Whether s holds a CR, LF or NUL byte (text that must never reach a header
// line or a protocol command).
bool HasLineBreakOrNul(std::string_view s);

}  // namespace corvane
