/*
 * Exercises the path helpers and the file operations of CFileEx. The path tests work on strings
 * alone; the others run in a fresh temporary folder and mostly confirm results through plain
 * streams and access() instead of the class under test. Return conventions differ between calls
 * and are pinned here: mkdir, rename, Dump and the like give 0 or -1, while
 * MakeSureDirectoryPathExists, RemoveDirectoryA and CreateFolderForFile give 1 for success and 0
 * for failure. Both slash and backslash are taken as separators, even on a POSIX file system.
 */
#include "fileex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "linebuffer.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"

namespace {

// Gives each test its own folder, since GoogleTest builds a new fixture object per test. The file
// system tests use it under the alias CFileExFs.
class TempDir : public ::testing::Test {
 protected:

  std::string P(const std::string& rel) const { return dir_ + "/" + rel; }
  static void Write(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next check looks at it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened also reads as an empty string, so tests for empty files check
    // Exists as well.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  // Must stay declared before dir_, whose initializer calls it. The namespace is needed because
  // the fixture itself is named TempDir.
  vyrtest::TempDir tmp_{"vyr-fileex"};
  std::string dir_ = tmp_.path();
};

TEST(CFileExPath, ConcatAndJoin) {
  // Separators at the joint fold into one, and so does the double slash inside the file part.
  EXPECT_STREQ(CFileEx::ConcatPath("c:/rec/", "/cam1//a.mp4"), "c:/rec/cam1/a.mp4");
  EXPECT_STREQ(CFileEx::ConcatPath("a", "b"), "a/b");
  EXPECT_STREQ(CFileEx::ConcatPath("a////", "////b"), "a/b");

  struct {
    const char* folder;
    const char* file;
    const char* want;
  } cases[] = {
      {"c:/rec", "a.mp4", "c:/rec/a.mp4"},
      {"c:/rec/", "//a.mp4", "c:/rec/a.mp4"},
      {"c:\\rec", "a.mp4", "c:\\rec/a.mp4"},
      {nullptr, "a", "/a"},
      {"d", nullptr, "d/"},
  };
  char buf[260];
  // A null part counts as empty but the separator is still added, giving "/a" and "d/". A
  // backslash inside the folder is kept, while the joint itself is a slash.
  for (const auto& c : cases) EXPECT_STREQ(CFileEx::concat_path_file(c.folder, c.file, buf, sizeof buf), c.want);
  EXPECT_EQ(CFileEx::concat_path_file("a", "b", nullptr, 10), nullptr);
  EXPECT_EQ(CFileEx::concat_path_file("a", "b", buf, 0), nullptr);
  char small[5];
  // Five bytes hold four characters and the terminator, so "abc/def" is cut to "abc/" instead of
  // being refused.
  EXPECT_STREQ(CFileEx::concat_path_file("abc", "def", small, sizeof small), "abc/");
}

TEST(CFileExPath, NamesAndFolders) {
  const char* ab = "a.b";
  // The result points into the argument, at the dot, so it lives only as long as the string passed
  // in.
  EXPECT_EQ(CFileEx::GetFileExt(ab), ab + 1);
  // A dot counts only after the last separator; here it belongs to a folder name. No extension
  // gives null, whereas an empty or null path gives an empty string, so callers have to expect
  // both.
  EXPECT_EQ(CFileEx::GetFileExt("a/b.c/d"), nullptr);
  EXPECT_EQ(CFileEx::GetFileExt("a\\b.c\\d"), nullptr);
  EXPECT_EQ(CFileEx::GetFileExt("abc"), nullptr);
  EXPECT_STREQ(CFileEx::GetFileExt(""), "");
  EXPECT_STREQ(CFileEx::GetFileExt(nullptr), "");

  // Without a separator GetPathFileName finds no file name at all. GetPathLastName differs in
  // another way: it skips a trailing separator and returns the part before it.
  EXPECT_STREQ(CFileEx::GetPathFileName("abc"), "");
  EXPECT_STREQ(CFileEx::GetPathFileName("a\\b"), "b");
  EXPECT_STREQ(CFileEx::GetPathLastName("a/b/c/"), "c");
  EXPECT_STREQ(CFileEx::GetPathLastName("a\\b"), "b");
  EXPECT_STREQ(CFileEx::GetPathLastName(nullptr), "");

  struct {
    const char* path;
    const char* want;
  } upper[] = {{"a/b/c.txt", "a/b"}, {"a/b/", "a/b"}, {"/abc", "/abc"}, {"a\\b", "a"}, {"abc", "abc"}};
  // "a/b/" loses only its trailing separator. "/abc" and "abc" come back unchanged, so a loop that
  // climbs with this call must stop when the path no longer changes.
  for (const auto& u : upper) EXPECT_STREQ(CFileEx::GetUpperFolder(u.path), u.want) << u.path;

  // A long path is taken whole, not cut at 259 characters.
  std::string longPath = "/x/" + std::string(300, 'd') + "/file.txt";
  EXPECT_STREQ(CFileEx::GetUpperFolder(longPath.c_str()), ("/x/" + std::string(300, 'd')).c_str());
}

TEST(CFileExPath, InPlaceEdits) {
  // The edits happen in place, which is why these are arrays and not pointers to literals. A run
  // of separators is halved, rounding up, and not folded to one: three become two, and five become
  // three.
  char pretty[] = "a\\\\\\b";
  CFileEx::PathMakePrettyA(pretty);
  EXPECT_STREQ(pretty, "a//b");
  char five[] = "x/////y";
  CFileEx::PathMakePrettyA(five);
  EXPECT_STREQ(five, "x///y");
  // The whole mixed run of separators at the end is removed, not just the last one.
  char tail[] = "a/b/\\/";
  CFileEx::RemoveTailPathSplitChar(tail);
  EXPECT_STREQ(tail, "a/b");
  CFileEx::RemoveTailPathSplitChar(nullptr);
  CFileEx::PathMakePrettyA(nullptr);
  EXPECT_EQ(CFileEx::IsPathSplitChar('\\'), 1);
  EXPECT_EQ(CFileEx::IsPathSplitChar(':'), 0);
}

using CFileExFs = TempDir;

TEST_F(CFileExFs, MkdirMakesParentsAndAcceptsExisting) {
  EXPECT_EQ(CFileEx::mkdir(P("a/b/c").c_str(), 0755), 0);
  EXPECT_EQ(CFileEx::PathIsDirectoryA(P("a/b/c").c_str()), 1);
  EXPECT_EQ(CFileEx::mkdir(P("a/b/c").c_str(), 0755), 0);
  EXPECT_EQ(CFileEx::mkdir((dir_ + "\\d\\e").c_str(), 0), 0);  // "\" separates too
  EXPECT_EQ(CFileEx::PathIsDirectoryA(P("d/e").c_str()), 1);
  EXPECT_EQ(CFileEx::MakeSureDirectoryPathExists(P("a/b").c_str()), 1);

  Write(P("file"), "x");
  // An existing path is accepted only if it is a folder; a plain file of that name is a failure,
  // and so is a file in the place of a parent.
  EXPECT_EQ(CFileEx::mkdir(P("file").c_str(), 0), -1);
  EXPECT_EQ(CFileEx::mkdir(P("file/sub").c_str(), 0), -1);
  EXPECT_EQ(CFileEx::MakeSureDirectoryPathExists(P("file/sub").c_str()), 0);
  EXPECT_EQ(CFileEx::mkdir("", 0), -1);
  EXPECT_EQ(CFileEx::mkdir(nullptr, 0), -1);
  EXPECT_EQ(CFileEx::PathIsDirectoryA(P("file").c_str()), 0);

  std::string deep = dir_;
  // Ten names of 8 characters and thirty of 9, slash included, add 350 characters to the path.
  for (int i = 0; i < 40; ++i) deep += "/folder" + std::to_string(i);  // well past 259
  EXPECT_EQ(CFileEx::mkdir(deep.c_str(), 0), 0);
  EXPECT_EQ(CFileEx::PathIsDirectoryA(deep.c_str()), 1);
}

TEST_F(CFileExFs, DeleteFilesAndFolders) {
  // Deleting something that is already gone counts as success, for files and for folders below.
  EXPECT_EQ(CFileEx::DeleteFileA(P("missing").c_str()), 0);
  Write(P("f"), "x");
  EXPECT_EQ(CFileEx::DeleteFileA(P("f").c_str()), 0);
  EXPECT_FALSE(Exists(P("f")));
  EXPECT_EQ(CFileEx::DeleteFolder(P("missing").c_str()), 0);
  ASSERT_EQ(CFileEx::mkdir(P("full/x").c_str(), 0), 0);
  EXPECT_EQ(CFileEx::DeleteFolder(P("full").c_str()), -1);
  // The same refusal to remove a folder with content as above, but reported as 0, because this
  // call uses 1 for success.
  EXPECT_EQ(CFileEx::RemoveDirectoryA(P("full").c_str()), 0);
  EXPECT_EQ(CFileEx::RemoveDirectoryA(P("full/x").c_str()), 1);
}

TEST_F(CFileExFs, DeleteParentFolderStopsAtContent) {
  ASSERT_EQ(CFileEx::mkdir(P("keep/a/b").c_str(), 0), 0);
  // This file ends the climb below. Without it the empty "keep" would be removed too and the climb
  // would go on upwards.
  Write(P("keep/other"), "x");
  Write(P("keep/a/b/f.mp4"), "x");
  ASSERT_EQ(CFileEx::DeleteFileA(P("keep/a/b/f.mp4").c_str()), 0);
  // Starts at the folder of the given file and removes empty folders upwards: "b", then "a", then
  // it fails on "keep". The -1 reports that stop and does not mean that nothing was deleted.
  EXPECT_EQ(CFileEx::DeleteParentFolder(P("keep/a/b/f.mp4").c_str()), -1);
  EXPECT_FALSE(Exists(P("keep/a")));
  EXPECT_TRUE(Exists(P("keep/other")));

  // A path that ends with a separator is a folder: it goes too.
  ASSERT_EQ(CFileEx::mkdir(P("keep/c/d").c_str(), 0), 0);
  EXPECT_EQ(CFileEx::DeleteParentFolder((P("keep\\c\\d") + "\\").c_str()), -1);
  EXPECT_FALSE(Exists(P("keep/c")));
  EXPECT_TRUE(Exists(P("keep")));
}

TEST_F(CFileExFs, DumpAndReadFile) {
  const char data[] = "hello";
  EXPECT_EQ(CFileEx::Dump(data, 5, P("new/sub/out.bin").c_str()), 0);  // folder created
  EXPECT_EQ(Read(P("new/sub/out.bin")), "hello");
  EXPECT_EQ(CFileEx::GetFileLength(P("new/sub/out.bin").c_str()), 5);

  // A length of zero returns -1 and yet leaves an empty file behind, so the result alone does not
  // tell whether the file exists.
  EXPECT_EQ(CFileEx::Dump(data, 0, P("empty.bin").c_str()), -1);
  EXPECT_TRUE(Exists(P("empty.bin")));
  EXPECT_EQ(Read(P("empty.bin")), "");
  EXPECT_EQ(CFileEx::Dump(CStringEx(), P("empty2.bin").c_str()), -1);
  EXPECT_TRUE(Exists(P("empty2.bin")));

  // Null data, a negative length and a null path are refused before any file is opened, which the
  // check on "x" confirms.
  EXPECT_EQ(CFileEx::Dump(nullptr, 5, P("x").c_str()), -1);
  EXPECT_EQ(CFileEx::Dump(data, -1, P("x").c_str()), -1);
  EXPECT_EQ(CFileEx::Dump(data, 5, nullptr), -1);
  EXPECT_FALSE(Exists(P("x")));
  EXPECT_EQ(CFileEx::Dump(data, 5, P("new").c_str()), -1);  // a folder is in the way

  CLineBuffer buf;
  EXPECT_EQ(CFileEx::ReadFile(P("new/sub/out.bin").c_str(), buf), 0);
  EXPECT_EQ(buf.GetActualDataLength(), 5);
  EXPECT_EQ(std::memcmp(buf.GetDataPointer(), "hello", 5), 0);
  EXPECT_EQ(CFileEx::Dump(buf, P("copy.bin").c_str()), 0);
  EXPECT_EQ(Read(P("copy.bin")), "hello");
  EXPECT_EQ(CFileEx::Dump(CStringEx("text"), P("str.txt").c_str()), 0);
  EXPECT_EQ(Read(P("str.txt")), "text");

  // The buffer still holds "hello" from the earlier read; reading an empty file succeeds and
  // resets its length to 0.
  EXPECT_EQ(CFileEx::ReadFile(P("empty.bin").c_str(), buf), 0);
  EXPECT_EQ(buf.GetActualDataLength(), 0);
  EXPECT_EQ(CFileEx::Dump(buf, P("none.bin").c_str()), -1);
  EXPECT_EQ(CFileEx::ReadFile(P("missing").c_str(), buf), -1);
}

TEST_F(CFileExFs, CreateFolderForBareFileNameMakesNoFolder) {
  // A bare name has no folder part, so there is nothing to make and the call succeeds. The next
  // check is relative to the working directory, not to the test's folder.
  EXPECT_EQ(CFileEx::CreateFolderForFile("bare-name-never-made.txt"), 1);
  EXPECT_FALSE(Exists("bare-name-never-made.txt"));
  EXPECT_EQ(CFileEx::CreateFolderForFile(P("x/y/f.txt").c_str()), 1);
  EXPECT_EQ(CFileEx::PathIsDirectoryA(P("x/y").c_str()), 1);
  EXPECT_FALSE(Exists(P("x/y/f.txt")));
}

TEST_F(CFileExFs, RenameAndMoveNeverReplace) {
  Write(P("a"), "A");
  Write(P("b"), "B");
  // POSIX rename() would silently replace "b". Here an existing target is an error, and both files
  // must keep their content.
  EXPECT_EQ(CFileEx::rename(P("a").c_str(), P("b").c_str()), -1);
  EXPECT_EQ(Read(P("a")), "A");
  EXPECT_EQ(Read(P("b")), "B");
  EXPECT_EQ(CFileEx::MoveFileA(P("a").c_str(), P("b").c_str()), -1);
  EXPECT_EQ(Read(P("a")), "A");
  EXPECT_EQ(Read(P("b")), "B");

  EXPECT_EQ(CFileEx::rename(P("a").c_str(), P("c").c_str()), 0);
  EXPECT_FALSE(Exists(P("a")));
  EXPECT_EQ(Read(P("c")), "A");
  EXPECT_EQ(CFileEx::MoveFileA((dir_ + "\\c").c_str(), P("d").c_str()), 0);
  EXPECT_EQ(Read(P("d")), "A");

  ASSERT_EQ(CFileEx::mkdir(P("dir1").c_str(), 0), 0);
  ASSERT_EQ(CFileEx::mkdir(P("dir2").c_str(), 0), 0);
  // POSIX would also let a folder replace an empty one, so this case needs its own check.
  EXPECT_EQ(CFileEx::MoveFileA(P("dir1").c_str(), P("dir2").c_str()), -1);  // even an empty folder stays
  EXPECT_EQ(CFileEx::MoveFileA(P("dir1").c_str(), P("dir3").c_str()), 0);
  EXPECT_EQ(CFileEx::rename(P("missing").c_str(), P("e").c_str()), -1);
  EXPECT_EQ(CFileEx::rename(nullptr, P("e").c_str()), -1);
}

TEST_F(CFileExFs, MoveAcrossFileSystemsCopies) {
  // The second file system is a small tmpfs in the test's folder, in a
  // mount namespace of its own.
  const int rc = vyrtest::RunInMountNamespace([&] {
    const std::string shm = P("tmpfs");
    ASSERT_TRUE(vyrtest::MountTmpfs(shm, 1024));
    struct stat here {}, there {};
    ASSERT_EQ(stat(dir_.c_str(), &here), 0);
    ASSERT_EQ(stat(shm.c_str(), &there), 0);
    // Differing devices are what make a plain rename fail with EXDEV; on one device the copying
    // path would not be reached.
    ASSERT_NE(here.st_dev, there.st_dev);
    const std::string other = shm + "/a";
    Write(other, "moved");
    // Seen from outside, the copy must look like a move: the content arrives and the source is
    // gone.
    EXPECT_EQ(CFileEx::MoveFileA(other.c_str(), P("m").c_str()), 0);
    EXPECT_FALSE(Exists(other));
    EXPECT_EQ(Read(P("m")), "moved");
    Write(other, "again");
    // The rule against replacing holds on the copying path too, and the refused source stays in
    // place for the rename below.
    EXPECT_EQ(CFileEx::MoveFileA(other.c_str(), P("m").c_str()), -1);
    EXPECT_EQ(Read(P("m")), "moved");
    EXPECT_EQ(CFileEx::rename(other.c_str(), P("n").c_str()), -1);  // rename does not copy
    vyrtest::Unmount(shm);
  });
  // Skips only for an ordinary user who may not create a mount namespace. As root the same result
  // goes on to the check below.
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a second file system";
  EXPECT_EQ(rc, 0);
}

TEST_F(CFileExFs, TmpFileModifyTimeAndLength) {
  const char* old = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may become invalid when setenv changes the
  // variable.
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  CStringEx tmp = CFileEx::CreateTmpFile();
  CStringEx tmp2 = CFileEx::CreateTmpFile();
  // Restored before the first ASSERT, which would return early and leave the changed TMPDIR to
  // later tests.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_FALSE(tmp.IsEmpty());
  EXPECT_NE(tmp, tmp2);
  EXPECT_EQ(std::string(CFileEx::GetUpperFolder(tmp)), dir_);
  std::string name = CFileEx::GetPathFileName(tmp).c_str();
  EXPECT_EQ(name.rfind("MG.", 0), 0u) << name;
  EXPECT_EQ(std::string(CFileEx::GetFileExt(tmp)), ".tmp");
  EXPECT_EQ(CFileEx::FileExists(tmp), 1);
  EXPECT_EQ(CFileEx::GetFileLength(tmp.c_str()), 0);

  EXPECT_EQ(CFileEx::SetFileModifyTime(tmp, 1458005405), 0);
  struct stat st {};
  ASSERT_EQ(stat(tmp, &st), 0);
  EXPECT_EQ(st.st_mtime, 1458005405);
  EXPECT_EQ(CFileEx::SetFileModifyTime(P("missing").c_str(), 1), -1);

  FILE* f = CFileEx::fopen(tmp, "r+b");
  ASSERT_NE(f, nullptr);
  fwrite("12345678", 1, 8, f);
  fseek(f, 3, SEEK_SET);
  // Measuring an open file must not disturb the caller: the position is 3 before and after.
  EXPECT_EQ(CFileEx::GetFileLength(f), 8);
  EXPECT_EQ(ftell(f), 3);
  fclose(f);
  EXPECT_EQ(CFileEx::fopen(P("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(CFileEx::fopen(nullptr, "rb"), nullptr);
  EXPECT_EQ(CFileEx::FileExists(P("missing").c_str()), 0);

  unsigned long total = 1, free = 1;
  EXPECT_EQ(CFileEx::GetFileSystemInfo(dir_.c_str(), total, free), -1);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(CFileEx::chmod(tmp, 0644), -1);
}

}  // namespace
