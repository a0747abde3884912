// application/x-www-form-urlencoded text, as web forms, OAuth requests and
// query strings carry it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::protocols::http {

// Name/value pairs; a name may appear more than once.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// Escapes one name or value: letters, digits and "-", "_", ".", "~" stay,
// a space becomes "+", every other byte becomes "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);

// "name=value&..." with the names in ascending byte order; values of one name
// keep the order they were given in.
std::string EncodeForm(FormValues values);

}  // namespace corvane::protocols::http
