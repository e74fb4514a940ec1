// The reliable-UDP facade over both back ends on loopback: argument checks,
// connect attempts against a silent peer, the ENet queue limit, oversize
// messages, closing from one or both ends, and a lossy soak with one reader
// and one writer thread per handle.
#include "vumorudp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rudp_session.h"
#include "support/dbg_capture.h"
#include "support/lossy_relay.h"
#include "support/net_namespace.h"
#include "support/private_network.h"
#include "support/rudp_messages.h"
#include "support/wait.h"

namespace {

// Every test here runs in a network of its own: the ports it hands the
// library are nobody else's.
[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

constexpr uint32_t kLoopback = 0x7F000001;
using Clock = std::chrono::steady_clock;

// Brackets each test with the set-up and tear-down of protocol 0; handles of protocol 1 are used
// without an init call of their own.
class VumoRudp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vumorudp_init(0), 0); }
  void TearDown() override { vumorudp_deinit(0); }
};

// A connected pair: `server` accepts on its own thread while `client`
// connects to `target` (the server itself, or a relay in front of it).
struct Pair {
  vumorudp_handle* client = nullptr;
  vumorudp_handle* server = nullptr;
};

// Accept and connect both block, so accept runs on a second thread. server_peer_port is where the
// server expects the client's datagrams from: the client's own port, or the relay's server-side
// port when one stands between. The server waits 5 s, longer than the client's 3 s, so it does not
// give up first.
Pair Connect(int protocol, uint16_t server_port, uint16_t client_port, uint16_t target_port,
             uint16_t server_peer_port) {
  Pair p;
  p.client = vumorudp_create(protocol);
  p.server = vumorudp_create(protocol);
  auto accepted = std::async(std::launch::async, [&] {
    return vumorudp_server_create_and_accept(p.server, kLoopback, server_port, kLoopback, server_peer_port,
                                             5000);
  });
  int rc = vumorudp_client_create_and_connect(p.client, kLoopback, client_port, kLoopback, target_port, 3000);
  EXPECT_EQ(rc, 0);
  // The client's acknowledgement leaves when its host is next serviced: the
  // owner's receive loop does that, as the connection set-up does.
  char buf[64];
  // -3 and -4 both mean that nothing was delivered and the caller may try again; any other result
  // here would be an error or an unexpected message.
  while (rc == 0 && accepted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    int got = vumorudp_recv(p.client, buf, sizeof buf);
    EXPECT_TRUE(got == -3 || got == -4) << got;
  }
  // get() also waits for the accept thread, which holds a reference to p, so it must come before
  // the return. After a failed connect it ends with the accept time-out.
  EXPECT_EQ(accepted.get(), 0);
  return p;
}

// Without a relay each end's target is simply the other end's local port.
Pair DirectPair(int protocol) {
  uint16_t server_port = vyrtest::PrivatePort();
  uint16_t client_port = vyrtest::PrivatePort();
  return Connect(protocol, server_port, client_port, server_port, client_port);
}

// Receives one message within 5 s: its bytes, or the last negative code.
// `other`, the sending end, is serviced meanwhile (data leaves only then);
// it must have nothing to receive itself.
int RecvWithin(vumorudp_handle* h, std::string* out, int size = 200000, vumorudp_handle* other = nullptr) {
  std::vector<char> buf(static_cast<size_t>(size));
  std::vector<char> other_buf(200000);
  auto end = Clock::now() + std::chrono::seconds(5);
  int rc = -3;
  while (Clock::now() < end) {
    if (other != nullptr) {
      // A result above 0 would be a message taken from the sending end and lost to the test, so it
      // counts as a failure.
      EXPECT_LT(vumorudp_recv(other, other_buf.data(), 200000), 0);
    }
    rc = vumorudp_recv(h, buf.data(), size);
    if (rc > 0) {
      out->assign(buf.data(), static_cast<size_t>(rc));
      return rc;
    }
    // Only the two codes for "nothing yet" are retried. A closed connection or a buffer that is
    // too small is reported at once, which the close and oversize tests depend on.
    if (rc != -3 && rc != -4) return rc;
    // Protocol 0 waits inside its own receive call. For protocol 1 the loop would spin, so it
    // sleeps on the socket, for 2 ms at most so that the other end is serviced again soon.
    if (vumorudp_get_protocol_type(h) == 1) {
      pollfd fd{vumorudp_get_sock_fd(h), POLLIN, 0};
      poll(&fd, 1, 2);
    }
  }
  return rc;
}

TEST_F(VumoRudp, RefusalsAndUnsupportedProtocols) {
  DbgCapture log;
  EXPECT_EQ(vumorudp_init(2), -1);
  EXPECT_TRUE(log.Has("vumorudp_init unsupport protocol[2]"));
  vumorudp_deinit(2);
  EXPECT_TRUE(log.Has("vumorudp_deinit unsupport protocol[2]"));
  EXPECT_EQ(vumorudp_create(2), nullptr);
  EXPECT_TRUE(log.Has("vumorudp_create unsupport protocol[2]"));
  EXPECT_EQ(vumorudp_get_protocol_type(nullptr), -1);
  EXPECT_TRUE(log.Has("vumorudp_get_protocol_type rudp is invalid"));
  char buf[16];
  EXPECT_EQ(vumorudp_send(nullptr, "x", 1, 1), -1);
  EXPECT_EQ(vumorudp_recv(nullptr, buf, sizeof buf), -2);
  EXPECT_EQ(vumorudp_disconnect(nullptr), 0);
  EXPECT_EQ(vumorudp_client_create_and_connect(nullptr, kLoopback, 0, kLoopback, 9, 500), -1);

  // Bad arguments are recognised before the connection state: on a handle that is not connected,
  // recv gives -2 for an empty or null buffer but -1 for a good one. send returns -1 for both, so
  // there only the log text tells them apart.
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    vumorudp_handle* h = vumorudp_create(protocol);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vumorudp_get_protocol_type(h), protocol);
    log.Clear();
    EXPECT_EQ(vumorudp_send(h, "x", 0, 1), -1);
    EXPECT_EQ(vumorudp_send(h, nullptr, 1, 1), -1);
    EXPECT_TRUE(log.Has("vumorudp_send failed sendbuf or sendbuf_len is invalid"));
    EXPECT_EQ(vumorudp_recv(h, buf, 0), -2);
    EXPECT_EQ(vumorudp_recv(h, nullptr, 16), -2);
    EXPECT_TRUE(log.Has("vumorudp_recv failed recvbuf or recvbuf_len is invalid"));
    // Not connected: nothing is in use.
    EXPECT_EQ(vumorudp_send(h, "x", 1, 1), -1);
    EXPECT_EQ(vumorudp_recv(h, buf, sizeof buf), -1);
    EXPECT_TRUE(log.Has("failed rudp is not in_use")) << log.Dump();
    EXPECT_EQ(vumorudp_disconnect(h), 0);
  }

  vumorudp_handle* h = vumorudp_create(1);
  // vumorudp_create refuses protocol 2, so the field is overwritten to reach the branches for an
  // unknown protocol in the other calls.
  h->protocol = 2;
  log.Clear();
  EXPECT_EQ(vumorudp_get_protocol_type(h), -1);
  EXPECT_TRUE(log.Has("vumorudp_get_protocol_type unsupport protocol[2]"));
  EXPECT_EQ(vumorudp_send(h, "x", 1, 1), -1);
  EXPECT_TRUE(log.Has("vumorudp_send unsupport protocol[2]"));
  EXPECT_EQ(vumorudp_recv(h, buf, sizeof buf), -1);
  EXPECT_EQ(vumorudp_get_sock_fd(h), -1);
  EXPECT_EQ(vumorudp_client_create_and_connect(h, kLoopback, 0, kLoopback, 9, 500), -1);
  EXPECT_EQ(vumorudp_disconnect(h), -1);  // freed all the same (ASan checks)
  EXPECT_TRUE(log.Has("vumorudp_disconnect unsupport protocol[2]"));
}

// Connect attempts of 500 ms against a peer that never answers: ceil(T / 500).
TEST_F(VumoRudp, SilentPeerGetsOneAttemptPer500ms) {
  // The socket is bound but not read while the client tries. A closed port could draw an ICMP
  // error instead of silence, and the datagrams queued here are counted at the end.
  int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  uint16_t port = LocalPortOf(silent);
  // 3000 / 500 is exactly 6, and a single millisecond more starts a seventh attempt. Attempts run
  // their full 500 ms, so 3001 takes about 3.5 s rather than 3.
  struct Case {
    uint32_t timeout_ms;
    int attempts;
  } cases[] = {{3000, 6}, {3001, 7}};
  for (const auto& c : cases) {
    DbgCapture log;
    vumorudp_handle* h = vumorudp_create(0);
    auto start = Clock::now();
    EXPECT_EQ(vumorudp_client_create_and_connect(h, kLoopback, 0, kLoopback, port, c.timeout_ms), -1);
    auto took = Clock::now() - start;
    // The lower bound allows 50 ms for timers that fire early, the upper one 1.5 s for a busy
    // machine: six attempts must take from 2.95 s to under 4.5 s.
    EXPECT_GE(took, std::chrono::milliseconds(c.attempts * 500 - 50));
    EXPECT_LT(took, std::chrono::milliseconds(c.attempts * 500 + 1500));
    std::string name = "vumorudp0_client_create_and_connect ";
    EXPECT_TRUE(log.Has(name + "tryconnecttopeer_all_times: " + std::to_string(c.attempts))) << log.Dump();
    EXPECT_TRUE(log.Has(name + "try " + std::to_string(c.attempts) + " times"));
    EXPECT_FALSE(log.Has(name + "try " + std::to_string(c.attempts + 1) + " times"));
    // The peer is reset only between attempts, hence one fewer than the attempts: 5 for 6. The
    // name already ends in a space, so the text searched for has two.
    EXPECT_EQ(log.Count(name + " should reset peer"), c.attempts - 1);
    EXPECT_EQ(log.Count("vumorudp0_TYPE_NONE return"), c.attempts);
    EXPECT_TRUE(log.Has(name + "failed, timeout"));
    EXPECT_TRUE(log.Has("CLIENT: local_port: 0\tpeer_port: " + std::to_string(port)));
    EXPECT_EQ(vumorudp_disconnect(h), 0);  // nothing in use: freed, 0
  }
  // Every attempt put a connect command on the wire.
  int datagrams = 0;
  char buf[2048];
  while (recv(silent, buf, sizeof buf, MSG_DONTWAIT) > 0) ++datagrams;
  // Both cases sent to this one socket, so at least 6 + 7 = 13 datagrams are due. More are fine,
  // since ENet repeats a command that gets no acknowledgement.
  EXPECT_GE(datagrams, 6 + 7);
  close(silent);
}

// The first connect is lost on the way: a later attempt re-sends it and the
// connection is made within the caller's time-out.
TEST_F(VumoRudp, ConnectSurvivesALostFirstConnect) {
  RelayOptions options;
  // The relay starts by dropping everything and is opened only once the log shows a peer reset, so
  // the first attempt is certain to fail whatever the machine's speed.
  options.loss = 1.0;
  LossyRelay relay(options);
  uint16_t server_port = vyrtest::PrivatePort(), client_port = vyrtest::PrivatePort();
  // The client is peer A and sends to port_a; the server is peer B and sees the traffic come from
  // port_b, which is why accept is given that port.
  relay.SetPeerA(client_port);
  relay.SetPeerB(server_port);
  vumorudp_handle* client = vumorudp_create(0);
  vumorudp_handle* server = vumorudp_create(0);
  auto accepted = std::async(std::launch::async, [&] {
    return vumorudp_server_create_and_accept(server, kLoopback, server_port, kLoopback, relay.port_b(), 5000);
  });
  DbgCapture log;
  std::atomic<bool> stop{false};
  std::thread opener([&] {
    // stop ends the wait when connect returns without the log line having appeared, so the join
    // below does not sit out the 30 s.
    vyrtest::WaitUntil([&] { return stop.load() || log.Has("should reset peer"); }, 30000);
    relay.SetLoss(0);
  });
  int rc = vumorudp_client_create_and_connect(client, kLoopback, client_port, kLoopback, relay.port_a(), 3000);
  stop.store(true);
  opener.join();
  EXPECT_EQ(rc, 0) << log.Dump();
  EXPECT_GE(relay.dropped(), 1u);
  char buf[64];
  // The server's accept completes only when the client's acknowledgement leaves, so the client is
  // serviced until then, as in Connect.
  while (rc == 0 && accepted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    vumorudp_recv(client, buf, sizeof buf);
  EXPECT_EQ(accepted.get(), 0);
  std::thread closer([&] { vumorudp_disconnect(server); });
  vumorudp_disconnect(client);
  closer.join();
}

TEST_F(VumoRudp, ServerAcceptTimesOut) {
  DbgCapture log;
  vumorudp_handle* h = vumorudp_create(0);
  EXPECT_EQ(vumorudp_server_create_and_accept(h, kLoopback, 0, kLoopback, 9, 100), -1);
  EXPECT_TRUE(log.Has("failed in 100 ms, no client accept(vumorudp0_TYPE_NONE return)"));
  // A timed-out accept leaves the handle not in use, so disconnect just frees it and returns 0.
  EXPECT_EQ(vumorudp_disconnect(h), 0);
}

TEST_F(VumoRudp, BothProtocolsCarryMessagesBothWays) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    Pair p = DirectPair(protocol);
    // Connecting a handle that is in use returns 0 and keeps the existing connection, even with
    // another target: the messages below still reach the first server.
    EXPECT_EQ(vumorudp_client_create_and_connect(p.client, kLoopback, 0, kLoopback, 9, 500), 0);  // in use
    for (int i = 0; i < 20; ++i) {
      // Sizes run from 10 to 10 + 997 * 19 = 18953 bytes, so the later messages have to be split
      // over many datagrams and put together again.
      std::string msg = MakeMessage(1, static_cast<uint32_t>(i), 10 + 997 * static_cast<size_t>(i));
      ASSERT_EQ(vumorudp_send(p.client, msg.data(), static_cast<int>(msg.size()), 1), 0);
      std::string got;
      ASSERT_GT(RecvWithin(p.server, &got, 200000, p.client), 0);
      ASSERT_EQ(got, msg);
      ASSERT_EQ(vumorudp_send(p.server, msg.data(), static_cast<int>(msg.size()), 3), 0);
      ASSERT_GT(RecvWithin(p.client, &got, 200000, p.server), 0);
      ASSERT_EQ(got, msg);
    }
    vumorudp_disconnect(p.client);
    vumorudp_disconnect(p.server);
  }
}

TEST_F(VumoRudp, OversizeMessageIsLostOnProtocol0AndKeptOnProtocol1) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    Pair p = DirectPair(protocol);
    std::string big(3000, 'B');
    ASSERT_EQ(vumorudp_send(p.client, big.data(), 3000, 1), 0);
    ASSERT_EQ(vumorudp_send(p.client, "small", 5, 1), 0);
    std::string got;
    DbgCapture log;
    // The buffer is one byte too small. Both protocols answer -2, but protocol 0 has already taken
    // the packet off its queue, so the next receive gives "small"; protocol 1 leaves it there for
    // a retry with a larger buffer.
    EXPECT_EQ(RecvWithin(p.server, &got, 2999, p.client), -2);
    if (protocol == 0) {
      EXPECT_TRUE(log.Has("vumorudp0_recv faild packet->Length[3000] is too big[2999]")) << log.Dump();
      EXPECT_EQ(RecvWithin(p.server, &got), 5);
      EXPECT_EQ(got, "small");
    } else {
      EXPECT_EQ(RecvWithin(p.server, &got), 3000);
      EXPECT_EQ(got, big);
    }
    vumorudp_disconnect(p.client);
    vumorudp_disconnect(p.server);
  }
}

// Sending only queues, and neither end is serviced during the loop, so nothing drains and the
// count at the limit is exact.
TEST_F(VumoRudp, Protocol0QueueLimitThenAcceptedAfterReceive) {
  Pair p = DirectPair(0);
  std::string chunk(1000, 'q');
  DbgCapture log;
  int queued = 0;
  int rc;
  while ((rc = vumorudp_send(p.client, chunk.data(), 1000, 3)) == 0) ++queued;
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(queued, 1048);  // 1048 * 1000 <= 1048576 < 1049 * 1000
  EXPECT_TRUE(log.Has("vumorudp0_send WARING BUFFER_EXHAUSTED(1M)")) << log.Dump();
  char buf[16];
  vumorudp_recv(p.client, buf, sizeof buf);  // services the host: datagrams leave
  EXPECT_EQ(vumorudp_send(p.client, chunk.data(), 1000, 3), 0);
  vumorudp_disconnect(p.client);
  vumorudp_disconnect(p.server);
}

TEST_F(VumoRudp, Protocol1QueueLimitAndOverlongMessage) {
  Pair p = DirectPair(1);
  // Each message fills exactly 200 segments of 552 bytes. Nine make 1800, and a tenth would need
  // 2000, above the limit of 1855.
  std::string chunk(552 * 200, 'q');
  int rc;
  int queued = 0;
  while ((rc = vumorudp_send(p.client, chunk.data(), static_cast<int>(chunk.size()), 3)) == 0) ++queued;
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(queued, 9);  // 1855 segments / 200 per message
  // 255 * 552 is 140760 bytes, and one more needs a 256th segment, while KCP numbers a message's
  // fragments in a single byte. The answer is -1 although the queue is full: -2 asks for a retry,
  // which could not help here.
  std::string too_long(255 * 552 + 1, 'x');
  EXPECT_EQ(vumorudp_send(p.client, too_long.data(), static_cast<int>(too_long.size()), 1), -1);
  EXPECT_EQ(vumorudp_send(p.client, "x", 1, 4), -1);  // type 4 queues nothing
  vumorudp_disconnect(p.client);
  vumorudp_disconnect(p.server);
}

TEST_F(VumoRudp, CloseFromOneEnd) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    Pair p = DirectPair(protocol);
    std::atomic<int> server_rc{0};
    // The server must be receiving while the client closes, since that is how it learns of the
    // close; it then gets -1 instead of the codes for an empty queue.
    std::thread reader([&] {
      std::string got;
      server_rc.store(RecvWithin(p.server, &got));
    });
    auto start = Clock::now();
    int rc = vumorudp_disconnect(p.client);
    reader.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(server_rc.load(), -1);
    // Below the 5 s of RecvWithin, so a reader that merely ran out of time fails here as well.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    vumorudp_disconnect(p.server);
  }
}

TEST_F(VumoRudp, CloseFromBothEnds) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    Pair p = DirectPair(protocol);
    auto start = Clock::now();
    auto other = std::async(std::launch::async, [&] { return vumorudp_disconnect(p.server); });
    int rc = vumorudp_disconnect(p.client);
    int rc2 = other.get();
    // When both ends close at once, timing decides how each close finishes, so only the range of
    // the codes and the time taken are checked. Both handles are freed by then and must not be
    // used again.
    EXPECT_LE(rc, 0);
    EXPECT_LE(rc2, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  }
}

struct SoakCase {
  const char* name;
  int protocol;
  RelayOptions relay;
};

class VumoRudpSoak : public ::testing::TestWithParam<SoakCase> {
 protected:
  void SetUp() override { ASSERT_EQ(vumorudp_init(0), 0); }
  void TearDown() override { vumorudp_deinit(0); }
};

// One writer and one reader thread per handle, both directions, through the
// lossy relay: every message arrives byte for byte, in order per channel.
TEST_P(VumoRudpSoak, ReaderAndWriterThreadsPerHandle) {
  const SoakCase& c = GetParam();
  LossyRelay relay(c.relay);
  uint16_t server_port = vyrtest::PrivatePort();
  uint16_t client_port = vyrtest::PrivatePort();
  relay.SetPeerA(client_port);
  relay.SetPeerB(server_port);
  // Each end is pointed at its own side of the relay, so the connection set-up already passes
  // through the configured loss.
  Pair p = Connect(c.protocol, server_port, client_port, relay.port_a(), relay.port_b());
  ASSERT_EQ(vumorudp_get_protocol_type(p.client), c.protocol);

  constexpr int kMessages = 150;
  std::atomic<bool> failed{false};
  std::mutex why_mutex;
  std::string why;
  // Keeps the first reason only, since later errors are often its consequences, and raises the
  // flag that the loops of all four threads look at. The text is read without the lock after the
  // joins.
  auto fail = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(why_mutex);
    if (why.empty()) why = text;
    failed.store(true);
  };
  auto writer = [&](vumorudp_handle* h, uint32_t seed) {
    std::mt19937 rng(seed);
    // Indexed directly by channel type 1 to 3, so slot 0 stays unused; the reader's array has the
    // same layout.
    std::array<uint32_t, 4> seq{};
    for (int i = 0; i < kMessages && !failed.load(); ++i) {
      int type = 1 + static_cast<int>(rng() % 3);
      // Sizes run from 5, the bare header of a test message, to 6004 bytes, which mixes
      // single-segment messages with fragmented ones.
      std::string msg = MakeMessage(type, seq[type]++, 5 + rng() % 6000);
      int rc;
      // A full buffer is retried after a pause, as the pool's writer does.
      while ((rc = vumorudp_send(h, msg.data(), static_cast<int>(msg.size()), type)) == -2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (rc != 0) fail("send " + std::to_string(rc));
    }
  };
  // Receiving is what moves data out: each reader goes on servicing its
  // handle until both have everything.
  std::atomic<int> readers_done{0};
  // Rebuilds each expected message from its channel, the next sequence number and the received
  // size, so a lost, repeated, reordered or damaged message is caught at once. Running into the 90
  // s limit is not reported here; it shows as a short count at the end.
  auto reader = [&](vumorudp_handle* h, int* count) {
    std::array<uint32_t, 4> want{};
    std::vector<char> buf(100000);
    auto end = Clock::now() + std::chrono::seconds(90);
    bool counted = false;
    while (readers_done.load() < 2 && Clock::now() < end && !failed.load()) {
      // counted makes a reader report only once, although it keeps looping. If the server's reader
      // is done first, it must go on receiving, because that also sends out what the server's
      // writer has queued for the client.
      if (*count == kMessages && !counted) {
        counted = true;
        ++readers_done;
      }
      int rc = vumorudp_recv(h, buf.data(), static_cast<int>(buf.size()));
      if (rc == -3 || rc == -4) {
        // A rest between empty reads, as the pool's reader takes: protocol 0
        // holds the handle's lock through its 5 ms wait, so a reader that
        // comes straight back starves the writer of it.
        std::this_thread::sleep_for(std::chrono::microseconds(c.protocol == 0 ? 1000 : 500));
        continue;
      }
      if (rc <= 0) {
        fail("recv " + std::to_string(rc));
        return;
      }
      std::string got(buf.data(), static_cast<size_t>(rc));
      // The type comes from the received bytes, so its range is tested before it is used as an
      // index.
      int type = got[0];
      // Protocol 0 has one stream: order holds per channel there as well.
      if (type < 1 || type > 3 || MessageSeq(got) != want[type] || got != MakeMessage(type, want[type], got.size())) {
        // The mask keeps the index within the array when the type itself is the error: type 7
        // reads slot 3.
        fail("message " + std::to_string(type) + " " + std::to_string(MessageSeq(got)) + " want " +
             std::to_string(want[type & 3]));
        return;
      }
      ++want[type];
      ++*count;
    }
  };
  // Each count is written by one reader thread and read by the test only after the joins, so plain
  // integers do.
  int got_server = 0, got_client = 0;
  // Different seeds give the two directions different traffic, while each writer's sequence of
  // channels and sizes stays the same from run to run.
  std::thread w1(writer, p.client, 1), w2(writer, p.server, 2);
  std::thread r1(reader, p.server, &got_server), r2(reader, p.client, &got_client);
  w1.join();
  w2.join();
  r1.join();
  r2.join();
  EXPECT_FALSE(failed.load()) << why;
  EXPECT_EQ(got_server, kMessages);
  EXPECT_EQ(got_client, kMessages);
  vumorudp_disconnect(p.client);
  vumorudp_disconnect(p.server);
}

// Both protocols run with the same two relay settings, so a failure in the lossy case alone points
// at recovery from loss. The name becomes part of the test's name and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Relay, VumoRudpSoak,
    ::testing::Values(SoakCase{"enet_clean", 0, RelayOptions{0, 0, 0, 0, 0, 3}},
                      SoakCase{"enet_lossy", 0, RelayOptions{0.10, 0.03, 0.10, 2, 3, 5}},
                      SoakCase{"kcp_clean", 1, RelayOptions{0, 0, 0, 0, 0, 3}},
                      SoakCase{"kcp_lossy", 1, RelayOptions{0.10, 0.03, 0.10, 2, 3, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
