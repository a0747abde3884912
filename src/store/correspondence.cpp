// The correspondence of a message: other messages on the same subject (by the
// key of NormalizeSubject) and other messages from the same sender. The reader
// shows the two counts, the correspondence drawer the two lists.
#include <mutex>
#include <optional>

#include "common/utf8.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/search_index.h"
#include "store/subject_key.h"

namespace corvane::store {

namespace {

// How many rows found by LIKE the subject count looks at.
constexpr int kSubjectCandidateLimit = 200;
// How many of the newest messages the drawer walks.
constexpr int kCorrespondenceWindow = 600;

// The rows the subject count may look at; its one parameter is the pattern.
constexpr const char* kMatching =
    "SELECT subject FROM messages WHERE folder_role NOT IN ('trash', 'junk') AND subject LIKE ?";

// Adds to same the rows of kMatching whose normalised subject is key, and to
// seen every row looked at, at most at_most of them. With above_rowid, only
// rows above it. false when a step fails.
bool CountSameSubject(sqlite::Database& db, const std::string& key, const std::string& pattern,
                      std::optional<int64_t> above_rowid, int64_t at_most, int64_t& seen, int64_t& same) {
  auto stmt = db.Prepare(std::string(kMatching) + (above_rowid ? " AND rowid > ?" : "") + " LIMIT ?");
  if (!stmt) return false;
  int index = 1;
  stmt->BindText(index++, pattern);
  if (above_rowid) stmt->BindInt(index++, *above_rowid);
  stmt->BindInt(index, at_most);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return false;
    if (!*row) return true;
    ++seen;
    if (NormalizeSubject(stmt->TextView(0)) == key) ++same;
  }
}

// The same-subject count over the rows the subject index leaves: each row
// it finds, looked up by rowid, then the rows above its mark. When no more
// than kSubjectCandidateLimit rows match the pattern, the plain statement
// reads them all as well, and the count is theirs. With more, which of them
// it reads depends on its plan (no order is asked for), so the plain
// statement must answer: nullopt then, as when the index does not pay or a
// step fails.
std::optional<int64_t> SameSubjectAmongCandidates(sqlite::Database& db, const std::string& key,
                                                  const std::string& pattern) {
  auto candidates = FindSubjectCandidates(db, {pattern});
  if (!candidates) return std::nullopt;
  auto one = db.Prepare(std::string(kMatching) + " AND rowid = ?");
  if (!one) return std::nullopt;
  int64_t seen = 0, same = 0;
  for (int64_t rowid : candidates->found) {
    one->Reset();
    one->BindText(1, pattern);
    one->BindInt(2, rowid);
    auto row = one->Step();
    if (!row) return std::nullopt;
    if (!*row) continue;
    if (++seen > kSubjectCandidateLimit) return std::nullopt;
    if (NormalizeSubject(one->TextView(0)) == key) ++same;
  }
  if (!CountSameSubject(db, key, pattern, candidates->mark, kSubjectCandidateLimit + 1 - seen, seen, same) ||
      seen > kSubjectCandidateLimit) {
    return std::nullopt;
  }
  return same;
}

}  // namespace

CorrespondenceCounts MailStore::CountCorrespondence(const models::MailMessage* msg) {
  CorrespondenceCounts counts;
  if (msg == nullptr) return counts;
  auto reading = LockForReading();
  if (!reading) return counts;
  sqlite::Database& db = reading->db();

  const std::string sender(TrimSpace(msg->From.Address));
  if (!sender.empty()) {
    // All of the sender's mail less that in trash and junk (folder_role is
    // never NULL): two ranges of the sender index counted through, where
    // "NOT IN" would test each entry's role.
    auto stmt = db.Prepare(
        "SELECT (SELECT COUNT(*) FROM messages WHERE from_address = ?1 COLLATE NOCASE) - "
        "(SELECT COUNT(*) FROM messages WHERE from_address = ?1 COLLATE NOCASE AND folder_role IN ('trash', 'junk'))");
    if (stmt) {
      stmt->BindText(1, sender);
      auto row = stmt->Step();
      if (row && *row) counts.same_sender = stmt->Int(0);
    }
  }

  const std::string key = NormalizeSubject(msg->Subject);
  if (!key.empty()) {
    // Narrowed by the subject index when it pays, only the rows that hold
    // the key's letter triples are read; that answers for keys that match no
    // more than 200 rows, where every statement sees them all. For the
    // others the plain statement reads its 200 rows.
    const std::string pattern = "%" + key + "%";
    std::optional<int64_t> same = SameSubjectAmongCandidates(db, key, pattern);
    if (!same) {  // without the index, when it did not pay, or past 200; a failing query counts 0
      int64_t seen = 0, plain = 0;
      if (CountSameSubject(db, key, pattern, std::nullopt, kSubjectCandidateLimit, seen, plain)) same = plain;
    }
    counts.same_subject = same.value_or(0);
  }
  return counts;
}

Result<Correspondence> MailStore::FetchCorrespondence(const std::string& message_id) {
  auto detail = FetchMessageDetail(message_id);
  if (!detail) return std::unexpected(detail.error());
  Correspondence out;
  if (!*detail) return out;
  const std::string key = NormalizeSubject((*detail)->Subject);
  const std::string sender = ToLower(TrimSpace((*detail)->From.Address));

  MessageQuery recent;
  recent.Limit = kCorrespondenceWindow;
  auto messages = QueryMessages(recent);
  if (!messages) return std::unexpected(messages.error());
  // Newest first, as the query returns them; a message may be in both lists.
  for (const auto& m : *messages) {
    if (!key.empty() && NormalizeSubject(m.Subject) == key) out.same_subject.push_back(m);
    if (!sender.empty() && ToLower(TrimSpace(m.From.Address)) == sender) out.same_sender.push_back(m);
  }
  return out;
}

}  // namespace corvane::store
