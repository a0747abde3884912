// Properties of the IMAP response reader and of the record readers behind
// it, whatever the server sends; shared by the fuzz target and the test that
// replays its corpus.
//
// The input is the server's byte stream. It is framed twice, whole and in
// pieces of pseudo-random size (derived from the input, so a finding
// replays), and both framings must agree: the socket decides where reads
// end, never the server's data. Each piece must be exactly the bytes it
// came from (a literal its announced size, a line its text up to the LF), and
// the stream cut short anywhere must give the same pieces up to the cut and
// no other: a reply whose end never came is not read as a shorter one. The
// pieces then go through the FETCH, LIST, SELECT and SEARCH readers the way
// the client hands them over.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/imap/fetch_items.h"
#include "protocols/imap/fetch_record.h"
#include "protocols/imap/mutf7.h"
#include "protocols/imap/response_reader.h"
#include "protocols/imap/responses.h"
#include "require.h"

namespace corvane::fuzz {

namespace imap_checks {

using protocols::imap::ResponsePiece;

// Small limits, so that inputs of a few kilobytes reach them.
inline constexpr size_t kMaxLine = 2048;
inline constexpr uint64_t kMaxKept = 512;

struct Framing {
  std::vector<ResponsePiece> pieces;
  // Where each piece's bytes lie in the input: [first, second).
  std::vector<std::pair<size_t, size_t>> spans;
  bool failed = false;
};

// Read sizes: mostly short, sometimes long, seeded by the input's hash.
class ReadSizes {
 public:
  explicit ReadSizes(std::string_view data) {
    for (unsigned char c : data) state_ = (state_ ^ c) * 0x100000001b3ull;
    if (state_ == 0) state_ = 1;
  }
  size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return (state_ & 7) == 0 ? 1 + (state_ >> 8) % 4096 : 1 + (state_ >> 8) % 16;
  }

 private:
  uint64_t state_ = 0xcbf29ce484222325ull;
};

// The literal the last line announced, if any. (A plain pair rather than an
// optional: GCC 12 at -O3 takes an optional's value for uninitialised here.)
struct Announced {
  bool set = false;
  uint64_t size = 0;
};

inline void CheckPiece(const ResponsePiece& p, Announced& announced) {
  if (p.kind == ResponsePiece::Kind::kLiteral) {
    // A literal comes only right after the line that announced it.
    Require(announced.set && announced.size == p.literal_size);
    Require(p.literal_kept == (p.literal_size <= kMaxKept));
    Require(p.literal_kept ? p.text.size() == p.literal_size : p.text.empty());
    announced = {};
    return;
  }
  Require(!announced.set);
  Require(p.text.size() <= kMaxLine);
  Require(p.text.find('\n') == std::string::npos);
  Require(p.text.empty() || p.text.back() != '\r');
  auto marker = protocols::imap::LiteralMarker(p.text);
  Require(marker.has_value());  // a line with a bad marker is an error, not a piece
  Require(marker->has_value() == protocols::imap::EndsWithLiteralMarker(p.text));
  announced = marker->has_value() ? Announced{true, **marker} : Announced{};
}

// The piece is exactly the input's bytes it used: a literal its announced
// count, byte for byte when kept; a line its text, then only CRs, then LF.
inline void CheckSpan(std::string_view data, const ResponsePiece& p, size_t start, size_t end) {
  std::string_view bytes = data.substr(start, end - start);
  if (p.kind == ResponsePiece::Kind::kLiteral) {
    Require(bytes.size() == p.literal_size);
    if (p.literal_kept) Require(bytes == p.text);
    return;
  }
  Require(bytes.ends_with('\n'));
  bytes.remove_suffix(1);
  Require(bytes.starts_with(p.text));
  for (char c : bytes.substr(p.text.size())) Require(c == '\r');
}

// chunked: whether to read in pseudo-random sizes or all at once.
inline Framing Frame(std::string_view data, bool chunked) {
  protocols::imap::ResponseReader reader({.max_line_bytes = kMaxLine, .max_kept_literal_bytes = kMaxKept});
  ReadSizes sizes(data);
  Framing out;
  Announced announced;
  size_t pos = 0;
  size_t start = 0;
  while (pos < data.size() || reader.PieceReady()) {
    size_t n = chunked ? sizes.Next() : data.size();
    std::string_view part = data.substr(pos, std::min(n, data.size() - pos));
    size_t used = part.size() + 1;
    auto piece = reader.Feed(part, &used);
    Require(used <= part.size());
    pos += used;
    if (!piece) {
      out.failed = true;
      return out;
    }
    if (!*piece) {
      // "Need more" means every byte offered was taken.
      Require(used == part.size());
      continue;
    }
    CheckPiece(**piece, announced);
    CheckSpan(data, **piece, start, pos);
    out.spans.emplace_back(start, pos);
    start = pos;
    out.pieces.push_back(std::move(**piece));
  }
  return out;
}

inline bool SamePiece(const ResponsePiece& a, const ResponsePiece& b) {
  return a.kind == b.kind && a.text == b.text && a.literal_size == b.literal_size && a.literal_kept == b.literal_kept;
}

inline bool SamePieces(const std::vector<ResponsePiece>& a, const std::vector<ResponsePiece>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SamePiece(a[i], b[i])) return false;
  }
  return true;
}

// The stream ended at cut: the pieces read are those of the whole stream
// that ended by then, and the cut never fails where the whole did not.
inline void CheckCut(std::string_view data, const Framing& whole, size_t cut) {
  Framing part = Frame(data.substr(0, cut), true);
  Require(!part.failed || whole.failed);
  Require(part.pieces.size() <= whole.pieces.size());
  for (size_t i = 0; i < part.pieces.size(); ++i) {
    Require(part.spans[i] == whole.spans[i]);
    Require(SamePiece(part.pieces[i], whole.pieces[i]));
  }
  if (part.failed) return;
  size_t ended = 0;
  while (ended < whole.spans.size() && whole.spans[ended].second <= cut) ++ended;
  Require(part.pieces.size() == ended);
}

inline void CheckDigits(std::string_view line, std::optional<std::string_view> digits) {
  if (!digits) return;
  Require(!digits->empty());
  Require(digits->data() >= line.data() && digits->data() + digits->size() <= line.data() + line.size());
  for (char c : *digits) Require(c >= '0' && c <= '9');
}

// The FETCH loop of the client, over the framed pieces: a "* n FETCH" line
// opens a record, literals and the text after them feed it, and a new
// untagged line inside an open record ends the answer as broken.
inline void CheckFetch(const std::vector<ResponsePiece>& pieces, bool header_mode) {
  using protocols::imap::FetchRecord;
  std::optional<FetchRecord> rec;
  auto finish = [&] {
    if (auto msg = rec->Take()) {
      Require(msg->UID != 0);
      Require(msg->Size >= 0);
      Require(msg->Raw.size() <= kMaxKept);
      Require(header_mode || !msg->Raw.empty());
    }
    rec.reset();
  };
  for (const auto& p : pieces) {
    if (p.kind == ResponsePiece::Kind::kLiteral) {
      if (rec) {
        rec->AddLiteral(ResponsePiece(p));
        if (rec->Complete()) finish();
      }
      continue;
    }
    bool literal_next = protocols::imap::EndsWithLiteralMarker(p.text);
    if (rec) {
      if (p.text.starts_with("* ")) return;
      rec->AddLine(p.text);
      if (!literal_next && rec->Complete()) finish();
      continue;
    }
    if (p.text.starts_with("* ") && protocols::imap::ContainsFetch(p.text)) {
      rec.emplace(header_mode);
      rec->AddLine(p.text);
      if (!literal_next && rec->Complete()) finish();
    }
  }
}

inline void CheckLineItems(const std::string& line) {
  using namespace protocols::imap;
  CheckDigits(line, FindUIDItem(line));
  CheckDigits(line, FindSizeItem(line));
  size_t pos = 0;
  size_t last = 0;
  while (auto flags = FindFlagsItem(line, &pos)) {
    Require(pos > last && pos <= line.size());
    Require(flags->find(')') == std::string_view::npos);
    last = pos;
  }
}

// Each LIST line names its folder by itself (with the literal that came
// right after it): reading the lines one at a time finds the same names as
// reading the whole answer. INBOX is left out, as either reading may add it.
inline void CheckListLinesAlone(const std::vector<ResponsePiece>& pieces,
                                const std::vector<models::MailFolder>& folders) {
  std::set<std::string> whole, alone;
  for (const auto& f : folders) whole.insert(f.IMAPName);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].kind != ResponsePiece::Kind::kLine) continue;
    std::vector<std::string> literal;
    if (i + 1 < pieces.size() && pieces[i + 1].kind == ResponsePiece::Kind::kLiteral) {
      literal.push_back(pieces[i + 1].text);
    }
    for (const auto& f : protocols::imap::ParseListResponse("A", {pieces[i].text}, literal)) alone.insert(f.IMAPName);
  }
  whole.erase("INBOX");
  alone.erase("INBOX");
  Require(whole == alone);
}

inline void CheckAnswers(const std::vector<ResponsePiece>& pieces) {
  using namespace protocols::imap;
  std::vector<std::string> lines, literals;
  for (const auto& p : pieces) {
    if (p.kind == ResponsePiece::Kind::kLine) {
      lines.push_back(p.text);
      CheckLineItems(p.text);
    } else {
      literals.push_back(p.text);  // as the client collects them: dropped ones empty
    }
  }
  CheckFetch(pieces, true);
  CheckFetch(pieces, false);

  auto folders = ParseListResponse("A", lines, literals);
  CheckListLinesAlone(pieces, folders);
  Require(!folders.empty());
  std::set<std::string> names;
  bool inbox = false;
  for (const auto& f : folders) {
    Require(!f.IMAPName.empty());
    Require(f.ID == "A::" + f.IMAPName);
    Require(f.AccountID == "A");
    Require(!f.Role.empty());
    Require(names.insert(f.IMAPName).second);
    inbox = inbox || EqualFoldASCII(f.IMAPName, "INBOX");
  }
  Require(inbox);

  (void)ParseUIDValidity(lines);
  (void)ParseUIDNext(lines);
  Require(ParseExists(lines) >= 0);

  std::vector<uint32_t> uids = ParseSearchUIDs(lines);
  std::string set = FormatUIDSet(uids);
  std::vector<std::string> back = Split(set, ",");
  if (uids.empty()) {
    Require(set.empty());
  } else {
    Require(back.size() == uids.size());
    for (size_t i = 0; i < uids.size(); ++i) Require(ParseUint32(back[i]) == uids[i]);
  }
}

}  // namespace imap_checks

inline void CheckIMAPResponse(std::string_view data) {
  imap_checks::Framing whole = imap_checks::Frame(data, false);
  imap_checks::Framing pieces = imap_checks::Frame(data, true);
  Require(whole.failed == pieces.failed);
  Require(imap_checks::SamePieces(whole.pieces, pieces.pieces));
  Require(whole.spans == pieces.spans);
  // Cut just before the end, and at two places picked by the input.
  imap_checks::ReadSizes cuts(data);
  const size_t n = data.size();
  for (size_t cut : {n == 0 ? 0 : n - 1, cuts.Next() * 7919 % (n + 1), cuts.Next() * 104729 % (n + 1)}) {
    imap_checks::CheckCut(data, whole, cut);
  }
  imap_checks::CheckAnswers(pieces.pieces);
}

}  // namespace corvane::fuzz
