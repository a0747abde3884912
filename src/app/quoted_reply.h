// The pure steps of a reply or forward's quoted block: the date shown above
// the quoted message and the attachments that travel with it.
#pragma once

#include <string>
#include <vector>

#include "common/time.h"
#include "models/page_records.h"
#include "models/records.h"

namespace corvane::app {

// "2026年03月05日 08:07": the date in the offset it carries (the store
// answers local time), 24-hour clock.
std::string QuoteDateText(const Time& t);

// The quoted block of message in mode ("forward" exactly forwards; any
// other text replies): the HTML and plain quotes, the inline images (both
// modes) and, when forwarding, the other attachments; each as the stored
// name, type, content id and inline mark with its bytes in Base64. An
// attachment without bytes is left out.
models::QuotedBuildResult BuildQuotedResult(const models::MailMessage& message, const std::string& mode);

}  // namespace corvane::app
