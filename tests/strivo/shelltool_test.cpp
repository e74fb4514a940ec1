/*
 * Checks CShellTool's time, schedule, thread, process and window-position helpers. Most tick tests
 * run on a fake millisecond clock that they move by hand, which lets them cross the 32-bit wrap at
 * once. The window tests send placements through a fake port and a profile file in a temporary
 * folder. Clock source, time zone, working folder, profile path and port are shared by the whole
 * process, so what a test or fixture changes it puts back or clears before the next one runs.
 */
#include "shelltool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

namespace {

// The form is days:hours:minutes:seconds, with left-over milliseconds dropped rather than rounded.
// The largest 32-bit tick, 4294967295 ms, is 49 days, 17 hours, 2 minutes and 47.295 seconds.
TEST(CShellToolTime, TickToTime) {
  struct {
    unsigned long ms;
    const char* want;
  } cases[] = {
      {0, "0:00:00:00"},
      {86399999, "0:23:59:59"},
      {86400000 + 3600000 + 60000 + 1000, "1:01:01:01"},
      {0xFFFFFFFFul, "49:17:02:47"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CShellTool::TickToTime(c.ms), c.want) << c.ms;
}

// Sets just the three fields the schedule looks at, with weekday 0 as Sunday. The date stays zero,
// so the result is no real calendar time.
tm At(int wday, int hour, int minute) {
  tm t{};
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// A week has 7 * 48 = 336 half-hour slots, four to a hex digit with the highest bit first, hence
// 84 digits. The slot is day * 48 + hour * 2 + minute / 30: day 6 at 23:45 gives 288 + 46 + 1 =
// 335, the lowest bit of digit 83. A schedule that ends before the slot counts as off.
TEST(CShellToolTime, WeekSchedule) {
  const std::string allOn(84, 'f');
  // One zero digit switches off slots 0 to 3, which is day 0 from 0:00 to 1:59; 2:00 is slot 4, in
  // the next digit.
  const std::string firstOff = std::string(1, '0').append(83, 'F');
  const std::string onlyFirst = std::string(1, '8').append(83, '0');
  const std::string lastOnly = std::string(83, '0').append(1, '1');
  struct {
    std::string schedule;
    tm t;
    int want;
  } cases[] = {
      {allOn, At(3, 12, 45), 1},
      {allOn, At(6, 23, 59), 1},
      {firstOff, At(0, 0, 0), 0},
      {firstOff, At(0, 1, 59), 0},
      {firstOff, At(0, 2, 0), 1},
      {"", At(0, 0, 0), 0},
      {onlyFirst, At(0, 0, 29), 1},
      {onlyFirst, At(0, 0, 30), 0},
      {onlyFirst, At(1, 0, 0), 0},
      {lastOnly, At(6, 23, 45), 1},  // bit 335, the last of digit 83
      {lastOnly, At(6, 23, 15), 0},
      {"4", At(0, 0, 30), 1},        // second bit of the first digit
      {"z", At(0, 0, 0), 0},         // not a digit: 0
      {std::string(83, 'f'), At(6, 23, 45), 0},  // too short for the slot
  };
  for (const auto& c : cases)
    EXPECT_EQ(CShellTool::IsWeekHourEnabled(c.schedule.c_str(), c.t), c.want)
        << c.schedule.substr(0, 4) << " day " << c.t.tm_wday << " " << c.t.tm_hour << ":" << c.t.tm_min;
}

// Atomic because the thread test advances it while other threads read it through FakeMs.
std::atomic<uint64_t> g_fakeMs{0};
uint64_t FakeMs() { return g_fakeMs.load(); }

// Puts the fake clock in place for one test and takes it out afterwards, together with the tick
// offset that SetTick32Now leaves behind.
class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeMs = 1000000;
    platform::SetNowMsSource(&FakeMs);
  }
  void TearDown() override {
    platform::SetNowMsSource(nullptr);
    platform::ResetTick32Offset();
  }
};

using CShellToolTick = FakeClock;

// 0xFFFFF000 + 0x1000 wraps to 0, and 5 more gives a 32-bit tick of 5. The 64-bit tick must grow
// by the full 0x1005 over the same step.
TEST_F(CShellToolTick, SixtyFourBitTickKeepsRisingAcrossTheWrap) {
  platform::SetTick32Now(0xFFFFF000u);
  EXPECT_EQ(CShellTool::GetTickCount(), 0xFFFFF000u);
  int64_t before = CShellTool::GetTickCount64();
  g_fakeMs += 0x1000 + 5;  // past the wrap
  EXPECT_EQ(CShellTool::GetTickCount(), 5u);
  int64_t after = CShellTool::GetTickCount64();
  EXPECT_EQ(after - before, 0x1005);
  g_fakeMs += 1000;
  EXPECT_EQ(CShellTool::GetTickCount64() - after, 1000);
}

// The clock starts 256 ms before the wrap and the four threads together advance it by 4 * 20000 /
// 50 = 1600 ms, so the wrap falls in the middle of the reads.
TEST_F(CShellToolTick, ManyThreadsNeverSeeItGoBack) {
  platform::SetTick32Now(0xFFFFFF00u);
  constexpr int kThreads = 4, kReads = 20000, kReadsPerMs = 50;
  // A preempted reader may miss everything the others advanced, but never more.
  constexpr int64_t kMostAdvance = int64_t{kThreads} * kReads / kReadsPerMs;
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      int64_t last = CShellTool::GetTickCount64();
      for (int n = 0; n < kReads; ++n) {
        if (n % kReadsPerMs == 0) g_fakeMs += 1;  // crosses the wrap while others read
        int64_t now = CShellTool::GetTickCount64();
        // Going back would mean a missed wrap, and a jump above 1600 ms a wrap counted twice,
        // which adds 2^32.
        if (now < last || now - last > kMostAdvance) bad = true;
        last = now;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(bad);
  EXPECT_LT(CShellTool::GetTickCount(), 0x10000u);  // the 32-bit tick did wrap
}

TEST_F(CShellToolTick, WallClockAdvancesWithTheMonotonicClock) {
  timeval a{}, b{};
  ASSERT_EQ(CShellTool::gettimeofday(&a, nullptr), 0);
  int64_t wall = platform::WallClockMs();
  EXPECT_LE(std::llabs(a.tv_sec * 1000LL + a.tv_usec / 1000 - wall), 2000);
  g_fakeMs += 1500;  // the system clock plays no part after the first call
  ASSERT_EQ(CShellTool::gettimeofday(&b, nullptr), 0);
  // Seconds and microseconds are combined because 1500 ms can carry into the next second and make
  // the tv_usec difference negative. The 1000 us of slack is one tick of the millisecond clock.
  int64_t diffUs = (b.tv_sec - a.tv_sec) * 1000000LL + (b.tv_usec - a.tv_usec);
  EXPECT_NEAR(diffUs, 1500000, 1000);
  EXPECT_EQ(CShellTool::gettimeofday(nullptr, nullptr), -1);
}

// A start tick of 0 means that no command was started, and the result is then 0. The start is a
// static member, so it is cleared again at the end.
TEST_F(CShellToolTick, WinExecTick) {
  EXPECT_EQ(CShellTool::GetWinExecTick(), 0u);
  CShellTool::m_dwTickStartWinExec = CShellTool::GetTickCount();
  g_fakeMs += 250;
  EXPECT_EQ(CShellTool::GetWinExecTick(), 250u);
  CShellTool::m_dwTickStartWinExec = 0;
}

// The argument is a shift in seconds from now, so 86400 lands on the next weekday. In POSIX zone
// strings the sign is reversed: "CST-8" is eight hours ahead of UTC.
TEST(CShellToolTime, LocalTimeFollowsTheZone) {
  setenv("TZ", "UTC0", 1);
  tzset();
  tm utc = CShellTool::GetLocalTime(0);
  setenv("TZ", "CST-8", 1);
  tzset();
  tm cst = CShellTool::GetLocalTime(0);
  tm dayLater = CShellTool::GetLocalTime(86400);
  // TZ holds for the whole process, so it is removed before the checks, whatever their outcome.
  unsetenv("TZ");
  tzset();
  EXPECT_GT(utc.tm_year, 100);
  EXPECT_EQ((utc.tm_hour + 8) % 24, cst.tm_hour);
  EXPECT_EQ((cst.tm_wday + 1) % 7, dayLater.tm_wday);
}

TEST(CShellToolProcess, ThreadIdsAndLastError) {
  uint32_t mine = CShellTool::GetCurrentThreadId();
  uint32_t other = 0;
  std::thread([&] { other = CShellTool::GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(mine, other);
  EXPECT_EQ(CShellTool::SetLastError(13), 0);
  EXPECT_EQ(CShellTool::GetLastError(), 13);
  EXPECT_EQ(CShellTool::SetThreadName("x"), -1);
}

// Shared by the test and its work items. The mutex guards the flag and both counters, and the one
// condition variable announces every change to them.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int done = 0;
  int released = 0;
};

unsigned long HangUntilOpen(void* p) {
  auto* g = static_cast<Gate*>(p);
  std::unique_lock<std::mutex> lock(g->m);
  g->cv.wait(lock, [&] { return g->open; });
  ++g->released;
  // Notifying under the lock keeps the test from seeing the final count, and ending the gate's
  // life, before this call is done.
  g->cv.notify_all();
  return 0;
}

unsigned long CountDone(void* p) {
  auto* g = static_cast<Gate*>(p);
  std::lock_guard<std::mutex> lock(g->m);
  ++g->done;
  g->cv.notify_all();
  return 0;
}

// Eight items block first, then eight short ones must still finish within ten seconds. A pool with
// a fixed eight threads or fewer would fail here.
TEST(CShellToolProcess, HungWorkItemsStarveNothing) {
  Gate gate;
  for (int i = 0; i < 8; ++i) ASSERT_NE(CShellTool::QueueUserWorkItem(&HangUntilOpen, &gate, 0), 0);
  for (int i = 0; i < 8; ++i) ASSERT_NE(CShellTool::QueueUserWorkItem(&CountDone, &gate, 0), 0);
  {
    std::unique_lock<std::mutex> lock(gate.m);
    // EXPECT rather than ASSERT: returning here would destroy the gate while the blocked items
    // still wait on it.
    EXPECT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.done == 8; }));
    gate.open = true;
    gate.cv.notify_all();
    // The gate lives on this stack: let every hung item leave it first.
    EXPECT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.released == 8; }));
  }
  EXPECT_EQ(CShellTool::QueueUserWorkItem(nullptr, nullptr, 0), 0);
}

// The working folder is saved first and restored after the chdir checks. For commands only the
// return value is checked, not whether anything ran.
TEST(CShellToolProcess, ProgramPathEnvironmentAndCommands) {
  CStringEx exe = CShellTool::GetAppPathName();
  EXPECT_NE(std::string(exe.c_str()).find("shelltool_test"), std::string::npos) << exe.c_str();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(CShellTool::chdir(CShellTool::GetAppPath()), 0);
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // The exact match with getcwd needs an absolute path without a trailing slash or symbolic links.
  EXPECT_STREQ(now, CShellTool::GetAppPath());
  EXPECT_EQ(CShellTool::chdir("/no/such/folder/here"), -1);
  ASSERT_EQ(chdir(cwd), 0);

  EXPECT_EQ(CShellTool::SetEnv("VYR_SHELLTOOL_TEST", "1"), 0);
  EXPECT_STREQ(getenv("VYR_SHELLTOOL_TEST"), "1");
  EXPECT_EQ(CShellTool::RemoveEnv("VYR_SHELLTOOL_TEST"), 0);
  EXPECT_EQ(getenv("VYR_SHELLTOOL_TEST"), nullptr);
  // A null name, or one containing '=', is refused with -1.
  EXPECT_EQ(CShellTool::SetEnv(nullptr, "1"), -1);
  EXPECT_EQ(CShellTool::SetEnv("A=B", "1"), -1);

  EXPECT_EQ(CShellTool::WinExec("touch /tmp/x"), 0);
  EXPECT_EQ(CShellTool::WinExec("reboot"), -1);
  EXPECT_EQ(CShellTool::WinExec(nullptr), -1);
  EXPECT_EQ(CShellTool::WinExec2("rm %s", "/tmp/y"), 0);
  EXPECT_EQ(CShellTool::WinExec2("echo %d", 5), -1);
  EXPECT_EQ(CShellTool::RunAppInTmpDir("x"), 0);
  // There is no result to compare; the call only has to come back.
  CShellTool::Reboot();
}

// Keeps placements by window handle in memory. A handle not in the map makes the read fail, as for
// an unknown window, and applied counts the writes so that a test can tell that none took place.
class FakePlacementPort : public IWindowPlacementPort {
 public:
  bool GetWindowPlacement(HWND hwnd, CWindowPlacement* wp) override {
    auto it = windows.find(hwnd);
    if (it == windows.end()) return false;
    *wp = it->second;
    return true;
  }
  bool SetWindowPlacement(HWND hwnd, const CWindowPlacement& wp) override {
    windows[hwnd] = wp;
    ++applied;
    return true;
  }
  std::map<HWND, CWindowPlacement> windows;
  int applied = 0;
};

// Each test gets an empty folder and its own port. TearDown takes the port out of CShellTool
// before the member it points to is destroyed.
class CShellToolWindowPos : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("shelltool_test");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The Ovra folder does not exist yet, so the first write to the profile has to create it.
    platform::SetAppProfilePath(dir_ + "/Ovra/profile.ini");
    CShellTool::SetWindowPlacementPort(&port_);
  }
  void TearDown() override {
    CShellTool::SetWindowPlacementPort(nullptr);
    platform::SetAppProfilePath("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string dir_;
  FakePlacementPort port_;
};

// The stored form is eleven 4-byte fields, 44 bytes: length, flags, show command, two points and a
// rectangle. That puts the show command at byte 8. The test leaves length at 0, so saving must
// fill it in, and the negative positions must survive the round trip.
TEST_F(CShellToolWindowPos, SavedPlacementComesBackHiddenWhenAsked) {
  CWindowPlacement wp{};
  wp.showCmd = 3;
  wp.flags = 2;
  wp.ptMinPosition[0] = -1;
  wp.ptMaxPosition[1] = -32000;
  wp.rcNormalPosition[0] = 10;
  wp.rcNormalPosition[1] = 20;
  wp.rcNormalPosition[2] = 810;
  wp.rcNormalPosition[3] = 620;
  port_.windows[7] = wp;
  CShellTool::SaveWindowPos(7, "MainFrame");

  platform::Profile profile(dir_ + "/Ovra/profile.ini");
  std::vector<uint8_t> stored;
  // Section and key are asked for in lower case on purpose: the lookup must ignore case.
  ASSERT_TRUE(profile.GetBinary("setting", "mainframe", &stored));
  ASSERT_EQ(stored.size(), 44u);
  EXPECT_EQ(stored[0], 44);  // length field, little-endian
  EXPECT_EQ(stored[8], 3);   // show command

  CShellTool::LoadWindowPos(8, "MainFrame", 1);
  ASSERT_EQ(port_.applied, 1);
  EXPECT_EQ(port_.windows[8].showCmd, 3u);
  EXPECT_EQ(port_.windows[8].length, 44u);
  EXPECT_EQ(port_.windows[8].ptMinPosition[0], -1);
  EXPECT_EQ(port_.windows[8].ptMaxPosition[1], -32000);
  EXPECT_EQ(port_.windows[8].rcNormalPosition[2], 810);

  // With 0 as the last argument the show command becomes 0, hidden, in place of the saved 3, while
  // the position is still restored.
  CShellTool::LoadWindowPos(9, "MainFrame", 0);
  EXPECT_EQ(port_.windows[9].showCmd, 0u);
  EXPECT_EQ(port_.windows[9].rcNormalPosition[3], 620);
}

TEST_F(CShellToolWindowPos, OtherSizesAndMissingEntriesAreIgnored) {
  platform::Profile profile(dir_ + "/Ovra/profile.ini");
  // One byte short of the 44 a placement needs, so loading must not apply it.
  uint8_t shortValue[43] = {};
  ASSERT_TRUE(profile.WriteBinary("Setting", "Short", shortValue, sizeof shortValue));
  CShellTool::LoadWindowPos(1, "Short", 1);
  CShellTool::LoadWindowPos(1, "Missing", 1);
  EXPECT_EQ(port_.applied, 0);
  CShellTool::SaveWindowPos(99, "Unknown");  // the port knows no such window
  std::string value;
  EXPECT_FALSE(profile.GetString("Setting", "Unknown", &value));
}

}  // namespace
