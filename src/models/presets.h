// The built-in settings of the mail providers that the account dialog offers,
// and the detection of a provider from an e-mail address. The table is fixed;
// nothing here changes at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace corvane::models {

// The 14 presets in their fixed order; the last one is "custom".
const std::vector<ProviderPreset>& ProviderPresets();

// A mail domain that selects a preset but is served by its own pair of hosts.
struct ProviderAlias {
  std::string_view Domain;
  std::string_view PresetID;
  std::string_view IMAPHost;
  std::string_view SMTPHost;
};
// The seven alias domains; each is also listed in its preset's Domains.
const std::vector<ProviderAlias>& ProviderAliases();

// The first preset with this ID, or the "custom" preset when none has it.
ProviderPreset PresetByID(std::string_view id);

// The preset for an address and the servers to propose for it. Never fails:
// an address without a domain gives "custom" with empty hosts, an unlisted
// domain gives "custom" with "imap." and "smtp." in front of the domain.
DetectedProvider DetectProvider(std::string_view address);

namespace detail {

// Whether list holds text exactly.
bool containsStr(const std::vector<std::string>& list, std::string_view text);

}  // namespace detail

}  // namespace corvane::models
