// The shared trace sink and formatter, as the trace copies of other libraries
// use them (with the "DebugHelper " fallback).
#include "platform/trace_sink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/path.h"
#include "support/fake_trace_viewer.h"

namespace {

// The attribute stands on a declaration of its own because GCC does not accept one after the
// declarator of a function definition. Its numbers are the positions of the format and of the
// first variable argument.
void Trace(bool fallback, const char* fmt, ...) VYR_PRINTF(2, 3);
void Trace(bool fallback, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // File, line and level are fixed, so a test can expect the exact prefix
  // "$$@@k.cpp(9)$$@@4096$$@@".
  platform::TraceV("k.cpp", 9, 4096, fallback, fmt, args);
  va_end(args);
}

size_t Format(char* out, size_t cap, const char* file, const char* fmt, ...) VYR_PRINTF(4, 5);
size_t Format(char* out, size_t cap, const char* file, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t n = platform::FormatTraceLine(out, cap, file, 1, 2, fmt, args);
  va_end(args);
  return n;
}

TEST(TraceSink, FallsBackToTheSecondViewer) {
  ScopedRuntimeDir rt;
  FakeTraceViewer helper("DebugHelper ");
  // Without the fallback this line has no listener and is dropped, which the count of one line
  // below confirms.
  Trace(false, "strict %d", 1);
  Trace(true, "fallback %d", 2);
  ASSERT_NE(helper.WaitForLine("$$@@k.cpp(9)$$@@4096$$@@fallback 2", 2000), "");
  EXPECT_EQ(helper.Lines().size(), 1u);

  // This viewer appears after a message has already gone to the helper, so its preferred name does
  // not win at once.
  FakeTraceViewer main_viewer("DT ");
  Trace(true, "both %d", 3);  // the remembered viewer still listens
  EXPECT_NE(helper.WaitForLine("both 3", 2000), "");
  EXPECT_FALSE(main_viewer.WaitForCount(1, 100));
}

TEST(TraceSink, PrefersTheMainViewerWhenLookingUp) {
  ScopedRuntimeDir rt;
  FakeTraceViewer helper("DebugHelper ");
  FakeTraceViewer main_viewer("DT ");
  // Both viewers listen before the first message, so this send has to choose between them.
  Trace(true, "x");
  EXPECT_NE(main_viewer.WaitForLine("x", 2000), "");
  EXPECT_FALSE(helper.WaitForCount(1, 100));
}

TEST(TraceSink, ALiveViewerKeepsItsName) {
  ScopedRuntimeDir rt;
  FakeTraceViewer first;
  // Asks for the same name as the first, which is still bound, so it must fail without cutting the
  // first one off.
  FakeTraceViewer second;
  ASSERT_TRUE(first.listening());
  EXPECT_FALSE(second.listening());
  Trace(false, "to the first");
  EXPECT_NE(first.WaitForLine("to the first", 2000), "");
}

TEST(TraceSink, BusyViewerBlocksAtMostTheTimeOut) {
  ScopedRuntimeDir rt;
  std::string dir = platform::UserRuntimeDir(true);
  ASSERT_FALSE(dir.empty());
  // A viewer that never reads: its queue fills and senders wait.
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The socket file carries the viewer's title as its name, and the trailing blank is part of it.
  std::string path = dir + "/DT ";
  strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  platform::SetTraceSendTimeoutMs(100);
  const char* titles[] = {"DT "};
  std::string line(1000, 'b');
  int taken = 0;
  auto start = std::chrono::steady_clock::now();
  bool last = true;
  // Stops at the first refused send; the limit of 1000 ends the loop even if the queue never
  // fills.
  for (int i = 0; i < 1000 && last; ++i) {
    last = platform::SendTraceLine(line.c_str(), line.size() + 1, titles, 1);
    taken += last ? 1 : 0;
  }
  auto waited = std::chrono::steady_clock::now() - start;
  platform::SetTraceSendTimeoutMs(0);
  EXPECT_FALSE(last);
  EXPECT_GT(taken, 0);
  // The lower bound shows that the sender did wait for the timeout, with 10 ms allowed for timer
  // tolerance. The upper one is loose so that a loaded machine passes.
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  close(fd);
}

TEST(TraceSink, FormatterNeverWritesPastTheBuffer) {
  char buf[16];
  for (size_t cap : {size_t{1}, size_t{5}, size_t{12}}) {
    // The filler shows any write beyond cap, since the bytes from there on must still be '#'.
    memset(buf, '#', sizeof buf);
    size_t n = Format(buf, cap, "f.c", "%s", "message");
    // Like snprintf, the formatter returns the length of the full line, 26 here, even when it was
    // cut. With cap 5 the buffer holds "$$@@" and the terminator.
    EXPECT_EQ(n, strlen("$$@@f.c(1)$$@@2$$@@message"));
    EXPECT_EQ(strlen(buf), cap - 1);
    for (size_t i = cap; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << cap;
  }
  char big[128];
  // A null file name is written as an empty one.
  Format(big, sizeof big, nullptr, "%s", "m");
  EXPECT_STREQ(big, "$$@@(1)$$@@2$$@@m");
}

}  // namespace
