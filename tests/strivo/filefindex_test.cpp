/*
 * Pins how CFileFindEx walks a folder. FindFile answers 1 if there is at least one entry but makes
 * none current; each FindNextFile steps to an entry and answers whether another one follows. A
 * caller therefore steps once before reading and still has to handle the entry for which the
 * answer is 0. The getters describe the current entry and fall back to zero values after Close.
 */
#include "filefindex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "support/temp_dir.h"

namespace {

class CFileFindExTest : public ::testing::Test {
 protected:

  // Sets the size with ftruncate and writes no data, so even a huge file takes hardly any disk
  // space. A failed ASSERT leaves only this helper, not the calling test.
  void File(const std::string& name, off_t size = 0) {
    int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  void Folder(const std::string& name) { ASSERT_EQ(mkdir((dir_ + "/" + name).c_str(), 0755), 0); }

  struct Entry {
    std::string name;
    int dir;
    int64_t size;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> List(CFileFindEx& finder, const std::string& folder) {
    std::vector<Entry> out;
    if (!finder.FindFile(folder.c_str())) return out;
    int more;
    // The entry is stored before the answer is tested; a plain while loop would lose the last one.
    do {
      more = finder.FindNextFile();
      out.push_back({finder.GetFileName().c_str(), finder.IsDirectory(), finder.GetLength()});
    } while (more);
    return out;
  }

  vyrtest::TempDir tmp_{"vyr-filefind"};
  std::string dir_ = tmp_.path();
};

TEST_F(CFileFindExTest, FilesFirstThenFoldersByNameWithoutCase) {
  File("b.txt", 3);
  File("A.txt", 1);
  Folder("a");
  Folder("C");
  Folder("b");
  File("c.TXT", 2);
  CFileFindEx finder;
  // Byte order would put "C" before "a"; the comparison ignores case within each group. The count
  // of six also shows that "." and ".." are left out.
  std::vector<Entry> want = {{"A.txt", 0, 1}, {"b.txt", 0, 3}, {"c.TXT", 0, 2},
                             {"a", 1, 4096}, {"b", 1, 4096}, {"C", 1, 4096}};
  std::vector<Entry> got = List(finder, dir_);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].dir, want[i].dir) << i;
    // The size of a folder depends on the file system, so only file sizes are compared.
    if (!want[i].dir) {
      EXPECT_EQ(got[i].size, want[i].size) << i;
    }
  }
  EXPECT_EQ(finder.IsDots(), 0);
}

TEST_F(CFileFindExTest, StepsAndTheLastEntry) {
  File("1");
  File("2");
  File("3");
  CFileFindEx finder;
  ASSERT_EQ(finder.FindFile(dir_.c_str()), 1);
  long asserts = CdtAssertCount();
  EXPECT_STREQ(finder.GetFileName(), "");  // nothing current yet
  EXPECT_GT(CdtAssertCount(), asserts);
  // Three files give the answers 1, 1, 0: the third step already stands on "3" and knows that
  // nothing follows.
  EXPECT_EQ(finder.FindNextFile(), 1);
  EXPECT_EQ(finder.FindNextFile(), 1);
  EXPECT_EQ(finder.FindNextFile(), 0);
  EXPECT_STREQ(finder.GetFileName(), "3");
  EXPECT_EQ(finder.FindNextFile(), 0);  // stays on the last
  EXPECT_STREQ(finder.GetFileName(), "3");
  int64_t t = 0;
  EXPECT_EQ(finder.GetCreationTime(t), 1);
  EXPECT_GT(t, 1458005405);
  finder.Close();
  EXPECT_EQ(finder.GetCreationTime(t), 0);
  EXPECT_EQ(finder.GetLength(), 0);
  EXPECT_EQ(finder.IsDirectory(), 0);
}

TEST_F(CFileFindExTest, EmptyMissingAndUnreadable) {
  CFileFindEx finder;
  // An empty folder gives the same 0 as a missing one, so the result does not tell them apart.
  EXPECT_EQ(finder.FindFile(dir_.c_str()), 0);
  EXPECT_EQ(finder.FindNextFile(), 0);
  EXPECT_STREQ(finder.GetFileName(), "");
  EXPECT_EQ(finder.FindFile((dir_ + "/missing").c_str()), 0);
  EXPECT_EQ(finder.FindFile(nullptr), 0);

  // A dangling link has no status: it is left out.
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), (dir_ + "/dangling").c_str()), 0);
  EXPECT_EQ(finder.FindFile(dir_.c_str()), 0);
  File("real");
  EXPECT_EQ(List(finder, dir_).size(), 1u);
}

TEST_F(CFileFindExTest, SizesAreSixtyFourBitAndBackslashesSeparate) {
  Folder("sub");
  // Cut to 32 bits this size would come back as 1073741831, that is 1 GiB + 7.
  const off_t big = 5LL * 1024 * 1024 * 1024 + 7;  // sparse
  File("sub/big.bin", big);
  CFileFindEx finder;
  std::vector<Entry> got = List(finder, dir_ + "\\sub");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "big.bin");
  EXPECT_EQ(got[0].size, big);
}

}  // namespace
