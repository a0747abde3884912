// The network layer against loopback peers: plain and TLS, deadlines,
// cancellation, forced close, and the buffered reader's limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "protocols/net/buffered_reader.h"
#include "protocols/net/conn.h"
#include "protocols/net/errors.h"
#include "protocols/net/host_port.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvane::protocols::net {
namespace {

using namespace std::chrono_literals;
using corvane::testing::ScriptedServer;
using S = ScriptedServer;

class NetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the certificates are made inside it; teardown goes in the
    // reverse order.
    dir_ = new corvane::testing::TempDir();
    certs_ = new corvane::testing::TestCerts(corvane::testing::MakeTestCerts(dir_->str()));
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }
  // Sets the trusted root afresh for each test of this fixture. The last row of
  // ImplicitTLSVerifiesChainAndName points the variable at another authority, and without this
  // line a later TLS test in the same process would distrust the server. OpenSSL takes its default
  // CA file from this variable.
  void SetUp() override { setenv("SSL_CERT_FILE", certs_->ca_pem.c_str(), 1); }

  static inline corvane::testing::TempDir* dir_ = nullptr;
  static inline corvane::testing::TestCerts* certs_ = nullptr;
};

// A host with a colon gets brackets, which keeps the port's colon apart. The address with a zone,
// fe80::1%eth0, is bracketed but not counted as a literal, so the two functions don't decide on
// the same grounds.
TEST(HostPortTest, JoinsAndRecognisesLiterals) {
  struct Row {
    const char* host;
    int port;
    const char* joined;
    bool literal;
  } rows[] = {
      {"imap.example.com", 993, "imap.example.com:993", false},
      {"127.0.0.1", 143, "127.0.0.1:143", true},
      {"::1", 993, "[::1]:993", true},
      {"fe80::1%eth0", 1, "[fe80::1%eth0]:1", false},
      {"2001:db8::5", 587, "[2001:db8::5]:587", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(JoinHostPort(r.host, r.port), r.joined) << r.host;
    EXPECT_EQ(IsIPLiteral(r.host), r.literal) << r.host;
  }
  EXPECT_TRUE(IsIPLiteral("[::1]"));
  EXPECT_EQ(StripBrackets("[::1]"), "::1");
}

TEST_F(NetTest, ConnectRefusedNamesTheAddress) {
  int port;
  {
    // Borrows a port from a server that is gone when the block ends, which leaves a number with no
    // listener for the second Dial. The first Dial shows that the port did answer before.
    ScriptedServer closed({S::Close()});
    port = closed.port();
    auto c = Conn::Dial({}, "127.0.0.1", port, 2s);
    ASSERT_TRUE(c);
  }
  auto c = Conn::Dial({}, "127.0.0.1", port, 2s);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: Connection refused");
}

TEST_F(NetTest, DialHonoursAnEndedContext) {
  ScriptedServer srv({});
  // The context is ended before Dial starts, so although a listener is ready, the error has to be
  // the cancellation and not a connection or the 2 s limit.
  auto [ctx, cancel] = Context::WithCancel({});
  cancel();
  auto c = Conn::Dial(ctx, "127.0.0.1", srv.port(), 2s);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(ErrCanceled())) << c.error().Text();
  // The server saw nobody; let it give up waiting at once.
  auto unblock = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
  ASSERT_TRUE(unblock);
}

TEST_F(NetTest, LinesAreTrimmedAndCapped) {
  ScriptedServer srv({S::Send("first\r\nsecond\n\r\nthird\r\r\n" + std::string(100, 'x') + "\r\n"), S::AwaitClose()});
  auto c = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
  ASSERT_TRUE(c) << c.error().Text();
  BufferedReader br(**c, 16);
  // These cover CRLF, a lone LF, an empty line and a doubled carriage return. An empty line is a
  // successful result, not an error.
  for (std::string want : {"first", "second", "", "third"}) {
    auto line = br.ReadLine({}, 1000);
    ASSERT_TRUE(line) << line.error().Text();
    EXPECT_EQ(*line, want);
  }
  // The line has 100 characters and the cap is 50, so the read fails instead of handing back a
  // shortened line.
  auto big = br.ReadLine({}, 50);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(ErrLineTooLong()));
  (void)(*c)->Close();
  EXPECT_EQ(srv.Finish(), "");
}

TEST_F(NetTest, StalledPeerHitsTheStepDeadline) {
  ScriptedServer srv({S::Pause(3s)});
  auto c = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
  ASSERT_TRUE(c);
  (*c)->SetTimeout(150ms);
  char buf[16];
  auto start = std::chrono::steady_clock::now();
  auto r = (*c)->Read({}, buf, sizeof buf);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout())) << r.error().Text();
  EXPECT_EQ(r.error().Text(), "read tcp 127.0.0.1:" + std::to_string(srv.port()) + ": i/o timeout");
  // The peer stays silent for 3 s and the step limit is 150 ms, so ending within 2 s shows that
  // the deadline woke the read and not the end of the pause.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  (void)(*c)->Close();
}

// A peer that sends without pause until its client goes away (at most 5 s).
class FloodingPeer {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back. Listening starts before the thread does, so a client can connect before accept4 runs:
  // the backlog holds it.
  FloodingPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      std::string block(65536, 'x');
      auto until = std::chrono::steady_clock::now() + 5s;
      // send blocks while the client lags and fails once it has gone. MSG_NOSIGNAL turns a broken
      // connection into an error return; the signal would end the whole test program.
      while (fd >= 0 && std::chrono::steady_clock::now() < until &&
             ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
      }
      if (fd >= 0) ::close(fd);
    });
  }
  // The thread uses the listener in accept4, so it is joined before the close. accept4 has no time
  // limit: a client must have connected, and should be closed by now if the join is to be quick.
  ~FloodingPeer() {
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  int listen_;
  int port_ = 0;
  std::thread thread_;
};

// Data is waiting at each read here, so a deadline that was looked at just while blocking would
// not fire. Both kinds must also end reads that could succeed.
TEST_F(NetTest, PeerThatNeverPausesStillHitsDeadlineAndContext) {
  struct Row {
    const char* name;
    bool step_deadline;
    const Error& want;
  } rows[] = {
      {"step deadline", true, ErrTimeout()},
      {"context deadline", false, ErrDeadlineExceeded()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FloodingPeer peer;
    auto c = Conn::Dial({}, "127.0.0.1", peer.port(), 2s);
    ASSERT_TRUE(c);
    // One short limit acts per row: the step row gives the context an hour, the other gives it 150
    // ms and sets no step timeout. The context is made after Dial, so connecting doesn't use up
    // its time.
    auto [ctx, cancel] = Context::WithTimeout({}, r.step_deadline ? 1h : 150ms);
    if (r.step_deadline) (*c)->SetTimeout(150ms);
    // Small reads keep the client slower than the peer: data is always
    // waiting, so no read ever blocks.
    char buf[16];
    auto start = std::chrono::steady_clock::now();
    Result<size_t> got;
    // The loop has no count of its own. If neither deadline fired, the peer would stop after 5 s
    // and the error would be another one, so the test would fail and not hang.
    do {
      got = (*c)->Read(ctx, buf, sizeof buf);
    } while (got);
    EXPECT_TRUE(got.error().Is(r.want)) << got.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    (void)(*c)->Close();
    cancel();
  }
}

TEST_F(NetTest, CancellationAndForceCloseWakeABlockedRead) {
  for (bool force : {false, true}) {
    ScriptedServer srv({S::Pause(3s)});
    auto c = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
    ASSERT_TRUE(c);
    auto [ctx, cancel] = Context::WithCancel({});
    Conn* conn = c->get();
    // Breaks the connection from a second thread; the 50 ms give this one time to block in Read.
    // conn is a plain pointer, valid because c outlives the join.
    std::thread breaker([&, force] {
      std::this_thread::sleep_for(50ms);
      if (force) {
        (void)conn->ForceClose();
      } else {
        cancel();
      }
    });
    char buf[16];
    auto start = std::chrono::steady_clock::now();
    auto r = conn->Read(ctx, buf, sizeof buf);
    // Joined before the result is checked: an ASSERT that returned with the thread still joinable
    // would terminate the program.
    breaker.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(force ? ErrClosed() : ErrCanceled())) << r.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Once broken, every later call fails the same way, and Close is safe.
    if (force) {
      EXPECT_TRUE(conn->Write({}, "x").error().Is(ErrClosed()));
    }
    EXPECT_TRUE(conn->Close());
    EXPECT_TRUE(conn->Close());
    cancel();
  }
}

TEST_F(NetTest, DialsIPv6Loopback) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // A host without IPv6 skips the test. The conditions run left to right, so a failed socket is
  // not passed to bind.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin6_port);
  auto c = Conn::Dial({}, "::1", port, 2s);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ((*c)->Address(), "[::1]:" + std::to_string(port));
  // Dialling and accepting on one thread works because the kernel completes the connection from
  // the backlog.
  int peer = ::accept(fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::send(peer, "hi\n", 3, 0), 3);
  BufferedReader br(**c);
  auto line = br.ReadLine({}, 100);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "hi");
  ::close(peer);
  ::close(fd);
}

TEST_F(NetTest, ImplicitTLSVerifiesChainAndName) {
  struct Row {
    const char* name;
    const char* host;
    bool trusted;
    const char* error_part;  // empty: must succeed
  } rows[] = {
      {"ip literal", "127.0.0.1", true, ""},
      {"dns name", "localhost", true, ""},
      {"untrusted chain", "127.0.0.1", false, "certificate verify failed: unable to get local issuer certificate"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    setenv("SSL_CERT_FILE", r.trusted ? certs_->ca_pem.c_str() : certs_->other_ca_pem.c_str(), 1);
    ScriptedServer srv({S::Send("* hello over tls\r\n"), S::Expect("bye"), S::Close()}, certs_, true);
    auto c = Conn::DialTLS({}, r.host, srv.port(), 3s);
    if (*r.error_part != 0) {
      ASSERT_FALSE(c);
      EXPECT_NE(c.error().Text().find(r.error_part), std::string::npos) << c.error().Text();
      EXPECT_NE(c.error().Text().find("tls handshake tcp"), std::string::npos) << c.error().Text();
      srv.Finish();
      continue;
    }
    ASSERT_TRUE(c) << c.error().Text();
    EXPECT_TRUE((*c)->IsTLS());
    BufferedReader br(**c);
    auto line = br.ReadLine({}, 100);
    ASSERT_TRUE(line) << line.error().Text();
    EXPECT_EQ(*line, "* hello over tls");
    ASSERT_TRUE((*c)->Write({}, "bye\r\n"));
    auto eof = br.ReadLine({}, 100);
    // Once the server has closed, the next read must report the end of input and not an empty
    // line.
    EXPECT_TRUE(!eof && eof.error().Is(ErrEOF())) << (eof ? *eof : eof.error().Text());
    EXPECT_EQ(srv.Finish(), "");
  }
}

TEST_F(NetTest, WrongServerNameIsRefused) {
  ScriptedServer srv({S::StartTLS()}, certs_);
  auto c = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
  ASSERT_TRUE(c);
  // The name passed here is the one checked, not the address dialled. The chain is trusted in this
  // test, so the name alone causes the refusal.
  auto st = (*c)->StartTLS({}, "mail.example.test");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("certificate verify failed: hostname mismatch"), std::string::npos) << st.error().Text();
}

TEST_F(NetTest, StartTLSDropsBytesReadBeforeTheHandshake) {
  // A man in the middle appends a fake reply after the server's go-ahead;
  // it must never be read as if it came over TLS.
  ScriptedServer srv({S::Send("OK begin TLS\r\nINJECTED\r\n"), S::Pause(100ms), S::StartTLS(),
                      S::Send("secure line\r\n"), S::AwaitClose()},
                     certs_);
  auto c = Conn::Dial({}, "127.0.0.1", srv.port(), 2s);
  ASSERT_TRUE(c);
  BufferedReader br(**c);
  auto go = br.ReadLine({}, 100);
  ASSERT_TRUE(go);
  EXPECT_EQ(*go, "OK begin TLS");
  // The extra line was sent together with the go-ahead and may already lie in the reader's buffer.
  // This has to come after the go-ahead is read and before the next ReadLine, which could
  // otherwise return it.
  br.Reset();
  (*c)->SetTimeout(3s);
  ASSERT_TRUE((*c)->StartTLS({}, "localhost"));
  auto line = br.ReadLine({}, 100);
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "secure line");
  (void)(*c)->Close();
  EXPECT_EQ(srv.Finish(), "");
}

TEST_F(NetTest, HandshakeWithSilentServerEndsAtDeadline) {
  ScriptedServer srv({S::Pause(3s)}, certs_);
  auto start = std::chrono::steady_clock::now();
  // The TCP connection succeeds, so the 200 ms must cover the handshake as well, where the server
  // stays silent for 3 s.
  auto c = Conn::DialTLS({}, "127.0.0.1", srv.port(), 200ms);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(ErrTimeout())) << c.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace corvane::protocols::net
