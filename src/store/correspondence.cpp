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
// seen every row looked at, which stops at kSubjectCandidateLimit. With
// above_rowid, only rows above it. false when a step fails.
bool CountSameSubject(sqlite::Database& db, const std::string& key, const std::string& pattern,
                      std::optional<int64_t> above_rowid, int64_t& seen, int64_t& same) {
  auto stmt = db.Prepare(std::string(kMatching) + (above_rowid ? " AND rowid > ?" : "") + " LIMIT ?");
  if (!stmt) return false;
  int index = 1;
  stmt->BindText(index++, pattern);
  if (above_rowid) stmt->BindInt(index++, *above_rowid);
  stmt->BindInt(index, kSubjectCandidateLimit - seen);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return false;
    if (!*row) return true;
    ++seen;
    if (NormalizeSubject(stmt->TextView(0)) == key) ++same;
  }
}

// The same-subject count over the rows the subject index leaves: each row
// it finds, looked up by rowid, then the rows above its mark, up to
// kSubjectCandidateLimit rows that match the pattern. nullopt when the index
// does not pay (or a step fails), for the caller to run the plain statement.
std::optional<int64_t> SameSubjectAmongCandidates(sqlite::Database& db, const std::string& key,
                                                  const std::string& pattern) {
  auto candidates = FindSubjectCandidates(db, {pattern});
  if (!candidates) return std::nullopt;
  auto one = db.Prepare(std::string(kMatching) + " AND rowid = ?");
  if (!one) return std::nullopt;
  int64_t seen = 0, same = 0;
  for (int64_t rowid : candidates->found) {
    if (seen == kSubjectCandidateLimit) return same;
    one->Reset();
    one->BindText(1, pattern);
    one->BindInt(2, rowid);
    auto row = one->Step();
    if (!row) return std::nullopt;
    if (!*row) continue;
    ++seen;
    if (NormalizeSubject(one->TextView(0)) == key) ++same;
  }
  if (seen < kSubjectCandidateLimit && !CountSameSubject(db, key, pattern, candidates->mark, seen, same)) {
    return std::nullopt;
  }
  return same;
}

}  // namespace

CorrespondenceCounts MailStore::CountCorrespondence(const models::MailMessage* msg) {
  CorrespondenceCounts counts;
  if (msg == nullptr) return counts;
  auto lock = LockOpen<ReadLock>();
  if (!lock) return counts;

  const std::string sender(TrimSpace(msg->From.Address));
  if (!sender.empty()) {
    auto stmt = db_.Prepare(
        "SELECT COUNT(*) FROM messages WHERE from_address = ? COLLATE NOCASE "
        "AND folder_role NOT IN ('trash', 'junk')");
    if (stmt) {
      stmt->BindText(1, sender);
      auto row = stmt->Step();
      if (row && *row) counts.same_sender = stmt->Int(0);
    }
  }

  const std::string key = NormalizeSubject(msg->Subject);
  if (!key.empty()) {
    // Any 200 rows that match will do (no order is asked for): narrowed by
    // the subject index when it pays, only the rows that hold the key's
    // letter triples are read, and every match is seen when there are no
    // more than 200.
    const std::string pattern = "%" + key + "%";
    std::optional<int64_t> same = SameSubjectAmongCandidates(db_, key, pattern);
    if (!same) {  // without the index, or when it did not pay; a failing query counts 0
      int64_t seen = 0, plain = 0;
      if (CountSameSubject(db_, key, pattern, std::nullopt, seen, plain)) same = plain;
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
