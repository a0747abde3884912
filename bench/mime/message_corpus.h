// A generated, reproducible corpus of received messages of varied shapes.
#pragma once

#include <string>
#include <vector>

namespace corvane::bench {

// count messages from a fixed seed: plain and quoted-printable text, HTML
// newsletters (alternative + related with inline images, and HTML-only),
// attachments of 10 KB to 1 MB, GBK / ISO-2022-JP / Big5 / Windows-1252 /
// ISO-8859 bodies, encoded-word headers, the header blocks of bulk mail
// (DKIM, ARC, authentication results, List-* fields), forwarded messages,
// nested multiparts and malformed parts.
std::vector<std::string> GenerateCorpus(int count);
// Only HTML-only newsletters, from another seed.
std::vector<std::string> GenerateHtmlOnlyCorpus(int count);

}  // namespace corvane::bench
