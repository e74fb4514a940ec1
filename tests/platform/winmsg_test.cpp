/*
 * Drives the window layer through its free functions: windows are created, looked up, resized,
 * renamed, given a frame sink and destroyed, and a dead handle must be refused by the same calls.
 * A frame goes from PresentFrame to the attached IFrameSink, and the sink's bool comes back as the
 * result. Windows and session flags belong to the process rather than to a test object, so the
 * tests destroy the windows they create and the session test puts its flags back. Two tests add
 * threads: one detaches a sink during a running Present, the other creates and destroys windows in
 * parallel.
 */
#include "platform/winmsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::FrameBGRA;
using platform::Rect;

// PresentFrame gives false both when no sink is attached and when the sink refuses. The count
// tells these apart, because a refusal still raises it.
struct CountingSink : platform::IFrameSink {
  std::atomic<int> presented{0};
  bool result = true;
  bool Present(const FrameBGRA&) override {
    ++presented;
    return result;
  }
};

TEST(WinMsg, HandlesAreNonZeroIdsAndDieWithTheWindow) {
  HWND a = platform::CreateWindowHandle("pane a", Rect{0, 0, 320, 240});
  HWND b = platform::CreateWindowHandle("pane b");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::IsWindow(a));
  EXPECT_FALSE(platform::IsWindow(0));

  EXPECT_TRUE(platform::DestroyWindowHandle(a));
  EXPECT_FALSE(platform::IsWindow(a));
  EXPECT_FALSE(platform::DestroyWindowHandle(a));
  Rect rc;
  std::string title;
  // Both out pointers are valid here, so the dead handle is the one reason these calls can fail.
  EXPECT_FALSE(platform::GetClientRect(a, &rc));
  EXPECT_FALSE(platform::SetClientRect(a, rc));
  EXPECT_FALSE(platform::GetWindowTitle(a, &title));
  EXPECT_FALSE(platform::SetWindowTitle(a, "x"));
  // A new window never gets the handle that was just closed.
  HWND c = platform::CreateWindowHandle("pane c");
  EXPECT_NE(c, a);
  platform::DestroyWindowHandle(b);
  platform::DestroyWindowHandle(c);
}

TEST(WinMsg, TitleClientRectAndFindByTitle) {
  // The two titles differ by one trailing blank, so a lookup that trimmed titles could not tell
  // the windows apart.
  HWND a = platform::CreateWindowHandle("DT ", Rect{0, 0, 640, 480});
  HWND b = platform::CreateWindowHandle("DT");
  EXPECT_EQ(platform::FindWindowByTitle("DT "), a);  // trailing blank matters
  EXPECT_EQ(platform::FindWindowByTitle("DT"), b);
  EXPECT_EQ(platform::FindWindowByTitle("dt"), 0u);

  Rect rc;
  ASSERT_TRUE(platform::GetClientRect(a, &rc));
  EXPECT_EQ(rc, (Rect{0, 0, 640, 480}));
  ASSERT_TRUE(platform::SetClientRect(a, Rect{0, 0, 100, 50}));
  ASSERT_TRUE(platform::GetClientRect(a, &rc));
  EXPECT_EQ(rc.Width(), 100);
  EXPECT_EQ(rc.Height(), 50);

  ASSERT_TRUE(platform::SetWindowTitle(a, "renamed"));
  std::string t;
  ASSERT_TRUE(platform::GetWindowTitle(a, &t));
  EXPECT_EQ(t, "renamed");
  // After the rename the old title must find nothing, not fall back to b, whose title lacks the
  // blank.
  EXPECT_EQ(platform::FindWindowByTitle("DT "), 0u);
  platform::DestroyWindowHandle(a);
  platform::DestroyWindowHandle(b);
  EXPECT_EQ(platform::FindWindowByTitle("DT"), 0u);
}

TEST(WinMsg, FrameSinkAttachPresentDetach) {
  HWND h = platform::CreateWindowHandle("video", Rect{0, 0, 8, 8});
  uint8_t px[4] = {1, 2, 3, 4};
  FrameBGRA f{px, 1, 1, 4, Rect{0, 0, 1, 1}};
  EXPECT_FALSE(platform::PresentFrame(h, f));  // no sink yet

  CountingSink sink;
  ASSERT_TRUE(platform::AttachFrameSink(h, &sink));
  EXPECT_TRUE(platform::HasFrameSink(h));
  EXPECT_TRUE(platform::PresentFrame(h, f));
  sink.result = false;
  EXPECT_FALSE(platform::PresentFrame(h, f));  // the sink's refusal comes back
  EXPECT_EQ(sink.presented, 2);

  ASSERT_TRUE(platform::DetachFrameSink(h));
  EXPECT_FALSE(platform::HasFrameSink(h));
  EXPECT_FALSE(platform::PresentFrame(h, f));
  // Still 2: the call made after the detach did not reach the sink.
  EXPECT_EQ(sink.presented, 2);

  EXPECT_TRUE(platform::AttachFrameSink(h, &sink));
  platform::DestroyWindowHandle(h);  // detaches, never deletes the sink
  EXPECT_FALSE(platform::PresentFrame(h, f));
  EXPECT_FALSE(platform::AttachFrameSink(h, &sink));
}

// Detaching waits for a Present in progress, so a sink may be deleted right
// after DetachFrameSink returns.
TEST(WinMsg, DetachWaitsForRunningPresent) {
  // The two flags bracket the sleep. A detach that returned too early would find done still false,
  // and the delete that follows would free an object whose Present is still running.
  struct SlowSink : platform::IFrameSink {
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};
    bool Present(const FrameBGRA&) override {
      entered = true;
      // Slow on purpose: a detach that did not wait would come back first.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
      return true;
    }
  };
  HWND h = platform::CreateWindowHandle("slow");
  auto* sink = new SlowSink;
  platform::AttachFrameSink(h, sink);
  std::thread drawer([&] { platform::PresentFrame(h, FrameBGRA{}); });
  while (!sink->entered) std::this_thread::yield();
  // The spin above makes sure Present has been entered. Without it the detach could run before the
  // drawer's call, and done would stay false.
  platform::DetachFrameSink(h);
  EXPECT_TRUE(sink->done);
  // Deleted before the join on purpose: the return of DetachFrameSink is the guarantee under test,
  // not the end of the thread.
  delete sink;
  drawer.join();
  platform::DestroyWindowHandle(h);
}

TEST(WinMsg, ManyThreadsCreateAndDestroy) {
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        HWND h = platform::CreateWindowHandle("w");
        // The chain stops at the first failure, so each of the 4 * 500 = 2000 rounds adds at most
        // one to bad.
        if (h == 0 || !platform::IsWindow(h) || !platform::DestroyWindowHandle(h)) ++bad;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad, 0);
}

TEST(WinMsg, SessionQueriesAnswerUnlockedUntilSwitched) {
  EXPECT_FALSE(platform::IsDesktopLocked());
  EXPECT_FALSE(platform::IsScreenSaverRunning());
  platform::SetDesktopLockedForTest(true);
  platform::SetScreenSaverRunningForTest(true);
  EXPECT_TRUE(platform::IsDesktopLocked());
  EXPECT_TRUE(platform::IsScreenSaverRunning());
  platform::SetDesktopLockedForTest(false);
  platform::SetScreenSaverRunningForTest(false);
  EXPECT_FALSE(platform::IsDesktopLocked());
}

}  // namespace
