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
    // the search index when it pays, the statement reads only rows that hold
    // the key's letter triples, and sees every match when there are no more
    // than 200.
    const std::string pattern = "%" + key + "%";
    constexpr const char* kMatching =
        " folder_role NOT IN ('trash', 'junk') AND subject LIKE ? LIMIT ?";
    auto count = [&](const std::string& sql, const std::optional<std::string>& narrowing) -> std::optional<int64_t> {
      auto stmt = db_.Prepare(sql);
      if (!stmt) return std::nullopt;
      int index = 1;
      if (narrowing) stmt->BindText(index++, *narrowing);
      stmt->BindText(index++, pattern);
      stmt->BindInt(index, kSubjectCandidateLimit);
      int64_t same = 0;
      for (;;) {
        auto row = stmt->Step();
        if (!row) return std::nullopt;
        if (!*row) return same;
        if (NormalizeSubject(stmt->Text(0)) == key) ++same;
      }
    };
    std::optional<int64_t> same;
    if (auto narrowing = SearchNarrowing(db_, {pattern})) {
      same = count(std::string("SELECT subject FROM messages WHERE ") + kSearchCandidatesSql + " AND" + kMatching,
                   narrowing);
    }
    // Without the index, or when it did not pay; a failing query counts 0.
    if (!same) same = count(std::string("SELECT subject FROM messages WHERE") + kMatching, std::nullopt);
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
