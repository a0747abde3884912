// Which accounts are Microsoft accounts: their IMAP servers allow one
// working connection per account at a time, so the engine gates them.
#pragma once

#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::services {

// A provider ID of "live", "hotmail", "outlook", "microsoft" or "office365"
// (trimmed, any case), or an IMAP host (trimmed, any case) that contains one
// of the build's Microsoft mail domains.
bool IsMicrosoftIMAPAccount(const models::MailAccount& account);

// The build's Microsoft mail domains, lower-cased.
const std::vector<std::string>& MicrosoftMailDomains();

}  // namespace corvane::services
