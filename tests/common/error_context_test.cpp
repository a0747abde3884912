/*
 * Checks how errors keep their identity through wrapping and how a context ends by cancel or
 * deadline. An end travels from a context down to its descendants, sets the error that says why,
 * and makes the context's descriptor readable for poll(). The first reason stays, and a child made
 * from an ended context has ended from the start.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "common/context.h"
#include "common/error.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(Error, WrapKeepsTextAndIdentity) {
  Error sentinel("idle not supported");
  Error wrapped = Error::Wrap(Error::Wrap(sentinel, "watch INBOX"), "account a@b");
  // Each wrap puts its words in front, so the outermost comes first.
  EXPECT_EQ(wrapped.Text(), "account a@b: watch INBOX: idle not supported");
  EXPECT_TRUE(wrapped.Is(sentinel));
  // Same text, different error: not the sentinel.
  EXPECT_FALSE(Error("idle not supported").Is(sentinel));
  Error whole = Error::WithCause("连接 IMAP 服务器 x 失败: " + ErrCanceled().Text(), ErrCanceled());
  EXPECT_TRUE(whole.Is(ErrCanceled()));
  EXPECT_FALSE(whole.Is(ErrDeadlineExceeded()));
}

TEST(Context, BackgroundNeverEnds) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  // poll() ignores negative descriptors, so -1 can stand in a poll set without effect.
  EXPECT_EQ(bg.Fd(), -1);
  EXPECT_FALSE(bg.WaitFor(1ms));
}

TEST(Context, CancelReachesChildrenAndFd) {
  auto parent = Context::WithCancel(Context());
  auto child = Context::WithTimeout(parent.ctx, 1h);
  int fd = child.ctx.Fd();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  // A timeout of 0 only looks: nothing is readable before the cancel.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    parent.cancel();
  });
  child.ctx.Wait();
  t.join();
  EXPECT_TRUE(child.ctx.Err()->Is(ErrCanceled()));
  EXPECT_EQ(poll(&p, 1, 0), 1);
  child.cancel();
}

TEST(Context, CancelReachesDescendantsOfDroppedContexts) {
  // Only the cancel functions are kept: the contexts in between are gone.
  std::function<void()> cancel_root, cancel_mid;
  Context leaf;
  {
    auto root = Context::WithCancel(Context());
    auto mid = Context::WithCancel(root.ctx);
    cancel_root = root.cancel;
    cancel_mid = mid.cancel;
    leaf = Context::WithTimeout(mid.ctx, 1h).ctx;
  }
  // The cancel has to reach the leaf through a middle context that no variable holds any more.
  cancel_root();
  ASSERT_TRUE(leaf.Done());
  EXPECT_TRUE(leaf.Err()->Is(ErrCanceled()));
  // Cancelling a link whose descendants have already ended must also be possible.
  cancel_mid();
}

TEST(Context, CancelAfterDeadlineKeepsDeadlineError) {
  // The deadline ends the context first, so the later cancel must not replace its error.
  auto c = Context::WithTimeout(Context(), 1ms);
  c.ctx.Wait();
  c.cancel();
  EXPECT_TRUE(c.ctx.Err()->Is(ErrDeadlineExceeded()));
}

TEST(Context, DeadlineEndsWithDeadlineError) {
  auto parent = Context::WithTimeout(Context(), 30ms);
  auto child = Context::WithTimeout(parent.ctx, 1h);  // cannot outlive the parent
  ASSERT_TRUE(child.ctx.Deadline().has_value());
  // The child asked for an hour but gets the parent's 30 ms deadline, equal to the tick.
  EXPECT_EQ(*child.ctx.Deadline(), *parent.ctx.Deadline());
  pollfd p{child.ctx.Fd(), POLLIN, 0};
  // The 2 second limit only keeps a broken deadline from hanging the test.
  EXPECT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_TRUE(child.ctx.Done());
  EXPECT_TRUE(child.ctx.Err()->Is(ErrDeadlineExceeded()));
  EXPECT_FALSE(child.ctx.Check().has_value());
  // A child of an ended context starts ended.
  auto late = Context::WithCancel(child.ctx);
  EXPECT_TRUE(late.ctx.Done());
  parent.cancel();
  child.cancel();
  late.cancel();
}

}  // namespace
}  // namespace corvane
