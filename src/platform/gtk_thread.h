// The GTK thread: the one thread that runs GLib's default main context (the
// window shell's loop). GTK and WebKit are used only there.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace corvane::platform {

// True on the thread that owns the default main context right now.
bool OnGtkThread();

// Runs fn on the GTK thread: at once when called there, else posted to the
// default main context (in posting order) without waiting for it. A posted
// fn that throws is reported on standard error and goes no further.
void RunOnGtkThread(std::function<void()> fn);

// The same, for a caller that waits for fn's outcome: should fn throw
// (posted or inline), failed gets the exception on the GTK thread, so that
// the waiter hears of it instead of waiting for an answer that never comes.
// failed itself must not throw.
void RunOnGtkThread(std::function<void()> fn, std::function<void(std::exception_ptr)> failed);

// An exception's what(), or "unknown exception" for one of another type.
std::string ExceptionText(const std::exception_ptr& e);

}  // namespace corvane::platform
