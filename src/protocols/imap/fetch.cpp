// UID FETCH of headers, whole messages and flags.
#include <algorithm>

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/imap/client.h"
#include "protocols/imap/deadline_scope.h"
#include "protocols/imap/fetch_record.h"
#include "protocols/imap/fetch_items.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {
namespace {

// The FETCH reader keeps a literal of exactly 50 MiB.
constexpr uint64_t kFetchLiteralKeepBytes = 52428800;
// PEEK fetches the fields without setting \Seen, so syncing does not mark mail as read.
constexpr const char* kHeaderItem =
    "BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES CONTENT-TYPE)]";

bool IsFetchLine(std::string_view line) {
  return line.starts_with("* ") && ContainsFetch(line);
}

}  // namespace

FetchResult IMAPClient::UIDFetchHeaders(const std::vector<uint32_t>& uids) {
  return UIDFetchRaw(uids, kHeaderItem, true);
}

FetchResult IMAPClient::UIDFetchMessages(const std::vector<uint32_t>& uids) {
  return UIDFetchRaw(uids, "BODY.PEEK[]", false);
}

// Reads piece by piece instead of through ReadResponse, so each message is finished as soon as its
// record is complete. At most one record is open at a time, in rec. Messages finished before an
// error are returned along with it.
FetchResult IMAPClient::UIDFetchRaw(const std::vector<uint32_t>& uids, std::string_view item, bool header_mode) {
  FetchResult out;
  if (uids.empty()) return out;
  DeadlineScope deadline(*conn_, timeouts_.fetch);
  std::string tag = NextTag();
  std::string line = tag + " UID FETCH " + FormatUIDSet(uids) + " (UID FLAGS RFC822.SIZE " + std::string(item) + ")\r\n";
  if (auto st = WriteRaw(line); !st) {
    out.result = st;
    return out;
  }
  // What one answer may hold: every asked-for message at the literal cap,
  // plus room for the lines. A server sending more is not answering us.
  uint64_t budget = kFetchLiteralKeepBytes * std::max<uint64_t>(1, uids.size()) + (uint64_t{64} << 20);
  uint64_t held = 0;
  std::string prefix = tag + " ";
  std::optional<FetchRecord> rec;
  std::optional<std::string> bye;
  bool literal_next = false;
  reader_.SetKeptLiteralLimit(kFetchLiteralKeepBytes);
  auto finish = [&] {
    // A record that yields no message is dropped silently. Resetting rec is what lets the next "*
    // " line count as a new response and not as a broken record.
    if (auto msg = rec->Take()) out.messages.push_back(std::move(*msg));
    rec.reset();
  };
  for (;;) {
    auto piece = ReadPiece(ctx_);
    if (!piece) {
      out.result = Fail(AfterBye(bye, piece.error()));
      break;
    }
    held += piece->text.size() + kHeldPieceOverheadBytes;
    // For two UIDs the budget is 2 * 52428800 + 67108864 = 171966464 bytes.
    if (held > budget) {
      out.result = Fail(Broken(Error("FETCH answer larger than " + std::to_string(budget) + " bytes")));
      break;
    }
    if (piece->kind == ResponsePiece::Kind::kLiteral) {
      literal_next = false;
      // A literal that arrives with no record open belongs to some other response and is
      // discarded.
      if (rec) {
        rec->AddLiteral(std::move(*piece));
        if (rec->Complete()) finish();
      }
      continue;
    }
    std::string& text = piece->text;
    // A line ending in a literal marker, such as "* 3 FETCH (UID 7 BODY[] {120}", is continued by
    // that literal, so the record is not tested for completeness until the literal has been added.
    literal_next = EndsWithLiteralMarker(text);
    if (rec) {
      // Inside a record only the text after a literal can come; a status or
      // a new response means the record's bytes did not add up.
      if (text.starts_with(prefix) || text.starts_with("* ")) {
        out.result = Fail(Broken(Error("FETCH record not closed before \"" + text.substr(0, 40) + "\"")));
        break;
      }
      rec->AddLine(text);
      if (!literal_next && rec->Complete()) finish();
      continue;
    }
    if (text.starts_with(prefix)) {
      std::string status(TrimASCII(std::string_view(text).substr(prefix.size())));
      // Ok is the starting value of out.result, so only a status other than OK changes it.
      if (!(status.size() >= 2 && EqualFoldASCII(status.substr(0, 2), "OK"))) out.result = Fail("UID FETCH 失败: " + status);
      break;
    }
    if (IsBye(text)) bye = text.substr(2);
    if (IsFetchLine(text)) {
      rec.emplace(header_mode);
      rec->AddLine(text);
      if (!literal_next && rec->Complete()) finish();
    }
  }
  return out;
}

// Messages the server does not report are absent from the map, so a caller can tell them from
// unread ones. If a UID is reported twice, the later line wins.
Result<std::map<uint32_t, IMAPFlags>> IMAPClient::UIDFetchFlags(const std::vector<uint32_t>& uids) {
  std::map<uint32_t, IMAPFlags> out;
  if (uids.empty()) return out;
  Response r = Cmd("UID FETCH " + FormatUIDSet(uids) + " (UID FLAGS)");
  if (!r.result) return std::unexpected(r.result.error());
  for (const auto& line : r.lines) {
    if (!IsFetchLine(line)) continue;
    auto digits = FindUIDItem(line);
    if (!digits) continue;
    // Zero is never a valid UID in IMAP, so it can stand for a number that does not parse; both
    // cases are skipped.
    uint32_t uid = ParseUint32(*digits).value_or(0);
    if (uid == 0) continue;
    IMAPFlags f;
    size_t pos = 0;
    // A line with a UID but no FLAGS item still gets an entry, with the default flags. Names are
    // compared in lower case because IMAP flags are case-insensitive.
    if (auto flags = FindFlagsItem(line, &pos)) {
      std::string lower = ToLowerASCII(*flags);
      f.IsRead = lower.find("\\seen") != std::string::npos;
      f.IsStarred = lower.find("\\flagged") != std::string::npos;
    }
    out[uid] = f;
  }
  return out;
}

}  // namespace corvane::protocols::imap
