#include "mcp/loose_addresses.h"

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::mcp::detail {
namespace {

// `Name <address>` or `<address>` as name and bare address. Any other part,
// and one whose brackets hold no "@", is an address as it stands, which the
// sending layer refuses when it is not bare.
models::EmailAddress SplitNameAddr(std::string_view part) {
  const size_t open = part.rfind('<');
  if (part.empty() || part.back() != '>' || open == std::string_view::npos) return {"", std::string(part)};
  std::string_view address = TrimSpace(part.substr(open + 1, part.size() - open - 2));
  if (address.find('@') == std::string_view::npos) return {"", std::string(part)};
  std::string_view name = TrimSpace(part.substr(0, open));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return {std::string(name), std::string(address)};
}

}  // namespace

std::optional<std::vector<models::EmailAddress>> parseLooseAddresses(std::string_view text) {
  std::string joined = ReplaceAll(ReplaceAll(ReplaceAll(text, "；", ","), ";", ","), "，", ",");
  std::optional<std::vector<models::EmailAddress>> out;
  for (const std::string& raw : Split(joined, ",")) {
    std::string_view part = TrimSpace(raw);
    if (part.empty() || part.find('@') == std::string_view::npos) continue;
    if (!out) out.emplace();
    out->push_back(SplitNameAddr(part));
  }
  return out;
}

}  // namespace corvane::mcp::detail
