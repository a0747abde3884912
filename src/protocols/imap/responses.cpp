/*
 * Turns the collected lines of an answer into folders, numbers, UID lists and capability tests,
 * and formats UIDs for commands. Lines that do not fit are skipped instead of failing the whole
 * answer, so callers see an empty list, 0 or false when nothing usable was found. ParseUint32 is
 * the shared range check for UIDs and response codes.
 */
#include "protocols/imap/responses.h"

#include <set>

#include "common/strings.h"
#include "common/utf8.h"
#include "models/ids.h"
#include "protocols/imap/folder_role.h"
#include "protocols/imap/response_reader.h"
#include "protocols/imap/mutf7.h"
#include "protocols/imap/quote.h"
#include "protocols/imap/response_patterns.h"

namespace corvane::protocols::imap {

std::optional<uint32_t> ParseUint32(std::string_view s) {
  // Ten digits hold the largest 32-bit value and cannot overflow the 64-bit sum; 4294967296 passes
  // this test and is refused by the later one.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::vector<models::MailFolder> ParseListResponse(std::string_view account_id, const std::vector<std::string>& lines,
                                                  const std::vector<std::string>& literals) {
  std::vector<models::MailFolder> out;
  std::set<std::string> seen;
  size_t next_literal = 0;
  bool has_inbox = false;
  for (const auto& line : lines) {
    std::optional<std::string> literal_name;
    // Literals are matched to lines by order alone. One is taken before the LIST pattern is tried,
    // so a skipped line still uses up its own literal and later names stay aligned.
    if (EndsWithLiteralMarker(line) && next_literal < literals.size()) literal_name = literals[next_literal++];
    std::string flags, delim, quoted, rest;
    if (!RE2::FullMatch(line, patterns::List(), &flags, &delim, &quoted, &rest)) continue;
    flags = ToLowerASCII(flags);
    if (flags.find("\\noselect") != std::string::npos) continue;
    std::string name;
    if (literal_name) {
      name = *literal_name;
    } else if (!quoted.empty()) {
      name = UnescapeIMAPQuoted(quoted);
    } else {
      std::string_view r = TrimASCII(rest);
      while (!r.empty() && r.front() == '"') r.remove_prefix(1);
      while (!r.empty() && r.back() == '"') r.remove_suffix(1);
      name = std::string(r);
    }
    // The first entry wins when the server repeats a name. Comparison is on the server form, byte
    // for byte.
    if (name.empty() || !seen.insert(name).second) continue;
    std::string decoded = ModifiedUTF7Decode(name);
    models::MailFolder f;
    f.Role = ClassifyFolderRole(flags, decoded);
    f.DisplayName = LocalizedFolderDisplay(f.Role, decoded);
    // The ID is derived from the server name, not the decoded one, so display changes do not
    // affect it.
    f.ID = models::ids::FolderID(account_id, name);
    f.AccountID = std::string(account_id);
    f.IMAPName = name;
    has_inbox = has_inbox || EqualFoldASCII(name, "INBOX");
    out.push_back(std::move(f));
  }
  // Callers get an inbox even if the server listed none or marked it \Noselect; the added one goes
  // first.
  if (!has_inbox) {
    models::MailFolder inbox;
    inbox.ID = models::ids::FolderID(account_id, "INBOX");
    inbox.AccountID = std::string(account_id);
    inbox.IMAPName = "INBOX";
    inbox.DisplayName = "收件箱";
    inbox.Role = models::folder_role::kInbox;
    out.insert(out.begin(), std::move(inbox));
  }
  return out;
}

namespace {

// Returns the first value that fits 32 bits, passing over matches that do not. A result of 0 can
// mean either a missing code or a literal zero.
uint32_t FirstCode(const std::vector<std::string>& lines, const RE2& re) {
  for (const auto& line : lines) {
    std::string digits;
    if (RE2::PartialMatch(line, re, &digits)) {
      if (auto n = ParseUint32(digits)) return *n;
    }
  }
  return 0;
}

}  // namespace

uint32_t ParseUIDValidity(const std::vector<std::string>& lines) { return FirstCode(lines, patterns::UIDValidity()); }
uint32_t ParseUIDNext(const std::vector<std::string>& lines) { return FirstCode(lines, patterns::UIDNext()); }

int64_t ParseExists(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string digits;
    // More than 18 digits could exceed int64_t and make std::stoll throw, so such a line is passed
    // over.
    if (RE2::PartialMatch(line, patterns::Exists(), &digits) && digits.size() <= 18) return std::stoll(digits);
  }
  return 0;
}

std::vector<uint32_t> ParseSearchUIDs(const std::vector<std::string>& lines) {
  std::vector<uint32_t> out;
  for (const auto& line : lines) {
    if (line.size() < 8 || !EqualFoldASCII(std::string_view(line).substr(0, 8), "* SEARCH")) continue;
    size_t word = 0;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (start == i) break;
      // Words one and two are "*" and "SEARCH", so "* SEARCH 4 9" adds 4 and 9. Words that are not
      // plain numbers are dropped, and several SEARCH lines add up in order, duplicates included.
      if (++word >= 3) {
        if (auto n = ParseUint32(std::string_view(line).substr(start, i - start))) out.push_back(*n);
      }
    }
  }
  return out;
}

bool HasCapability(const std::vector<std::string>& lines, std::string_view status, std::string_view cap) {
  // The atoms after the opening word, up to the end or a closing "]".
  auto announces = [&](std::string_view list) {
    size_t i = 0;
    while (i < list.size() && list[i] != ']') {
      while (i < list.size() && list[i] == ' ') ++i;
      size_t start = i;
      while (i < list.size() && list[i] != ' ' && list[i] != ']') ++i;
      // Whole atoms are compared, so asking for "AUTH" does not match "AUTH=PLAIN".
      if (i > start && EqualFoldASCII(list.substr(start, i - start), cap)) return true;
    }
    return false;
  };
  auto check = [&](std::string_view line) {
    if (line.size() >= 12 && EqualFoldASCII(line.substr(0, 12), "* CAPABILITY")) return announces(line.substr(12));
    std::string lower = ToLowerASCII(line);
    size_t code = lower.find("[capability");
    // ASCII lowering keeps the length, so an offset found in lower is valid in line; 11 is the
    // length of "[capability".
    return code != std::string::npos && announces(line.substr(code + 11));
  };
  for (const auto& line : lines) {
    if (check(line)) return true;
  }
  return check(status);
}

// UIDs are joined in the given order without merging ranges: 3, 7, 8 gives "3,7,8". An empty list
// gives an empty string, which is not a valid IMAP set.
std::string FormatUIDSet(const std::vector<uint32_t>& uids) {
  std::string out;
  out.reserve(uids.size() * 6);
  for (size_t i = 0; i < uids.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(std::to_string(uids[i]));
  }
  return out;
}

}  // namespace corvane::protocols::imap
