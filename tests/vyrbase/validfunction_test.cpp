// The path and file functions: folders made with their parents from paths
// with either separator, joins without doubled separators, and the small
// text helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ScopedSyncLock.h"
#include "ValidFunction.h"
#include "support/temp_dir.h"

using namespace vyrbase;

namespace {

// Asks the system directly, so the folder checks do not lean on IsDirExist, which is itself under
// test here. A missing path gives false.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ValidFunction, CreateFileDirMakesTheFoldersOfAFile) {
  vyrtest::TempDir dir("vyrbase-path");
  const std::string file = dir.Path("rec/cam1/a.mp4");
  // The last part is taken as the file's name: rec and cam1 are made, a.mp4 is not.
  EXPECT_EQ(CreateFileDir(file.c_str()), 1);
  EXPECT_TRUE(IsDir(dir.Path("rec/cam1")));
  EXPECT_FALSE(IsDir(file));
  EXPECT_EQ(CreateFileDir(file.c_str()), 1) << "an existing folder counts as made";
  // Backslashes name folders too.
  const std::string windows = dir.path() + "\\rec\\cam2\\b.mp4";
  EXPECT_EQ(CreateFileDir(windows.c_str()), 1);
  EXPECT_TRUE(IsDir(dir.Path("rec/cam2")));
  // A file where a folder should go: not made.
  std::ofstream(dir.Path("plain")) << "x";
  EXPECT_EQ(CreateFileDir(dir.Path("plain/sub/c.mp4").c_str()), 0);
  EXPECT_EQ(CreateFileDir(nullptr), 0);
  EXPECT_EQ(CreateFileDir("a.mp4"), 1) << "no folder part: the current folder";
}

// Windows allows 260 characters with the closing null, which leaves 259 for the text. A longer
// path must be refused whole, because a shortened copy would name a different folder.
TEST(ValidFunction, CreateFileDirRefusesPathsLongerThanTheWindowsLimit) {
  vyrtest::TempDir dir("vyrbase-path");
  std::string folder = dir.path();
  while (folder.size() < 300) folder += "/abcdefghij";
  EXPECT_EQ(CreateFileDir((folder + "/a.mp4").c_str()), 0) << "no folder from a cut copy";
  EXPECT_FALSE(IsDir(folder));
  // 259 characters are taken whole.
  std::string file = dir.path() + "/x/";
  // Pads the file name so that the full path has 259 characters, whatever the length of the
  // temporary folder's name.
  file += std::string(259 - file.size(), 'f');
  ASSERT_EQ(file.size(), 259u);
  EXPECT_EQ(CreateFileDir(file.c_str()), 1);
  EXPECT_TRUE(IsDir(dir.Path("x")));
  // One character more is refused although folder x exists by now, so the length is what decides.
  EXPECT_EQ(CreateFileDir((file + "g").c_str()), 0);
}

// Unlike CreateFileDir, this treats the last part as a folder too, with or without a separator at
// the end.
TEST(ValidFunction, CreateMultiDirMakesEveryMissingParentInOrder) {
  vyrtest::TempDir dir("vyrbase-path");
  EXPECT_EQ(CreateMultiDir((dir.path() + "\\a\\b\\c\\").c_str()), 1);
  EXPECT_TRUE(IsDir(dir.Path("a/b/c")));
  EXPECT_EQ(CreateMultiDir(dir.Path("a/b/c").c_str()), 1);
  EXPECT_EQ(CreateMultiDir(nullptr), 0);
  EXPECT_EQ(CreateMultiDir(""), 0);
  std::ofstream(dir.Path("plain")) << "x";
  // A plain file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_EQ(CreateMultiDir(dir.Path("plain/d").c_str()), 0);
}

TEST(ValidFunction, ExistenceTests) {
  vyrtest::TempDir dir("vyrbase-path");
  std::ofstream(dir.Path("f.txt")) << "x";
  EXPECT_EQ(IsDirExist(dir.path().c_str()), 1);
  EXPECT_EQ(IsDirExist(dir.Path("f.txt").c_str()), 0);
  // A separator at the end, even a backslash, does not hide the folder.
  EXPECT_EQ(IsDirExist((dir.path() + "\\").c_str()), 1);
  EXPECT_EQ(IsDirExist(nullptr), 0);
  EXPECT_EQ(IsFileExist(dir.Path("f.txt").c_str()), 1);
  EXPECT_EQ(IsFileExist(dir.path().c_str()), 0);
  EXPECT_EQ(IsFileExist(dir.Path("none").c_str()), 0);
  EXPECT_EQ(IsFileExist(nullptr), 0);
}

TEST(ValidFunction, JoinPathPutsOneSeparatorBetween) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/rec/", "a.jpg", "/rec/a.jpg"},   {"/rec", "/a.jpg", "/rec/a.jpg"},  {"/rec", "a.jpg", "/rec/a.jpg"},
      {"D:\\rec\\", "a.jpg", "D:\\rec\\a.jpg"}, {"D:\\rec", "\\a.jpg", "D:\\rec\\a.jpg"}, {"", "a", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(ValidFunction, NamesExtensionsAndNumbers) {
  std::string ext = "kept";
  EXPECT_EQ(GetFileExt("", ext), 0);
  EXPECT_EQ(GetFileExt("/rec/noext", ext), 0);
  // Both failed calls left the caller's text alone; it is written only when an extension is found.
  EXPECT_EQ(ext, "kept");
  // The extension is what follows the last dot, without the dot: mp4, not b.mp4.
  EXPECT_EQ(GetFileExt("/rec/a.b.mp4", ext), 1);
  EXPECT_EQ(ext, "mp4");
  EXPECT_EQ(GetFileNameOfPath("/rec/cam/a.mp4"), "a.mp4");
  EXPECT_EQ(GetFileNameOfPath("D:\\rec\\a.mp4"), "a.mp4");
  EXPECT_EQ(GetFileNameOfPath("a.mp4"), "a.mp4");
  EXPECT_EQ(UInt64ToText(1234), "1234");
  EXPECT_EQ(UInt64ToText(0), "");
  // The largest value has 20 digits, the most the text ever has to hold.
  EXPECT_EQ(UInt64ToText(UINT64_MAX), "18446744073709551615");
  const std::vector<std::string> names = {"Ch1", "ch2", "CH2"};
  EXPECT_EQ(FindInArray(names, "CH2"), 2);
  EXPECT_EQ(FindInArray(names, "ch3"), -1);
  // Without regard to case the first match wins: ch2 at 1 comes before the exact CH2 at 2, which
  // the exact search above finds.
  EXPECT_EQ(FindInArrayNoCase(names, "CH2"), 1);
  EXPECT_EQ(FindInArrayNoCase(names, "ch1"), 0);
  EXPECT_EQ(FindInArrayNoCase(names, nullptr), -1);
}

TEST(ValidFunction, ProgramAndSystemFolders) {
  // This is the name of the test program itself, so renaming its build target means changing this
  // line.
  EXPECT_EQ(GetExeFileName(), "vyrbase_validfunction_test");
  // On Linux /proc/self/exe is a link to the running program, so GetLongPath has to follow links
  // for the two sides to agree.
  EXPECT_EQ(GetExeDir() + "/" + GetExeFileName(), GetLongPath("/proc/self/exe"));
  EXPECT_EQ(GetSystemDrive(), "/");
  EXPECT_EQ(GetProgramFilesDir(), "/opt");
  vyrtest::TempDir dir("vyrbase-path");
  EXPECT_EQ(GetShortPath((dir.path() + "/./").c_str()), GetLongPath(dir.path().c_str()));
  EXPECT_EQ(GetLongPath(dir.Path("missing").c_str()), "");
}

TEST(ScopedSyncLock, HoldsForItsScopeAndIgnoresNull) {
  std::recursive_mutex lock;
  {
    ScopedSyncLock hold(&lock);
    // The try has to come from another thread: a recursive mutex lets its owner lock it again, so
    // a try on this thread would succeed while it is held.
    std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
    other.join();
  }
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  // With a null mutex both the constructor and the destructor at the end of the test must do
  // nothing.
  ScopedSyncLock none(nullptr);
}

}  // namespace
