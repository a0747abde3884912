// What every header synchronisation shares (full, quick, one folder, older
// mail): the totals of a run, its rule step, an opened folder, and the two
// steps that need no engine: leaving out messages the user moved away, and
// the reconcile of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "models/records.h"
#include "protocols/imap/client.h"
#include "services/sync/live_connections.h"
#include "store/mail_store.h"

namespace corvane::services {

// The write-ahead log is folded back after every account or quick
// synchronisation and truncated once it has grown to 1 MiB.
inline constexpr int64_t kWALCheckpointBytes = 1 << 20;

// What one run has gathered so far.
struct RunTotals {
  int stored = 0;
  int64_t reconciled = 0;
  // The first non-empty subject of the run's new inbox mail, newest first.
  std::string latest_subject;
};

// The rule step of a run: the rules (read once per run; none when the read
// failed) and the folder list their targets are looked up in.
struct IncomingRules {
  std::vector<models::MailRule> rules;
  std::vector<models::MailFolder> folders;
};

// A folder examined on a connection of its own, with the UIDs the server
// listed for it.
struct OpenedFolder {
  IMAPConnectionPtr conn;
  std::vector<uint32_t> server_uids;
};

namespace detail {

// The planned UIDs of folder without those whose stored row the user moved
// to another folder while its server copy still lies here (the delayed
// server move has not run yet): storing that copy under the row's own
// identifier would pull the message back into its old folder. A store
// error is returned (the caller fetches nothing then).
Result<std::vector<uint32_t>> withoutMovedAway(store::MailStore& store, const models::MailFolder& folder,
                                               std::vector<uint32_t> uids);

// The reconcile of a folder that had stored mail: the flags of the newest
// 200 server UIDs (none when the flag fetch fails) and every stored server
// message the listing no longer has deleted. Answers the rows changed.
Result<int64_t> reconcileFolder(protocols::imap::IMAPClient& client, store::MailStore& store,
                                const models::MailFolder& folder, const std::vector<uint32_t>& server_uids);

}  // namespace detail

}  // namespace corvane::services
