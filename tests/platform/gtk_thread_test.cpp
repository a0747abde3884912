// Work posted to the GTK thread and a caller waiting for its outcome. The
// GTK thread here is a plain GLib loop owning the default main context, as
// the window shell's is; no display is needed.
#include "platform/gtk_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/on_gtk.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

class GtkThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::promise<void> owning;
    auto owned = owning.get_future();
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this, &owning] {
      g_main_context_acquire(g_main_context_default());
      owning.set_value();
      g_main_loop_run(loop_);
      g_main_context_release(g_main_context_default());
    });
    owned.wait();
  }
  void TearDown() override {
    // Through the context, so a quit asked before the loop runs is not lost.
    g_main_context_invoke(
        nullptr,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }

  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

TEST_F(GtkThreadTest, AWaitingCallerGetsTheResultOrWhatTheCallThrew) {
  EXPECT_EQ(testing::OnGtk<std::string>([] { return std::string(OnGtkThread() ? "on gtk" : "elsewhere"); }),
            "on gtk");
  // A throwing call reaches the waiter at once, as what it threw: a wait
  // that missed it would end only at the deadline, with another error.
  try {
    testing::OnGtk<int>([]() -> int { throw std::invalid_argument("no such widget"); }, 10s);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "no such widget");
  }
  EXPECT_THROW(testing::OnGtk<int>([]() -> int { throw 7; }, 10s), int);
  // The loop goes on after both.
  EXPECT_EQ(testing::OnGtk<int>([] { return 3; }), 3);
}

TEST_F(GtkThreadTest, FailuresGoToTheirHandlerPostedOrInline) {
  struct Case {
    const char* name;
    std::function<void()> fn;
    const char* want;
  };
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("dialog: no parent"); }, "dialog: no parent"},
      {"another type", [] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    for (bool inline_call : {false, true}) {
      std::promise<std::string> failed;
      auto heard = failed.get_future();
      auto post = [&] {
        RunOnGtkThread(c.fn, [&](std::exception_ptr e) { failed.set_value(ExceptionText(e)); });
      };
      // Inline: called on the GTK thread itself.
      if (inline_call) {
        RunOnGtkThread(post);
      } else {
        post();
      }
      ASSERT_EQ(heard.wait_for(10s), std::future_status::ready) << c.name << (inline_call ? " inline" : " posted");
      EXPECT_EQ(heard.get(), c.want) << c.name;
    }
  }
  // Without a handler a throwing call, of any type, ends quietly (on
  // standard error) and work posted after it still runs.
  RunOnGtkThread([] { throw 42; });
  RunOnGtkThread([] { throw std::logic_error("posted"); });
  EXPECT_EQ(testing::OnGtk<int>([] { return 5; }), 5);
}

TEST(GtkThreadWithoutLoop, AWaitEndsAtTheDeadlineWhenNoLoopRuns) {
  // Nothing owns or runs the default context in this test.
  EXPECT_THROW(testing::OnGtk<int>([] { return 1; }, 50ms), std::runtime_error);
}

}  // namespace
}  // namespace corvane::platform
