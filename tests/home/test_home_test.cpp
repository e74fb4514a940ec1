// The suite's runner (vyr_test_home): every test sees HOME, the XDG folders,
// VYR_HOME and TMPDIR in a fresh folder of its own, which goes with the test
// however it ends.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool Under(const std::string& path, const std::string& root) { return path.rfind(root + "/", 0) == 0; }

TEST(TestHome, EveryFolderOfTheUserIsTheTestsOwn) {
  const std::string home = Env("HOME");
  ASSERT_FALSE(home.empty());
  const std::string root = fs::path(home).parent_path().string();
  EXPECT_EQ(fs::path(root).filename().string().rfind("vyr-test-", 0), 0u) << root;
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_NE(home, account->pw_dir);
  EXPECT_FALSE(Under(home, account->pw_dir));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR"}) {
    SCOPED_TRACE(name);
    const std::string dir = Env(name);
    EXPECT_TRUE(Under(dir, root)) << dir;
    EXPECT_TRUE(fs::is_directory(dir));
  }
  EXPECT_EQ(Env("VYR_HOME"), Env("XDG_DATA_HOME") + "/vyr");
  EXPECT_EQ(vyrtest::TempRoot(), Env("TMPDIR"));
  struct stat run {};
  ASSERT_EQ(stat(Env("XDG_RUNTIME_DIR").c_str(), &run), 0);
  EXPECT_EQ(run.st_mode & 0777, 0700u);  // as the trace sink and the instance lock want it
  EXPECT_EQ(run.st_uid, getuid());
  struct stat tmp {};
  ASSERT_EQ(stat(Env("TMPDIR").c_str(), &tmp), 0);
  EXPECT_EQ(tmp.st_mode & 07777, 01777u);  // as /tmp: a test may drop to another user there
}

// The runner's exit is the program's; its folder is gone after, with what
// the program left in it.
TEST(TestHome, TheFolderGoesWithTheProgramHoweverItEnds) {
  const std::string runner = Env("VYR_BINARY_DIR") + "/tests/vyr_test_home";
  ASSERT_TRUE(fs::exists(runner)) << runner;
  vyrtest::TempDir base("vyr-test-home-base");
  struct Case {
    const char* name;
    const char* end;
    bool signalled;
    int code;
  } cases[] = {
      {"passes", "exit 0", false, 0},
      {"fails", "exit 3", false, 3},
      {"is killed", "kill -TERM $$", true, SIGTERM},
      {"aborts", "kill -ABRT $$", true, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = "TMPDIR='" + base.path() + "' exec '" + runner +
                                "' /bin/sh -c 'mkdir -p \"$XDG_CONFIG_HOME/vyr\" && touch \"$XDG_CONFIG_HOME/vyr/vyr.ini\" "
                                "\"$TMPDIR/t\" \"$VYR_HOME\" && chmod 0 \"$TMPDIR\" && echo \"$HOME\" && " +
                                c.end + "'";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    ASSERT_TRUE(read);
    std::string home = line;
    if (!home.empty() && home.back() == '\n') home.pop_back();
    EXPECT_TRUE(Under(home, base.path())) << home;  // under the TMPDIR it was given
    EXPECT_FALSE(fs::exists(fs::path(home).parent_path()));
    EXPECT_TRUE(fs::is_empty(base.path()));
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
  }
}

}  // namespace
