/*
 * Hands work to the thread that runs the default main context, either by calling it inline or by
 * queuing it as a one-shot GLib source. Both overloads choose by OnGtkThread, and queued work ends
 * in RunPosted, which keeps exceptions away from GLib. Each queued source owns its closure until
 * GLib destroys it.
 */
#include "platform/gtk_thread.h"

#include <glib.h>

#include <iostream>
#include <utility>

namespace corvane::platform {
namespace {

struct Posted {
  std::function<void()> fn;
  std::function<void(std::exception_ptr)> failed;  // empty: standard error
};

// Nothing may unwind out of here: the caller is GLib's C dispatch loop.
void RunPosted(Posted& p) {
  try {
    p.fn();
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    if (p.failed) {
      p.failed(e);
    } else {
      std::cerr << "window: " << ExceptionText(e) << '\n';
    }
  }
}

void Post(Posted posted) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; this puts posted work level with ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        RunPosted(*static_cast<Posted*>(p));
        return G_SOURCE_REMOVE;
      },
      new Posted(std::move(posted)), [](gpointer p) { delete static_cast<Posted*>(p); });
  g_source_attach(source, nullptr);
  // The context took its own reference on attaching, so ours is dropped here.
  g_source_unref(source);
}

}  // namespace

bool OnGtkThread() { return g_main_context_is_owner(g_main_context_default()); }

std::string ExceptionText(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "unknown exception";
}

void RunOnGtkThread(std::function<void()> fn) {
  // Inline, an exception from fn reaches the caller directly; only the posted path catches it
  // here.
  if (OnGtkThread()) {
    fn();
    return;
  }
  Post(Posted{std::move(fn), nullptr});
}

void RunOnGtkThread(std::function<void()> fn, std::function<void(std::exception_ptr)> failed) {
  Posted posted{std::move(fn), std::move(failed)};
  if (OnGtkThread()) {
    RunPosted(posted);
    return;
  }
  Post(std::move(posted));
}

}  // namespace corvane::platform
