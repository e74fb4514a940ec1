/*
 * Pins down how paths are cleaned, joined and split as plain text, and how the per-user runtime
 * folder is chosen and checked on disk. The runtime folder tests share a fixture that points
 * XDG_RUNTIME_DIR at a temporary folder, so the environment of the whole process is changed until
 * TearDown restores it.
 */
#include "platform/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Path, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\b\\c.txt", "a/b/c.txt"}, {"/x//y/./z/", "/x/y/z"}, {"\\\\srv\\share", "/srv/share"},
      {"./a/../b", "a/../b"},       {"/", "/"},               {".", "."},
      {"", ""},                     {"rec\\", "rec"},
  };
  // The cleaning is purely textual: doubled separators, "." parts and a trailing separator go, but
  // ".." stays, so "./a/../b" becomes "a/../b". Resolving it could change the target where a is a
  // link.
  for (const Case& c : cases) EXPECT_EQ(platform::NormalizePath(c.in), c.out) << c.in;
}

TEST(Path, JoinAndSplit) {
  EXPECT_EQ(platform::JoinPath("a", "b"), "a/b");
  EXPECT_EQ(platform::JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(platform::JoinPath("a\\", "b"), "a/b");
  EXPECT_EQ(platform::JoinPath("", "b"), "b");
  EXPECT_EQ(platform::JoinPath("/", "b"), "/b");
  EXPECT_EQ(platform::JoinPath("a", ""), "a");

  EXPECT_EQ(platform::PathFileName("d\\e/f.mp4"), "f.mp4");
  EXPECT_EQ(platform::PathFileName("f.mp4"), "f.mp4");
  EXPECT_EQ(platform::PathFileName("dir/"), "");
  EXPECT_EQ(platform::PathParent("d\\e/f.mp4"), "d\\e");
  EXPECT_EQ(platform::PathParent("/f"), "/");
  EXPECT_EQ(platform::PathParent("f"), "");
}

TEST(Path, SanitizeComponent) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"cam 1", "cam 1"}, {"../etc", ".._etc"}, {"a\\b", "a_b"},
      {"..", "_"},        {".", "_"},           {"", "_"},
      {std::string("x\ny\x7f", 4), "x_y_"},
  };
  // Separators and control characters each become one underscore, so "../etc" gives ".._etc"; a
  // name that is wholly ".", ".." or empty becomes "_".
  for (const Case& c : cases) EXPECT_EQ(platform::SanitizePathComponent(c.in), c.out) << c.in;
}

class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("vyr-path-test");
    root_ = mkdtemp(tmpl.data());
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) old_ = old;
    // Kept apart from old_ so that a variable that was set but empty is not confused with one that
    // was unset.
    had_old_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(root_);
  }
  std::string root_, old_;
  bool had_old_ = false;
};

TEST_F(RuntimeDir, MadePrivateAndCheckedOnEveryUse) {
  EXPECT_EQ(platform::UserRuntimeDir(false), "");
  // With no umask in the way, the 0700 below has to come from UserRuntimeDir itself; a mask of 077
  // would turn even a 0777 folder into 0700.
  mode_t old_mask = umask(0);
  std::string dir = platform::UserRuntimeDir(true);
  umask(old_mask);
  ASSERT_EQ(dir, root_ + "/vyr");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(platform::UserRuntimeDir(false), dir);

  chmod(dir.c_str(), 0755);
  EXPECT_EQ(platform::UserRuntimeDir(false), "");
  EXPECT_EQ(platform::UserRuntimeDir(true), "");  // an existing folder is not changed
  chmod(dir.c_str(), 0700);

  std::filesystem::remove(dir);
  std::filesystem::create_directory(root_ + "/elsewhere");
  // The link target gets mode 0700 and the same owner, so being a link is the one reason left to
  // refuse it.
  chmod((root_ + "/elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(root_ + "/elsewhere", dir);
  EXPECT_EQ(platform::UserRuntimeDir(true), "");  // a link is not our folder
}

TEST_F(RuntimeDir, RelativeXdgValueIsIgnored) {
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  std::string expected = "/tmp/vyr-" + std::to_string(geteuid());
  // Nothing is created here, so the answer depends on whether the machine already has the fallback
  // folder; both outcomes are accepted.
  std::string dir = platform::UserRuntimeDir(false);
  EXPECT_TRUE(dir.empty() || dir == expected) << dir;
}

}  // namespace
