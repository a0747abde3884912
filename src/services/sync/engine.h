// SyncEngine: the one object through which a program talks to mail servers.
//
// The desktop program builds one each time it opens a data directory and
// hands it a notifier; the MCP server builds one without. The engine records
// what it learns in the MailStore and takes secrets from the Vault; both are
// shared with the caller, who closes them: the engine never does, and a task
// that is still running after the engine's Close finds a closed store
// answering with an error, never freed memory.
//
// Locks. `mu_` guards the per-account tables below and nothing else; it is
// never held across a server call, a store or vault call, a notification or
// a pause. Each account's OAuth lock is held across the vault read, the
// token refresh and the vault write, so concurrent connections of one
// account refresh at most once at a time. A Microsoft account's gate lets
// one working IMAP connection of that account reach the server at a time
// (its IDLE connection gives way, see preemptMicrosoftIdle). Each account
// has four places for push connections, so a burst of pushes never opens
// more connections than a server allows one user (Dovecot's default is 10
// per user and address).
//
// Tasks. Background work (pushes, rule pushes, the Sent upload, IDLE
// watchers) runs in the engine's task group, under its context, and ends
// with Close. Every IMAP connection the engine opens is registered with the
// context it was opened under and is force-closed when that context ends or
// the engine closes, so no blocked command outlives its caller's deadline.
//
// The operations are split over files by concern: engine.cpp (the object
// and its tables), auth.cpp (credentials), connect.cpp (connections, gate,
// test connection, UIDVALIDITY), pushes.cpp and flag_pushes.cpp (remote
// pushes), server_folders.cpp (folder management), rule_runs.cpp (rules),
// send_email.cpp and save_draft.cpp (sending and drafts),
// account_sync.cpp (full synchronisation), folder_sync.cpp (one folder and
// older mail), header_chunks.cpp (what those share), bodies.cpp (body
// loading), quick_sync.cpp and idle_watcher.cpp (IDLE push). folder_plan.h
// holds the pure plan the synchronisations follow and record_builders.h
// turns fetched data into records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/time.h"
#include "models/records.h"
#include "protocols/imap/client.h"
#include "security/vault.h"
#include "services/sync/events.h"
#include "services/sync/gate.h"
#include "services/sync/live_connections.h"
#include "services/sync/push_plan.h"
#include "services/sync/rules.h"
#include "services/sync/sync_run.h"
#include "services/sync/task_group.h"
#include "store/mail_store.h"

namespace corvane::services {

// Renews an access token from its bundle (the refresh token inside).
using OAuthRefresher =
    std::function<Result<models::OAuthTokenBundle>(const Context& ctx, const models::OAuthTokenBundle& old)>;

// What an IDLE watcher waits. The back-off between failed attempts starts
// at backoff_first, doubles after every wait up to backoff_max, is at least
// backoff_not_connected after Outlook's "not connected" refusal and starts
// again after every IDLE cycle that ended without an error.
struct IdleTimings {
  std::chrono::milliseconds backoff_first{10000};
  std::chrono::milliseconds backoff_max{300000};
  std::chrono::milliseconds backoff_not_connected{30000};
  // One IDLE command lasts this long before it is renewed (RFC 2177 asks
  // clients to renew within 29 minutes; servers drop idle sessions at 30).
  std::chrono::milliseconds idle_wait{720000};
  // Microsoft accounts: the pause between closing the IDLE connection and
  // the quick synchronisation, and the pause after a pre-emption before
  // connecting again.
  std::chrono::milliseconds before_quick_sync{300};
  std::chrono::milliseconds after_preemption{3000};
};

struct EngineOptions {
  // The clock that token expiry is judged by; Time::Now when unset.
  std::function<Time()> now;
  // RefreshOAuthToken with the provider's built-in settings when unset.
  OAuthRefresher refresh_oauth;
  // The per-step deadlines of every IMAP connection the engine dials.
  protocols::imap::IMAPTimeouts imap_timeouts;
  // Receives one line for each thing the engine drops on purpose (a push
  // that failed, a rule it skipped), with the reason. Standard error when
  // unset; never standard output, which the MCP server owns.
  std::function<void(const std::string& line)> log;
  // How long Close waits for background tasks.
  std::chrono::milliseconds stop_bound{10000};
  // Push connections of one account at the same time.
  int push_connections_per_account = 4;
  // The pauses of the IDLE watchers; tests shorten them.
  IdleTimings idle;
};

// The whole of SyncAllAccounts: every account's stored count, and the error
// of the account that failed last (Ok when none failed).
struct SyncAllResult {
  int stored = 0;
  Status status;
};

// What FetchFullMessageBody answers: always a message (the stored one with
// its body, the record that was built, or the unchanged copy passed in) and
// the error of the step that failed, if any.
struct BodyResult {
  models::MailMessage message;
  Status status;
};

// What an account signs in with: a password, or an access token and the
// e-mail address its bundle names.
struct Credentials {
  std::string password;
  std::string access_token;
  std::string token_email;
};

// The engine has been closed: it opens no connection and starts no task.
const Error& ErrEngineClosed();  // "同步引擎已关闭"

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // ---- Lifecycle ----

  // Stops everything the engine runs: refuses new connections and tasks,
  // ends the task group's context (every gate wait, pause and IDLE wait
  // ends), force-closes every open connection and waits up to the stop
  // bound for the background tasks. Idempotent. Call it before closing the
  // store; the desktop program stops the IDLE watchers first.
  void Close();
  bool IsClosed() const { return closed_.load(); }

  // Runs task in the engine's task group (for the callers' own background
  // work: a delayed push, the synchronisation of a new account). Its
  // context ends when the engine closes. False once the engine is closed.
  bool Spawn(std::function<void(const Context&)> task);
  // Waits up to bound until no background task runs, stopping nothing (the
  // MCP server lets its flag pushes finish before it exits). True when idle.
  bool WaitForBackgroundWork(std::chrono::milliseconds bound);

  // ---- Connections and sign-in ----

  // Dials the account's IMAP server with the given secrets and signs in
  // ("oauth2" with a non-empty token: XOAUTH2; otherwise LOGIN), then
  // closes. No vault, no gate, no retry, nothing stored; runs in the
  // caller's task under its context. The dial or sign-in error unchanged.
  Status TestConnection(const Context& ctx, const models::MailAccount& account, const std::string& password,
                        const std::string& access_token);

  // ---- Synchronisation ----
  //
  // Events (payloads in sync_events.h), sent synchronously from the task
  // that runs the operation:
  //   SyncAccount: "mail:sync-status" "syncing"; then either one
  //     "mail:sync-status" "error" and nothing more (connect, folder list or
  //     storing the folder list failed), or one "mail:synced" per stored
  //     chunk, "mail:sync-status" "done", the final "mail:synced" (newCount
  //     of the whole run, reconciled) and, when something was stored,
  //     "mail:new-arrivals" (accountName, accountEmail, count,
  //     latestSubject).
  //   SyncInboxFast: one "mail:synced" per stored chunk, "done", then
  //     "mail:new-arrivals" (accountId, accountEmail, count, latestSubject)
  //     when something was stored. Never "syncing" or "error".
  //   SyncSingleFolder, LoadOlderMessages: one "mail:synced" per stored
  //     chunk, nothing else. FetchFullMessageBody: nothing.
  // A demo account, or an account whose full or quick synchronisation is
  // already running in this engine (the `syncing` mark), gets 0 at once and
  // no event.
  //
  // Every operation runs in the caller's task under its context: an ended
  // context force-closes the connection, stops between chunks and folders,
  // and still runs the end steps (synchronisation time recorded, last error
  // cleared, "done"), returning what was stored with no error. What was
  // stored stays stored on every path.

  // SyncAccount for every enabled, non-demo account at once, one task each;
  // waits for all. The sum of all stored counts, with the error of the
  // account that failed last. A failed read of the accounts: 0 and its
  // error.
  SyncAllResult SyncAllAccounts(const Context& ctx);

  // The full synchronisation of one account (IsEnabled is not looked at):
  // the folder list, then the inbox, the special folders and the first 80
  // custom folders, each the newest 500/300/200 server UIDs, headers only in
  // chunks of 50 newest first, new inbox mail through the rules; then the
  // flags of the newest 200 and every deletion (reconcile). A broken fetch
  // reconnects and fetches the chunk's missing UIDs in tens; that folder
  // then gets no reconcile; a failed reconnect ends the folder loop. Only a
  // failed connect, folder list or storing of it is an error (it becomes the
  // account's last error).
  Result<int> SyncAccount(const Context& ctx, const models::MailAccount& account);

  // Opening one folder: its newest 300 server UIDs that are not stored, then
  // flags and deletions when it had stored mail. No rules, no `syncing`
  // mark, no recorded time. Errors: connect, EXAMINE and search (with 0).
  Result<int> SyncSingleFolder(const Context& ctx, const models::MailAccount& account,
                               const models::MailFolder& folder);

  // The next 200 server UIDs below the lowest stored one (the newest 200
  // when nothing is stored), newest first. Errors as SyncSingleFolder; an
  // empty folder is 0 with no error.
  Result<int> LoadOlderMessages(const Context& ctx, const models::MailAccount& account,
                                const models::MailFolder& folder);

  // Downloads the whole message (EXAMINE, BODY.PEEK[]: the server's read
  // mark is not set) and writes its bodies and attachments into the stored
  // row, keeping what is stored at the moment of writing: read and star
  // marks, label, note, snooze time, folder and date. Written under the
  // message's own identifier, also when its folder was renamed since.
  // No connection for a loaded body, a UID of 0, an unknown or demo
  // account or an unknown folder (the copy, no error). A message the server
  // no longer has: the copy, no error. A failure leaves the row unchanged.
  BodyResult FetchFullMessageBody(const Context& ctx, const models::MailMessage& message);

  // ---- IDLE push ----

  // Starts one watcher per enabled, non-demo account that has none and
  // returns at once. A watcher keeps a connection in IDLE on "INBOX" (up to
  // 12 minutes a command) and runs SyncInboxFast on every reported change;
  // it reconnects after a back-off (10 s doubling to 300 s) for as long as
  // it runs, and stops for good when the server refuses IDLE (until the
  // next StartIdleWatchers). It keeps the copy of the account it was
  // started with. A Microsoft account's watcher gives way to every other
  // connection of the account and closes its own before synchronising.
  void StartIdleWatchers();
  // Ends that account's watcher and waits (up to the stop bound) until its
  // task has returned. From the watcher's own task it does not wait.
  void StopIdleWatcher(const std::string& account_id);
  // Ends every watcher and waits (up to the stop bound, in all) until their
  // tasks have returned, so none touches a store closed afterwards.
  void StopIdleWatchers();

  // ---- Remote pushes (local first, server after) ----
  //
  // A push changes nothing in the store and returns nothing: it reaches
  // the server or is dropped, and a drop is logged with its reason. Only
  // server messages take part (UID above 0, no local or draft marker after
  // the folder ID) of stored, non-demo accounts. Every unit of work has its
  // own limit on the task group's context, so it is independent of the
  // caller (a round of queued flag changes or a group 35 s, a restore 30 s,
  // emptying an account's trash 35 s), and takes one of the account's push places
  // first (the wait counts against the limit). A push that names UIDs
  // checks after SELECT that the folder's UIDVALIDITY still equals the
  // stored one and sends nothing when it changed; a message whose folder
  // the store does not know is not pushed.

  // Reads accounts and folders now, then queues the change and returns at
  // once. Queued flag changes of one account go out together on one
  // connection per round (the last change of a message's flag wins), so a
  // burst of single marks costs one sign-in, not one per message.
  void SyncFlagRemote(const models::MailMessage& message, const std::string& flag, bool value);
  // These run in the caller's task (call them from a background task, for
  // example through Spawn) and return when every unit is done or dropped.
  // Flags of many messages: one connection per account and folder, STOREs
  // of at most 100 UIDs; a slice that fails on a broken connection is sent
  // again on a new one.
  void PushRemoteBatchFlags(const std::vector<models::MailMessage>& messages, const std::string& flag, bool value);
  // Moves to the target folder (when stored and of the message's account)
  // or else the account's folder of the target role ("custom" names no
  // particular folder and never stands for one).
  void PushRemoteMove(const std::vector<models::MailMessage>& messages, const std::string& target_folder_id,
                      const models::FolderRole& target_role);
  // Moves to the account's trash; deletes for good what already lies there
  // (UID EXPUNGE of those UIDs only); does nothing without a trash folder.
  void PushRemoteDelete(const std::vector<models::MailMessage>& messages);
  // Undo: finds each message by its Message-ID where it is now and moves it
  // back to where it was.
  void PushRemoteRestore(const std::vector<models::MailMessage>& messages, const std::string& current_folder_id,
                         const models::FolderRole& current_role);
  // Expunges every message of the trash and junk folders of the account
  // (empty: of every enabled, non-demo account).
  void PushRemoteEmptyTrash(const std::string& account_id);

  // ---- Server folders (server first, store after, errors returned) ----

  // Creates the folder on the server under the trimmed name in modified
  // UTF-7, then stores it (ID "<account>::<server name>", role "custom",
  // the trimmed name as display name). A blank name fails with "folder
  // name cannot be empty" before connecting; a demo account touches only
  // the store. A server refusal ("IMAP 错误: ...") leaves the store as it
  // was; a store error after the server agreed is returned as well.
  Result<models::MailFolder> CreateFolder(const Context& ctx, const models::MailAccount& account,
                                          const std::string& name);
  // Renames on the server, then in the store (the folder gets the new ID,
  // its messages keep theirs).
  Status RenameFolder(const Context& ctx, const models::MailAccount& account, const models::MailFolder& folder,
                      const std::string& new_name);
  // Deletes on the server, then the folder and its messages in the store.
  Status DeleteFolder(const Context& ctx, const models::MailAccount& account, const models::MailFolder& folder);

  // ---- Sending and drafts (send_email.cpp, save_draft.cpp) ----

  // Sends through the account's SMTP server, in the caller's task, and
  // records the message as sent at once: a local copy (UID 0, the built
  // message's Message-ID) in the account's Sent folder, and, unless the
  // provider files sent mail itself or no Sent folder is stored, an APPEND
  // with \Seen to the server's Sent folder in the background (30 s of its
  // own; its errors are logged). The account must be stored ("未找到发件账号").
  // A demo account's message is only built. An OAuth refusal that a fresh
  // token may cure is tried once more after 1.2 s with a forced refresh
  // (when the refresh fails the first error stands). A message that cannot
  // be built (CR, LF or NUL in a header value, an address that is not bare,
  // attachment data that is not Base64) and every send error come back with
  // nothing stored and the draft left in place; after a successful send
  // the replaced draft (DraftMessageID) is removed, and later failures are
  // only logged: the message went out.
  Status SendEmail(const Context& ctx, const models::SendEmailRequest& request);
  // Stores a draft, no network: under DraftMessageID when given (a later
  // save overwrites it), else under a new "<drafts folder>::draft-" ID, in
  // the account's Drafts folder (or "<account>::Drafts" when none is
  // stored); it keeps no attachments and no reply headers. Answers its ID.
  // "请先添加账号" without accounts, "未找到发件账号" for one not stored.
  Result<std::string> SaveDraft(const models::SendEmailRequest& request);

  // ---- Rules ----

  // Runs the rules over the newest 500 inbox messages of every account
  // (bodies loaded): changed ones are written (a moved one as a placeholder
  // with UID 0 in its new folder) and their pushes start in the background.
  // Answers how many messages changed; only a failed read of the rules or
  // the messages is an error.
  Result<int> RunRulesNow();

  // ---- Engine-internal operations ----
  //
  // For the engine's own parts: the synchronisation, the IDLE watchers and
  // sending are further member functions in files of their own. Tests reach
  // them through SyncEngineTestAccess.
 private:
  friend class SyncEngineTestAccess;

  // A signed-in connection for the account. Unless skip_gate, a Microsoft
  // account first takes its gate (waiting as long as ctx allows) and
  // pre-empts its IDLE connection; the gate is freed on every failure path
  // and otherwise when the connection closes, by whichever task closes it.
  // Credentials come from the vault (refreshed when due). A refused OAuth
  // sign-in whose error IsRetryableXOAuth2Error is retried: 1 s pause, a
  // forced refresh, then up to four attempts after pauses of 0, 1.8, 2.6
  // and 3.5 s; an attempt refused without Outlook's "not connected" text
  // ends the schedule with its error. The connection lives no longer than
  // ctx. Errors of dial, sign-in, credentials and ctx come back unchanged.
  Result<IMAPConnectionPtr> connectIMAPInternal(const Context& ctx, bool skip_gate, const models::MailAccount& account);
  Result<IMAPConnectionPtr> connectIMAP(const Context& ctx, const models::MailAccount& account) {
    return connectIMAPInternal(ctx, false, account);
  }

  // The account's secrets. "oauth2" (exactly) takes the token path under the
  // account's OAuth lock: a bundle that force_refresh or its expiry (within
  // 120 s of the clock) asks to renew is refreshed and saved before it is
  // used; a failed save stops here ("保存刷新后的 OAuth 令牌失败: ..."). Every
  // other method takes the vault password.
  Result<Credentials> resolveAuthWithOptions(const Context& ctx, bool force_refresh,
                                             const models::MailAccount& account);
  Result<Credentials> resolveAuth(const Context& ctx, const models::MailAccount& account) {
    return resolveAuthWithOptions(ctx, false, account);
  }

  std::shared_ptr<CountingGate> getMicrosoftGate(const std::string& account_id);
  Result<GateHold> acquireMicrosoftGate(const Context& ctx, const std::string& account_id);
  // Takes the gate and frees it again at once.
  Status waitMicrosoftGateFree(const Context& ctx, const std::string& account_id);
  // Force-closes the IDLE connection the account's watcher registered (if
  // any), marks the watcher pre-empted and pauses 350 ms.
  void preemptMicrosoftIdle(const Context& ctx, const std::string& account_id);
  std::shared_ptr<std::mutex> getOAuthLock(const std::string& account_id);

  // The UIDVALIDITY bookkeeping of a folder synchronisation: 0 changes
  // nothing; a first value is stored; a changed one forgets the folder's
  // server messages and stores the new value. When the stored value cannot
  // be read the error is returned and nothing changes (the caller skips the
  // folder: an unreadable value is never taken as 0); later store errors
  // are ignored.
  Status checkUIDValidity(const std::string& folder_id, uint32_t value);

  // For the synchronisation's chunk loop: applies the rules to the chunk's
  // inbox messages in place (other folders' mail is left as fetched) and
  // answers the pushes to start once the chunk is stored. folders is the
  // list at hand (the account's listed folders, or every stored folder).
  RulePushes ApplyRulesToChunk(std::vector<models::MailMessage>& chunk, const std::vector<models::MailRule>& rules,
                               const std::vector<models::MailFolder>& folders);
  // Starts the pushes of one chunk (or one RunRulesNow) in one background
  // task: the read marks, the stars, the deletions, then one move per
  // target folder carrying every message bound there. Flags go first so
  // that they travel with a message that also moves.
  void StartRulePushes(RulePushes pushes);

  // Synchronisation (account_sync.cpp, folder_sync.cpp, header_chunks.cpp,
  // quick_sync.cpp).
  friend class AccountRun;
  // The quick inbox synchronisation of the watchers: only the inbox's UIDs
  // above the highest stored one (all when UIDVALIDITY changed or nothing is
  // stored), at most the newest 500, headers in chunks of 50 through the
  // rules; no reconcile. Without a stored inbox it is SyncAccount. Errors:
  // connect, EXAMINE and search (0, no event, no last error).
  Result<int> SyncInboxFast(const Context& ctx, const models::MailAccount& account);
  // Builds a record per fetched header (newest first), runs them through
  // the rules when rules is given (the rule step acts on inbox mail only)
  // and takes the run's latest subject from the inbox's, stores the chunk in
  // one call and, when that worked, sends "mail:synced" with the chunk's
  // count and adds it to the totals. The chunk's rule pushes start also
  // after a failed store. Answers the number stored (0 on failure).
  int StoreHeaderChunk(const models::MailAccount& account, const models::MailFolder& folder,
                       const std::vector<protocols::imap::IMAPRawMessage>& fetched, const IncomingRules* rules,
                       RunTotals& totals);
  // A connection with the folder examined, its UIDVALIDITY checked and its
  // UIDs listed (opening a folder, older mail).
  Result<OpenedFolder> OpenFolderForSync(const Context& ctx, const models::MailAccount& account,
                                         const models::MailFolder& folder);
  // Headers of uids in chunks of 50, whatever each fetch reports; the
  // records that came are stored. Answers the number stored.
  int FetchAndStoreHeaders(const Context& ctx, const models::MailAccount& account, const models::MailFolder& folder,
                           IMAPConnection& conn, const std::vector<uint32_t>& uids);

  // The IDLE watchers' tables, under mu_. The watcher of a Microsoft
  // account registers its connection so that the next gate holder can
  // force-close it; TakePreempted reads and clears the pre-empted mark.
  void RegisterIdleConn(const std::string& account_id, std::shared_ptr<protocols::imap::IMAPClient> conn);
  void UnregisterIdleConn(const std::string& account_id, const protocols::imap::IMAPClient* conn);
  bool TakePreempted(const std::string& account_id);

  // The `syncing` mark that makes full and quick synchronisations of one
  // account exclusive: nothing when the account is already marked,
  // otherwise a hold that clears the mark when dropped.
  class SyncingMark {
   public:
    SyncingMark(SyncingMark&& o) noexcept : engine_(std::move(o.engine_)), account_id_(std::move(o.account_id_)) {}
    SyncingMark& operator=(SyncingMark&&) = delete;
    ~SyncingMark();

   private:
    friend class SyncEngine;
    SyncingMark(std::shared_ptr<SyncEngine> engine, std::string account_id)
        : engine_(std::move(engine)), account_id_(std::move(account_id)) {}
    std::shared_ptr<SyncEngine> engine_;
    std::string account_id_;
  };
  std::optional<SyncingMark> TryMarkSyncing(const std::string& account_id);

  // Calls the notifier, when there is one (an exception from it is logged).
  void emit(const std::string& event, const EventPayload& payload);
  // One line to the engine's log.
  void LogLine(const std::string& line);
  // The engine's clock.
  Time Now() const;

  friend Result<std::shared_ptr<SyncEngine>> NewSyncEngine(std::shared_ptr<store::MailStore>,
                                                           std::shared_ptr<security::Vault>, Notifier, EngineOptions);
  SyncEngine(std::shared_ptr<store::MailStore> store, std::shared_ptr<security::Vault> vault, Notifier notifier,
             EngineOptions options);

  // A dialled client (not signed in) with the engine's timeouts.
  Result<std::shared_ptr<protocols::imap::IMAPClient>> Dial(const Context& ctx, const models::MailAccount& account);
  // Registers a signed-in client, handing it the gate (when held) so that
  // its close frees the gate.
  IMAPConnectionPtr Adopt(const Context& ctx, std::shared_ptr<protocols::imap::IMAPClient> client, GateHold gate);
  std::shared_ptr<CountingGate> PushPlaces(const std::string& account_id);

  // Pushes (pushes.cpp, flag_pushes.cpp).
  // Takes a push place, connects and runs work under a limit of its own;
  // logs what failed. work may replace the connection (a reconnect) and
  // answers an error to have it logged.
  void RunPushUnit(const std::string& what, const models::MailAccount& account, std::chrono::milliseconds limit,
                   const std::function<Status(IMAPConnectionPtr& conn, const Context& ctx)>& work);
  // SELECTs the group's folder and checks its UIDVALIDITY against the store.
  Status SelectForUIDs(IMAPConnection& conn, const PushGroup& group);
  // The flag slices of one group on conn, reconnecting once when the
  // connection breaks mid-way.
  Status StoreFlagsOfGroup(IMAPConnectionPtr& conn, const Context& ctx, const PushGroup& group, const std::string& flag,
                           bool value);
  void DrainFlagQueue(const Context& group_ctx, const std::string& account_id);
  // The store's view for planning a push: accounts (none on error) and
  // folders (empty on error).
  std::optional<PushInputs> ReadPushInputs(const std::string& what);
  // The groups of a push with the view they were planned on (skips
  // logged); nothing for no messages or unreadable accounts.
  std::optional<PlannedPush> PlanPush(const std::string& what, const std::vector<models::MailMessage>& messages,
                                      bool by_role);
  // One group's move to the server folder target, as a unit of work.
  void MoveGroup(const PushGroup& group, const std::string& target, const std::string& target_text);

  // IDLE watchers (idle_watcher.cpp). Each watcher has a token of its own:
  // a watcher that ends itself removes its entry only while the entry is
  // still its own, never a newer watcher's.
  struct WatcherExit;
  struct IdleWatcherEntry {
    uint64_t token = 0;
    std::function<void()> cancel;
    std::shared_ptr<WatcherExit> exit;  // set when the watcher's task returns
  };
  void idleLoop(const Context& ctx, const models::MailAccount& account, uint64_t token);
  // Takes the entries out of idleStops_ (all, or the account's), cancels
  // them and force-closes the registered IDLE connections.
  std::vector<IdleWatcherEntry> TakeIdleWatchers(const std::optional<std::string>& account_id);
  // Waits until each watcher's task has returned, up to bound in all; a
  // watcher never waits for itself.
  void JoinIdleWatchers(const std::vector<IdleWatcherEntry>& entries, std::chrono::milliseconds bound);
  void ForgetIdleWatcher(const std::string& account_id, uint64_t token);
  // Accounts with a running watcher.
  std::vector<std::string> IdleWatcherAccounts();
  uint64_t nextWatcherToken_ = 0;  // guarded by mu_

  std::shared_ptr<store::MailStore> store_;
  std::shared_ptr<security::Vault> vault_;
  Notifier onNotify_;
  EngineOptions options_;
  std::atomic<bool> closed_{false};

  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, IdleWatcherEntry> idleStops_;  // account -> its running IDLE watcher
  std::map<std::string, std::shared_ptr<protocols::imap::IMAPClient>> activeIdleConns_;
  std::map<std::string, bool> preemptedIdle_;
  std::map<std::string, std::shared_ptr<CountingGate>> msGates_;
  std::set<std::string> syncing_;
  std::map<std::string, std::shared_ptr<std::mutex>> oauthMu_;
  std::map<std::string, std::shared_ptr<CountingGate>> pushPlaces_;
  // Queued single flag changes per account, and the accounts whose queue a
  // task is draining.
  std::map<std::string, std::deque<FlagChange>> flagQueues_;
  std::set<std::string> flagDrainers_;

  std::shared_ptr<LiveConnections> live_;
  TaskGroup tasks_;  // last: stopped before the members its tasks use
};

// Builds an engine over store and vault (both required) with a notifier
// (may be empty).
Result<std::shared_ptr<SyncEngine>> NewSyncEngine(std::shared_ptr<store::MailStore> store,
                                                  std::shared_ptr<security::Vault> vault, Notifier notifier,
                                                  EngineOptions options = {});

namespace detail {

// Waits d, or less when ctx ends first (then its error).
Status sleepWithContext(const Context& ctx, std::chrono::steady_clock::duration d);

}  // namespace detail

}  // namespace corvane::services
