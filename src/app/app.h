// App: the one application object of the desktop program. Every operation
// the page calls is a method here (the table in operations.h lists them);
// the desktop shell hands App its three hooks (Startup, BeforeClose,
// Shutdown) and reaches the page's calls through the Dispatcher.
//
// What App owns. The open data directory: its MailStore, Vault and
// SyncEngine, published together by openDataDir and detached together
// (store and engine) by shut-down, storage moves and backup restores; the
// engine exists exactly when the store does. The auto-sync timer, the undo
// stack, the delayed server change and the staged update. One task group for
// all of its background work (the first synchronisation, the auto-sync task,
// the tray's actions, the always-on-top reset, delayed quits, delayed server
// changes), stopped and joined within a bound at shut-down before the
// engine and store are closed, so no task of App's outlives them.
//
// Locks. `mu_`, `remoteMu_` and `updateMu_` are each taken alone and only
// around reads and writes of their own fields; no store, engine, vault,
// port or file work runs while one is held. An operation takes the store
// and engine once, at its start (current()), and works with those
// references; when a move or shut-down closes that store meanwhile, the
// store's own calls answer its closed-store error.
//
// Operations with an error result answer ErrStoreNotOpen() ("存储尚未初始化")
// while no store is open, except those that need none (OpenExternalURL,
// StartOAuthLogin, DetectProvider, ComposeFullHTML, GetMCPInfo and the
// window operations).
//
// The methods are spread over files by the area they belong to: app.cpp
// (the object, the data directory, the relay, the timer), lifecycle.cpp (the
// three hooks), window.cpp (window operations, links, quitting),
// bootstrap.cpp, mcp_info.cpp; ops_<area>.cpp for the other areas, and
// not_built.cpp for operations whose area has not landed yet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports.h"
#include "app/remote_changes.h"
#include "app/undo_stack.h"
#include "common/context.h"
#include "common/error.h"
#include "models/page_records.h"
#include "models/records.h"
#include "protocols/oauth/oauth_spec.h"
#include "security/vault.h"
#include "services/sync/engine.h"
#include "services/sync/task_group.h"
#include "store/mail_store.h"

namespace corvane::app {

// "存储尚未初始化": no data directory is open (a failed open at start, or a
// move or restore in progress).
const Error& ErrStoreNotOpen();

// What the page's preferences carry in privacyPinHash while a PIN is set.
inline constexpr const char* kPINSetPlaceholder = "set";

// The waits of the application, all defaulting to the documented values;
// tests shorten them.
struct AppTimings {
  // An archive, delete or move reaches the server this long after the local
  // change, unless undone first.
  std::chrono::milliseconds remote_change_delay{5000};
  // The first synchronisation after start.
  std::chrono::milliseconds first_sync_delay{1500};
  // BringToFront keeps the window above the others this long.
  std::chrono::milliseconds always_on_top_reset{60};
  // Quitting after a staged update or an installer was started.
  std::chrono::milliseconds quit_after_apply{250};
  std::chrono::milliseconds quit_after_installer{350};
  // The background update checker: first look, then every period.
  std::chrono::milliseconds update_check_delay{5000};
  std::chrono::milliseconds update_check_period{std::chrono::hours(6)};
  // The length of one minute of the autoSyncInterval preference.
  std::chrono::milliseconds auto_sync_minute{std::chrono::minutes(1)};
  // How long shut-down waits for App's own tasks before it closes the store.
  std::chrono::milliseconds task_stop_bound{5000};
  // Loading a message body that was never fetched, for the reader, a quoted
  // reply, saving all attachments and the export.
  std::chrono::milliseconds body_fetch_limit{25000};
  // Sending one message.
  std::chrono::milliseconds send_limit{45000};
  // How long closing a data directory waits for the server changes already
  // on their way (one push unit of the engine may take 35 s).
  std::chrono::milliseconds remote_flush_bound{std::chrono::seconds(40)};
};

struct AppOptions {
  AppPorts ports;
  AppTimings timings;
  // For every engine App builds (tests shorten its timeouts and pauses).
  services::EngineOptions engine;
  // The number of tools corvane-mcp offers, handed in by the desktop entry
  // from the MCP tool table (app and mcp never include each other).
  int mcp_tool_count = 0;
  // The data directory opened at start; security::ActiveDataDir when unset.
  std::function<std::string()> data_dir;
  // Where the running program lies; os::RunningProgramPath when unset.
  std::function<Result<std::string>()> program_path;
  // The provider settings (endpoints, client) of a browser sign-in, by the
  // page's provider name; this build's settings (OAuthSpecForProvider) when
  // unset. Only the page test bridge sets it, to a provider on loopback; the
  // engine's token renewal takes its own (EngineOptions::refresh_oauth).
  std::function<protocols::oauth::OAuthSpec(std::string_view provider)> oauth_spec;
  // One line for each thing App reports on its own (a store that would not
  // open); standard error when unset.
  std::function<void(const std::string& line)> log;
};

// What the shell hands the start-up hook.
struct ShellContext {
  // Ends when the window shell ends.
  Context ctx;
  // The command line after the program name.
  std::vector<std::string> args;
};

class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> Create(AppOptions options = {});
  // Stops App's tasks (bounded) and closes what is still open.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- The shell's hooks ----

  // Keeps the context, marks the window hidden for "--minimized" or
  // "--hidden" (any case), opens the active data directory and, when that
  // worked, seeds the demo workspace into an empty store and starts the IDLE
  // watchers, the auto-sync timer, the update checker and the tray; a
  // synchronisation of all accounts follows after first_sync_delay when an
  // enabled real account exists. Returns at once. A directory that will not
  // open is reported as "open store failed: <error>" and nothing else starts.
  void Startup(ShellContext shell);
  // The window was asked to close: true keeps it open, hidden to the tray
  // (closeToTray on, the tray visible, a store open, no quit asked for).
  bool BeforeClose();
  // The window closed for good: runs a waiting server change, removes the
  // tray, stops the timer and App's tasks, detaches store and engine, stops
  // the watchers and closes the database. Runs once.
  void Shutdown();

  // ---- Bound operations (operations.h lists them in this order) ----

  Result<models::BootstrapPayload> GetBootstrap();
  void BringToFront();
  void WindowMinimise();
  bool WindowToggleMaximise();
  bool WindowIsMaximised();
  void WindowClose();
  void QuitApplication();
  Status OpenExternalURL(const std::string& url);

  Status ToggleRead(const std::string& message_id, bool read);
  Status ToggleStar(const std::string& message_id, bool starred);
  Status ArchiveMessage(const std::string& message_id);
  Status DeleteMessage(const std::string& message_id);
  Status MoveMessage(const std::string& message_id, const std::string& target_folder_id,
                     const std::string& target_role);
  Result<int64_t> BatchAction(const std::vector<std::string>& message_ids, const std::string& action);
  Result<std::string> UndoLastAction();
  Status UpdateMessageMeta(const std::string& message_id, const std::string& label, const std::string& note,
                           const std::string& snooze_until);

  Status LoadDemoWorkspace();
  Status ExitDemoWorkspace();
  models::DetectedProvider DetectProvider(const std::string& email);
  Result<std::optional<models::OAuthTokenBundle>> StartOAuthLogin(const std::string& provider_id,
                                                                  const std::string& client_id,
                                                                  const std::string& client_secret);
  Status TestAccountConnection(const models::MailAccount& account, const std::string& password,
                               const std::string& access_token);
  Result<models::MailAccount> SaveAccount(const models::SaveAccountRequest& request);
  Status DeleteAccount(const std::string& account_id);
  Status UpdateAccountMeta(const std::string& account_id, const std::string& display_name, const std::string& color,
                           const std::string& signature);
  Result<models::MailFolder> CreateFolder(const std::string& account_id, const std::string& name);
  Status RenameFolder(const std::string& account_id, const std::string& folder_id, const std::string& new_name);
  Status DeleteFolder(const std::string& account_id, const std::string& folder_id);
  Result<int64_t> EmptyTrash(const std::string& account_id);
  Result<int64_t> MarkAllRead(const std::string& view, const std::string& account_id, const std::string& folder_id);
  Result<int64_t> SyncFolder(const std::string& account_id, const std::string& folder_id);
  Result<int64_t> LoadOlderMessages(const std::string& account_id, const std::string& folder_id);
  Result<int64_t> SyncAllAccounts();
  Result<int64_t> SyncAccount(const std::string& account_id);

  Result<std::vector<models::MailMessage>> QueryMessages(const models::MessageListRequest& request);
  Result<std::optional<models::MessageDetailResult>> GetMessageDetail(const std::string& message_id);
  Result<std::optional<models::MessageDetailResult>> GetMessageDetailWithImages(const std::string& message_id);
  Result<models::CorrespondenceResult> GetCorrespondence(const std::string& message_id);
  Result<models::QuotedBuildResult> BuildQuotedReply(const std::string& message_id, const std::string& mode);
  Status SendEmail(const models::SendEmailRequest& request);
  Result<std::string> SaveDraft(const models::SendEmailRequest& request);
  std::string ComposeFullHTML(const std::string& body_html, const std::string& body_text,
                              const std::string& quoted_html);

  Result<std::vector<models::AttachmentCatalogItem>> GetAttachmentCatalog();
  Result<std::optional<models::AttachmentPreviewResult>> GetAttachmentPreview(const std::string& attachment_id);
  Result<std::string> SaveAttachmentToDisk(const std::string& attachment_id);
  Result<int64_t> SaveAllAttachments(const std::string& message_id);
  Result<std::string> ExportMessageEML(const std::string& message_id);

  Result<std::vector<models::MailRule>> GetRules();
  Result<models::MailRule> SaveRule(const models::MailRule& rule);
  Status DeleteRule(const std::string& rule_id);
  Result<int64_t> RunRulesNow();
  Result<std::vector<models::ContactSummary>> GetContacts();
  Result<bool> ToggleVIPContact(const std::string& address);
  Result<std::vector<models::MailTemplate>> GetTemplates();
  Result<models::MailTemplate> SaveTemplate(const models::MailTemplate& tmpl);
  Status DeleteTemplate(const std::string& template_id);
  models::AppPreferences GetPreferences();
  Status SavePreferences(const models::AppPreferences& prefs);
  bool GetAutoStart();
  Status SetAutoStart(bool on);
  void SetTrayLanguage(const std::string& language);
  Status SetPrivacyPIN(const std::string& pin);
  bool VerifyPrivacyPIN(const std::string& pin);

  models::StorageStatus GetStorageStatus();
  Result<std::string> ChooseAndMigrateStorageDir();
  Result<std::string> MigrateStorageDirTo(const std::string& directory);
  Result<std::string> ResetStorageToDefault();
  Result<std::string> UseOneDriveStorage();
  Status RestoreBackupNow(const std::string& backup_dir);
  Result<std::string> CreateBackupNow();
  Result<std::map<std::string, int64_t>> CompactDatabase();
  Status OpenDataFolder();

  Result<models::UpdateCheckResult> CheckForUpdates();
  Status ApplyStagedUpdateAndRestart();
  Result<std::string> DownloadAndInstallUpdate(const std::string& url, const std::string& sha256);

  models::MCPInfo GetMCPInfo();

  // ---- The engine's notifier ----

  // Every engine App builds reports through this: "mail:synced" and
  // "mail:new-arrivals" refresh the tray's unread count; new mail while the
  // window is hidden or minimised shows the tray's notice; then the event
  // goes to the page unchanged (once the shell context exists). Runs on the
  // engine's tasks and never waits for the window's thread. Public also for
  // the page test bridge, which plays engine events through it.
  void RelayEngineEvent(const std::string& event, const services::EventPayload& payload);

  // ---- For tests and diagnostics ----

  // Whether a store is open now.
  bool HasStore();
  // Whether the auto-sync task runs.
  bool AutoSyncRunning();

 private:
  friend class AppTestAccess;  // tests: opening another data directory
  explicit App(AppOptions options);

  // ---- The open data directory ----

  // What an operation works with, taken once under mu_.
  struct Attached {
    std::string data_dir;
    std::shared_ptr<store::MailStore> store;
    std::shared_ptr<security::Vault> vault;
    std::shared_ptr<services::SyncEngine> engine;
  };
  Attached current();
  std::shared_ptr<store::MailStore> currentStore();
  std::shared_ptr<services::SyncEngine> currentEngine();

  // The store and engine taken out of App in one step; vault and data
  // directory stay.
  struct Detached {
    std::shared_ptr<store::MailStore> store;
    std::shared_ptr<services::SyncEngine> engine;
  };
  Detached detach();
  // Outside every lock: stops the engine's IDLE watchers and the engine,
  // then closes the store (its error is dropped).
  static void closeDetached(Detached detached);

  // Stops the auto-sync timer (the caller restarts it over the new engine),
  // closes what is open, opens the store and vault of dir, ensures the
  // built-in templates and builds an engine whose notifier is the relay;
  // publishes all four together. The store's or the vault's error is
  // returned unchanged; no store is open afterwards then.
  Status openDataDir(const std::string& dir);

  // The tray's unread count from the open store.
  void refreshTrayUnread();

  void restartAutoSyncTimer();
  void stopAutoSyncTimer();
  // The auto-sync task: a synchronisation of all accounts every period until
  // stop ends.
  void runAutoSync(const Context& stop, services::SyncEngine& engine, std::chrono::milliseconds period);

  // The synchronisation steps of the engine that App starts. They are the
  // only places App calls the engine's account synchronisation and watchers.
  static void startWatchers(services::SyncEngine& engine);
  static void stopWatchers(services::SyncEngine& engine);
  static Result<int64_t> syncAll(services::SyncEngine& engine, const Context& ctx);
  static Result<int64_t> syncAccount(services::SyncEngine& engine, const Context& ctx,
                                     const models::MailAccount& account);
  static Result<int64_t> syncFolder(services::SyncEngine& engine, const Context& ctx,
                                    const models::MailAccount& account, const models::MailFolder& folder);
  static Result<int64_t> loadOlder(services::SyncEngine& engine, const Context& ctx,
                                   const models::MailAccount& account, const models::MailFolder& folder);
  static void stopWatcher(services::SyncEngine& engine, const std::string& account_id);
  // SyncAllAccounts of the current engine under limit; result dropped.
  void syncAllInBackground(const Context& ctx, std::chrono::seconds limit);

  // ---- Shell, page and tasks ----

  // The context handed to Startup; absent (nullptr) before.
  const ShellContext* shell() const;
  // Sends an event to the page once the shell context exists.
  void emit(std::string_view event, std::string payload_json);
  // Runs task in App's task group; false once shut-down began.
  bool spawn(std::function<void(const Context&)> task);
  // Waits d, or less when App's tasks are stopped or the shell context
  // ends; true when the wait was cut short.
  bool waitOrEnd(const Context& task_ctx, std::chrono::milliseconds d) const;
  TrayActions trayActions();

  // The preferences as the page may see them: autoStart from the system,
  // the PIN verifier replaced by a placeholder when one is stored.
  models::AppPreferences preferencesForPage(models::AppPreferences stored);
  // One line to the log of AppOptions.
  void log(const std::string& line) const;

  // ---- Hooks of the other areas (their files define them) ----

  // Sends a delayed server change that has not run yet on at once and
  // waits (remote_flush_bound) until every server change on its way has run.
  void flushPendingRemoteMutation();
  // Adds an undo entry (undo.cpp).
  void pushUndo(UndoEntry entry);
  // Archive, delete and move of one message (ops_messages.cpp): where it
  // goes, and the action its undo label names.
  struct SingleMove {
    std::string_view undo_action;
    models::FolderRole role;
    std::optional<std::string> folder_id;  // none: the account's first folder of the role
    bool server_delete = false;            // the server deletes (into its trash) instead of moving
  };
  Status moveOne(const std::string& message_id, const SingleMove& how);
  // After accounts were removed from store: the undo entries forget their
  // mail (undo.cpp).
  void forgetUndoOfRemovedAccounts(store::MailStore& store);
  // The background update checker: first look after update_check_delay.
  void startUpdateChecker();
  // The tray's check-for-updates action, after BringToFront.
  void trayCheckForUpdates();
  // Stages release in a task of its own unless it is staged already (then
  // only "app:update-ready") or another staging runs.
  void stageUpdateInBackground(const models::UpdateRelease& release);
  // QuitApplication after delay, from a task of App's.
  void quitAfter(std::chrono::milliseconds delay);
  // A storage move's or restore's hold on the open directory: the timer
  // stopped, store and engine detached and closed. Answers the directory
  // that was open ("" when none ever was).
  std::string detachForFileWork();
  // Opens dir again after the file work and restarts watchers and timer.
  Status reattach(const std::string& dir);

  const AppOptions options_;
  const AppPorts ports_;

  std::atomic<bool> started_{false};
  ShellContext shell_;  // written once in Startup, before started_
  std::atomic<bool> shut_down_{false};

  std::mutex mu_;
  // Guarded by mu_.
  std::string dataDir_;
  std::shared_ptr<store::MailStore> store_;
  std::shared_ptr<security::Vault> vault_;
  std::shared_ptr<services::SyncEngine> engine_;
  UndoStack undoStack_;
  std::function<void()> syncStop_;        // ends the auto-sync task; empty when none runs
  bool forceQuit_ = false;
  bool windowHidden_ = false;

  // The delayed server change and the accounts' serial queues of server
  // changes; locked on its own (never under mu_).
  RemoteChanges remote_{[this](std::function<void(const Context&)> task) { return spawn(std::move(task)); },
                        options_.timings.remote_change_delay};

  std::mutex updateMu_;
  // Guarded by updateMu_: the staged update.
  std::string stagedUpdatePath_;
  bool stagedUpdatePortable_ = false;
  std::optional<models::UpdateRelease> stagedUpdateRelease_;
  bool stagingUpdate_ = false;

  std::atomic<int> autoSyncTasks_{0};

  services::TaskGroup tasks_;  // last: stopped before the members its tasks use
};

}  // namespace corvane::app
