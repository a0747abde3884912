#include "platform/gtk_thread.h"

#include <glib.h>

#include <exception>
#include <iostream>

namespace corvane::platform {

bool OnGtkThread() { return g_main_context_is_owner(g_main_context_default()); }

void RunOnGtkThread(std::function<void()> fn) {
  if (OnGtkThread()) {
    fn();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (const std::exception& e) {
          std::cerr << "window: " << e.what() << '\n';
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace corvane::platform
