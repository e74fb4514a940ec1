/*
 * Checks trace lines end to end: the tests trace through _CDT or CDT_TRACE and read what a
 * FakeTraceViewer received as datagrams. A viewer has to be listening before the line it should
 * see is traced, because lines sent with no viewer are lost. Arrival is awaited for a bounded
 * time, and absence is shown by a short quiet wait. The on/off switch is shared by the whole
 * process, so TearDown turns it on again for the next test.
 */
#include "debugtrace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "support/fake_trace_viewer.h"

namespace {

constexpr int kWaitMs = 2000;
constexpr int kQuietMs = 150;  // how long "nothing arrives" is watched

class DebugTrace : public ::testing::Test {
 protected:
  void TearDown() override { _CDT::enableDT(true); }
  ScopedRuntimeDir rt_;
};

TEST_F(DebugTrace, ViewerReceivesTheExactLineWithItsNul) {
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  EXPECT_EQ(_CDT("a.cpp", 12, 3)("x=%d", 5), 0);
  ASSERT_TRUE(viewer.WaitForCount(1, kWaitMs));
  std::vector<std::string> got = viewer.Datagrams();
  ASSERT_EQ(got.size(), 1u);
  // The explicit length keeps the NUL in the expected string: 4 + 9 bytes up to a.cpp(12), 4 + 1
  // for the level, 4 for the last marker, 3 for x=5 and 1 for the terminator make 26.
  EXPECT_EQ(got[0], std::string("$$@@a.cpp(12)$$@@3$$@@x=5\0", 26));
}

TEST_F(DebugTrace, SwitchedOffSendsNothing) {
  FakeTraceViewer viewer;
  _CDT::enableDT(false);
  EXPECT_FALSE(_CDT::isDTEnabled());
  EXPECT_EQ(CDT_TRACE(5)("off %d", 1), 0);
  _CDT::mEnabled = true;  // the exported switch itself
  EXPECT_TRUE(_CDT::isDTEnabled());
  CDT_TRACE(5)("on %d", 2);
  ASSERT_TRUE(viewer.WaitForCount(1, kWaitMs));
  // If the line traced while the switch was off came late, it would show up here as a second
  // datagram.
  EXPECT_FALSE(viewer.WaitForCount(2, kQuietMs));
  FakeTraceViewer::Line line;
  ASSERT_TRUE(FakeTraceViewer::Parse(viewer.Lines()[0], &line));
  EXPECT_EQ(line.message, "on 2");
  EXPECT_EQ(line.level, 5);
  EXPECT_NE(line.file.find("debugtrace_test.cpp"), std::string::npos);
}

TEST_F(DebugTrace, OnlyTheExactTitleListens) {
  FakeTraceViewer no_space("DT");
  FakeTraceViewer fallback("DebugHelper ");
  ASSERT_TRUE(no_space.listening());
  CDT_TRACE(3)("%s", "lost");
  EXPECT_FALSE(no_space.WaitForCount(1, kQuietMs));
  // No further wait is needed: the quiet wait above has already given this viewer the same time.
  EXPECT_FALSE(fallback.WaitForCount(1, 0));  // the camera core has no fallback viewer
}

TEST_F(DebugTrace, ViewerStartedLaterOrRestartedIsFound) {
  CDT_TRACE(5)("before any viewer");
  {
    FakeTraceViewer first;
    CDT_TRACE(5)("first");
    EXPECT_NE(first.WaitForLine("first", kWaitMs), "");
  }
  CDT_TRACE(5)("between");  // the remembered viewer is gone
  FakeTraceViewer second;
  CDT_TRACE(5)("second");
  ASSERT_NE(second.WaitForLine("second", kWaitMs), "");
  // Only one line: "between" was sent while nobody listened and is not kept for the next viewer.
  EXPECT_EQ(second.Lines().size(), 1u);
}

TEST_F(DebugTrace, UnsafeRuntimeDirIsNotUsed) {
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  std::string dir = platform::UserRuntimeDir(false);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  CDT_TRACE(5)("to a shared folder");
  EXPECT_FALSE(viewer.WaitForCount(1, kQuietMs));
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  CDT_TRACE(5)("private again");
  EXPECT_NE(viewer.WaitForLine("private again", kWaitMs), "");
}

TEST_F(DebugTrace, FileNameIsNeverAFormat) {
  FakeTraceViewer viewer;
  _CDT("odd%s%n%d.cpp", 7, 6)("v=%d", 1);
  EXPECT_NE(viewer.WaitForLine("$$@@odd%s%n%d.cpp(7)$$@@6$$@@v=1", kWaitMs), "");
}

TEST_F(DebugTrace, LongFormatsAndTextsAreCut) {
  FakeTraceViewer viewer;
  const std::string head = "$$@@a.cpp(1)$$@@5$$@@";  // 21 bytes of the 1,023
  // A format longer than the room is cut; a conversion cut in half is dropped.
  std::string fmt(1023 - head.size() - 1, 'y');
  // The head's 21 bytes and 1,001 of y make 1,022, so only the percent sign would fit within
  // 1,023. The expected line therefore ends after the last y.
  fmt += "%d";
  _CDT("a.cpp", 1, 5)(fmt.c_str(), 42);  // NOLINT: the test builds the format
  std::string big(100000, 'm');
  _CDT("a.cpp", 1, 5)("%s", big.c_str());
  ASSERT_TRUE(viewer.WaitForCount(2, kWaitMs));
  std::vector<std::string> got = viewer.Datagrams();
  EXPECT_EQ(got[0], head + std::string(1023 - head.size() - 1, 'y') + std::string(1, '\0'));
  ASSERT_EQ(got[1].size(), 65536u);  // 65,535 bytes of text and the NUL
  EXPECT_EQ(got[1].substr(0, head.size()), head);
  EXPECT_EQ(got[1].back(), '\0');
}

TEST_F(DebugTrace, ManyThreadsTraceAtOnce) {
  FakeTraceViewer viewer;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) CDT_TRACE(6)("t%d i%d", t, i);
    });
  for (std::thread& th : threads) th.join();
  // Four threads with 25 lines each make 100, and none may be lost.
  EXPECT_TRUE(viewer.WaitForCount(100, 5000));
}

TEST_F(DebugTrace, AssertionIsCountedAndTraced) {
  FakeTraceViewer viewer;
  long before = CdtAssertCount();
  int value = 3;
  CDT_ASSERT(value == 4);
  CDT_ASSERT(value == 3);
  // The counter is process-wide, so only the difference counts: one of the two assertions fails.
  EXPECT_EQ(CdtAssertCount(), before + 1);
  EXPECT_NE(viewer.WaitForLine("$$@@3$$@@assertion failed: value == 4", kWaitMs), "");
}

}  // namespace
