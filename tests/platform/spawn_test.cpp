#include "platform/spawn.h"
#include "support/proc_usage.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace {

std::string TempDir() {
  std::string tmpl = vyrtest::TempTemplate("vyr_spawn");
  const char* dir = mkdtemp(tmpl.data());
  return dir ? dir : "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Spawn, WaitedChildGivesItsExitStatus) {
  EXPECT_EQ(platform::Spawn({"true"}, {.wait = true}), 0);
  EXPECT_EQ(platform::Spawn({"sh", "-c", "exit 7"}, {.wait = true}), 7);
  EXPECT_EQ(platform::Spawn({"sh", "-c", "kill -TERM $$"}, {.wait = true}), 128 + 15);
}

// A quiet child writes its output and errors to /dev/null; otherwise it
// shares ours.
TEST(Spawn, QuietChildWritesNowhere) {
  const std::vector<std::string> both = {
      "sh", "-c", "test \"$(readlink /proc/$$/fd/1)\" = /dev/null && test \"$(readlink /proc/$$/fd/2)\" = /dev/null"};
  EXPECT_EQ(platform::Spawn(both, {.wait = true, .quiet = true}), 0);
  EXPECT_NE(platform::Spawn(both, {.wait = true}), 0);
}

TEST(Spawn, MissingProgramOrEmptyVectorStartsNothing) {
  errno = 0;
  EXPECT_EQ(platform::Spawn({"vyr-no-such-program-xyz"}), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(platform::Spawn({}), -1);
  EXPECT_EQ(platform::Spawn({""}), -1);
  EXPECT_FALSE(platform::FindProgram("vyr-no-such-program-xyz"));
  EXPECT_TRUE(platform::FindProgram("sh"));
}

// Arguments reach the child byte for byte: no shell ever sees them.
TEST(Spawn, ArgumentsAreNeverInterpreted) {
  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/out";
  const std::string tricky = "a b \"q\" $HOME %PATH% `id`; rm -rf /nothing 'x'";
  ASSERT_EQ(platform::Spawn({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out}, {.wait = true}), 0);
  EXPECT_EQ(ReadAll(out), tricky);
  unlink(out.c_str());
  rmdir(dir.c_str());
}

// A detached child runs by itself and is reaped: no zombie is left behind.
TEST(Spawn, DetachedChildIsReaped) {
  std::string dir = TempDir();
  const std::string out = dir + "/pid";
  ASSERT_EQ(platform::Spawn({"sh", "-c", "echo $$ > \"$1\"", "sh", out}, {.newSession = true}), 0);
  pid_t pid = 0;
  vyrtest::WaitUntil([&] {
    std::string text = ReadAll(out);
    if (!text.empty() && text.back() == '\n') pid = std::atoi(text.c_str());
    return pid != 0;
  }, 5000);
  ASSERT_GT(pid, 0);
  // Reaped: the pid no longer names a process (a zombie would still answer kill 0).
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return !procusage::Signal(pid, 0); }, 5000));
  unlink(out.c_str());
  rmdir(dir.c_str());
}

TEST(Spawn, HookRecordsCallsInsteadOfStarting) {
  std::vector<std::vector<std::string>> seen;
  platform::SetSpawnHook([&](const std::vector<std::string>& argv, const platform::SpawnOptions&) {
    seen.push_back(argv);
    return 0;
  });
  EXPECT_EQ(platform::Spawn({"vyr-no-such-program-xyz", "a b"}), 0);
  platform::SetSpawnHook({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][1], "a b");
  EXPECT_EQ(platform::Spawn({"vyr-no-such-program-xyz"}), -1);
}

// Tests and benches signal their children only through procusage::Signal:
// kill(2) reads 0 as the caller's process group and -1 as every process it
// may signal. Signal 0 sends nothing, so a broken guard shows here harmlessly.
TEST(Spawn, TestSignalsNeverReachPidZeroOrBelow) {
  EXPECT_FALSE(procusage::Signal(0, 0));
  EXPECT_FALSE(procusage::Signal(-1, 0));
  EXPECT_FALSE(procusage::Signal(-getpgrp(), 0));
  EXPECT_TRUE(procusage::Signal(getpid(), 0));
}

}  // namespace
