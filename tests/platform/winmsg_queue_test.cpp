#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/winmsg.h"

namespace {

using platform::MessagePayload;
using platform::Rect;
using platform::WindowMessage;

std::atomic<int> g_live_payloads{0};

struct Payload : MessagePayload {
  explicit Payload(int v) : value(v) { ++g_live_payloads; }
  ~Payload() override { --g_live_payloads; }
  int value;
};

struct Recorder : platform::IWindowHandler {
  std::mutex mu;
  std::vector<WindowMessage> seen;  // payload pointers only compared, never used
  std::vector<int> values;
  std::vector<std::thread::id> threads;
  std::function<int64_t(WindowMessage&)> on;

  int64_t OnWindowMessage(WindowMessage& msg) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(msg);
      threads.push_back(std::this_thread::get_id());
      if (auto* p = dynamic_cast<Payload*>(msg.payload)) values.push_back(p->value);
    }
    return on ? on(msg) : static_cast<int64_t>(msg.message);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu);
    return seen.size();
  }
};

// A window owned by a worker thread that runs the loop until WM_QUIT.
struct WindowThread {
  Recorder rec;
  HWND hwnd = 0;
  std::thread::id id;
  std::thread t;
  explicit WindowThread(const char* title) {
    std::promise<void> ready;
    t = std::thread([&] {
      hwnd = platform::CreateWindowHandle(title, Rect{}, &rec);
      id = std::this_thread::get_id();
      ready.set_value();
      platform::RunWindowMessageLoop();
      platform::DestroyWindowHandle(hwnd);
    });
    ready.get_future().wait();
  }
  ~WindowThread() {
    if (t.joinable()) Stop();
  }
  void Stop() {
    platform::PostMessage(hwnd, platform::WM_QUIT);
    t.join();
  }
};

TEST(WinMsgQueue, PostsArriveInOrderOnTheOwnerThreadAndPayloadsAreFreed) {
  WindowThread w("worker");
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(platform::PostMessage(w.hwnd, platform::WM_USER + 1, i, -i, new Payload(i)));
  }
  w.Stop();
  ASSERT_EQ(w.rec.values.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(w.rec.values[i], i);
    EXPECT_EQ(w.rec.seen[i].wparam, static_cast<uint64_t>(i));
    EXPECT_EQ(w.rec.seen[i].lparam, -i);
    EXPECT_EQ(w.rec.threads[i], w.id);
  }
  EXPECT_EQ(g_live_payloads, 0);
}

TEST(WinMsgQueue, PostToADestroyedWindowIsDroppedAndItsPayloadFreed) {
  Recorder rec;
  HWND h = platform::CreateWindowHandle("doomed", Rect{}, &rec);
  ASSERT_TRUE(platform::PostMessage(h, platform::WM_USER, 0, 0, new Payload(1)));
  ASSERT_TRUE(platform::DestroyWindowHandle(h));
  // The queued message names a window that is gone: dropped, payload freed.
  EXPECT_EQ(platform::PumpWindowMessages(0), 0);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(g_live_payloads, 0);

  // A post that fails leaves the payload with the sender.
  Payload keep(2);
  EXPECT_FALSE(platform::PostMessage(h, platform::WM_USER, 0, 0, &keep));
  EXPECT_EQ(g_live_payloads, 1);

  // A later window never receives what was meant for the old one.
  HWND again = platform::CreateWindowHandle("doomed", Rect{}, &rec);
  EXPECT_NE(again, h);
  platform::DestroyWindowHandle(again);
}

TEST(WinMsgQueue, HandlerMayTakeAPostedPayload) {
  Recorder rec;
  Payload* kept = nullptr;
  rec.on = [&](WindowMessage& m) {
    kept = static_cast<Payload*>(m.payload);
    m.payload = nullptr;
    return 0;
  };
  HWND h = platform::CreateWindowHandle("keeper", Rect{}, &rec);
  ASSERT_TRUE(platform::PostMessage(h, platform::WM_USER, 0, 0, new Payload(7)));
  EXPECT_EQ(platform::PumpWindowMessages(0), 1);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->value, 7);
  delete kept;
  platform::DestroyWindowHandle(h);
}

TEST(WinMsgQueue, AFilteredPumpDropsTheChosenPostsButServesTheRest) {
  Recorder rec;
  HWND h = platform::CreateWindowHandle("filtered", Rect{}, &rec);
  const uint32_t posted[] = {0x0FF, 0x100, 0x109, 0x10A, 0x1FF, 0x200, 0x209, 0x20A, platform::WM_USER};
  for (uint32_t m : posted) ASSERT_TRUE(platform::PostMessage(h, m, 0, 0, new Payload(static_cast<int>(m))));
  auto input = [](uint32_t m) { return (m >= 0x100 && m <= 0x109) || (m >= 0x200 && m <= 0x209); };
  ASSERT_EQ(platform::PumpWindowMessages(0, input), 9);
  EXPECT_EQ(rec.values, (std::vector<int>{0x0FF, 0x10A, 0x1FF, 0x20A, static_cast<int>(platform::WM_USER)}));
  EXPECT_EQ(g_live_payloads, 0);  // dropped payloads are freed too
  // Timers keep ticking under the filter.
  ASSERT_TRUE(platform::SetTimer(h, 9, 1));
  auto ticked = [&] {
    return std::any_of(rec.seen.begin(), rec.seen.end(),
                       [](const WindowMessage& m) { return m.message == platform::WM_TIMER; });
  };
  const uint64_t until = platform::NowMs() + 5000;
  while (!ticked() && platform::NowMs() < until) platform::PumpWindowMessages(50, input);
  EXPECT_TRUE(ticked());
  platform::KillTimer(h, 9);
  // The plain pump delivers what the filter would drop.
  ASSERT_TRUE(platform::PostMessage(h, 0x100, 0, 0, nullptr));
  EXPECT_EQ(platform::PumpWindowMessages(0), 1);
  EXPECT_EQ(rec.seen.back().message, 0x100u);
  platform::DestroyWindowHandle(h);
}

TEST(WinMsgQueue, SendRunsOnTheOwnerAndReturnsItsResult) {
  WindowThread w("sendee");
  w.rec.on = [](WindowMessage& m) { return static_cast<int64_t>(m.wparam * 2); };
  Payload borrowed(5);
  int64_t result = 0;
  ASSERT_TRUE(platform::SendMessage(w.hwnd, platform::WM_COPYDATA, 21, 0, &borrowed, &result));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(w.rec.threads.back(), w.id);
  EXPECT_EQ(g_live_payloads, 1);  // a send's payload stays the sender's
  w.Stop();
  // Its thread has ended: the send fails at once.
  EXPECT_FALSE(platform::SendMessage(w.hwnd, platform::WM_USER, 0, 0, nullptr, &result));
}

TEST(WinMsgQueue, ThreadsSendingToEachOtherBothComplete) {
  WindowThread a("a");
  WindowThread b("b");
  // a's handler sends to b, whose handler sends back to a while a waits.
  a.rec.on = [&](WindowMessage& m) -> int64_t {
    if (m.message != platform::WM_USER) return 100;
    int64_t r = 0;
    EXPECT_TRUE(platform::SendMessage(b.hwnd, platform::WM_USER, 0, 0, nullptr, &r));
    return r + 1;
  };
  b.rec.on = [&](WindowMessage&) -> int64_t {
    int64_t r = 0;
    EXPECT_TRUE(platform::SendMessage(a.hwnd, platform::WM_USER + 9, 0, 0, nullptr, &r));
    return r + 10;
  };
  int64_t result = 0;
  ASSERT_TRUE(platform::SendMessage(a.hwnd, platform::WM_USER, 0, 0, nullptr, &result));
  EXPECT_EQ(result, 111);
  EXPECT_EQ(a.rec.threads.back(), a.id);
}

std::atomic<uint64_t> g_fake_ms{1000};
uint64_t FakeNow() { return g_fake_ms.load(); }

TEST(WinMsgQueue, TimersTickOnTheFakeClockWithoutCatchingUp) {
  platform::SetNowMsSource(&FakeNow);
  Recorder rec;
  std::vector<uint64_t> ticks;
  rec.on = [&](WindowMessage& m) {
    if (m.message == platform::WM_TIMER) ticks.push_back(m.wparam);
    return 0;
  };
  HWND h = platform::CreateWindowHandle("timers", Rect{}, &rec);
  ASSERT_TRUE(platform::SetTimer(h, 1, 100));
  ASSERT_TRUE(platform::SetTimer(h, 2, 250));
  EXPECT_EQ(platform::NextWindowTimerMs(), 100);
  EXPECT_EQ(platform::PumpWindowMessages(0), 0);
  g_fake_ms += 100;
  EXPECT_EQ(platform::PumpWindowMessages(0), 1);
  g_fake_ms += 100;
  platform::PumpWindowMessages(0);
  g_fake_ms += 50;
  platform::PumpWindowMessages(0);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{1, 1, 2}));

  EXPECT_TRUE(platform::KillTimer(h, 1));
  EXPECT_FALSE(platform::KillTimer(h, 1));
  g_fake_ms += 5000;  // many periods missed: one tick
  platform::PumpWindowMessages(0);
  platform::PumpWindowMessages(0);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{1, 1, 2, 2}));

  platform::DestroyWindowHandle(h);
  EXPECT_FALSE(platform::SetTimer(h, 3, 10));
  EXPECT_EQ(platform::NextWindowTimerMs(), -1);  // went with the window
  platform::SetNowMsSource(nullptr);
}

TEST(WinMsgQueue, WakeHookIsCalledForWorkFromOtherThreads) {
  std::atomic<int> wakes{0};
  Recorder rec;
  HWND h = platform::CreateWindowHandle("ui", Rect{}, &rec);
  platform::SetWindowQueueWakeHook([&] { ++wakes; });
  std::thread([&] { platform::PostMessage(h, platform::WM_USER); }).join();
  EXPECT_GE(wakes, 1);
  EXPECT_EQ(platform::PumpWindowMessages(0), 1);
  platform::SetWindowQueueWakeHook(nullptr);
  platform::DestroyWindowHandle(h);
}

int Listener(sockaddr_in* addr) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  addr->sin_family = AF_INET;
  addr->sin_port = 0;
  addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(addr), sizeof *addr), 0);
  socklen_t len = sizeof *addr;
  getsockname(s, reinterpret_cast<sockaddr*>(addr), &len);
  EXPECT_EQ(listen(s, 4), 0);
  return s;
}

// Pumps until `pred` holds (at most ~5 s).
template <class Pred>
bool PumpUntil(Pred pred) {
  for (int i = 0; i < 500 && !pred(); ++i) platform::PumpWindowMessages(10);
  return pred();
}

TEST(WinMsgQueue, SocketNotificationsOnLoopback) {
  constexpr uint32_t kListenMsg = platform::WM_USER + 1;
  constexpr uint32_t kClientMsg = platform::WM_USER + 2;
  std::vector<std::pair<uint32_t, int>> client_events;
  int accepted = -1;
  Recorder rec;
  rec.on = [&](WindowMessage& m) -> int64_t {
    uint32_t ev = platform::SelectEvent(m.lparam);
    if (m.message == kListenMsg && ev == platform::kFdAccept) accepted = accept(static_cast<int>(m.wparam), nullptr, nullptr);
    if (m.message == kClientMsg) client_events.emplace_back(ev, platform::SelectError(m.lparam));
    return 0;
  };
  HWND h = platform::CreateWindowHandle("sockets", Rect{}, &rec);
  sockaddr_in addr{};
  int ls = Listener(&addr);
  ASSERT_TRUE(platform::AsyncSelect(ls, h, kListenMsg, platform::kFdAccept));
  int cs = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_TRUE(platform::AsyncSelect(cs, h, kClientMsg,
                                    platform::kFdConnect | platform::kFdRead | platform::kFdWrite | platform::kFdClose));
  connect(cs, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ASSERT_TRUE(PumpUntil([&] { return accepted >= 0 && client_events.size() >= 2; }));
  EXPECT_EQ(client_events[0], std::make_pair(platform::kFdConnect, 0));
  EXPECT_EQ(client_events[1], std::make_pair(platform::kFdWrite, 0));

  ASSERT_EQ(send(accepted, "hello", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(PumpUntil([&] { return client_events.size() >= 3; }));
  EXPECT_EQ(client_events[2].first, platform::kFdRead);
  // Not read yet: announced again after the notice was handled.
  ASSERT_TRUE(PumpUntil([&] { return client_events.size() >= 4; }));
  EXPECT_EQ(client_events[3].first, platform::kFdRead);
  char buf[16];
  ASSERT_EQ(recv(cs, buf, sizeof buf, 0), 5);

  close(accepted);
  ASSERT_TRUE(PumpUntil([&] { return client_events.back().first == platform::kFdClose; }));
  platform::PumpWindowMessages(50);
  size_t closes = 0;
  for (auto& e : client_events) closes += e.first == platform::kFdClose;
  EXPECT_EQ(closes, 1u);  // once

  EXPECT_TRUE(platform::AsyncSelect(cs, h, 0, 0));
  EXPECT_TRUE(platform::AsyncSelect(ls, h, 0, 0));
  close(cs);
  close(ls);
  platform::DestroyWindowHandle(h);
}

TEST(WinMsgQueue, RefusedConnectIsAnnouncedWithItsError) {
  sockaddr_in addr{};
  int ls = Listener(&addr);
  close(ls);  // nobody listens on that port now
  std::vector<std::pair<uint32_t, int>> events;
  Recorder rec;
  rec.on = [&](WindowMessage& m) -> int64_t {
    events.emplace_back(platform::SelectEvent(m.lparam), platform::SelectError(m.lparam));
    return 0;
  };
  HWND h = platform::CreateWindowHandle("refused", Rect{}, &rec);
  int cs = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  platform::AsyncSelect(cs, h, platform::WM_USER, platform::kFdConnect | platform::kFdWrite | platform::kFdClose);
  connect(cs, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  platform::PumpWindowMessages(20);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(platform::kFdConnect, platform::WSAECONNREFUSED));
  platform::AsyncSelect(cs, h, 0, 0);
  close(cs);
  platform::DestroyWindowHandle(h);
}

}  // namespace
