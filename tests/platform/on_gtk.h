// Running a piece of a test on the GTK thread and taking its result back.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include "platform/gtk_thread.h"

namespace corvane::testing {

// Runs fn on the GTK thread and waits for its result (never call from
// there). What fn throws is thrown here; a GTK thread that does not run fn
// within the deadline (its loop stopped or stuck) throws std::runtime_error,
// so a test fails instead of hanging. After a missed deadline fn may still
// run later, when what it captures by reference may be gone; the test has
// failed by then.
template <typename T>
T OnGtk(std::function<T()> fn, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  auto result = std::make_shared<std::promise<T>>();
  auto answered = result->get_future();
  platform::RunOnGtkThread([result, fn = std::move(fn)] { result->set_value(fn()); },
                           [result](std::exception_ptr e) { result->set_exception(e); });
  if (answered.wait_for(deadline) != std::future_status::ready) {
    throw std::runtime_error("the GTK thread did not run the call in time");
  }
  return answered.get();
}

}  // namespace corvane::testing
