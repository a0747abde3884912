// The GTK thread: the one thread that runs GLib's default main context (the
// window shell's loop). GTK and WebKit are used only there.
#pragma once

#include <functional>

namespace corvane::platform {

// True on the thread that owns the default main context right now.
bool OnGtkThread();

// Runs fn on the GTK thread: at once when called there, else posted to the
// default main context (in posting order) without waiting for it. A posted
// fn that throws is reported on standard error and goes no further.
void RunOnGtkThread(std::function<void()> fn);

}  // namespace corvane::platform
