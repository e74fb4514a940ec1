/*
 * Checks how drive letters map to folders, how paths map back to letters, and how free space is
 * found for a drive or a folder. The drive table comes from SetDriveTable or, when none is set,
 * from the profile file or built-in defaults; the space figures come from the file system or from
 * a source the test sets. Table, space source and profile path are shared by the whole process, so
 * the fixture gives each test its own temporary folder and puts the table and profile path back
 * afterwards. The last test counts profile readings to show when the table is kept and when it is
 * read anew.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/profile.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"

namespace {

// A new file put in place by rename, as an editor saves.
void RenamedWrite(const std::string& path, const std::string& text) {
  // The rename swaps a finished file into place under a new inode, so a watcher that holds on to
  // the old inode would miss this change.
  const std::string aside = path + ".new";
  FILE* f = std::fopen(aside.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
}

// The same file's bytes rewritten.
void InPlaceWrite(const std::string& path, const std::string& text) {
  // Mode "r+" keeps the inode and does not truncate. The new text has to be as long as the old
  // one, or the tail of the old text would stay in the file.
  FILE* f = std::fopen(path.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The file's modification time set `seconds` back.
void Age(const std::string& path, int seconds) {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // The first entry is the access time, the second the modification time, here in whole seconds.
  const timespec times[2] = {now, {now.tv_sec - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the template itself, so the string must be writable and
    // is copied only afterwards.
    std::string tmpl = vyrtest::TempTemplate("drives_test");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Only d and e are made. The tests use "gone" as a drive folder that does not exist.
    mkdir((dir_ + "/d").c_str(), 0700);
    mkdir((dir_ + "/e").c_str(), 0700);
    // The file does not exist yet, so a test that sets no table starts from the defaults until it
    // writes a profile.
    platform::SetAppProfilePath(dir_ + "/profile.ini");
  }
  void TearDown() override {
    platform::SetDriveTable({});
    platform::SetAppProfilePath("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
};

TEST_F(DrivesTest, InjectedTableMapsLettersAndPaths) {
  // F stays in the table although its folder is missing: the table lists four drives, and only the
  // type and space calls tell that F is gone.
  platform::SetDriveTable({{'C', "/"}, {'D', dir_ + "/d"}, {'E', dir_ + "/e"}, {'F', dir_ + "/gone"}});
  ASSERT_EQ(platform::LogicalDrives().size(), 4u);
  EXPECT_EQ(platform::DriveFolder('d'), dir_ + "/d");
  EXPECT_EQ(platform::DriveFolder('Q'), "");
  EXPECT_EQ(platform::SystemDriveLetter(), 'C');

  // Either slash and either letter case are accepted. An unknown letter gives an empty path, while
  // a path without a letter only has its backslashes turned.
  const std::pair<std::string, std::string> paths[] = {
      {"D:/Record", dir_ + "/d/Record"}, {"d:\\Snap\\x.jpg", dir_ + "/d/Snap/x.jpg"},
      {"D:", dir_ + "/d"},               {"C:/Record", "/Record"},
      {"Q:/Record", ""},                 {"/abs\\path", "/abs/path"},
  };
  for (const auto& [in, out] : paths) EXPECT_EQ(platform::MapDrivePath(in), out) << in;

  EXPECT_EQ(platform::GetDriveType("C:"), platform::DriveType::kFixed) << "/ holds the system";
  EXPECT_NE(platform::GetDriveType("D"), platform::DriveType::kNoRootDir);
  EXPECT_NE(platform::GetDriveType("d:\\"), platform::DriveType::kNoRootDir);
  EXPECT_EQ(platform::GetDriveType("F:"), platform::DriveType::kNoRootDir);
  EXPECT_EQ(platform::GetDriveType("Q:"), platform::DriveType::kNoRootDir);
  EXPECT_EQ(platform::GetDriveType("DD"), platform::DriveType::kNoRootDir);
}

TEST_F(DrivesTest, FreeSpaceFromTheFolder) {
  platform::SetDriveTable({{'D', dir_ + "/d"}, {'F', dir_ + "/gone"}});
  // Starting at 1 shows that a failing call clears the outputs: the sum below is 0 only if they
  // were written.
  uint64_t avail = 1, total = 1, free = 1;
  ASSERT_TRUE(platform::GetDriveSpace("D:", &avail, &total, &free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // avail may be less than free, since a file system can hold blocks back for root.
  EXPECT_LE(avail, free);
  EXPECT_FALSE(platform::GetDriveSpace("F", &avail, &total, &free));
  EXPECT_EQ(avail + total + free, 0u);
  EXPECT_FALSE(platform::GetDriveSpace("Q:", &avail, &total, &free));
}

TEST_F(DrivesTest, PathsBelongToTheLongestFolderPrefix) {
  platform::SetDriveTable({{'C', "/"}, {'D', dir_ + "/d"}, {'E', dir_ + "/d/e"}});
  // A prefix counts only up to a whole path component: /dd/x.mp4 is not below /d and falls to C,
  // whose "/" holds every absolute path. /d/e lies in both D and E, and the longer folder wins. A
  // relative or empty path has no drive and gives 0.
  const std::pair<std::string, char> paths[] = {
      {dir_ + "/d/Record/x.mp4", 'D'}, {dir_ + "/d/e/Record/x.mp4", 'E'}, {dir_ + "/d/e", 'E'},
      {dir_ + "/dd/x.mp4", 'C'},       {"/etc/passwd", 'C'},            {"e:/Record", 'E'},
      {"relative/x.mp4", 0},           {"", 0},
  };
  for (const auto& [path, letter] : paths) EXPECT_EQ(platform::DriveLetterOfPath(path), letter) << path;
}

TEST_F(DrivesTest, SpaceSourceStandsInForStatvfs) {
  platform::SetDriveTable({{'D', dir_ + "/d"}, {'E', dir_ + "/e"}});
  // While a source is set its refusal is final: E exists on disk, yet GetDriveSpace fails for it
  // instead of asking the file system.
  platform::SetDriveSpaceSource([](char letter, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
    if (letter != 'D') return false;
    *a = 1;
    *t = 3;
    *f = 2;
    return true;
  });
  uint64_t avail = 9, total = 9, free = 9;
  EXPECT_TRUE(platform::GetDriveSpace("d:", &avail, &total, &free));
  EXPECT_EQ(avail, 1u);
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(free, 2u);
  EXPECT_FALSE(platform::GetDriveSpace("E", &avail, &total, &free));
  EXPECT_EQ(avail + total + free, 0u);
  // A null source brings the real figures back. The source is shared by the process, so leaving it
  // set would reach into later tests.
  platform::SetDriveSpaceSource(nullptr);
  EXPECT_TRUE(platform::GetDriveSpace("E", &avail, &total, &free));
  EXPECT_GT(total, 3u);
}

// A folder's space is that of the file system holding it: a mount below the
// drive's folder answers for itself, judged at the deepest part that
// exists; a drive gone answers nothing.
TEST_F(DrivesTest, AFoldersSpaceIsItsOwnFileSystems) {
  platform::SetDriveTable({{'D', dir_ + "/d"}, {'F', dir_ + "/gone"}});
  // Nothing below d exists yet, so the search climbs from Q01 through the date and Record up to d.
  EXPECT_EQ(platform::ExistingPartOf(dir_ + "/d/Record/2026.01.01/Q01"), dir_ + "/d");
  EXPECT_EQ(platform::ExistingPartOf(dir_ + "/d/"), dir_ + "/d");
  EXPECT_EQ(platform::ExistingPartOf("/no/such/folder"), "/");
  EXPECT_EQ(platform::ExistingPartOf(""), "");
  const int rc = vyrtest::RunInMountNamespace([&] {
    // The size is in KiB: 4096 of them make the 4096 * 1024 = 4194304 bytes expected as the total
    // below.
    ASSERT_TRUE(vyrtest::MountTmpfs(dir_ + "/d/Record", 4096));
    uint64_t avail = 0, total = 0, free = 0;
    ASSERT_TRUE(platform::GetDriveSpace("D", &avail, &total, &free));
    const uint64_t driveTotal = total;
    ASSERT_TRUE(platform::GetFolderSpace("D:/Record/2026.01.01/Q01", &avail, &total, &free));
    EXPECT_EQ(total, 4096u * 1024u);
    EXPECT_NE(total, driveTotal);
    ASSERT_TRUE(platform::GetFolderSpace(dir_ + "/d/Record", &avail, &total, &free));
    EXPECT_EQ(total, 4096u * 1024u);
    // The temporary folder above "gone" exists, but its space must not be reported for F: the
    // drive's own folder has to be there.
    EXPECT_FALSE(platform::GetFolderSpace("F:/Record", &avail, &total, &free));
    EXPECT_EQ(avail + total + free, 0u);
    EXPECT_FALSE(platform::GetFolderSpace("/nowhere/at/all", &avail, &total, &free)) << "no drive holds it";
    // The test source answers with the drive's letter and the folder that exists.
    static std::string seen;
    // The lambda captures nothing, which it can do because seen is static.
    platform::SetDriveSpaceSource([](char letter, const std::string& folder, uint64_t* a, uint64_t* t, uint64_t* f) {
      seen = std::string(1, letter) + " " + folder;
      *a = *t = *f = 7;
      return true;
    });
    EXPECT_TRUE(platform::GetFolderSpace("D:/Record/x", &avail, &total, &free));
    EXPECT_EQ(seen, "D " + dir_ + "/d/Record");
    platform::SetDriveSpaceSource(nullptr);
    vyrtest::Unmount(dir_ + "/d/Record");
  });
  // Only a non-root run may skip. As root a namespace that cannot be made goes on to the check of
  // rc.
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

TEST_F(DrivesTest, TableFromTheProfileElseDefaults) {
  const char* old = getenv("VYR_HOME");
  // The value is copied before setenv, which may make the pointer from getenv invalid.
  std::string saved = old ? old : "";
  setenv("VYR_HOME", (dir_ + "/home").c_str(), 1);
  auto drives = platform::LogicalDrives();
  ASSERT_GE(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].folder, "/");
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].folder, dir_ + "/home");
  // Further drives take the letters that follow without a gap: index 2 is E, index 3 is F.
  for (size_t i = 2; i < drives.size(); ++i) EXPECT_EQ(drives[i].letter, 'C' + static_cast<char>(i));

  // The entries are written as e then D, one in lower case and with a slash at the end. They come
  // back in letter order, in upper case and without the slash, and they replace the defaults
  // instead of adding to them.
  platform::AppProfile().WriteString("Drives", "e", dir_ + "/e/");
  platform::AppProfile().WriteString("Drives", "D", dir_ + "/d");
  drives = platform::LogicalDrives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'D');
  EXPECT_EQ(drives[1].folder, dir_ + "/e");
  EXPECT_EQ(platform::SystemDriveLetter(), 'C');  // none maps "/"
  if (old) setenv("VYR_HOME", saved.c_str(), 1);
  else unsetenv("VYR_HOME");
}

// Looking drives up does not read the profile again; each change of the
// file is seen at the next look, whatever made it.
TEST_F(DrivesTest, TheProfilesTableIsReadOnceAndAgainOnlyWhenTheFileChanges) {
  const std::string profile = dir_ + "/profile.ini";
  uint64_t avail = 0, total = 0, free = 0;
  // A disk check's looks, ten times over: at most one reading of a file
  // last written `age` seconds ago.
  auto checks = [&](int age) {
    ASSERT_NO_FATAL_FAILURE(Age(profile, age));
    // Setting the time back is itself a change, so this look may read the file once. The count is
    // taken after it, and the 10 * 26 * 2 = 520 lookups that follow must add nothing.
    platform::DriveFolder('D');
    const int reads = platform::ProfileDriveTableReads();
    for (int check = 0; check < 10; ++check) {
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        platform::GetDriveSpace(std::string(1, letter) + ":", &avail, &total, &free);
        platform::DriveFolder(letter);
      }
    }
    EXPECT_EQ(platform::ProfileDriveTableReads(), reads) << "no reading without a change";
  };
  platform::AppProfile().WriteString("Drives", "D", dir_ + "/d");
  ASSERT_EQ(platform::DriveFolder('D'), dir_ + "/d");
  checks(3600);

  // The order matters, as each change starts from the file the one before it left. E goes from /e
  // to /d, then the two rewrites of equal length swap the folders of D and E and swap them back.
  const struct {
    const char* name;
    std::function<void()> change;
    char letter;
    std::string folder;
  } changes[] = {
      {"a write through the profile", [&] { platform::AppProfile().WriteString("Drives", "E", dir_ + "/e"); }, 'E',
       dir_ + "/e"},
      {"a new file put in its place", [&] { RenamedWrite(profile, "[Drives]\nD=" + dir_ + "/d\nE=" + dir_ + "/d\n"); },
       'E', dir_ + "/d"},
      {"an edit in place of the same size",
       [&] { InPlaceWrite(profile, "[Drives]\nD=" + dir_ + "/e\nE=" + dir_ + "/d\n"); }, 'D', dir_ + "/e"},
      {"again at once", [&] { InPlaceWrite(profile, "[Drives]\nD=" + dir_ + "/d\nE=" + dir_ + "/e\n"); }, 'D',
       dir_ + "/d"},
  };
  // The age drops by one each round (3000, 2999, 2998, 2997), so the modification time differs
  // from round to round.
  int age = 3000;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    // This look comes right after the change, before checks() alters the time, so the change must
    // be noticed from the write alone.
    EXPECT_EQ(platform::DriveFolder(c.letter), c.folder);
    checks(age--);
    EXPECT_EQ(platform::DriveFolder(c.letter), c.folder);
  }
  unlink(profile.c_str());
  EXPECT_EQ(platform::DriveFolder('C'), "/") << "the defaults once the file is gone";
}

}  // namespace
