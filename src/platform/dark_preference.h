// Light or dark, as the desktop publishes it: the "color-scheme" setting of
// the desktop portal (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance": 0 no preference, 1 dark, 2 light), read at
// start and followed while it changes. GTK's application dark-theme setting
// carries it to the window and to the page's prefers-color-scheme. Without a
// portal (or with "no preference") the GTK theme's own choice stays.
//
// GTK thread only; asks asynchronously and never blocks.
#pragma once

#include <gio/gio.h>

namespace corvane::platform {

class DarkPreference {
 public:
  DarkPreference();
  ~DarkPreference();
  DarkPreference(const DarkPreference&) = delete;
  DarkPreference& operator=(const DarkPreference&) = delete;

 private:
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint subscription_ = 0;
};

// Applies a portal color-scheme value (see above).
void ApplyColorScheme(guint32 scheme);

}  // namespace corvane::platform
