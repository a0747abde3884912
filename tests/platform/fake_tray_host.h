// The desktop side of a tray, small and real enough for tests: a
// StatusNotifierWatcher (with or without a host), a notification server, and
// a client that reads an item's properties and menu and clicks it, all on the
// session bus of the test run (dbus-run-session gives each run its own).
//
// The services answer on a thread of their own, with their own connection
// and main context, so they stay responsive while a test waits. Waits take
// deadlines and end as soon as what they wait for has happened.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// Plays the desktop's part on the session bus: the constructor starts a thread that opens a
// connection, exports objects described by the two XML strings and runs a main loop until the
// destructor stops it. Calls from the program under test reach OnMethod and OnGetProperty there,
// which record them under mu_ and notify cv_, and the test's thread sleeps on that pair in the
// Wait methods. In the other direction, the item and menu methods call the registered item
// synchronously over the same connection. They block the calling thread, so the item has to be
// served by a different one.
inline constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// GDBus checks a call's arguments against this description before OnMethod sees it, which lets
// OnMethod unpack without checking types. The argument order of Notify here and the format string
// that unpacks it in OnMethod have to change together.
inline constexpr const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One Notify call as the server received it.
struct ReceivedNotice {
  std::string app_name;
  uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktop_entry;  // the hint, when given
  int32_t expire_timeout = 0;
};

// A StatusNotifierItem that registered with the watcher.
struct RegisteredItem {
  std::string bus_name;  // the sender's unique name
  // Also the key WaitForItem searches by.
  std::string path;
};

// One row of a dbusmenu layout: its id, label and type ("" for an item,
// "separator").
struct MenuRow {
  int32_t id = 0;
  std::string label;
  std::string type;
  // Starts as true because a menu sends this property only when it differs from the default.
  bool visible = true;
};

// Long enough for a loaded machine running sanitizer builds; waits end as
// soon as their condition holds.
inline constexpr std::chrono::milliseconds kDeadline(60000);

// A condition polled until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = kDeadline) {
  // The steady clock keeps the deadline right when the system time is changed during a wait.
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // The condition is tested before the clock, so one that came true during the last sleep still
    // counts even if the deadline has passed meanwhile.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One instance owns one bus connection and one thread. The fields the two threads share are either
// written before the constructor returns or guarded by mu_.
class FakeTrayHost {
 public:
  struct Options {
    bool watcher = true;
    // With false, the watcher owns its name and takes registrations but reports that nobody
    // displays them. RegisterHost can change that later.
    bool host_registered = true;
    bool notifications = true;
    std::vector<std::string> capabilities = {"body", "body-markup"};
  };

  // Returns only after Run has exported the services or given up, so a test can start its program
  // at once. The wait also keeps the local promise alive while the thread uses it, and makes conn_
  // and loop_ visible here without a lock.
  explicit FakeTrayHost(Options options) : options_(std::move(options)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(ready); });
    started.wait();
  }

  ~FakeTrayHost() {
    // Without a session bus Run has returned before making a loop, and only the join is left to
    // do.
    if (loop_ != nullptr) {
      // Through the loop's own context, so a quit asked before the loop
      // runs is not lost.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      // The context takes a reference of its own, so the unref below drops just the one from
      // creation.
      g_source_attach(quit, g_main_loop_get_context(loop_));
      g_source_unref(quit);
    }
    // Run's teardown and the callbacks use the members, so the thread has to end before they are
    // destroyed.
    thread_.join();
  }

  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // Null when the session bus could not be reached; Run has then recorded a test failure.
  GDBusConnection* connection() const { return conn_; }

  // Waits until an item at this object path registered.
  std::optional<RegisteredItem> WaitForItem(const std::string& path,
                                            std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mu_);
    std::optional<RegisteredItem> found;
    // The predicate runs before the first sleep, so an item that registered earlier is found at
    // once. The scan does not stop at a match: if ":1.5" and later ":1.9" registered the same
    // path, the answer is ":1.9", the newest. A timeout gives nullopt.
    cv_.wait_for(lock, deadline, [&] {
      for (const RegisteredItem& item : items_) {
        if (item.path == path) found = item;
      }
      return found.has_value();
    });
    return found;
  }

  // Waits until n notices arrived; returns all of them.
  std::vector<ReceivedNotice> WaitForNotices(size_t n,
                                             std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mu_);
    // The count runs from construction, not from this call: after two notices, waiting for the
    // next one takes n = 3, while n = 2 returns at once. A timeout is not reported, so the caller
    // has to check the size of the result.
    cv_.wait_for(lock, deadline, [this, n] { return notices_.size() >= n; });
    return notices_;
  }

  // Waits until the host property was read n times in all.
  bool WaitForHostQueries(int n, std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mu_);
    // Also a total since construction; false means the deadline passed first.
    return cv_.wait_for(lock, deadline, [this, n] { return host_queries_ >= n; });
  }

  // A host appears: the property turns true and the signal goes out.
  void RegisterHost() {
    {
      // The property changes before the signal is sent, so a client that reads it on hearing the
      // signal sees true. The lock covers the flag because OnGetProperty reads it on the service
      // thread.
      std::lock_guard lock(mu_);
      options_.host_registered = true;
    }
    g_dbus_connection_emit_signal(conn_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }

  // The value of one property of the item, or nullopt when it cannot be
  // read (the item is gone).
  std::optional<std::string> ItemStringProperty(const RegisteredItem& item, const char* name) {
    GError* error = nullptr;
    // A missing item, an unknown property, a reply of another type and two seconds of silence all
    // end as a null reply.
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, item.bus_name.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, &error);
    if (reply == nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The Menu property is an object path rather than a plain string, so both types are accepted.
    // A value of another type, such as a boolean, gives an empty string, which is distinct from
    // the nullopt of a failed read.
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  // The top level of the item's menu, or nullopt when it cannot be read.
  std::optional<std::vector<MenuRow>> MenuLayout(const RegisteredItem& item) {
    // The item says where its menu lives, so reading a menu takes two calls, and a failure of
    // either gives nullopt.
    auto menu_path = ItemStringProperty(item, "Menu");
    if (!menu_path) return std::nullopt;
    GError* error = nullptr;
    // Asks from the root (0) to unlimited depth (-1); the empty name list requests all properties.
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, item.bus_name.c_str(), menu_path->c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    if (reply == nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    std::vector<MenuRow> rows;
    // The reply is a revision number followed by the root node, and a node is its id, its
    // properties and its children. Hence index 1, then index 2.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children travel wrapped in variants, so the box is opened before the node can be unpacked.
      // Both steps return new references, released at the end of the pass.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuRow row;
      GVariant* props = nullptr;
      GVariant* grand = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &row.id, &props, &grand);
      const gchar* s = nullptr;
      // A failed lookup leaves the row's default in place, so a separator without a label keeps
      // "". The "&s" format lends a pointer into props, which is why the text is copied before
      // props is released.
      if (g_variant_lookup(props, "label", "&s", &s)) row.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) row.type = s;
      // GLib writes an int-sized gboolean through this pointer, which would overrun the bool in
      // the row.
      gboolean visible = TRUE;
      if (g_variant_lookup(props, "visible", "b", &visible)) row.visible = visible;
      // Hidden rows are dropped: of ids 1, 2 and 3 with 2 hidden, the result holds 1 and 3. Index
      // and id therefore differ, and MenuEvent needs the id.
      if (row.visible) rows.push_back(row);
      g_variant_unref(props);
      g_variant_unref(grand);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return rows;
  }

  // The menu as text rows: an item's label, "---" for a separator.
  std::vector<std::string> MenuTexts(const RegisteredItem& item) {
    std::vector<std::string> out;
    auto rows = MenuLayout(item);
    // An unreadable menu and an empty one both give an empty list; MenuLayout tells them apart.
    if (!rows) return out;
    for (const MenuRow& r : *rows) out.push_back(r.type == "separator" ? "---" : r.label);
    return out;
  }

  // Sends a dbusmenu event ("clicked", "opened", "closed") to a menu row.
  void MenuEvent(const RegisteredItem& item, int32_t id, const char* event) {
    auto menu_path = ItemStringProperty(item, "Menu");
    // A failed ASSERT leaves only this helper. The test records the failure and carries on in the
    // caller.
    ASSERT_TRUE(menu_path.has_value());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn_, item.bus_name.c_str(), menu_path->c_str(),
                                                  "com.canonical.dbusmenu", "Event",
                                                  g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }

  // Goes to the item's own object, not to its menu, with 0, 0 as the screen position. The reply
  // shows that the item took the call; what it does in response may come later.
  void SecondaryActivate(const RegisteredItem& item) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn_, item.bus_name.c_str(), item.path.c_str(),
                                                  "org.kde.StatusNotifierItem", "SecondaryActivate",
                                                  g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                                  nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }

 private:
  void Run(std::promise<void>& ready) {
    GMainContext* ctx = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration. This has to come before Export, or the callbacks would be queued for the
    // global context instead of the loop below.
    g_main_context_push_thread_default(ctx);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
      // A connection made from the address is separate from the shared one that g_bus_get_sync
      // hands out within a process. It has its own unique name, and closing it below leaves code
      // under test in the same process connected.
      conn_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (conn_ == nullptr) {
      ADD_FAILURE() << "no session bus: " << (error ? error->message : "?");
      g_clear_error(&error);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
      // The constructor waits for this on the failure path too; without it the test would hang.
      ready.set_value();
      return;
    }
    if (options_.watcher) Export(kWatcherXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher");
    if (options_.notifications) {
      Export(kNotificationsXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications");
    }
    // Set before the promise is fulfilled, because the destructor takes a null loop_ to mean that
    // there is nothing to quit.
    loop_ = g_main_loop_new(ctx, FALSE);
    ready.set_value();
    g_main_loop_run(loop_);
    // Runs once the destructor's quit has ended the loop. The objects go while the connection is
    // still open, and closing it gives up the bus names, so a later host on the same bus can claim
    // them.
    for (guint id : registrations_) g_dbus_connection_unregister_object(conn_, id);
    for (GDBusNodeInfo* info : infos_) g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  void Export(const char* xml, const char* path, const char* name) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    infos_.push_back(info);
    static const GDBusInterfaceVTable vtable = {&FakeTrayHost::OnMethod, &FakeTrayHost::OnGetProperty, nullptr, {}};
    // Registered before the name is requested, so a client that sees the name appear finds the
    // object in place. Each XML string holds a single interface, hence index 0, and this comes
    // back to the callbacks as their last argument.
    registrations_.push_back(
        g_dbus_connection_register_object(conn_, path, info->interfaces[0], &vtable, this, nullptr, nullptr));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name, 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // The bus answers 1 when the name is now ours. If another connection holds it, for instance a
    // second host on the same bus, the answer is 3 and the test fails. Only Export is left then;
    // Run goes on and still releases the constructor.
    ASSERT_EQ(result, 1u) << "could not own " << name;
  }

  // Runs on the service thread. Every branch answers the invocation once, since a caller left
  // without a reply would wait until its own timeout.
  static void OnMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer p) {
    auto* self = static_cast<FakeTrayHost*>(p);
    std::string m = method;
    if (m == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      RegisteredItem item;
      // An item names itself by object path (then the sender is its bus
      // name) or by bus name (then its path is the standard one).
      if (service[0] == '/') {
        item = {sender, service};
      } else {
        // Here bus_name holds whatever name the item gave, which need not be the sender's unique
        // name.
        item = {service, "/StatusNotifierItem"};
      }
      {
        std::lock_guard lock(self->mu_);
        self->items_.push_back(item);
      }
      // Waiters are woken before the reply goes out, so WaitForItem can return while the
      // registering program is still waiting for its answer.
      self->cv_.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    // Accepted without effect: the host flag stays as the options or RegisterHost set it, and no
    // NotificationClosed signal follows.
    if (m == "RegisterStatusNotifierHost" || m == "CloseNotification") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (m == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      // Read without the lock because the list does not change after construction.
      for (const std::string& c : self->options_.capabilities) g_variant_builder_add(&caps, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
      return;
    }
    if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "corvane-tests", "1", "1.2"));
      return;
    }
    if (m == "Notify") {
      ReceivedNotice n;
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      // The "&s" strings are borrowed from params and are copied below, while the iterator and the
      // hints are owned here and have to be freed.
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &n.replaces_id, &icon, &summary, &body, &actions, &hints,
                    &n.expire_timeout);
      n.app_name = app;
      n.app_icon = icon;
      n.summary = summary;
      n.body = body;
      const gchar* a = nullptr;
      while (g_variant_iter_loop(actions, "&s", &a)) n.actions.push_back(a);
      g_variant_iter_free(actions);
      const gchar* entry = nullptr;
      // Without the hint, desktop_entry stays empty.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
      g_variant_unref(hints);
      uint32_t id = 0;
      {
        std::lock_guard lock(self->mu_);
        self->notices_.push_back(n);
        // The id is the count after the push, so the first notice gets 1 and zero, which in this
        // protocol means no notification, is never handed out. Taking it under the lock ties it to
        // the position: id 2 is notices_[1].
        id = static_cast<uint32_t>(self->notices_.size());
      }
      self->cv_.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }

  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer p) {
    auto* self = static_cast<FakeTrayHost*>(p);
    std::string name = property;
    // Held for the whole read, as the branches below touch the host flag, the query count and the
    // item list.
    std::lock_guard lock(self->mu_);
    if (name == "IsStatusNotifierHostRegistered") {
      // Counting reads lets a test know that the program has asked about a host before it changes
      // the answer. A GetAll counts as well, because GDBus then fetches the properties one by one
      // through this function.
      ++self->host_queries_;
      self->cv_.notify_all();
      return g_variant_new_boolean(self->options_.host_registered);
    }
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    if (name == "RegisteredStatusNotifierItems") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const RegisteredItem& item : self->items_) {
        // Name and path are joined without a separator, since the path brings its slash: ":1.7"
        // and "/Item" become ":1.7/Item".
        g_variant_builder_add(&b, "s", (item.bus_name + item.path).c_str());
      }
      return g_variant_builder_end(&b);
    }
    // GDBus turns this error into the reply, so a null return has to come with it set.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  Options options_;
  std::thread thread_;
  // conn_ and loop_ are written by the service thread before the constructor returns and released
  // there when Run ends, so neither may be used once destruction has begun.
  GDBusConnection* conn_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<GDBusNodeInfo*> infos_;

  // Guards the two lists and the counter below, and options_.host_registered.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RegisteredItem> items_;
  std::vector<ReceivedNotice> notices_;
  int host_queries_ = 0;
};

}  // namespace corvane::testing
