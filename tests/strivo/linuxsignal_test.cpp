/*
 * Checks that a crash-signal hook changes nothing in the process: the SIGFPE handler is read
 * before and after the hook's calls and has to match. The other tests fix the text of an assert
 * line and expect a debugger break to return.
 */
#include "linuxsignal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "base_trace_capture.h"

namespace {

TEST(LinuxSignal, LogAssertFailureLine) {
  testing::internal::CaptureStderr();
  LogAssertFailure("f", "a.cpp", 12, "x > 0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a.cpp(12): x > 0 @ f\n");
}

TEST(LinuxSignal, HookInstallsNothing) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGFPE, nullptr, &before), 0);
  BaseTraceCapture trace;
  CLinuxSignal hook;
  EXPECT_EQ(hook.Install(), 0);
  // Set directly before the read, since a library call in between may overwrite errno.
  errno = EAGAIN;
  EXPECT_EQ(CLinuxSignal::LastErrno(), EAGAIN);
  EXPECT_STREQ(CLinuxSignal::EmptyText(), "");
  EXPECT_EQ(CLinuxSignal::BlockCrashSignals(), 0);
  EXPECT_EQ(CLinuxSignal::UnblockCrashSignals(), 0);
  // The self-test completes (no real fault) and leaves the dispositions alone.
  EXPECT_EQ(hook.SelfTest(), -1);
  EXPECT_EQ(trace.Take(),
            (std::vector<std::string>{"5|test divide 0#begin", "5|test divide 0#end"}));
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGFPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(LinuxSignal, DebuggerBreakWithoutDebuggerReturns) { DebuggerBreak(); }

}  // namespace
