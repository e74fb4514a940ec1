#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/profile.h"
#include "support/temp_dir.h"

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("drives_test");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    mkdir((dir_ + "/d").c_str(), 0700);
    mkdir((dir_ + "/e").c_str(), 0700);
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
  platform::SetDriveTable({{'C', "/"}, {'D', dir_ + "/d"}, {'E', dir_ + "/e"}, {'F', dir_ + "/gone"}});
  ASSERT_EQ(platform::LogicalDrives().size(), 4u);
  EXPECT_EQ(platform::DriveFolder('d'), dir_ + "/d");
  EXPECT_EQ(platform::DriveFolder('Q'), "");
  EXPECT_EQ(platform::SystemDriveLetter(), 'C');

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
  uint64_t avail = 1, total = 1, free = 1;
  ASSERT_TRUE(platform::GetDriveSpace("D:", &avail, &total, &free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_LE(avail, free);
  EXPECT_FALSE(platform::GetDriveSpace("F", &avail, &total, &free));
  EXPECT_EQ(avail + total + free, 0u);
  EXPECT_FALSE(platform::GetDriveSpace("Q:", &avail, &total, &free));
}

TEST_F(DrivesTest, PathsBelongToTheLongestFolderPrefix) {
  platform::SetDriveTable({{'C', "/"}, {'D', dir_ + "/d"}, {'E', dir_ + "/d/e"}});
  const std::pair<std::string, char> paths[] = {
      {dir_ + "/d/Record/x.mp4", 'D'}, {dir_ + "/d/e/Record/x.mp4", 'E'}, {dir_ + "/d/e", 'E'},
      {dir_ + "/dd/x.mp4", 'C'},       {"/etc/passwd", 'C'},            {"e:/Record", 'E'},
      {"relative/x.mp4", 0},           {"", 0},
  };
  for (const auto& [path, letter] : paths) EXPECT_EQ(platform::DriveLetterOfPath(path), letter) << path;
}

TEST_F(DrivesTest, SpaceSourceStandsInForStatvfs) {
  platform::SetDriveTable({{'D', dir_ + "/d"}, {'E', dir_ + "/e"}});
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
  platform::SetDriveSpaceSource(nullptr);
  EXPECT_TRUE(platform::GetDriveSpace("E", &avail, &total, &free));
  EXPECT_GT(total, 3u);
}

TEST_F(DrivesTest, TableFromTheProfileElseDefaults) {
  const char* old = getenv("VYR_HOME");
  std::string saved = old ? old : "";
  setenv("VYR_HOME", (dir_ + "/home").c_str(), 1);
  auto drives = platform::LogicalDrives();
  ASSERT_GE(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].folder, "/");
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].folder, dir_ + "/home");
  for (size_t i = 2; i < drives.size(); ++i) EXPECT_EQ(drives[i].letter, 'C' + static_cast<char>(i));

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

}  // namespace
