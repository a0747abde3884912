// A generated, reproducible corpus of received messages of varied shapes.
#pragma once

#include <string>
#include <vector>

namespace corvane::bench {

// count messages from a fixed seed: plain and quoted-printable text, HTML
// newsletters (alternative + related with inline images), attachments of
// 10 KB to 1 MB, GBK / ISO-2022-JP / Big5 bodies, encoded-word headers,
// forwarded messages and nested multiparts.
std::vector<std::string> GenerateCorpus(int count);

}  // namespace corvane::bench
