// The NVR control channel: framing and reply matching on their own, then the
// window against the scripted NVR on loopback, with the window timers on a
// fake clock (login, device information and channels, heartbeats, a silent
// NVR dropped and logged in again).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "QivNvrProtocol.h"
#include "QivNvrWnd.h"
#include "kx_net/nvr_frame.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "support/fake_nvr.h"
#include "support/wait.h"

namespace {

// The protocol tests need no socket: they build frames by hand, push them into QivNvrProtocol
// through Feed and let Wire record what it sends and delivers. The window tests connect a
// QivNvrWnd to a FakeNvr, whose handler scripts the replies, and put the window's clock under
// gNow. There, Advance moves the fake time and runs the timers, while PumpUntil serves window
// messages until the expected state is reached. Nothing in the window progresses unless one of the
// two is pumping. The length argument lets a test declare a body length that differs from the real
// body.
std::string Frame(uint16_t command, uint16_t result, const std::string& body, int64_t length = -1) {
  return FakeNvr::Frame(command, result, body, length);
}

// The session id lies at body offset 4 and the keep-alive seconds at 8, four bytes each, so the
// fields need a body of at least 12 bytes. A smaller size leaves it all zero instead of writing
// past its end.
std::string LoginReply(uint32_t session, uint32_t keepAlive, size_t size = 12) {
  std::string b(size, '\0');
  if (size >= 12) {
    b[0] = 1;
    b[1] = 8;
    ncp::PutU32(reinterpret_cast<uint8_t*>(b.data()) + 4, session);
    ncp::PutU32(reinterpret_cast<uint8_t*>(b.data()) + 8, keepAlive);
  }
  return Frame(4, 0, b);
}

// Stands in for the connection: SendData reports the whole frame as taken and keeps a copy.
// OnRecvPack records the pack before it runs onPack, so a handler that resets the protocol still
// leaves its own pack counted.
class Wire : public QivNvrProtocolCB {
 public:
  int SendData(QivNvrProtocol*, const uint8_t* data, int length) override {
    sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
  }
  int OnRecvPack(QivNvrProtocol* p, uint16_t command, uint16_t result, const uint8_t*, int length) override {
    packs.push_back({command, result, length});
    if (onPack) onPack(p);
    return 0;
  }
  struct Pack {
    uint16_t command, result;
    int length;
  };
  std::vector<std::string> sent;
  std::vector<Pack> packs;
  std::function<void(QivNvrProtocol*)> onPack;
};

// One call counts as one read from the connection, so a test chooses where the stream is cut. The
// result is 0 when the bytes were accepted and -1 when the link should be dropped.
int Feed(QivNvrProtocol& p, const std::string& bytes) {
  return p.OnRecvData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

TEST(QivNvrProtocol, RequestsCarrySessionAndSequence) {
  QivNvrProtocol p;
  EXPECT_EQ(p.SendCmd(3, "x", 1), -1);  // no callback
  Wire w;
  p.SetCallback(&w);
  p.Reset();
  uint8_t login[36] = {'a', 'd', 'm', 'i', 'n'};
  // A 20-byte header and the 36-byte body make 56; the empty request further down is the header
  // alone, 20.
  EXPECT_EQ(p.SendCmd(3, login, sizeof login), 56);
  ASSERT_EQ(Feed(p, LoginReply(0xA1B2C3D4, 20)), 0);
  EXPECT_TRUE(p.IsLoggedIn());
  EXPECT_EQ(p.SessionId(), 0xA1B2C3D4u);
  EXPECT_EQ(p.KeepAliveSecond(), 20u);
  EXPECT_EQ(p.SendCmd(5, nullptr, 0), 20);
  ASSERT_EQ(w.sent.size(), 2u);  // the send without a callback went nowhere
  ncp::FrameHeader h;
  ASSERT_TRUE(ncp::ReadHeader(reinterpret_cast<const uint8_t*>(w.sent[1].data()), w.sent[1].size(), &h));
  EXPECT_EQ(h.magic, 0x01FF);
  EXPECT_EQ(h.sessionId, 0xA1B2C3D4u);
  // The login was the first request after Reset, so the second carries 1; the send that failed
  // earlier leaves no gap.
  EXPECT_EQ(h.sequence, 1);  // one per request
  EXPECT_EQ(h.command, 5);
  EXPECT_EQ(h.bodyLength, 0u);
  // The body starts at offset 20, right behind the header.
  EXPECT_EQ(w.sent[0].substr(20, 5), "admin");
  EXPECT_EQ(QivNvrProtocol::GetCmdName(3), "NVR_CMD_LOGIN_REQ");
  EXPECT_EQ(QivNvrProtocol::GetCmdName(98), "NVR_CMD_GET_TZP2P_RES");
  EXPECT_EQ(QivNvrProtocol::GetCmdName(104), "NVR_CMD_SET_MERAK_RES");
  EXPECT_EQ(QivNvrProtocol::GetCmdName(91), "NVR_CMD_FORAT_GRESS_REQ");
  // A command without a name gives an empty string.
  EXPECT_EQ(QivNvrProtocol::GetCmdName(117), "");
}

// In these cases a request is answered by the next higher command number, and only the oldest
// pending request is compared. With 5 and 43 pending, reply 44 meets 5 and both are discarded;
// reply 6 then meets 43 and they go the same way, so nothing is delivered and nothing stays
// pending. A login reply of the wrong size differs: it is dropped but its request stays pending. A
// refused login is still delivered, without setting the logged-in state.
TEST(QivNvrProtocol, RepliesMatchTheOldestPendingRequest) {
  struct Case {
    const char* what;
    std::vector<uint16_t> requests;
    std::string input;
    std::vector<uint16_t> delivered;
    size_t pending;
    bool loggedIn;
  } cases[] = {
      {"login reply of the wrong size is dropped", {3}, Frame(4, 0, std::string(11, '\0')), {}, 1, false},
      {"in order", {5, 11}, Frame(6, 0, std::string(132, '\0')) + Frame(12, 0, std::string(28, '\0')), {6, 12}, 0,
       false},
      {"second answered first: both lost", {5, 43}, Frame(44, 0, std::string(256, '\0')) + Frame(6, 0, std::string(132, '\0')),
       {}, 0, false},
      {"heartbeat reply reaches nobody", {1}, Frame(2, 0, ""), {}, 0, false},
      {"reply without a request", {}, Frame(6, 0, std::string(132, '\0')), {}, 0, false},
      {"refused login", {3}, Frame(4, 1, std::string(12, '\0')), {4}, 0, false},
      {"free-length reply", {69}, Frame(70, 0, "abc"), {70}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QivNvrProtocol p;
    Wire w;
    p.SetCallback(&w);
    for (uint16_t r : c.requests) p.SendCmd(r, nullptr, 0);
    EXPECT_EQ(Feed(p, c.input), 0);
    std::vector<uint16_t> got;
    for (const auto& pack : w.packs) got.push_back(pack.command);
    EXPECT_EQ(got, c.delivered);
    EXPECT_EQ(p.PendingCount(), c.pending);
    EXPECT_EQ(p.IsLoggedIn(), c.loggedIn);
  }
}

TEST(QivNvrProtocol, FramesAcrossReadsAndBadLengths) {
  QivNvrProtocol p;
  Wire w;
  p.SetCallback(&w);
  // A reply with no pending request is discarded, so each of the three frames needs its own.
  for (int i = 0; i < 3; ++i) p.SendCmd(69, nullptr, 0);
  const std::string all = Frame(70, 0, std::string(300, 'a')) + Frame(70, 0, "") + Frame(70, 0, "b");
  // The frames take 320, 20 and 21 bytes, 361 in all, fed in 52 pieces. Headers are split over
  // several reads, and the piece from offset 315 holds the last five bytes of the first frame and
  // the first two of the second.
  for (size_t i = 0; i < all.size(); i += 7) ASSERT_EQ(Feed(p, all.substr(i, 7)), 0);
  ASSERT_EQ(w.packs.size(), 3u);
  EXPECT_EQ(w.packs[0].length, 300);

  // A body that could never be held: refused, so the window drops the link.
  EXPECT_EQ(Feed(p, Frame(70, 0, "", 0x7FFFFFFF)), -1);
  // A fresh protocol, so nothing left from the refused frame influences this result.
  QivNvrProtocol q;
  q.SetCallback(&w);
  EXPECT_EQ(Feed(q, std::string(QivNvrProtocol::kMaxBuffered + 1, 'x')), -1);

  // A listener that resets the connection from inside its callback.
  QivNvrProtocol r;
  Wire resetter;
  resetter.onPack = [](QivNvrProtocol* self) { self->Reset(); };
  r.SetCallback(&resetter);
  r.SendCmd(69, nullptr, 0);
  r.SendCmd(69, nullptr, 0);
  // All three replies arrive in one read. The first callback resets the protocol, so the remaining
  // bytes and the second request must be gone when it returns: one pack is delivered, and the read
  // still counts as accepted.
  EXPECT_EQ(Feed(r, Frame(70, 0, "1") + Frame(70, 0, "2") + Frame(70, 0, "3")), 0);
  EXPECT_EQ(resetter.packs.size(), 1u);
  EXPECT_EQ(r.PendingCount(), 0u);
}

// ---------------------------------------------------------------- the window

std::atomic<uint64_t> gNow{1000000};
// Time stands still until Advance adds to it. The value is not put back between tests, so it only
// grows over the whole run.
uint64_t FakeNow() { return gNow.load(); }

class Recorder : public QivNvrListener {
 public:
  void OnNvrPacket(QivNvrWnd*, uint16_t command, uint16_t, const uint8_t*, int) override { commands.push_back(command); }
  std::vector<uint16_t> commands;
};

class NvrWindowTest : public ::testing::Test {
 protected:
  // The fake clock is installed before the window is created, so no window timer starts on real
  // time. The handler's reply sizes matter, since a reply of an unexpected size can be dropped, as
  // the login case above shows.
  void SetUp() override {
    platform::SetNowMsSource(&FakeNow);
    ASSERT_TRUE(nvr_.ok());
    ASSERT_TRUE(wnd_.Create());
    nvr_.SetKeepAlive(20);
    nvr_.SetHandler([](const FakeNvr::Request& r) -> std::vector<FakeNvr::Step> {
      switch (r.header.command) {
        case 5: {
          std::string info(132, '\0');
          // Four inputs make the window ask for channels 0 to 3, which is why the tests wait for
          // ChannelCounter to reach 3.
          info[2] = 4;  // video inputs
          return {{FakeNvr::Frame(6, 0, info)}};
        }
        case 43: return {{FakeNvr::Reply(r, 256)}};
        case 11: return {{FakeNvr::Reply(r, 28)}};
        case 105: return {{FakeNvr::Frame(106, 0, std::string("NVR-0042") + std::string(24, '\0'))}};
        case 61: return {{FakeNvr::Reply(r, 160)}};
        default: return {{FakeNvr::Reply(r, 0)}};
      }
    });
    wnd_.AddListener(&recorder_);
  }
  // The window goes first, while the fake clock is still in place and recorder_ still exists; as a
  // later member, recorder_ is destroyed before wnd_.
  void TearDown() override {
    wnd_.DestroyWindow();
    platform::SetNowMsSource(nullptr);
  }
  // Serves the window until cond holds (real time bound; the clock is fake).
  bool PumpUntil(const std::function<bool()>& cond) {
    // Uses the real steady clock, because the fake one does not move while this waits and would
    // never end the loop.
    const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(10));
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::PumpWindowMessages(20);
    }
    return true;
  }
  // Moves in whole seconds, so a value that is not a multiple of 1000 is rounded up: 1500 would
  // advance 2000.
  void Advance(uint64_t ms) {
    // A second at a time, so every 1 s timer ticks on its way.
    for (uint64_t done = 0; done < ms; done += 1000) {
      gNow += 1000;
      platform::PumpWindowMessages(0);
    }
  }
  size_t Count(uint16_t command) const {
    size_t n = 0;
    for (const auto& r : nvr_.Requests()) n += r.header.command == command;
    return n;
  }

  FakeNvr nvr_;
  QivNvrWnd wnd_;
  Recorder recorder_;
};

TEST_F(NvrWindowTest, LogsInReadsTheDeviceAndItsChannels) {
  ASSERT_EQ(wnd_.Connect(nvr_.address(), nvr_.port(), "admin", "Canary#Pw9"), 0);
  ASSERT_TRUE(PumpUntil([&] { return wnd_.ChannelCounter() == 3; }));
  EXPECT_TRUE(wnd_.IsLoggedIn());
  EXPECT_EQ(wnd_.KeepAliveSecond(), 20);
  const auto requests = nvr_.Requests();
  // One login, four device requests and four channel requests make nine.
  ASSERT_GE(requests.size(), 9u);
  EXPECT_EQ(requests[0].header.command, 3);
  EXPECT_EQ(requests[0].body.size(), 36u);
  // The password field starts at body offset 16, behind the user name.
  EXPECT_EQ(requests[0].body.substr(16, 10), "Canary#Pw9");
  const uint16_t order[] = {5, 43, 11, 105};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[1 + i].header.command, order[i]) << i;
  std::vector<uint32_t> channels;
  for (const auto& r : requests) {
    // A channel request carries its channel number in the first four bytes of the body.
    if (r.header.command == 61) channels.push_back(ncp::GetU32(reinterpret_cast<const uint8_t*>(r.body.data())));
  }
  EXPECT_EQ(channels, (std::vector<uint32_t>{0, 1, 2, 3}));
  // The login reply is delivered too, followed by one reply for each request in the order they
  // were sent.
  const std::vector<uint16_t> seen = {4, 6, 44, 12, 106, 62, 62, 62, 62};
  EXPECT_EQ(recorder_.commands, seen);

  // Heartbeats every 2 s; their replies keep the link and reach nobody.
  Advance(4000);
  ASSERT_TRUE(PumpUntil([&] { return Count(1) >= 2; }));
  EXPECT_TRUE(wnd_.IsConnected());
  EXPECT_EQ(recorder_.commands, seen);
  // Adding a listener twice is refused, so a single removal is enough and the second one finds
  // nothing.
  EXPECT_EQ(wnd_.AddListener(&recorder_), -1);
  EXPECT_EQ(wnd_.RemoveListener(&recorder_), 0);
  EXPECT_EQ(wnd_.RemoveListener(&recorder_), -1);
}

TEST_F(NvrWindowTest, SilentNvrIsDroppedAndLoggedInAgain) {
  ASSERT_EQ(wnd_.Connect(nvr_.address(), nvr_.port(), "admin", "pw"), 0);
  ASSERT_TRUE(PumpUntil([&] { return wnd_.ChannelCounter() == 3; }));
  // From now on the NVR answers nothing, heartbeats included.
  nvr_.SetHandler([](const FakeNvr::Request&) { return std::vector<FakeNvr::Step>{}; });
  // One second short of the 20 s keep-alive that SetUp gave the NVR, so the link must still stand;
  // the next step takes it to 21 s.
  Advance(19000);
  EXPECT_TRUE(wnd_.IsConnected());
  Advance(2000);  // 20 s without data
  EXPECT_FALSE(wnd_.IsConnected());
  // The drop does not reconnect at once: the count stays at one until the countdown has run.
  EXPECT_EQ(nvr_.connections(), 1);
  // Removes the silent handler before the countdown ends, so the new connection can complete its
  // login.
  nvr_.SetHandler({});
  Advance(5000);  // the countdown, then a clean new login
  ASSERT_TRUE(PumpUntil([&] { return nvr_.connections() == 2 && wnd_.IsLoggedIn(); }));
}

TEST_F(NvrWindowTest, UnreachableNvrIsTriedAgainUntilItAnswers) {
  // A bound socket that does not listen yet: connects are refused.
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The port was left 0 for the system to choose, so it has to be read back before connecting.
  socklen_t len = sizeof a;
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  // Connect returns 0 although nothing listens; the refusal shows only in the connection state. A
  // malformed address, at the end of this test, gives -1 directly.
  ASSERT_EQ(wnd_.Connect("127.0.0.1", ntohs(a.sin_port), "admin", "pw"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !wnd_.IsConnected(); }));
  wnd_.Disconnect();  // arms the countdown as a keep-alive failure does
  Advance(5000);      // one more refused attempt
  ASSERT_TRUE(PumpUntil([&] { return !wnd_.IsConnected(); }));
  // The same socket starts listening, so the address the window keeps retrying stays valid and no
  // other program can take the port in between.
  ASSERT_EQ(listen(ls, 4), 0);
  Advance(5000);  // and again: now it gets through and logs in
  pollfd p{ls, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  int c = accept(ls, nullptr, nullptr);
  ASSERT_GE(c, 0);
  // The window sends its login only while its messages are served, so the socket is polled without
  // waiting inside PumpUntil; a blocking read here would hold up the sender in the same thread.
  ASSERT_TRUE(PumpUntil([&] {
    pollfd q{c, POLLIN, 0};
    return poll(&q, 1, 0) == 1;
  }));
  char login[56];
  // Waits for the complete frame, 20 bytes of header and 36 of body, even if it arrives in pieces.
  EXPECT_EQ(recv(c, login, sizeof login, MSG_WAITALL), 56);
  // The command number sits at offset 12 of the header; 3 is the login request.
  EXPECT_EQ(ncp::GetU16(reinterpret_cast<uint8_t*>(login) + 12), 3);
  close(c);
  close(ls);
  EXPECT_EQ(wnd_.Connect("not an address", 1, "u", "p"), -1);
}

}  // namespace
