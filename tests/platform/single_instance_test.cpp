// The single-instance lock and socket between two copies, in one process:
// the lock is held per open file, so a second Acquire here behaves as a
// second program would.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <mutex>

#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

// Takes one launch through the whole exchange: the first copy listens, the second finds the lock
// held and hands over its arguments and folder, and the role is free again when the first is
// destroyed.
TEST(SingleInstance, SecondLaunchReachesTheFirstAndEnds) {
  corvane::testing::TempDir dir;
  auto first = SingleInstance::Acquire(kSingleInstanceId, dir.str());
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::kFirst);
  // A socket left behind by a copy that crashed is replaced.
  corvane::testing::WriteFile(dir / (std::string(kSingleInstanceId) + ".sock"), "stale");

  // A promise can be set once, so this callback is good for a single launch.
  std::promise<SecondLaunch> got;
  ASSERT_TRUE((*first)->Listen([&](SecondLaunch l) { got.set_value(std::move(l)); }).has_value());

  // Finding the lock held is not an error: Acquire succeeds and the role tells the caller to
  // notify instead of listen.
  auto second = SingleInstance::Acquire(kSingleInstanceId, dir.str());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)->role(), SingleInstance::Role::kSecond);
  EXPECT_FALSE((*second)->Listen([](SecondLaunch) {}).has_value());
  // The quotes and the Chinese text must survive the encoding on the socket unchanged.
  Status sent = (*second)->Notify({{"--minimized", "邮件 \"x\""}, "/home/u/文档"});
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();
  auto launch = got.get_future().get();
  EXPECT_EQ(launch.args, (std::vector<std::string>{"--minimized", "邮件 \"x\""}));
  EXPECT_EQ(launch.cwd, "/home/u/文档");

  // Once the first copy is gone, the next start is the first again.
  first->reset();
  // The second copy's object still exists here, so it must not be holding the lock itself.
  auto again = SingleInstance::Acquire(kSingleInstanceId, dir.str());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->role(), SingleInstance::Role::kFirst);
}

TEST(SingleInstance, MalformedRequestsAreRefusedAndTheListenerGoesOn) {
  corvane::testing::TempDir dir;
  auto first = SingleInstance::Acquire(kSingleInstanceId, dir.str());
  ASSERT_TRUE(first.has_value());
  // The callback may run on a thread other than the test's, so the list is guarded.
  std::mutex mu;
  std::vector<SecondLaunch> launches;
  ASSERT_TRUE((*first)->Listen([&](SecondLaunch l) {
    std::lock_guard lock(mu);
    launches.push_back(std::move(l));
  }).has_value());

  const std::string path = (dir / (std::string(kSingleInstanceId) + ".sock")).string();
  // Speaks to the socket directly, to send lines that Notify would not produce, and returns the
  // answer, or an empty string if the connection ends without one.
  auto raw = [&](const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero. The path must fit in sun_path, which is a short
    // fixed array.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
    char buf[16] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return std::string(buf, n > 0 ? size_t(n) : 0);
  };
  EXPECT_EQ(raw("not json\n"), "error\n");
  // The arguments must be a list, and in the next case a list of strings.
  EXPECT_EQ(raw("{\"args\":\"--hidden\"}\n"), "error\n");
  EXPECT_EQ(raw("{\"args\":[1]}\n"), "error\n");
  // These 71,680 bytes hold no line break, so the listener has to give up on length instead of
  // waiting for the end of the line.
  EXPECT_EQ(raw(std::string(70 * 1024, 'x')), "error\n");
  // Missing arguments are allowed and count as none. The answer also shows that the listener
  // outlived the four refusals.
  EXPECT_EQ(raw("{}\n"), "ok\n");
  // The list is checked without waiting, which relies on the callback having run before "ok" is
  // sent. One entry means that no refused line was delivered.
  std::lock_guard lock(mu);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_TRUE(launches[0].args.empty());
}

TEST(SingleInstance, NoAnswerFromACopyThatHoldsTheLockIsAnError) {
  corvane::testing::TempDir dir;
  auto first = SingleInstance::Acquire(kSingleInstanceId, dir.str());  // holds the lock, never listens
  ASSERT_TRUE(first.has_value());
  auto second = SingleInstance::Acquire(kSingleInstanceId, dir.str());
  ASSERT_TRUE(second.has_value());
  // The short deadline keeps the test quick, as this wait is meant to run out.
  Status sent = (*second)->Notify({}, std::chrono::milliseconds(200));
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().Text().starts_with("single instance: no running copy answered")) << sent.error().Text();
}

}  // namespace
}  // namespace corvane::platform
