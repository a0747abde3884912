#include "platform/system_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "protocols/quote/quote_markup.h"

namespace corvane::platform {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
// What the desktop shows when the program's own icon is not installed.
constexpr const char* kGenericIcon = "application-x-executable";
// Key of a menu item's command identifier in its object data.
constexpr const char* kCommandKey = "corvane-tray-command";

// The session bus, connected once and kept for the life of the process.
// GLib shares one connection per bus; letting its last reference go while
// an indicator is being made lets that indicator pick up the dying
// connection, so the tray keeps one reference for good.
GDBusConnection* SessionBus() {
  static GDBusConnection* bus = nullptr;
  if (bus == nullptr) {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      std::cerr << "tray: no session bus: " << (error ? error->message : "unknown error") << '\n';
      g_clear_error(&error);
    }
  }
  return bus;
}

// Ends a menu we hold a reference to: destroying releases its popup window
// and items, the unref then frees it.
void DestroyMenu(GtkWidget* menu) {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace

struct SystemTray::State : std::enable_shared_from_this<State> {
  enum class Phase { kNotStarted, kRunning, kStopped };

  explicit State(SystemTrayOptions o) : options(std::move(o)) {}

  const SystemTrayOptions options;

  // Guards the values below it; held only to read or write them, never
  // around a GTK, GLib or D-Bus call or an action.
  std::mutex mu;
  std::string language = "system";
  int64_t unread = 0;
  std::string update_version;
  TrayCallbacks callbacks;
  Phase phase = Phase::kNotStarted;
  bool refresh_posted = false;

  // Set on the GTK thread, read anywhere.
  std::atomic<bool> registered{false};
  std::atomic<bool> host{false};

  // The GTK thread's own; nothing else touches them.
  AppIndicator* indicator = nullptr;
  std::string icon;  // the icon shown, also sent with notices
  GtkWidget* menu = nullptr;
  std::vector<TrayMenuEntry> shown_menu;
  std::string shown_title;
  GDBusConnection* bus = nullptr;  // SessionBus() while the indicator exists
  std::vector<guint> watcher_signals;
  GCancellable* cancellable = nullptr;

  // Runs fn on the GTK thread, keeping the state alive until then. The idle
  // source goes to GLib's default main context whoever calls, so nothing
  // here runs GTK on the caller's thread even before the loop is running.
  void Post(std::function<void(State&)> fn) {
    struct Posted {
      std::shared_ptr<State> state;
      std::function<void(State&)> fn;
    };
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
          auto* posted = static_cast<Posted*>(p);
          try {
            posted->fn(*posted->state);
          } catch (const std::exception& e) {
            std::cerr << "tray: " << e.what() << '\n';
          }
          return G_SOURCE_REMOVE;
        },
        new Posted{shared_from_this(), std::move(fn)}, [](gpointer p) { delete static_cast<Posted*>(p); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  // Posts one refresh for any number of changes made before it runs.
  void PostRefresh() {
    {
      std::lock_guard lock(mu);
      if (phase != Phase::kRunning || refresh_posted) return;
      refresh_posted = true;
    }
    Post(&State::Refresh);
  }

  void RunAction(std::function<void()> action) {
    if (options.start_task) {
      options.start_task(std::move(action));
      return;
    }
    std::thread([action = std::move(action)] {
      try {
        action();
      } catch (const std::exception& e) {
        std::cerr << "tray action: " << e.what() << '\n';
      }
    }).detach();
  }

  static void Create(State& s);
  static void Refresh(State& s);
  static void Destroy(State& s);
  static void RebuildMenu(State& s, std::vector<TrayMenuEntry> entries);
  // Reads whether the watcher has a host; when the watcher cannot say,
  // present_on_error decides.
  static void QueryHost(State& s, bool present_on_error);
  static void SendNotice(State& s, TrayBalloon balloon);
};

namespace {

// Puts a folder on the default icon theme's search path once. Where no tray
// host runs, the indicator falls back to a GtkStatusIcon and looks for its
// icon theme folder in that search path, reading past the path's end (and
// crashing) when the folder is not there; with the folder already on it the
// look-up stops at it.
void AddToIconSearchPath(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** path = nullptr;
  gint n = 0;
  gtk_icon_theme_get_search_path(theme, &path, &n);
  bool found = false;
  for (gint i = 0; i < n && !found; ++i) found = folder == path[i];
  g_strfreev(path);
  if (!found) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

void SystemTray::State::Create(State& s) {
  {
    std::lock_guard lock(s.mu);
    if (s.phase != Phase::kRunning || s.indicator != nullptr) return;
  }
  s.icon = s.options.icon_name;
  if (s.options.icon_theme_path.empty()) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme == nullptr || !gtk_icon_theme_has_icon(theme, s.icon.c_str())) s.icon = kGenericIcon;
  } else {
    AddToIconSearchPath(s.options.icon_theme_path);
  }
  s.bus = SessionBus();  // before the indicator asks for it
  s.cancellable = g_cancellable_new();
  s.indicator = app_indicator_new(s.options.id.c_str(), s.icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!s.options.icon_theme_path.empty()) {
    app_indicator_set_icon_theme_path(s.indicator, s.options.icon_theme_path.c_str());
  }
  g_signal_connect(s.indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer p) {
                     auto& st = *static_cast<State*>(p);
                     st.registered = connected != FALSE;
                     if (connected) {
                       QueryHost(st, true);
                     } else {
                       st.host = false;
                     }
                   }),
                   &s);
  app_indicator_set_status(s.indicator, APP_INDICATOR_STATUS_ACTIVE);

  if (s.bus != nullptr) {
    // A host that appears later (the panel starting after the program)
    // makes the icon visible; one that leaves hides it. The signal is only
    // a hint: the property is read again, so a reply to an older query that
    // arrives after the signal cannot leave a stale answer.
    for (const char* member : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      s.watcher_signals.push_back(g_dbus_connection_signal_subscribe(
          s.bus, nullptr, kWatcherInterface, member, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
             gpointer p) {
            auto& st = *static_cast<State*>(p);
            st.host = g_strcmp0(signal, "StatusNotifierHostRegistered") == 0;
            QueryHost(st, false);
          },
          &s, nullptr));
    }
  }
  Refresh(s);
}

void SystemTray::State::QueryHost(State& s, bool present_on_error) {
  if (s.bus == nullptr) {
    s.host = true;
    return;
  }
  struct Query {
    std::shared_ptr<State> state;
    bool present_on_error;
  };
  g_dbus_connection_call(
      s.bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, s.cancellable,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Query> query(static_cast<Query*>(p));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (reply == nullptr) {
          // A watcher that does not publish the property has still taken the
          // item, which is as much as can be known.
          if (query->present_on_error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            query->state->host = true;
          }
          g_error_free(error);
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
          query->state->host = g_variant_get_boolean(value) != FALSE;
        } else if (query->present_on_error) {
          query->state->host = true;
        }
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      new Query{s.shared_from_this(), present_on_error});
}

void SystemTray::State::Refresh(State& s) {
  std::string setting;
  std::string version;
  int64_t unread = 0;
  {
    std::lock_guard lock(s.mu);
    s.refresh_posted = false;
    if (s.phase != Phase::kRunning) return;
    setting = s.language;
    version = s.update_version;
    unread = s.unread;
  }
  if (s.indicator == nullptr) return;
  // Resolved anew each time, so "system" follows a change of the session's
  // language at the next refresh.
  const TrayStrings& strings = TrayStringsFor(ResolveTrayLanguage(setting, LocaleEnvironment::FromProcess()));
  // StatusNotifierItem has no tooltip of its own for this library: the
  // title is what hosts show on hover.
  std::string title = FormatTrayTooltip(strings, unread);
  if (title != s.shown_title) {
    app_indicator_set_title(s.indicator, title.c_str());
    s.shown_title = std::move(title);
  }
  std::vector<TrayMenuEntry> entries = BuildTrayMenu(strings, version);
  if (s.menu == nullptr || entries != s.shown_menu) RebuildMenu(s, std::move(entries));
}

void SystemTray::State::RebuildMenu(State& s, std::vector<TrayMenuEntry> entries) {
  // Our own reference keeps the menu until we destroy it, whatever the
  // indicator does with the one it takes.
  GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  GtkWidget* open_item = nullptr;
  for (const TrayMenuEntry& e : entries) {
    GtkWidget* item = nullptr;
    if (e.separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(e.text.c_str());
      g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(static_cast<int>(e.command)));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer p) {
                         auto& st = *static_cast<State*>(p);
                         int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(mi), kCommandKey));
                         std::function<void()> action;
                         {
                           std::lock_guard lock(st.mu);
                           if (st.phase != Phase::kRunning) return;
                           if (const auto* cb = TrayCallbackFor(st.callbacks, id)) action = *cb;
                         }
                         if (action) st.RunAction(std::move(action));
                       }),
                       &s);
      if (e.command == TrayCommand::kOpen) open_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // The old target goes first: the indicator checks it against the new menu
  // and stumbles over an item whose menu is attached to nothing.
  app_indicator_set_secondary_activate_target(s.indicator, nullptr);
  app_indicator_set_menu(s.indicator, GTK_MENU(menu));
  // A click with the middle button (or whatever the host calls secondary
  // activation) opens the window, as a click on the icon does elsewhere.
  app_indicator_set_secondary_activate_target(s.indicator, open_item);
  if (s.menu != nullptr) DestroyMenu(s.menu);
  s.menu = menu;
  s.shown_menu = std::move(entries);
}

void SystemTray::State::Destroy(State& s) {
  if (s.cancellable != nullptr) {
    g_cancellable_cancel(s.cancellable);
    g_clear_object(&s.cancellable);
  }
  for (guint id : s.watcher_signals) g_dbus_connection_signal_unsubscribe(s.bus, id);
  s.watcher_signals.clear();
  if (s.indicator != nullptr) {
    g_signal_handlers_disconnect_by_data(s.indicator, &s);
    app_indicator_set_secondary_activate_target(s.indicator, nullptr);
    // Passive hides the icon in every host at once; dropping the indicator
    // takes its item and menu off the bus.
    app_indicator_set_status(s.indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_clear_object(&s.indicator);
  }
  if (s.menu != nullptr) {
    DestroyMenu(s.menu);
    s.menu = nullptr;
  }
  s.shown_menu.clear();
  s.shown_title.clear();
  s.bus = nullptr;
  s.registered = false;
  s.host = false;
}

void SystemTray::State::SendNotice(State& s, TrayBalloon balloon) {
  if (s.bus == nullptr) return;
  struct Notice {
    std::shared_ptr<State> state;
    TrayBalloon balloon;
  };
  // The capabilities decide whether the body is plain text or markup, so
  // they are asked each time: the notification server may have changed.
  g_dbus_connection_call(
      s.bus, kNotificationsName, kNotificationsPath, kNotificationsInterface, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, s.cancellable,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Notice> notice(static_cast<Notice*>(p));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        bool markup = false;
        if (reply == nullptr) {
          bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          if (cancelled) return;
        } else {
          GVariantIter* caps = nullptr;
          const gchar* cap = nullptr;
          g_variant_get(reply, "(as)", &caps);
          while (g_variant_iter_loop(caps, "&s", &cap)) {
            if (g_strcmp0(cap, "body-markup") == 0) markup = true;
          }
          g_variant_iter_free(caps);
          g_variant_unref(reply);
        }
        State& st = *notice->state;
        if (st.bus == nullptr) return;  // the tray stopped meanwhile
        // A body may be read as a small markup language when the server
        // says "body-markup"; a subject is plain text and must stay so.
        std::string body = markup ? protocols::quote::EscapeHTML(notice->balloon.text) : notice->balloon.text;
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (!st.options.desktop_entry.empty()) {
          g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                g_variant_new_string(st.options.desktop_entry.c_str()));
        }
        // No actions: the notice does nothing when clicked. A time-out of -1
        // leaves its length to the server's default.
        g_dbus_connection_call(st.bus, kNotificationsName, kNotificationsPath, kNotificationsInterface, "Notify",
                               g_variant_new("(susssasa{sv}i)", "Corvane", 0u, st.icon.c_str(),
                                             notice->balloon.title.c_str(), body.c_str(), nullptr, &hints, -1),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, st.cancellable,
                               [](GObject* src, GAsyncResult* r, gpointer) {
                                 GError* err = nullptr;
                                 GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), r, &err);
                                 if (v != nullptr) g_variant_unref(v);
                                 g_clear_error(&err);
                               },
                               nullptr);
      },
      new Notice{s.shared_from_this(), std::move(balloon)});
}

SystemTray::SystemTray(SystemTrayOptions options) : state_(std::make_shared<State>(std::move(options))) {}

SystemTray::~SystemTray() { Stop(); }

void SystemTray::Start(TrayCallbacks callbacks) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::kNotStarted) return;
    state_->phase = State::Phase::kRunning;
    state_->callbacks = std::move(callbacks);
  }
  state_->Post(&State::Create);
}

void SystemTray::Stop() {
  bool was_running = false;
  {
    std::lock_guard lock(state_->mu);
    was_running = state_->phase == State::Phase::kRunning;
    state_->phase = State::Phase::kStopped;
    state_->callbacks = {};
  }
  if (was_running) state_->Post(&State::Destroy);
}

void SystemTray::SetLanguage(std::string setting) {
  {
    std::lock_guard lock(state_->mu);
    state_->language = std::move(setting);
  }
  state_->PostRefresh();
}

void SystemTray::UpdateUnread(int64_t count) {
  {
    std::lock_guard lock(state_->mu);
    state_->unread = count;
  }
  state_->PostRefresh();
}

void SystemTray::SetUpdateReady(std::string version) {
  {
    std::lock_guard lock(state_->mu);
    state_->update_version = TrimUpdateVersion(version);
  }
  state_->PostRefresh();
}

void SystemTray::ShowNotification(std::string title, std::string text) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::kRunning) return;
  }
  state_->Post([balloon = CutTrayBalloon(title, text)](State& s) {
    {
      std::lock_guard lock(s.mu);
      if (s.phase != State::Phase::kRunning) return;
    }
    State::SendNotice(s, balloon);
  });
}

bool SystemTray::Available() const {
  // A stopped tray is unavailable at once, not only when the GTK thread has
  // removed the icon: a window hidden now could not be shown again.
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::kRunning && state_->registered && state_->host;
}

}  // namespace corvane::platform
