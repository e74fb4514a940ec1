// The ARQ core on a fake clock: fragmentation and limits, input checks, the
// receive window, retransmission timing, window probes, the close handshake,
// the dead-link rule, and a lossy in-memory soak.
#include "rudp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "support/dbg_capture.h"
#include "support/fake_tick.h"

namespace {

// Drives the protocol core without sockets, and mostly on a clock that the tests move by hand.
// Incoming traffic is built as a Seg and turned into bytes by Encode; outgoing datagrams are
// captured by a Probe and split up again by Decode, so tests can look at both the wire and the
// fields of the block. A Probe takes its time from the value passed to Flush, while Input leaves
// the block's time as it is. Pair joins two blocks through in-memory queues and moves them on in
// rounds, for the tests that need a working peer.
struct Seg {
  // The defaults describe the first push of conversation 1, whole in one segment. `frg` counts the
  // fragments that follow this one, so 0 marks the last.
  uint32_t conv = 1, cmd = RUDP_CMD_PUSH, frg = 0, wnd = 32, ts = 0, sn = 0, una = 0;
  std::string data;
  uint32_t len_field = 0xFFFFFFFF;  // overrides the length written when set
};

// Writes the low byte first: the value 0x1234 with width 2 becomes 34 12.
void Put(std::string& out, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The fields add up to the 24-byte header: 4 + 1 + 1 + 2 + 4 + 4 + 4 + 4. The length normally
// follows the data; `len_field` lets a test write one that does not match.
std::string Encode(const Seg& s) {
  std::string out;
  Put(out, s.conv, 4);
  Put(out, s.cmd, 1);
  Put(out, s.frg, 1);
  Put(out, s.wnd, 2);
  Put(out, s.ts, 4);
  Put(out, s.sn, 4);
  Put(out, s.una, 4);
  Put(out, s.len_field != 0xFFFFFFFF ? s.len_field : static_cast<uint32_t>(s.data.size()), 4);
  return out + s.data;
}

uint32_t Get(const std::string& d, size_t at, int width) {
  uint32_t v = 0;
  // The step through uint8_t stops sign extension: a char holding 0xFF would otherwise widen to
  // 0xFFFFFFFF and spoil the higher bytes.
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(d[at + i])) << (8 * i);
  return v;
}

// One datagram can carry several segments back to back, so this walks on by header plus length
// until less than a header is left.
std::vector<Seg> Decode(const std::string& d) {
  std::vector<Seg> segs;
  size_t at = 0;
  while (at + RUDP_OVERHEAD <= d.size()) {
    Seg s;
    s.conv = Get(d, at, 4);
    s.cmd = Get(d, at + 4, 1);
    s.frg = Get(d, at + 5, 1);
    s.wnd = Get(d, at + 6, 2);
    s.ts = Get(d, at + 8, 4);
    s.sn = Get(d, at + 12, 4);
    s.una = Get(d, at + 16, 4);
    uint32_t len = Get(d, at + 20, 4);
    // substr stops at the end of the string, so a length that is too large yields shorter data and
    // then ends the loop.
    s.data = d.substr(at + RUDP_OVERHEAD, len);
    at += RUDP_OVERHEAD + len;
    segs.push_back(s);
  }
  return segs;
}

// One block whose datagrams are kept for inspection.
struct Probe {
  rudp_block* b;
  std::vector<std::string> out;
  explicit Probe(uint32_t conv = 1) {
    // The block keeps `this` as its user pointer and the callback writes through it, so a Probe
    // must stay at one address while its block lives.
    b = rudp_create(conv, this);
    b->output = [](const char* buf, int len, rudp_block*, void* user) {
      static_cast<Probe*>(user)->out.emplace_back(buf, static_cast<size_t>(len));
      return 0;
    };
  }
  ~Probe() { rudp_release(b); }
  // Returns only what this flush sent, in sending order, because earlier datagrams are dropped
  // first. Time is set by hand since rudp_flush takes no time argument.
  std::vector<Seg> Flush(uint32_t now) {
    out.clear();
    b->current = now;
    rudp_flush(b);
    std::vector<Seg> segs;
    for (const auto& d : out) {
      EXPECT_LE(d.size(), b->mtu);
      for (auto& s : Decode(d)) segs.push_back(s);
    }
    return segs;
  }
  // Does not touch `current`; a test that depends on the time of arrival sets it beforehand.
  int Input(const std::string& d) { return rudp_input(b, d.data(), static_cast<long>(d.size())); }
};

int CountCmd(const std::vector<Seg>& segs, uint32_t cmd) {
  return static_cast<int>(std::count_if(segs.begin(), segs.end(), [&](const Seg& s) { return s.cmd == cmd; }));
}

// A segment carries 552 bytes, and `frg` counts down to 0: 553 bytes give {1, 0}. An empty message
// still takes one segment. The most that fits is 255 fragments, 255 * 552 = 140760 bytes; one byte
// more is refused.
TEST(RudpCore, FragmentsPerMessage) {
  struct Case {
    int len;
    int result;
    std::vector<uint32_t> frg;
  } cases[] = {
      {0, 0, {0}},
      {552, 0, {0}},
      {553, 0, {1, 0}},
      {1104, 0, {1, 0}},
      {255 * 552, 0, {}},
      {255 * 552 + 1, -2, {}},
  };
  for (const auto& c : cases) {
    Probe p;
    std::vector<char> msg(static_cast<size_t>(c.len), 'x');
    EXPECT_EQ(rudp_send(p.b, msg.data(), c.len), c.result) << c.len;
    if (c.result != 0) {
      // A message that is too long is refused as a whole; no leading fragments stay behind.
      EXPECT_EQ(p.b->snd_queue.count, 0u);
      continue;
    }
    // For the 255-fragment case the list is left empty, and only the count and the first number,
    // 254, are checked.
    if (c.frg.empty()) {
      EXPECT_EQ(p.b->snd_queue.count, 255u);
      EXPECT_EQ(p.b->snd_queue.head->frg, 254u);
      continue;
    }
    std::vector<uint32_t> frg;
    for (rudp_segment* s = p.b->snd_queue.head; s != nullptr; s = s->next) frg.push_back(s->frg);
    EXPECT_EQ(frg, c.frg) << c.len;
  }
}

TEST(RudpCore, SendRefusals) {
  Probe p;
  EXPECT_EQ(rudp_send(p.b, "x", -1), -1);
  p.b->close_state = RUDP_CLOSE_REQUESTED;
  DbgCapture log;
  EXPECT_EQ(rudp_send(p.b, "x", 1), -1);
  EXPECT_TRUE(log.Has("rudp_send connection closed"));
}

TEST(RudpCore, QueuedSendLimitThenRoomAfterFlush) {
  FakeTick clock;
  Probe p;
  rudp_nodelay(p.b, 1, 10, 2, 1);
  ASSERT_EQ(rudp_send_limit(p.b), 1855u);
  // Three bytes fit in one segment, so 1855 sends fill the limit exactly.
  for (int i = 0; i < 1855; ++i) ASSERT_EQ(rudp_send(p.b, "abc", 3), 0) << i;
  DbgCapture log;
  EXPECT_EQ(rudp_send(p.b, "abc", 3), -2);
  EXPECT_TRUE(log.Has("rudp buffer over limit len:1855  addlen:1 maxlen:1855")) << log.Dump();
  EXPECT_EQ(rudp_waitsnd(p.b), 1855);
  p.Flush(clock.Tick());
  // No acknowledgement has come, so the flush moves just one window of 32 segments into snd_buf.
  EXPECT_EQ(p.b->snd_buf.count, 32u);
  // The limit applies to snd_queue alone: it now holds 1855 - 32 = 1823, so there is room although
  // nothing has been acknowledged.
  EXPECT_EQ(rudp_send(p.b, "abc", 3), 0);
}

TEST(RudpCore, InputRefusals) {
  Seg good;
  good.data = "hello";
  Seg wrong_conv = good;
  wrong_conv.conv = 7;
  Seg too_long = good;
  // Claims 6 bytes where only the 5 of "hello" follow.
  too_long.len_field = 6;
  Seg bad_cmd;
  bad_cmd.cmd = 86;
  // Numbered after the good push, so in the combined datagram only its command is wrong.
  bad_cmd.sn = 1;
  struct Case {
    const char* name;
    std::string datagram;
    int result;
    // Segments are handled one after another: a push ahead of a bad command stays stored even
    // though the call returns -3, and a tail shorter than a header is ignored without an error.
    int stored;  // messages ready afterwards
  } cases[] = {
      {"23 bytes", Encode(good).substr(0, 23), -1, 0},
      {"other conversation", Encode(wrong_conv), -1, 0},
      {"length past the end", Encode(too_long), -2, 0},
      {"command 86 after a good push", Encode(good) + Encode(bad_cmd), -3, 1},
      {"good push then a short tail", Encode(good) + std::string(10, '\0'), 0, 1},
  };
  for (const auto& c : cases) {
    Probe p;
    DbgCapture log;
    EXPECT_EQ(p.Input(c.datagram), c.result) << c.name;
    EXPECT_EQ(rudp_peeksize(p.b) > 0 ? 1 : 0, c.stored) << c.name;
    if (std::string(c.name) == "other conversation") {
      // The two numbers logged as sn are the conversation numbers, 7 received and 1 local; 29 is
      // the 24-byte header plus 5 bytes of data.
      EXPECT_TRUE(log.Has("rudp_input package sn=7 local sn=1 datasize=29")) << log.Dump();
    }
  }
  Probe p;
  EXPECT_EQ(rudp_input(p.b, nullptr, 24), -1);
}

TEST(RudpCore, ReceiveWindowEdges) {
  FakeTick clock;
  Probe p;
  // The rows share one block and depend on their order: sn 0 in the second row moves the window
  // from 0..31 to 1..32, which the later rows rely on.
  struct Case {
    uint32_t sn;
    bool acked;
    uint32_t rcv_nxt_after;
  } cases[] = {
      {32, false, 0},  // rcv_nxt + rcv_wnd: outside
      {0, true, 1},    // in order: stored, delivered
      {0, true, 1},    // below rcv_nxt: acknowledged again only
      {5, true, 1},    // out of order: stored in rcv_buf
      {5, true, 1},    // duplicate in rcv_buf: acknowledged, dropped
      {33, true, 1},   // just inside once rcv_nxt moved
      {1 + 32, false, 1},
  };
  for (const auto& c : cases) {
    Seg s;
    s.sn = c.sn;
    s.ts = 77;
    s.data = "d";
    // The acknowledged row marked 33 really sends 32, the last number inside 1..32. The final row
    // sends 33 itself, which is outside and gets no acknowledgement.
    if (c.sn == 33 && c.acked) s.sn = 32;
    ASSERT_EQ(p.Input(Encode(s)), 0);
    // Flushing after each input keeps the acknowledgements of one row from being counted in the
    // next.
    auto out = p.Flush(clock.Tick());
    EXPECT_EQ(CountCmd(out, RUDP_CMD_ACK), c.acked ? 1 : 0) << c.sn;
    if (c.acked) {
      // The acknowledgement echoes the sender's timestamp, from which the sender works out its
      // round-trip time.
      EXPECT_EQ(out[0].ts, 77u);
    }
    EXPECT_EQ(p.b->rcv_nxt, c.rcv_nxt_after) << c.sn;
  }
  EXPECT_EQ(p.b->rcv_buf.count, 2u);  // 5 and 32
  // Only sn 0 was in order; 5 and 32 cannot move on while sn 1 is missing.
  EXPECT_EQ(p.b->rcv_queue.count, 1u);
}

TEST(RudpCore, ReceiveBufferTooSmallAndPeek) {
  Probe p;
  std::string msg(1000, 'm');
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<char>(i);
  Seg a, b;
  // 1000 bytes split into 552 with frg 1 and 448 with frg 0.
  a.frg = 1;
  a.data = msg.substr(0, 552);
  b.sn = 1;
  b.data = msg.substr(552);
  ASSERT_EQ(p.Input(Encode(a)), 0);
  EXPECT_EQ(rudp_peeksize(p.b), 0);  // the last fragment is still missing
  std::vector<char> buf(1000);
  ASSERT_EQ(p.Input(Encode(b)), 0);
  EXPECT_EQ(rudp_peeksize(p.b), 1000);
  EXPECT_EQ(rudp_recv(p.b, buf.data(), 999), -3);
  // A negative length peeks: the message is copied and its size returned, but both segments stay
  // queued, as the count below shows.
  EXPECT_EQ(rudp_recv(p.b, buf.data(), -1000), 1000);
  EXPECT_EQ(std::string(buf.data(), 1000), msg);
  EXPECT_EQ(p.b->rcv_queue.count, 2u);
  // Cleared so that the next comparison proves a fresh copy and not the bytes left by the peek.
  std::fill(buf.begin(), buf.end(), 0);
  EXPECT_EQ(rudp_recv(p.b, buf.data(), 1000), 1000);
  EXPECT_EQ(std::string(buf.data(), 1000), msg);
  EXPECT_EQ(rudp_recv(p.b, buf.data(), 1000), 0);
}

TEST(RudpCore, IncompleteMessageIsNotReady) {
  Probe p;
  Seg a;
  // Announces two more fragments that never come; that counts as nothing ready, 0, and not as an
  // error.
  a.frg = 2;
  a.data = "first";
  ASSERT_EQ(p.Input(Encode(a)), 0);
  EXPECT_EQ(rudp_peeksize(p.b), 0);
  char buf[16];
  EXPECT_EQ(rudp_recv(p.b, buf, sizeof buf), 0);
}

// Resend times of one unacknowledged segment, from its first transmission.
std::vector<uint32_t> ResendOffsets(int nodelay, uint32_t start, int count) {
  FakeTick clock(start);
  Probe p;
  rudp_nodelay(p.b, nodelay, 10, 0, 1);
  // Set directly so that the expected offsets follow from a round 100 ms and not from a measured
  // round trip.
  p.b->rto = 100;
  rudp_send(p.b, "x", 1);
  uint32_t t0 = clock.Tick();
  EXPECT_EQ(CountCmd(p.Flush(t0), RUDP_CMD_PUSH), 1);
  std::vector<uint32_t> offsets;
  // Flushing at each millisecond makes an offset the exact time of a resend. The 5000 ms limit
  // stays below the 6000 ms after which an unacknowledged segment closes the channel.
  for (uint32_t ms = 1; ms < 5000 && static_cast<int>(offsets.size()) < count; ++ms) {
    clock.Advance(1);
    if (CountCmd(p.Flush(clock.Tick()), RUDP_CMD_PUSH) == 1) offsets.push_back(ms);
  }
  return offsets;
}

TEST(RudpCore, RetransmissionTiming) {
  // With nodelay the waits are 100, 300 and 500 ms, which add up to 100, 400 and 900. Without it
  // they are 112 (100 + 100/8), 200 and 300. Starting at 0xFFFFFF80 the clock wraps after 128 ms,
  // between the first and second resend; at 0xFFFFFFF0 it wraps after 16 ms, during the first
  // wait.
  struct Case {
    int nodelay;
    uint32_t start;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {1, 1000, {100, 400, 900}},
      {1, 0xFFFFFF80u, {100, 400, 900}},  // across the 32-bit wrap
      {0, 1000, {112, 312, 612}},          // extra rto/8 on the first wait
      {0, 0xFFFFFFF0u, {112, 312, 612}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResendOffsets(c.nodelay, c.start, 3), c.offsets) << c.nodelay << " " << c.start;
}

TEST(RudpCore, RttSampleSetsRto) {
  FakeTick clock;
  Probe p;
  rudp_nodelay(p.b, -1, -1, -1, 1);
  rudp_send(p.b, "x", 1);
  uint32_t t0 = clock.Tick();
  p.Flush(t0);
  // The sample is `current` minus the echoed timestamp, here 50 ms. As the first one it becomes
  // srtt as it is, and half of it becomes rttvar.
  p.b->current = t0 + 50;
  Seg ack;
  ack.cmd = RUDP_CMD_ACK;
  ack.sn = 0;
  ack.ts = t0;
  // Leaves the cumulative field acknowledging nothing, so it is `sn` that removes the segment from
  // snd_buf.
  ack.una = 0;
  ASSERT_EQ(p.Input(Encode(ack)), 0);
  EXPECT_EQ(p.b->srtt, 50);
  EXPECT_EQ(p.b->rttvar, 25);
  EXPECT_EQ(p.b->rto, 150);  // 50 + max(100, 4 * 25)
  EXPECT_EQ(p.b->snd_buf.count, 0u);
  EXPECT_EQ(p.b->snd_una, 1u);
}

// The sample is the peer's echoed timestamp taken from now, so a forged ack can
// make it as large as INT32_MAX; the estimate must stay exact and the time-out
// bounded.
TEST(RudpCore, ExtremeRttSamplesKeepTheEstimateAndBoundTheRto) {
  const int32_t kMax = 0x7FFFFFFF;
  // Later samples give rttvar = (3 * rttvar + difference) / 4 and srtt = (7 * srtt + sample) / 8.
  // For {50, kMax} that is (75 + 2147483597) / 4 = 536870918 and (350 + 2147483647) / 8 =
  // 268435499. For {kMax, kMax} the sum 3 * 1073741823 already exceeds 32 signed bits, so the
  // steps between need more room than the results.
  struct Case {
    std::vector<int32_t> samples;
    int32_t srtt, rttvar, rto;
  } cases[] = {
      {{kMax}, kMax, 1073741823, RUDP_RTO_MAX},
      {{kMax, kMax}, kMax, 805306367, RUDP_RTO_MAX},
      {{50, kMax}, 268435499, 536870918, RUDP_RTO_MAX},
      {{kMax, 0}, 1879048191, 1342177279, RUDP_RTO_MAX},
      {{0x40000000, 1}, 939524096, 671088639, RUDP_RTO_MAX},
      {{1, kMax, 1}, 234881024, 469762047, RUDP_RTO_MAX},
      {{30000}, 30000, 15000, RUDP_RTO_MAX},  // 30000 + 60000, bounded
      {{14000}, 14000, 7000, 42000},          // just under the bound
  };
  for (const auto& c : cases) {
    Probe p;
    uint32_t now = 0x10000000;
    for (int32_t rtt : c.samples) {
      now += 1000;
      p.b->current = now;
      Seg ack;
      ack.cmd = RUDP_CMD_ACK;
      // The subtraction may wrap below zero; unsigned arithmetic brings the exact sample back when
      // the block subtracts this from `current`. Nothing was sent, so the acknowledgement matches
      // no segment, but its timestamp is still used.
      ack.ts = now - static_cast<uint32_t>(rtt);
      ASSERT_EQ(p.Input(Encode(ack)), 0);
    }
    std::string name = ::testing::PrintToString(c.samples);
    EXPECT_EQ(p.b->srtt, c.srtt) << name;
    EXPECT_EQ(p.b->rttvar, c.rttvar) << name;
    EXPECT_EQ(p.b->rto, c.rto) << name;
  }
}

TEST(RudpCore, FastResendAfterTwoLaterAcks) {
  FakeTick clock;
  Probe p;
  rudp_nodelay(p.b, 1, 10, 2, 1);
  for (int i = 0; i < 3; ++i) rudp_send(p.b, "x", 1);
  uint32_t t0 = clock.Tick();
  EXPECT_EQ(CountCmd(p.Flush(t0), RUDP_CMD_PUSH), 3);
  // Acknowledging 1 and 2 passes over sn 0 twice, which reaches the fast resend threshold of 2 set
  // above.
  for (uint32_t sn : {1u, 2u}) {
    Seg ack;
    ack.cmd = RUDP_CMD_ACK;
    ack.sn = sn;
    ack.ts = t0;
    ASSERT_EQ(p.Input(Encode(ack)), 0);
  }
  // One millisecond is far too short for a time-out, so the resend can only come from the skipped
  // acknowledgements.
  clock.Advance(1);
  auto out = p.Flush(clock.Tick());
  ASSERT_EQ(CountCmd(out, RUDP_CMD_PUSH), 1);
  EXPECT_EQ(out.back().sn, 0u);
  // A fast resend sets the congestion window to the new threshold plus the resend setting, 2.
  EXPECT_EQ(p.b->cwnd, p.b->ssthresh + 2);
}

TEST(RudpCore, WindowProbesBackOff) {
  FakeTick clock;
  Probe p;
  uint32_t t0 = clock.Tick();
  Seg tell;
  tell.cmd = RUDP_CMD_WINS;
  // A peer window of 0 is what starts the probing; there is no data waiting to be sent.
  tell.wnd = 0;
  ASSERT_EQ(p.Input(Encode(tell)), 0);
  p.Flush(t0);
  std::vector<uint32_t> asks;
  for (uint32_t ms = 1; ms <= 40000; ++ms) {
    clock.Advance(1);
    if (ms == 7000) {
      // A push (still advertising window 0) gives the next flush an ack
      // whose sn and ts the probe then repeats.
      Seg push;
      push.wnd = 0;
      push.sn = 0;
      push.ts = 4242;
      push.data = "p";
      ASSERT_EQ(p.Input(Encode(push)), 0);
    }
    auto out = p.Flush(t0 + ms);
    for (const auto& s : out) {
      if (s.cmd != RUDP_CMD_WASK) continue;
      asks.push_back(ms);
      if (ms == 7000) {
        EXPECT_EQ(s.sn, 0u);
        EXPECT_EQ(s.ts, 4242u);
      }
    }
  }
  // The gaps are 7000, 10500 and 15750 ms, each 1.5 times the one before. The next would be 23625
  // ms, at 56875, beyond the 40000 ms covered.
  EXPECT_EQ(asks, (std::vector<uint32_t>{7000, 17500, 33250}));
}

TEST(RudpCore, WindowAskIsAnsweredWithTell) {
  FakeTick clock;
  Probe p;
  Seg ask;
  ask.cmd = RUDP_CMD_WASK;
  ASSERT_EQ(p.Input(Encode(ask)), 0);
  auto out = p.Flush(clock.Tick());
  EXPECT_EQ(CountCmd(out, RUDP_CMD_WINS), 1);
  // Nothing is queued for reading, so the full receive window of 32 is reported.
  EXPECT_EQ(out[0].wnd, 32u);
}

TEST(RudpCore, DeadLinkAfter6000ms) {
  FakeTick clock;
  Probe p;
  rudp_nodelay(p.b, 1, 10, 2, 1);
  ASSERT_EQ(rudp_send(p.b, "x", 1), 0);
  p.Flush(clock.Tick());
  clock.Advance(5999);
  // This flush leaves the channel open and does not restart the count: the limit is reached 1 ms
  // later, 6000 ms after the first transmission.
  p.Flush(clock.Tick());
  EXPECT_EQ(p.b->close_state, static_cast<uint32_t>(RUDP_OPEN));
  clock.Advance(1);
  p.Flush(clock.Tick());
  EXPECT_EQ(p.b->close_state, static_cast<uint32_t>(RUDP_CLOSE_REQUESTED));
  char buf[8];
  // Once the link is given up, sending, receiving and peeking all answer -1.
  EXPECT_EQ(rudp_send(p.b, "x", 1), -1);
  EXPECT_EQ(rudp_recv(p.b, buf, sizeof buf), -1);
  EXPECT_EQ(rudp_peeksize(p.b), -1);
  clock.Advance(1);
  DbgCapture log;
  // The close request goes out with the flush after the one that found the link dead.
  auto out = p.Flush(clock.Tick());
  EXPECT_EQ(CountCmd(out, RUDP_CMD_CLOSE), 1);
  EXPECT_TRUE(log.Has("rudp_flush send close flag sn 1")) << log.Dump();
}

// Two blocks joined in memory, with optional seeded loss and reordering.
class Pair {
 public:
  explicit Pair(double loss = 0, uint32_t seed = 1) : loss_(loss), rng_(seed) {
    // The user pointer of each block is the queue towards the other end, so both can share one
    // callback. The queues are members of this object, which therefore must not move.
    a_ = rudp_create(9, &to_b_);
    b_ = rudp_create(9, &to_a_);
    for (rudp_block* blk : {a_, b_}) {
      blk->output = [](const char* buf, int len, rudp_block*, void* user) {
        static_cast<std::deque<std::string>*>(user)->emplace_back(buf, static_cast<size_t>(len));
        return 0;
      };
      rudp_nodelay(blk, 1, 10, 2, 1);
    }
  }
  ~Pair() {
    rudp_release(a_);
    rudp_release(b_);
  }
  rudp_block* a() { return a_; }
  rudp_block* b() { return b_; }

  // One round: deliver what is in flight (lossy, shuffled), then flush both.
  void Step(FakeTick& clock, uint32_t ms = 10) {
    clock.Advance(ms);
    uint32_t now = clock.Tick();
    // The time is set before delivery, so input is handled at the time of this round. What the
    // flushes below send waits in the queues for the next one, which makes the delay one step each
    // way.
    a_->current = b_->current = now;
    Deliver(to_b_, b_);
    Deliver(to_a_, a_);
    rudp_flush(a_);
    rudp_flush(b_);
  }

 private:
  void Deliver(std::deque<std::string>& q, rudp_block* dst) {
    std::vector<std::string> batch(q.begin(), q.end());
    q.clear();
    // The whole batch is shuffled, so reordering happens within a round and not across rounds. The
    // draw lies in [0, 1), so a loss of 0 drops nothing.
    std::shuffle(batch.begin(), batch.end(), rng_);
    std::uniform_real_distribution<double> coin(0, 1);
    for (const auto& d : batch)
      if (coin(rng_) >= loss_) rudp_input(dst, d.data(), static_cast<long>(d.size()));
  }
  double loss_;
  std::mt19937 rng_;
  std::deque<std::string> to_a_, to_b_;
  rudp_block* a_;
  rudp_block* b_;
};

TEST(RudpCore, CloseFromOneEnd) {
  FakeTick clock;
  Pair pair;
  rudp_close(pair.a());
  std::vector<uint32_t> b_states;
  for (int i = 0; i < 20; ++i) {
    pair.Step(clock);
    b_states.push_back(pair.b()->close_state);
  }
  EXPECT_EQ(pair.a()->close_state, static_cast<uint32_t>(RUDP_CLOSED));
  // The end that only answers stops at this state and does not reach RUDP_CLOSED, yet it may be
  // released just like the end that asked.
  EXPECT_EQ(pair.b()->close_state, static_cast<uint32_t>(RUDP_CLOSE_ANSWERED));
  EXPECT_NE(std::find(b_states.begin(), b_states.end(), RUDP_CLOSE_ANSWERED), b_states.end());
  EXPECT_TRUE(rudp_can_close(pair.a()));
  EXPECT_TRUE(rudp_can_close(pair.b()));
}

TEST(RudpCore, CloseFromBothEnds) {
  FakeTick clock;
  Pair pair;
  rudp_close(pair.a());
  rudp_close(pair.b());
  for (int i = 0; i < 20; ++i) pair.Step(clock);
  // When both ends ask, each also gets an answer, so both reach RUDP_CLOSED, unlike the one-sided
  // close.
  EXPECT_EQ(pair.a()->close_state, static_cast<uint32_t>(RUDP_CLOSED));
  EXPECT_EQ(pair.b()->close_state, static_cast<uint32_t>(RUDP_CLOSED));
}

TEST(RudpCore, LossySoakDeliversInOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    FakeTick clock;
    Pair pair(0.2, seed);
    std::mt19937 rng(seed);
    std::vector<std::string> sent, got;
    for (int i = 0; i < 300; ++i) {
      std::string msg(1 + rng() % 3000, '\0');
      for (auto& ch : msg) ch = static_cast<char>(rng());
      // Only accepted messages are expected back. At most 3000 bytes need 6 segments, so 300
      // messages take no more than 1800, below the queue limit of 1855 seen with the same
      // settings.
      if (rudp_send(pair.a(), msg.data(), static_cast<int>(msg.size())) == 0) sent.push_back(msg);
    }
    std::vector<char> buf(4000);
    // The 20000 rounds are 200 s of simulated time and only stop a stalled transfer from looping
    // for ever.
    for (int round = 0; round < 20000 && got.size() < sent.size(); ++round) {
      pair.Step(clock);
      int n;
      while ((n = rudp_recv(pair.b(), buf.data(), static_cast<int>(buf.size()))) > 0)
        got.emplace_back(buf.data(), static_cast<size_t>(n));
    }
    ASSERT_EQ(got.size(), sent.size()) << seed;
    EXPECT_TRUE(got == sent) << seed;
  }
}

// A message of more fragments than the receive window still completes: its
// first fragments must not fill the queue for ever.
TEST(RudpCore, MessageLargerThanTheReceiveWindowArrives) {
  FakeTick clock;
  Pair pair;
  std::string big(100000, '\0');
  // The pattern repeats after 256 bytes, which does not divide 552, so neighbouring fragments
  // differ and a swap would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_EQ(rudp_send(pair.a(), big.data(), static_cast<int>(big.size())), 0);
  // 182 fragments against a receive window of 32, so the message cannot be held in one window.
  ASSERT_EQ(pair.a()->snd_queue.count, 182u);
  std::vector<char> buf(big.size());
  int n = 0;
  for (int round = 0; round < 2000 && n <= 0; ++round) {
    pair.Step(clock);
    n = rudp_recv(pair.b(), buf.data(), static_cast<int>(buf.size()));
  }
  ASSERT_EQ(n, 100000);
  EXPECT_TRUE(std::string(buf.data(), buf.size()) == big);
  // A second message shows that the window opens again after the large one has been read.
  EXPECT_EQ(rudp_send(pair.a(), "next", 4), 0);
  for (int round = 0; round < 100 && n != 4; ++round) {
    pair.Step(clock);
    n = rudp_recv(pair.b(), buf.data(), static_cast<int>(buf.size()));
  }
  EXPECT_EQ(n, 4);
}

TEST(RudpCore, UpdateAndCheckFollowTheInterval) {
  FakeTick clock;
  Probe p;
  uint32_t t0 = clock.Tick();
  rudp_update(p.b, t0);
  // The first update flushes at once and sets the next flush one default interval of 100 ms later.
  EXPECT_EQ(p.b->next_flush, t0 + 100);
  EXPECT_EQ(rudp_check(p.b, t0 + 30), t0 + 100);
  rudp_send(p.b, "x", 1);
  rudp_update(p.b, t0 + 100);
  // The segment leaves snd_queue only now, at the flush that was due.
  EXPECT_EQ(p.b->snd_buf.count, 1u);
  EXPECT_EQ(rudp_check(p.b, t0 + 100), t0 + 200);
  // Values out of range are not refused but brought to the nearest bound: 1 becomes 10 and 9000
  // becomes 5000.
  EXPECT_EQ(rudp_interval(p.b, 1), 0);
  EXPECT_EQ(p.b->interval, 10u);
  EXPECT_EQ(rudp_interval(p.b, 9000), 0);
  EXPECT_EQ(p.b->interval, 5000u);
  // Unlike the interval, an MTU that is too small is refused. With 1400, the payload per segment
  // is 1400 - 24 = 1376.
  EXPECT_EQ(rudp_setmtu(p.b, 49), -1);
  EXPECT_EQ(rudp_setmtu(p.b, 1400), 0);
  EXPECT_EQ(p.b->mss, 1376u);
  // The conversation number comes first in the header, low byte first, so these four bytes read as
  // 9.
  char conv[4] = {9, 0, 0, 0};
  EXPECT_EQ(rudp_getconv(conv), 9u);
}

}  // namespace
