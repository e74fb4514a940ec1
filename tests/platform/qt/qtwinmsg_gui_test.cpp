/*
 * Tests the bridge that gives a QWidget a window handle and lets Qt's event loop serve the
 * platform layer's messages and timers. WindowFor binds a handle to a widget, and SetWidgetHandler
 * names the object that receives its messages. The pump installed by App then delivers posts,
 * sends from other threads and timer ticks while SpinUntil runs the loop. The tests share one
 * application, so pump state can carry over from one to the next.
 */
#include "platform/qt/qtwinmsg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWidget>

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Built on first use and kept to the end, as Qt allows one application object per process. argc
// and argv are static because QApplication holds on to them, and the pump goes in once, right
// after the application exists.
QApplication& App() {
  static int argc = 1;
  static char name[] = "qtwinmsg_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    platform::qt::InstallMessagePump();
    return a;
  }();
  return *app;
}

// Runs Qt's loop until the condition holds or 5 s passed.
template <typename F>
bool SpinUntil(F done) {
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Keeps a copy of each message and answers with its number plus one, so a caller can tell that its
// result came from here: 0x0111 is answered with 0x0112.
struct Recorder : platform::IWindowHandler {
  std::vector<platform::WindowMessage> seen;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    seen.push_back(msg);
    return static_cast<int64_t>(msg.message) + 1;
  }
};

class QtWinMsgTest : public ::testing::Test {
 protected:
  // A QWidget cannot be made before the application exists.
  void SetUp() override { App(); }
};

TEST_F(QtWinMsgTest, WidgetAndHandleFindEachOtherUntilTheWidgetGoes) {
  auto w = std::make_unique<QWidget>();
  w->setObjectName("1129");
  // FindWindowFor just looks and makes nothing; the handle comes into being with WindowFor, which
  // returns the same one when called again.
  EXPECT_EQ(platform::qt::FindWindowFor(w.get()), 0u);
  platform::WindowHandle h = platform::qt::WindowFor(w.get());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(platform::qt::WindowFor(w.get()), h);
  EXPECT_EQ(platform::qt::FindWindowFor(w.get()), h);
  EXPECT_EQ(platform::qt::WidgetFor(h), w.get());
  std::string title;
  ASSERT_TRUE(platform::GetWindowTitle(h, &title));
  EXPECT_EQ(title, "1129");

  w->resize(120, 40);
  w->show();  // Qt delivers the resizes of a hidden widget when it is shown
  platform::Rect rc;
  ASSERT_TRUE(platform::GetClientRect(h, &rc));
  EXPECT_EQ(rc, (platform::Rect{0, 0, 120, 40}));

  w.reset();
  EXPECT_FALSE(platform::IsWindow(h));
  EXPECT_EQ(platform::qt::WidgetFor(h), nullptr);
  EXPECT_EQ(platform::qt::WidgetFor(0), nullptr);
  EXPECT_EQ(platform::qt::WindowFor(nullptr), 0u);
}

TEST_F(QtWinMsgTest, ReleaseDestroysTheHandleAndALaterCallBindsAnew) {
  QWidget w;
  platform::WindowHandle h = platform::qt::WindowFor(&w);
  platform::qt::ReleaseWindowFor(&w);
  EXPECT_FALSE(platform::IsWindow(h));
  EXPECT_EQ(platform::qt::FindWindowFor(&w), 0u);
  // The new binding gets a different number, so a stale copy of h does not reach it.
  platform::WindowHandle again = platform::qt::WindowFor(&w);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, h);
}

TEST_F(QtWinMsgTest, SendOnTheUiThreadRunsTheHandlerInline) {
  QWidget w;
  Recorder rec;
  ASSERT_TRUE(platform::qt::SetWidgetHandler(&w, &rec));
  int64_t result = 0;
  // No loop runs here: the handler has been called and result set by the time SendMessage returns.
  ASSERT_TRUE(platform::SendMessage(platform::qt::WindowFor(&w), 0x0111, 5, 7, nullptr, &result));
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].message, 0x0111u);
  EXPECT_EQ(rec.seen[0].wparam, 5u);
  EXPECT_EQ(rec.seen[0].lparam, 7);
  EXPECT_EQ(result, 0x0112);
}

TEST_F(QtWinMsgTest, PostsAndSendsFromOtherThreadsAreServedByQtsLoop) {
  QWidget w;
  Recorder rec;
  ASSERT_TRUE(platform::qt::SetWidgetHandler(&w, &rec));
  platform::WindowHandle h = platform::qt::WindowFor(&w);
  std::atomic<bool> sent{false};
  std::atomic<int64_t> answer{0};
  std::thread other([&] {
    platform::PostMessage(h, 1035, 1, 2);
    int64_t r = 0;
    if (platform::SendMessage(h, 1524, 3, 4, nullptr, &r)) answer = r;
    sent = true;
  });
  // The loop has to run before the join: the other thread waits in SendMessage for this one to
  // serve it, and joining first would leave both waiting.
  EXPECT_TRUE(SpinUntil([&] { return sent.load(); }));
  other.join();
  // The send can complete while the post is still queued, so the second message is waited for
  // separately.
  EXPECT_TRUE(SpinUntil([&] { return rec.seen.size() == 2; }));
  // The layer serves sends before posts, so either order is right.
  std::vector<uint32_t> ids;
  for (const auto& m : rec.seen) ids.push_back(m.message);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1035, 1524}));
  EXPECT_EQ(answer.load(), 1525);
}

TEST_F(QtWinMsgTest, WindowTimersTickInsideQtsLoop) {
  QWidget w;
  Recorder rec;
  platform::qt::SetWidgetHandler(&w, &rec);
  platform::WindowHandle h = platform::qt::WindowFor(&w);
  ASSERT_TRUE(platform::SetTimer(h, 100, 10));
  EXPECT_TRUE(SpinUntil([&] { return rec.seen.size() >= 3; }));
  platform::KillTimer(h, 100);
  for (const auto& m : rec.seen) {
    EXPECT_EQ(m.message, platform::WM_TIMER);
    EXPECT_EQ(m.wparam, 100u);
  }
}

std::atomic<uint64_t> g_fakeNow{0};
uint64_t FakeNow() { return g_fakeNow.load(); }

// A timer handler that opens a nested loop (a modal question) and holds it
// until the other window's timer ticked three times on the fake clock.
struct QuestionOnTick : platform::IWindowHandler {
  Recorder* other = nullptr;
  int ticks = 0;
  bool open = false;
  bool answered = false;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message != platform::WM_TIMER) return 0;
    ++ticks;
    if (open) return 0;  // its own ticks go on inside the question
    open = true;
    QEventLoop question;
    QDeadlineTimer deadline(5000);
    // Each round puts the clock at the due time of the other timer's next tick: 1050 with none
    // seen, 1100 after one, 1150 after two. The deadline runs on real time, so a tick that does
    // not come ends the loop with answered false.
    while (other->seen.size() < 3 && !deadline.hasExpired()) {
      // The next tick of the other timer is always ahead of the clock.
      g_fakeNow = 1000 + 50 * (other->seen.size() + 1);
      question.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    answered = other->seen.size() >= 3;
    open = false;
    return 0;
  }
};

TEST_F(QtWinMsgTest, ATimerHandlerInANestedLoopStopsNoOtherTimer) {
  // The pump's own timer, still armed for a window timer of an earlier test,
  // would run the pump inside the question below and so hide a pump that
  // arms too late. A post served while no window timer is left disarms it.
  {
    QWidget quiet;
    Recorder served;
    platform::qt::SetWidgetHandler(&quiet, &served);
    ASSERT_TRUE(platform::PostMessage(platform::qt::WindowFor(&quiet), 2001, 0, 0));
    ASSERT_TRUE(SpinUntil([&] { return served.seen.size() == 1; }));
  }
  g_fakeNow = 1000;
  // Set before the timers so that they count from 1000: the asker is due at 1040, the other window
  // at 1050.
  platform::SetNowMsSource(&FakeNow);
  QWidget asker, clock;
  Recorder ticks;
  QuestionOnTick question;
  question.other = &ticks;
  platform::qt::SetWidgetHandler(&asker, &question);
  platform::qt::SetWidgetHandler(&clock, &ticks);
  platform::WindowHandle a = platform::qt::WindowFor(&asker);
  platform::WindowHandle c = platform::qt::WindowFor(&clock);
  ASSERT_TRUE(platform::SetTimer(a, 7, 40));
  ASSERT_TRUE(platform::SetTimer(c, 8, 50));
  g_fakeNow = 1040;  // the question's timer is due first
  EXPECT_TRUE(SpinUntil([&] { return question.ticks > 0 && !question.open; }));
  platform::KillTimer(a, 7);
  platform::KillTimer(c, 8);
  platform::SetNowMsSource(nullptr);
  EXPECT_TRUE(question.answered) << "the other timer ticked " << ticks.seen.size() << " times under the question";
  // After the tick at 1040 the asker's next one is due at 1080, which the clock passes on its step
  // to 1100 while the question is still open.
  EXPECT_GT(question.ticks, 1) << "the asking timer's own ticks go on too";
}

TEST_F(QtWinMsgTest, APostForADestroyedWidgetIsDroppedWithItsPayload) {
  // Counts its own destruction, which shows that the message layer frees a payload it was given
  // even when no handler sees it.
  struct Counted : platform::MessagePayload {
    explicit Counted(int* n) : n(n) {}
    ~Counted() override { ++*n; }
    int* n;
  };
  int freed = 0;
  auto w = std::make_unique<QWidget>();
  Recorder rec;
  platform::qt::SetWidgetHandler(w.get(), &rec);
  platform::WindowHandle h = platform::qt::WindowFor(w.get());
  ASSERT_TRUE(platform::PostMessage(h, 2000, 0, 0, new Counted(&freed)));
  // The widget goes while the message is still queued, since the loop has not run after the post.
  w.reset();
  EXPECT_TRUE(SpinUntil([&] { return freed == 1; }));
  EXPECT_TRUE(rec.seen.empty());
}

}  // namespace
