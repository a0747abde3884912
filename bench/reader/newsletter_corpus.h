// A deterministic corpus of HTML newsletters for the reader benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::bench {

// `count` messages with HTML bodies from 5 KiB to 2 MiB (sizes spread
// evenly on a log scale): nested layout tables, inline styles and a style
// sheet, remote and inline (cid:) images with their attachments, tracking
// pixels, links, entities and mixed-script text; some carry inline data:
// images. The same seed gives the same corpus.
std::vector<models::MailMessage> GenerateNewsletters(size_t count, unsigned seed = 47);

}  // namespace corvane::bench
