#include "platform/dark_preference.h"

#include <gtk/gtk.h>

namespace corvane::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Read answers a variant inside a variant; SettingChanged sends one.
void ApplyVariant(GVariant* v) {
  while (v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  if (v == nullptr) return;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) ApplyColorScheme(g_variant_get_uint32(v));
  g_variant_unref(v);
}

}  // namespace

void ApplyColorScheme(guint32 scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr || scheme > 2) return;
  if (scheme == 0) {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  } else {
    g_object_set(settings, "gtk-application-prefer-dark-theme", scheme == 1 ? TRUE : FALSE, nullptr);
  }
}

DarkPreference::DarkPreference() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  cancellable_ = g_cancellable_new();
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        if (g_strcmp0(key, kKey) == 0) {
          ApplyVariant(value);
        } else {
          g_variant_unref(value);
        }
      },
      nullptr, nullptr);
  // D-Bus's default reply timeout (25 s), not a short one: the portal is
  // started on demand by the bus and, at login or on a loaded machine, may
  // take seconds to answer; a Read given up early would leave the desktop's
  // preference unapplied until it next changes. The call never blocks and
  // is cancelled when the window goes.
  g_dbus_connection_call(
      bus_, kPortalName, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* res, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        if (reply == nullptr) return;  // no portal, or cancelled: keep the theme's choice
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        ApplyVariant(value);
      },
      nullptr);
}

DarkPreference::~DarkPreference() {
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

}  // namespace corvane::platform
