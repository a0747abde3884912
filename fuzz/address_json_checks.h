// Properties of the store's reader of recipient lists (the to_json, cc_json
// and bcc_json columns), for any text: it has fast paths of its own for the
// form the writer produces, and every text must read exactly as the general
// JSON path (nlohmann and the record reader) reads it, or be refused by both.
// A list read back and written again reads back the same. Shared by the fuzz
// target and the test that replays its corpus.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "models/json.h"
#include "require.h"
#include "store/message_row.h"

namespace corvane::fuzz {

namespace address_json_checks {

using List = std::optional<std::vector<models::EmailAddress>>;

inline List GeneralReading(std::string_view text) {
  Result<Json> doc = ParseJson(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<models::EmailAddress> out;
  for (const auto& el : *doc) {
    auto a = models::EmailAddressFromJson(el);
    if (!a) return std::nullopt;
    out.push_back(std::move(*a));
  }
  return out;
}

inline bool Same(const List& a, const List& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i].Name != (*b)[i].Name || (*a)[i].Address != (*b)[i].Address) return false;
  }
  return true;
}

}  // namespace address_json_checks

inline void CheckAddressJson(std::string_view data) {
  using address_json_checks::List;
  List got = store::ParseAddressListJson(data);
  Require(address_json_checks::Same(got, address_json_checks::GeneralReading(data)));
  if (got) {
    std::string again = store::AddressListJson(*got);
    Require(address_json_checks::Same(store::ParseAddressListJson(again), got));
  }
}

}  // namespace corvane::fuzz
