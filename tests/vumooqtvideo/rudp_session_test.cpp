// The three-channel session on loopback: channel flags, read order, limits,
// the close handshake and a lossy soak through an in-process relay.
#include "rudp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/dbg_capture.h"
#include "support/lossy_relay.h"
#include "support/rudp_messages.h"
#include "support/wait.h"

namespace {

// Runs sessions over real loopback UDP sockets and checks what goes on the wire, what a reader
// gets back and how closing behaves. Most tests build a DirectPair, queue messages with Write and
// then call Pump, which updates both ends in turn until a condition holds. Tests that need raw
// bytes or a silent peer join one session to a plain socket instead. The soak places a relay
// between two dialled sessions and compares each message with one rebuilt from its type, sequence
// number and size.
constexpr uint32_t kLoopback = 0x7F000001;

// The port is left at 0, so the kernel picks a free one; callers learn its number through
// LocalPortOf.
int BoundUdp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Connecting a UDP socket fixes its peer: send then needs no address, and datagrams from other
// sources are not delivered.
void ConnectTo(int fd, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Two sessions joined directly on loopback.
struct DirectPair {
  rudp_session* a = nullptr;
  rudp_session* b = nullptr;
  DirectPair() {
    // Both sockets are bound before either is connected, because each connect needs the port
    // number of the other.
    int fa = BoundUdp(), fb = BoundUdp();
    ConnectTo(fa, LocalPortOf(fb));
    ConnectTo(fb, LocalPortOf(fa));
    a = createSession(fa);
    b = createSession(fb);
  }
  // A test that destroys or takes over an end must set its pointer to null. The joint handshake is
  // then skipped and only an end still held here is destroyed.
  ~DirectPair() {
    // Both ends run the handshake together first, so each Destroy ends at once.
    if (a != nullptr && b != nullptr) {
      rudp_close(a->signal_chan);
      rudp_close(b->signal_chan);
      // The result is ignored: if the handshake does not finish in time, Destroy still runs on
      // both ends.
      Pump([&] { return rudp_can_close(a->signal_chan) && rudp_can_close(b->signal_chan); });
    }
    if (a != nullptr) Destroy(a);
    if (b != nullptr) Destroy(b);
  }
  // Runs both until `done` or 5 s; waits on the sockets between rounds.
  template <typename Done>
  bool Pump(Done done) {
    auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(5));
    while (std::chrono::steady_clock::now() < end) {
      // Both ends are updated before `done` is asked, so the condition sees the state after at
      // least one round.
      Update(a, platform::Tick32());
      Update(b, platform::Tick32());
      if (done()) return true;
      pollfd fds[2] = {{a->fd, POLLIN, 0}, {b->fd, POLLIN, 0}};
      // The 5 ms limit keeps the rounds coming when no datagram arrives, so timed work such as
      // retransmission still gets its updates.
      poll(fds, 2, 5);
    }
    return false;
  }
};

// Returns the result of Read unchanged and leaves `out` alone unless a message came. The buffer is
// twice the largest message used here, 100000 bytes.
int ReadOne(rudp_session* s, std::string* out) {
  std::vector<char> buf(200000);
  int n = Read(s, buf.data(), static_cast<int>(buf.size()));
  if (n > 0) out->assign(buf.data(), static_cast<size_t>(n));
  return n;
}

TEST(RudpSession, ChannelsTuning) {
  DirectPair p;
  ASSERT_NE(p.a, nullptr);
  struct Case {
    rudp_block* chan;
    uint32_t conv, nodelay, min_rto, fast, snd_wnd, rcv_wnd;
  } cases[] = {
      {p.a->signal_chan, 1, 1, 30, 2, 32, 32},
      {p.a->audio_chan, 2, 1, 30, 2, 32, 32},
      {p.a->video_chan, 3, 0, 100, 10, 1024, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.chan->conv, c.conv);
    EXPECT_EQ(c.chan->nodelay, c.nodelay);
    EXPECT_EQ(static_cast<uint32_t>(c.chan->min_rto), c.min_rto);
    EXPECT_EQ(c.chan->fast_resend, c.fast);
    EXPECT_EQ(c.chan->no_cwnd, 1u);
    EXPECT_EQ(c.chan->interval, 20u);
    EXPECT_EQ(c.chan->snd_wnd, c.snd_wnd);
    EXPECT_EQ(c.chan->rcv_wnd, c.rcv_wnd);
    EXPECT_EQ(c.chan->mtu, 576u);
  }
  // Audio is the first media channel to be served, which is why "a1" comes before "v1" in the read
  // order test.
  EXPECT_EQ(p.a->media, RUDP_CHAN_AUDIO);
}

TEST(RudpSession, FlagBytesOnTheWire) {
  int fa = BoundUdp(), raw = BoundUdp();
  ConnectTo(fa, LocalPortOf(raw));
  rudp_session* s = createSession(fa);
  ASSERT_NE(s, nullptr);
  for (int type : {1, 2, 3}) ASSERT_EQ(Write(s, "abc", 3, type), 3);
  Update(s, platform::Tick32());
  std::vector<int> flags;
  char buf[2048];
  for (int i = 0; i < 3; ++i) {
    ssize_t n = recv(raw, buf, sizeof buf, 0);
    // One flag byte, the 24-byte segment header and the 3 bytes of "abc": 28 in all.
    ASSERT_EQ(n, 1 + 24 + 3);
    flags.push_back(static_cast<uint8_t>(buf[0]));
    // The header starts at buf[1] with the conversation number, low byte first. The flag was
    // pushed just before, so flags.size() is 1, 2 and 3 in turn.
    EXPECT_EQ(static_cast<uint8_t>(buf[1]), flags.size());  // conversation 1, 2, 3
    // The command follows the four conversation bytes: 1 + 4 = 5.
    EXPECT_EQ(buf[5], RUDP_CMD_PUSH);
  }
  EXPECT_EQ(flags, (std::vector<int>{0x10, 0x20, 0x30}));
  close(raw);
  Destroy(s);  // a silent peer: the handshake gives up by itself
}

TEST(RudpSession, UnknownFlagIsDroppedAndTheNextDatagramWorks) {
  DirectPair p;
  DbgCapture log;
  // The space ends the hex escape, so the first byte is 0x40, one step past the highest channel
  // flag 0x30.
  const char bad[] = "\x40 not a channel";
  // Sent on the socket of `a` itself, past Write and its flag byte: the socket of `b` is connected
  // to that address and takes datagrams from nowhere else.
  ASSERT_GT(send(p.a->fd, bad, sizeof bad, 0), 0);
  ASSERT_EQ(Write(p.a, "after", 5, 1), 5);
  std::string got;
  ASSERT_TRUE(p.Pump([&] { return ReadOne(p.b, &got) > 0; }));
  EXPECT_EQ(got, "after");
  EXPECT_EQ(log.Count("Update should never unknown flag"), 1) << log.Dump();
}

TEST(RudpSession, UpdateWithNothingPendingReturnsAtOnce) {
  DirectPair p;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Update(p.a, platform::Tick32()), 0);
  // 500 ms for 100 calls allows 5 ms each on average, so an Update that waited that long for input
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(RudpSession, ReadTakesSignalFirstThenAlternatesMedia) {
  DirectPair p;
  Write(p.a, "a1", 2, 2);
  Write(p.a, "a2", 2, 2);
  Write(p.a, "v1", 2, 3);
  Write(p.a, "v2", 2, 3);
  Write(p.a, "s1", 2, 1);
  // Reading starts only when all five messages are queued at `b`; otherwise the order read could
  // reflect arrival instead of the choice made by Read.
  ASSERT_TRUE(p.Pump([&] {
    return rudp_peeksize(p.b->video_chan) > 0 && p.b->video_chan->rcv_queue.count == 2 &&
           p.b->audio_chan->rcv_queue.count == 2 && p.b->signal_chan->rcv_queue.count == 1;
  }));
  std::vector<std::string> order;
  std::string got;
  while (ReadOne(p.b, &got) > 0) order.push_back(got);
  EXPECT_EQ(order, (std::vector<std::string>{"s1", "a1", "v1", "a2", "v2"}));
}

TEST(RudpSession, WriteAndReadRefusals) {
  DirectPair p;
  DbgCapture log;
  // An unknown type gives 0, not a negative code, and the sum below shows that no channel queued
  // the byte.
  EXPECT_EQ(Write(p.a, "x", 1, 4), 0);
  EXPECT_TRUE(log.Has("Write should never unknown flag"));
  EXPECT_EQ(p.a->signal_chan->snd_queue.count + p.a->audio_chan->snd_queue.count +
                p.a->video_chan->snd_queue.count,
            0u);
  EXPECT_EQ(Write(p.a, nullptr, 1, 1), -1);
  EXPECT_TRUE(log.Has("write_flag buf is invalid"));
  EXPECT_EQ(write_flag(p.a, nullptr, "x", 1), -1);
  EXPECT_TRUE(log.Has("write_flag cb is invalid"));
  EXPECT_EQ(out_wrapper("x", 1, p.a->signal_chan, nullptr), -1);
  EXPECT_TRUE(log.Has("out_wrapper user is invalid"));

  // A message one byte larger than the buffer stays queued.
  ASSERT_EQ(Write(p.a, "0123456789", 10, 3), 10);
  ASSERT_TRUE(p.Pump([&] { return rudp_peeksize(p.b->video_chan) == 10; }));
  char buf[10];
  // With 9 bytes for a 10-byte message Read answers -3 and keeps it, so the next call with an
  // exact fit still succeeds.
  EXPECT_EQ(Read(p.b, buf, 9), -3);
  EXPECT_EQ(Read(p.b, buf, 10), 10);
}

TEST(RudpSession, HundredThousandBytesAre182SegmentsOnEveryChannel) {
  DirectPair p;
  std::string big(100000, 'b');
  for (int type : {1, 2, 3}) {
    EXPECT_EQ(Write(p.a, big.data(), static_cast<int>(big.size()), type), 100000) << type;
  }
  // Counted before the first Update, while the segments still wait in snd_queue. At 552 bytes a
  // segment, 181 hold 99912 bytes and the last carries the remaining 88.
  EXPECT_EQ(p.a->signal_chan->snd_queue.count, 182u);
  EXPECT_EQ(p.a->audio_chan->snd_queue.count, 182u);
  EXPECT_EQ(p.a->video_chan->snd_queue.count, 182u);
  std::string got;
  int seen = 0;
  ASSERT_TRUE(p.Pump([&] {
    // Draining inside the condition takes each message as soon as it is complete, on whichever
    // channel that happens first; the contents are equal, so only their number is tracked.
    while (ReadOne(p.b, &got) > 0) {
      EXPECT_EQ(got, big);
      ++seen;
    }
    return seen == 3;
  }));
}

TEST(RudpSession, PeerCloseFailsReadWhileMediaIsQueued) {
  DirectPair p;
  Write(p.a, "video", 5, 3);
  ASSERT_TRUE(p.Pump([&] { return rudp_peeksize(p.b->video_chan) == 5; }));
  rudp_close(p.a->signal_chan);
  ASSERT_TRUE(p.Pump([&] { return p.b->signal_chan->close_state != RUDP_OPEN; }));
  std::string got;
  // The signal channel's close state decides for the whole session: the complete video message is
  // still queued, yet Read fails, and so does Write.
  EXPECT_EQ(ReadOne(p.b, &got), -1);
  EXPECT_EQ(Write(p.b, "x", 1, 1), -1);
}

TEST(RudpSession, DestroyAgainstSilentPeerGivesUpAfterAboutOneSecond) {
  // The silent socket is bound but never read. An unbound port would make the kernel answer with
  // ICMP errors, which is not the same as silence.
  int fa = BoundUdp(), silent = BoundUdp();
  ConnectTo(fa, LocalPortOf(silent));
  rudp_session* s = createSession(fa);
  ASSERT_NE(s, nullptr);
  DbgCapture log;
  auto start = std::chrono::steady_clock::now();
  Destroy(s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_FALSE(log.Has("buff empty can close"));
  close(silent);
}

TEST(RudpSession, DestroyAgainstLivePeerEndsWithTheHandshake) {
  DirectPair p;
  std::atomic<bool> stop{false};
  rudp_session* b = p.b;
  // The test owns `b` from here on, so the destructor of the pair neither pumps it nor destroys
  // it.
  p.b = nullptr;
  // Destroy blocks the main thread while it waits for the peer, so `b` has to be updated from
  // another thread to answer the handshake.
  std::thread peer([&] {
    while (!stop.load()) {
      Update(b, platform::Tick32());
      pollfd fd{b->fd, POLLIN, 0};
      poll(&fd, 1, 5);
    }
  });
  DbgCapture log;
  auto start = std::chrono::steady_clock::now();
  Destroy(p.a);
  p.a = nullptr;
  auto took = std::chrono::steady_clock::now() - start;
  stop.store(true);
  // Joined before `b` is inspected and destroyed, so no Update can still be running on it.
  peer.join();
  EXPECT_TRUE(log.Has("buff empty can close")) << log.Dump();
  // The limit lies below the 950 ms that the silent-peer test requires, so giving up cannot pass
  // for a finished handshake.
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_EQ(b->signal_chan->close_state, static_cast<uint32_t>(RUDP_CLOSE_ANSWERED));
  Destroy(b);
}

TEST(RudpSession, DialRefusesAnAddressThatIsNotOurs) {
  DbgCapture log;
  // 192.0.2.1 (documentation range) is not a local address: bind fails, no packet leaves.
  EXPECT_EQ(DialWithOptions(kLoopback, 9, 0xC0000201, 0, 0, 0), nullptr);
  EXPECT_TRUE(log.Has("Dial socket bind failed"));
  EXPECT_TRUE(log.Has("DialWithOptions Dial failed"));
  Destroy(nullptr);
  EXPECT_TRUE(log.Has("Destroy sess seems already freed"));
}

struct SoakCase {
  const char* name;
  RelayOptions relay;
};

class RudpSessionSoak : public ::testing::TestWithParam<SoakCase> {};

// Random messages on the three channels in both directions through the lossy
// relay arrive byte for byte and in order per channel.
TEST_P(RudpSessionSoak, DeliversEveryChannelInOrder) {
  LossyRelay relay(GetParam().relay);
  rudp_session* a = Dial(kLoopback, relay.port_a(), kLoopback, 0);
  rudp_session* b = Dial(kLoopback, relay.port_b(), kLoopback, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The sessions dial from local port 0, so the relay can be told where they are only after both
  // have their sockets.
  relay.SetPeerA(LocalPortOf(a->fd));
  relay.SetPeerB(LocalPortOf(b->fd));

  constexpr int kPerChannel = 60;
  // Seeded with the relay's own seed, so the message types and sizes come from a fixed random
  // sequence for each case.
  std::mt19937 rng(GetParam().relay.seed);
  rudp_session* ends[2] = {a, b};
  // Indexed by side and then by type; types start at 1, so slot 0 stays unused.
  std::array<std::array<uint32_t, 4>, 2> next_send{}, next_recv{};
  std::vector<char> buf(200000);
  int received = 0;
  auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(60));
  while (received < 2 * 3 * kPerChannel && std::chrono::steady_clock::now() < deadline) {
    for (int side = 0; side < 2; ++side) {
      int type = 1 + static_cast<int>(rng() % 3);
      uint32_t& seq = next_send[side][type];
      // A channel that has sent its 60 messages sits out; the total expected is 2 * 3 * 60 = 360.
      if (seq < kPerChannel) {
        // Now and then a message of more fragments than the channel window.
        size_t size = 5 + rng() % (type == 3 ? 20000 : (rng() % 10 == 0 ? 30000 : 3000));
        std::string msg = MakeMessage(type, seq, size);
        int rc = Write(ends[side], msg.data(), static_cast<int>(msg.size()), type);
        // The number advances only when the message is accepted. After -2, a full buffer, the same
        // number is used again in a later round, so the receiver sees no gap.
        if (rc > 0) ++seq;
        else ASSERT_EQ(rc, -2);
      }
      Update(ends[side], platform::Tick32());
      int n;
      while ((n = Read(ends[side], buf.data(), static_cast<int>(buf.size()))) > 0) {
        std::string got(buf.data(), static_cast<size_t>(n));
        int type_got = got[0];
        ASSERT_GE(type_got, 1);
        ASSERT_LE(type_got, 3);
        uint32_t& want = next_recv[side][type_got];
        // The sequence number is compared first, so a lost or reordered message is reported as
        // such before the byte comparison.
        ASSERT_EQ(MessageSeq(got), want) << "channel " << type_got;
        ASSERT_EQ(got, MakeMessage(type_got, want, got.size()));
        ++want;
        ++received;
      }
      // The drain must end with 0, nothing ready; a negative result means the session has failed.
      ASSERT_EQ(n, 0);
    }
    pollfd fds[2] = {{a->fd, POLLIN, 0}, {b->fd, POLLIN, 0}};
    poll(fds, 2, 2);
  }
  EXPECT_EQ(received, 2 * 3 * kPerChannel);
  Destroy(a);
  Destroy(b);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RudpSessionSoak,
    ::testing::Values(SoakCase{"clean", RelayOptions{0, 0, 0, 0, 0, 1}},
                      SoakCase{"loss5", RelayOptions{0.05, 0.02, 0.05, 2, 3, 7}},
                      SoakCase{"loss20", RelayOptions{0.20, 0.05, 0.10, 1, 4, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
