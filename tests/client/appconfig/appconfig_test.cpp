#include "AppConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTools.h"
#include "IniConfig.h"
#include "client/support/client_env.h"
#include "platform/drives.h"
#include "strivo/support/fake_trace_viewer.h"
#include "support/mount_namespace.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCanary[] = "Canary-pw-7f3a9";

class AppConfigTest : public ::testing::Test {
 protected:
  // Every trace of the test goes to the viewer; none may carry a secret.
  void TearDown() override {
    for (const auto& line : viewer_.Lines()) {
      EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
      EXPECT_EQ(line.find("vyrp1:"), std::string::npos) << line;
    }
  }
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  ClientEnv env_;
};

TEST_F(AppConfigTest, IniConfigValues) {
  ClientEnv::WriteFile(env_.ini(),
                       "[S]\nzero=0\none=1\ntwo=2\nneg=-1\nword=abc\nlead=12ab\n"
                       "ok=" + std::string(CIniConfig::kTooLong - 1, 'x') + "\n"
                       "big=" + std::string(CIniConfig::kTooLong, 'y') + "\n");
  CIniConfig ini(GetIniPath());
  const std::pair<const char*, bool> bools[] = {{"zero", false}, {"one", true}, {"two", true}, {"neg", true}};
  for (const auto& [key, value] : bools) EXPECT_EQ(ini.GetBool("s", key, !value), value) << key;
  for (const char* key : {"missing", "word", "lead"}) {
    EXPECT_TRUE(ini.GetBool("S", key, true)) << key;
    EXPECT_FALSE(ini.GetBool("S", key, false)) << key;
  }
  EXPECT_EQ(ini.GetString("S", "missing", "def"), "def");
  EXPECT_EQ(ini.GetString("S", "ok", "").size(), CIniConfig::kTooLong - 1);

  ASSERT_TRUE(viewer_.listening());
  EXPECT_EQ(ini.GetString("S", "big", "def"), "");
  std::string line = viewer_.WaitForLine("too long", 5000);
  FakeTraceViewer::Line parsed;
  ASSERT_TRUE(FakeTraceViewer::Parse(line, &parsed));
  EXPECT_EQ(parsed.message, "GetPrivateProfileString fail,[big] too long");
  EXPECT_EQ(parsed.level, 5);

  EXPECT_TRUE(ini.WriteInt("New", "n", -42));
  EXPECT_TRUE(ini.WriteBool("New", "b", true));
  EXPECT_TRUE(ini.WriteBool("New", "c", false));
  EXPECT_NE(ClientEnv::ReadFile(env_.ini()).find("[New]\nn=-42\nb=1\nc=0\n"), std::string::npos);
}

// Every number of vyr.ini has its range: a stored value outside it reads as
// the caller's default, with a trace; keys without a range read as stored.
TEST_F(AppConfigTest, NumbersOutsideTheirRangeReadAsTheDefault) {
  struct Case {
    const char* section;
    const char* key;
    const char* stored;
    int def;
    int want;
  } cases[] = {
      {"Setting", "RecordSwitchMinute", "0", 10, 10},            // a new file at every tick
      {"Setting", "RecordSwitchMinute", "-5", 10, 10},           // never by time
      {"Setting", "RecordSwitchMinute", "99999999999", 10, 10},  // minutes * 60 would overflow
      {"Setting", "RecordSwitchMinute", "1441", 10, 10},
      {"Setting", "RecordSwitchMinute", "1", 10, 1},
      {"Setting", "RecordSwitchMinute", "1440", 10, 1440},
      {"setting", "RECORDSWITCHMINUTE", "x", 10, 10},            // no number at all
      {"Setting", "mPollInterval", "0", 10, 10},
      {"Setting", "mPollInterval", "3", 10, 3},
      {"Setting", "mPollInterval", "3601", 10, 10},
      {"Setting", "DiskReservedSpace", "-1", 200, 200},
      {"Setting", "DiskReservedSpace", "0", 200, 0},
      {"Setting", "DiskReservedSpace", "2147483647", 200, 200},  // + 10 MB would overflow
      {"Setting", "nOptionActivePage", "2", 0, 2},
      {"Setting", "nOptionActivePage", "3", 0, 0},
      {"Settings", "lcid", "1033", 2052, 1033},
      {"Settings", "lcid", "-5", 2052, 2052},
      {"Settings", "onvif_search", "3", 0, 0},
      {"ConsolePage", "Nail", "1", 0, 1},
      {"ConsolePage", "push", "-1", 0, 0},
      {"PlayerPage", "speed", "2097153", 65537, 2097153},  // 32X
      {"PlayerPage", "speed", "0", 65537, 65537},
      {"Finder", "CameraPort", "70000", 8002, 8002},
      {"Finder", "NvrReceivePort", "0", 10001, 10001},
      {"Finder", "AnswerPort", "0", 2010, 0},  // the system picks
      {"Finder", "OnvifPort", "65535", 3702, 65535},
      {"Other", "anything", "-5", 7, -5},
  };
  CIniConfig ini(GetIniPath());
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.section) + "/" + k.key + "=" + k.stored);
    ClientEnv::WriteFile(env_.ini(), std::string("[") + k.section + "]\n" + k.key + "=" + k.stored + "\n");
    EXPECT_EQ(ini.GetInt(k.section, k.key, k.def), k.want);
  }
  EXPECT_NE(viewer_.WaitForLine("[Setting]RecordSwitchMinute=-5 is out of range 1..1440, 10 used", 5000), "");
  EXPECT_NE(viewer_.WaitForLine("[Finder]CameraPort=70000 is out of range 1..65535, 8002 used", 5000), "");
}

// A value that is not a whole number reads as the default, with a trace,
// whatever the key's range, and loading and saving put the default back.
TEST_F(AppConfigTest, SettingsThatAreNotWholeNumbersReadAsTheDefault) {
  const char* const stored[] = {"abc", "12abc", "1 2", "0x10", "1e3", "12.5", "--3", "+", "-", "\"\"",
                                "2147483648", "-2147483649", "99999999999999999999", "١٢"};
  struct Key {
    const char* section;
    const char* key;
    int def;
  } keys[] = {
      {"Setting", "DiskReservedSpace", 200},  // 0 is in range: "abc" must not mean 0 MB
      {"Setting", "RecordSwitchMinute", 10},
      {"Settings", "lcid", 2052},
      {"Finder", "AnswerPort", 2010},
      {"Other", "anything", 7},  // no range
  };
  CIniConfig ini(GetIniPath());
  for (const Key& k : keys) {
    for (const char* value : stored) {
      SCOPED_TRACE(std::string(k.section) + "/" + k.key + "=" + value);
      ClientEnv::WriteFile(env_.ini(), std::string("[") + k.section + "]\n" + k.key + "=" + value + "\n");
      EXPECT_EQ(ini.GetInt(k.section, k.key, k.def), k.def);
    }
  }
  // Whole numbers in every spelling the file may hold still read.
  const std::pair<const char*, int> whole[] = {{"5", 5}, {"+5", 5}, {"-5", -5}, {"007", 7}, {" 9 ", 9},
                                               {"\"11\"", 11}, {"2147483647", 2147483647}};
  for (const auto& [value, want] : whole) {
    ClientEnv::WriteFile(env_.ini(), std::string("[Other]\nanything=") + value + "\n");
    EXPECT_EQ(ini.GetInt("Other", "anything", 1), want) << value;
  }
  EXPECT_NE(viewer_.WaitForLine("[Setting]DiskReservedSpace=abc is not a whole number, 200 used", 5000), "");
  EXPECT_NE(viewer_.WaitForLine("[Settings]lcid=12abc is not a whole number, 2052 used", 5000), "");

  ClientEnv::WriteFile(env_.ini(),
                       "[Setting]\nDiskReservedSpace=abc\nRecordSwitchMinute=12abc\nmPollInterval=3x\n"
                       "RecycleStorage=yes\n");
  AppConfig c;
  ASSERT_EQ(c.Load(), 0);
  EXPECT_EQ(c.DiskReservedSpace, 200);
  EXPECT_EQ(c.RecordSwitchMinute, 10);
  EXPECT_EQ(c.mPollInterval, 10);
  EXPECT_EQ(c.RecycleStorage, AppConfig().RecycleStorage);
  ASSERT_EQ(c.Save(), 0);
  const std::string text = ClientEnv::ReadFile(env_.ini());
  for (const char* line : {"\nDiskReservedSpace=200\n", "\nRecordSwitchMinute=10\n", "\nmPollInterval=10\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// RecordSwitchMinute=-5 and the like load as the defaults, and nothing out of
// range is saved back.
TEST_F(AppConfigTest, OutOfRangeSettingsLoadAsDefaultsAndAreNeverWritten) {
  ClientEnv::WriteFile(env_.ini(), "[Setting]\nRecordSwitchMinute=-5\nmPollInterval=0\nDiskReservedSpace=-200\n");
  AppConfig c;
  ASSERT_EQ(c.Load(), 0);
  EXPECT_EQ(c.RecordSwitchMinute, 10);
  EXPECT_EQ(c.mPollInterval, 10);
  EXPECT_EQ(c.DiskReservedSpace, 200);
  ASSERT_EQ(c.Save(), 0);
  std::string text = ClientEnv::ReadFile(env_.ini());
  for (const char* line : {"\nRecordSwitchMinute=10\n", "\nmPollInterval=10\n", "\nDiskReservedSpace=200\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  c.RecordSwitchMinute = 0;
  EXPECT_EQ(c.Save(), -1);
  EXPECT_NE(ClientEnv::ReadFile(env_.ini()).find("\nRecordSwitchMinute=10\n"), std::string::npos);
  CIniConfig ini(GetIniPath());
  EXPECT_FALSE(ini.WriteInt("Finder", "CameraPort", 70000));
  EXPECT_EQ(ClientEnv::ReadFile(env_.ini()).find("CameraPort"), std::string::npos);
  EXPECT_TRUE(ini.WriteInt("Finder", "CameraPort", 8002));
  EXPECT_EQ(ini.GetInt("Finder", "CameraPort", 1), 8002);
}

TEST_F(AppConfigTest, DefaultsFromAMissingFile) {
  AppConfig c;
  EXPECT_EQ(c.diskConfig, "C0D1E1");  // the system drive is left out
  EXPECT_EQ(c.disk, "D");
  ASSERT_EQ(c.Load(), 0);
  EXPECT_FALSE(fs::exists(env_.ini()));  // reading makes nothing
  EXPECT_EQ(c.diskConfig, "C0D1E1");
  EXPECT_EQ(c.RecordFolderName, "Record");
  EXPECT_EQ(c.SnapFolderName, "Snap");
  EXPECT_TRUE(c.RecordMainStream);
  EXPECT_EQ(c.mPollInterval, 10);
  EXPECT_EQ(c.mMailUser, "");
  EXPECT_EQ(c.mMailPassword, "");
  EXPECT_EQ(c.DiskReservedSpace, 200);
  EXPECT_EQ(c.RecordSwitchMinute, 10);
  EXPECT_TRUE(c.RecycleStorage);
  EXPECT_EQ(c.mAlarmRecordSeconds, 20);
  EXPECT_TRUE(c.AutoSyncDeviceTime);

  ASSERT_EQ(c.Save(), 0);  // the first write makes the file, keys in order
  std::string text = ClientEnv::ReadFile(env_.ini());
  EXPECT_EQ(text.substr(0, text.find("mMailPassword=")),
            "[Setting]\ndiskConfig=C0D1E1\ndisk=D\nAutoSyncDeviceTime=1\nRecordMainStream=1\n"
            "RecycleStorage=1\nmPollInterval=10\nmMailUser=\n");
  EXPECT_NE(text.find("\nRecordSwitchMinute=10\nDiskReservedSpace=200\nRecordFolderName=Record\n"
                      "SnapFolderName=Snap\n"),
            std::string::npos);
  EXPECT_EQ(text.find("alarm"), std::string::npos);
}

TEST_F(AppConfigTest, LoadRepairsDrivesAndEmptyFolderNames) {
  struct Case {
    const char* diskConfig;
    const char* disk;
    const char* wantConfig;
    const char* wantDisk;
  } cases[] = {
      {"C0D1E1", "E", "C0D1E1", "E"},
      {"C0D1Z1", "D", "C0D1", "D"},        // a drive that went away is dropped
      {"C0D1Z1", "Z", "C0D1E1", "D"},      // the current one went: defaults
      {"C0D", "D", "C0D1E1", "D"},         // odd length
      {"", "", "C0D1E1", "D"},
      {"C0D0E1", "D", "C0D1E1", "D"},      // current drive not enabled
  };
  for (const Case& k : cases) {
    ClientEnv::WriteFile(env_.ini(), std::string("[Setting]\ndiskConfig=") + k.diskConfig + "\ndisk=" + k.disk +
                                         "\nRecordFolderName=\nSnapFolderName=\nmPollInterval=3\n");
    AppConfig c;
    c.Load();
    EXPECT_EQ(c.diskConfig, k.wantConfig) << k.diskConfig << "/" << k.disk;
    EXPECT_EQ(c.disk, k.wantDisk) << k.diskConfig << "/" << k.disk;
    EXPECT_EQ(c.RecordFolderName, "Record");
    EXPECT_EQ(c.SnapFolderName, "Snap");
    EXPECT_EQ(c.mPollInterval, 3);
  }
}

TEST_F(AppConfigTest, ResetOverDriveTables) {
  struct Case {
    std::vector<char> letters;
    const char* config;
    const char* disk;
  } cases[] = {
      {{'C'}, "C1", "C"},                      // one drive stays enabled
      {{'A', 'B', 'C', 'D'}, "C0D1", "D"},     // A and B never
      {{'C', 'D', 'E'}, "C0D1E1", "D"},
      {{'D', 'E'}, "D1E1", "D"},               // no system drive among them
      {{'A', 'B'}, "", ""},                  // nothing to record on
  };
  for (const Case& k : cases) {
    std::vector<platform::DriveEntry> table;
    for (char l : k.letters) table.push_back({l, l == 'C' ? "/" : env_.drive('D')});
    platform::SetDriveTable(table);
    DiskConfig d;
    d.Reset();
    EXPECT_EQ(d.diskConfig, k.config);
    EXPECT_EQ(d.GetCurrentDrive(), k.disk);
  }
}

TEST_F(AppConfigTest, RoundTripKeepsEveryValueAndProtectsTheMailPassword) {
  AppConfig c;
  c.diskConfig = "C0D1E1";
  c.disk = "E";
  c.RecordFolderName = "Rec";
  c.SnapFolderName = "Pics";
  c.RecordMainStream = false;
  c.mPollInterval = 7;
  c.mMailUser = "ops@example.com";
  c.mMailPassword = kCanary;
  c.DiskReservedSpace = 1024;
  c.RecordSwitchMinute = 30;
  c.RecycleStorage = false;
  c.AutoSyncDeviceTime = false;
  ASSERT_EQ(c.Save(), 0);
  std::string text = ClientEnv::ReadFile(env_.ini());
  EXPECT_EQ(text.find(kCanary), std::string::npos);
  EXPECT_NE(text.find("mMailPassword=vyrp1:"), std::string::npos);

  AppConfig back;
  back.Load();
  EXPECT_EQ(back.diskConfig, "C0D1E1");
  EXPECT_EQ(back.disk, "E");
  EXPECT_EQ(back.RecordFolderName, "Rec");
  EXPECT_EQ(back.SnapFolderName, "Pics");
  EXPECT_FALSE(back.RecordMainStream);
  EXPECT_EQ(back.mPollInterval, 7);
  EXPECT_EQ(back.mMailUser, "ops@example.com");
  EXPECT_EQ(back.mMailPassword, kCanary);
  EXPECT_EQ(back.DiskReservedSpace, 1024);
  EXPECT_EQ(back.RecordSwitchMinute, 30);
  EXPECT_FALSE(back.RecycleStorage);
  EXPECT_FALSE(back.AutoSyncDeviceTime);
}

TEST_F(AppConfigTest, PasswordsAreNeverStoredInClear) {
  ClientEnv::WriteFile(env_.ini(), std::string("[LoginDlg]\nuser=admin\npassword=") + kCanary + "\n");
  CIniConfig ini(GetIniPath());
  EXPECT_EQ(ini.GetString("LoginDlg", "password", ""), kCanary);  // clear legacy value
  ASSERT_TRUE(ini.WriteString("LoginDlg", "password", ini.GetString("LoginDlg", "password", "")));
  std::string text = ClientEnv::ReadFile(env_.ini());
  EXPECT_EQ(text.find(kCanary), std::string::npos);
  EXPECT_NE(text.find("password=vyrp1:"), std::string::npos);
  EXPECT_EQ(ini.GetString("loginDlg", "PASSWORD", ""), kCanary);
  ASSERT_TRUE(ini.WriteString("Setting", "mMailPassword", kCanary));
  EXPECT_EQ(ClientEnv::ReadFile(env_.ini()).find(kCanary), std::string::npos);

  // A value under another key reads as empty and stays in the file.
  std::string key = env_.config() + "/Ovra/protect.key";
  ASSERT_EQ(unlink(key.c_str()), 0);
  ClientEnv::WriteFile(key, std::string(32, 'k'));
  std::string before = ClientEnv::ReadFile(env_.ini());
  EXPECT_EQ(ini.GetString("LoginDlg", "password", "def"), "");
  std::string line = viewer_.WaitForLine("unprotect", 5000);
  EXPECT_NE(line.find("[password]"), std::string::npos);
  EXPECT_EQ(ClientEnv::ReadFile(env_.ini()), before);

  // Truncated: empty, never the stored text.
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\npassword=vyrp1:AAAA\n");
  EXPECT_EQ(ini.GetString("LoginDlg", "password", "def"), "");

  // Without a usable key nothing is written at all.
  ASSERT_EQ(unlink(key.c_str()), 0);
  ASSERT_EQ(mkdir(key.c_str(), 0700), 0);  // a key that cannot be read as one
  EXPECT_FALSE(ini.WriteString("LoginDlg", "password", kCanary));
  EXPECT_EQ(ClientEnv::ReadFile(env_.ini()), "[LoginDlg]\npassword=vyrp1:AAAA\n");
  EXPECT_TRUE(ini.WriteString("LoginDlg", "user", "bob"));  // other keys are not held up
}

TEST_F(AppConfigTest, UnwritableProgramFolderFailsAndSaysSo) {
  ClientEnv::WriteFile(env_.root() + "/blocker", "x");
  setenv("VYR_HOME", (env_.root() + "/blocker/home").c_str(), 1);  // a file where a folder must go
  AppConfig c;
  c.mMailPassword = kCanary;
  EXPECT_EQ(c.Save(), -1);
  EXPECT_NE(viewer_.WaitForLine("fail to save", 5000), "");
  CIniConfig ini(GetIniPath());
  EXPECT_FALSE(ini.WriteInt("S", "k", 1));
  setenv("VYR_HOME", env_.home().c_str(), 1);
}

TEST_F(AppConfigTest, FoldersOnTheCurrentDrive) {
  AppConfig c;
  c.disk = "E";
  EXPECT_EQ(c.GetRecordDir(), env_.drive('E') + "/Record");
  EXPECT_FALSE(fs::exists(env_.drive('E') + "/Record")) << "a getter makes nothing";
  EXPECT_EQ(c.MakeRecordDir(), env_.drive('E') + "/Record");
  EXPECT_TRUE(fs::is_directory(env_.drive('E') + "/Record"));
  EXPECT_EQ(c.MakeSnapDir(), env_.drive('E') + "/Snap");
  EXPECT_TRUE(fs::is_directory(env_.drive('E') + "/Snap"));
  c.SnapFolderName = "../../escape";
  EXPECT_EQ(c.GetSnapDir(), env_.drive('E') + "/.._.._escape");  // stays on the drive
  c.disk = "";
  EXPECT_EQ(c.GetRecordDir(), "");
}

TEST_F(AppConfigTest, PoorDiskSpace) {
  AppConfig c;
  c.disk = "Q";  // not mapped: its space cannot be read, which is not poor
  EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kUnknown);
  EXPECT_FALSE(c.IsPoorDiskSpace());
  EXPECT_FALSE(c.CanStartRecord());
  c.disk = "";
  EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kUnknown);

  c.disk = "D";
  // Free space moves with other writers: retry until two readings agree.
  bool checked = false;
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    int before, after, t, f;
    GetDiskSpaceMB("D", &before, &t, &f);
    c.DiskReservedSpace = before;
    bool poorAtEqual = c.IsPoorDiskSpace();
    c.DiskReservedSpace = before - 1;
    bool poorBelow = c.IsPoorDiskSpace();
    // Every reading of the try lies between the two that must agree.
    bool canStart = c.CanStartRecord();
    GetDiskSpaceMB("D:", &after, &t, &f);
    if (before != after) continue;
    EXPECT_TRUE(poorAtEqual);
    EXPECT_FALSE(poorBelow);
    EXPECT_TRUE(canStart);
    c.mRecordHeld = true;
    EXPECT_FALSE(c.CanStartRecord());
    c.mRecordHeld = false;
    checked = true;
  }
  EXPECT_TRUE(checked);
  c.DiskReservedSpace = INT32_MAX;
  EXPECT_TRUE(c.IsPoorDiskSpace());
  FakeTraceViewer::Line parsed;
  ASSERT_TRUE(FakeTraceViewer::Parse(viewer_.WaitForLine("IsPoorDiskSpace", 5000), &parsed));
  EXPECT_EQ(parsed.message, "D IsPoorDiskSpace()");
  EXPECT_EQ(parsed.level, 3);
  int a = 1, t = 1, f = 1;
  EXPECT_EQ(GetDiskSpaceMB("Q", &a, &t, &f), -1);
  EXPECT_EQ(a + t + f, 0);
}

// Free megabytes per drive letter, as the space seam reports them.
int g_freeMB[26];
bool FakeSpace(char letter, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  const int mb = g_freeMB[letter - 'A'];
  if (mb < 0) return false;
  // Root's reserve of 500 MB on top: a program running as a user cannot have it.
  *a = static_cast<uint64_t>(mb) << 20;
  *f = static_cast<uint64_t>(mb + 500) << 20;
  *t = 100000ull << 20;
  return true;
}

TEST_F(AppConfigTest, FindNextDriveWrapsFromTheCurrentOne) {
  platform::SetDriveTable({{'C', "/"}, {'D', env_.drive('D')}, {'E', env_.drive('E')}, {'F', env_.drive('E')}});
  platform::SetDriveSpaceSource(FakeSpace);
  struct Case {
    const char* config;
    const char* disk;
    int freeC, freeD, freeE, freeF;
    int want;
    const char* wantDisk;
  } cases[] = {
      {"C0D1E1F1", "D", 9999, 300, 100, 500, 1, "D"},   // the current one still has room
      {"C0D1E1F1", "E", 9999, 300, 100, 500, 1, "F"},
      {"C0D1E1F1", "F", 9999, 300, 100, 100, 1, "D"},   // wraps around
      {"C0D1E1F1", "D", 9999, 100, 100, 100, 0, "D"},   // C is disabled: nothing
      {"C0D1E0F1", "D", 9999, 100, 9999, 210, 1, "F"},  // exactly the minimum
      {"C0D1E1F1", "E", 9999, 100, 9999, -1, 1, "E"},
      {"C0D1E1F1", "D", 9999, 100, 100, -1, 0, "D"},    // an unreadable drive has nothing
      {"", "D", 9999, 9999, 9999, 9999, 0, "D"},
  };
  for (const Case& k : cases) {
    g_freeMB['C' - 'A'] = k.freeC;
    g_freeMB['D' - 'A'] = k.freeD;
    g_freeMB['E' - 'A'] = k.freeE;
    g_freeMB['F' - 'A'] = k.freeF;
    DiskConfig d;
    d.diskConfig = k.config;
    d.disk = k.disk;
    EXPECT_EQ(d.FindNextDrive(210), k.want) << k.config << " from " << k.disk;
    EXPECT_EQ(d.disk, k.wantDisk) << k.config << " from " << k.disk;
  }
  platform::SetDriveSpaceSource(nullptr);

  DiskConfig d;
  d.diskConfig = "C0D1E1";
  const std::pair<int, const char*> at[] = {{0, "C"}, {1, "D"}, {2, "E"}, {3, ""}, {-1, ""}};
  for (const auto& [index, letter] : at) EXPECT_EQ(d.GetDriveAt(index), letter) << index;
  EXPECT_FALSE(d.IsDriveEnabled("C"));
  EXPECT_TRUE(d.IsDriveEnabled("D"));
  EXPECT_FALSE(d.IsDriveEnabled("Q"));
  EXPECT_FALSE(d.IsDriveEnabled(""));

  struct Flag {
    const char* letter;
    bool on;
    int result;
    const char* text;
  } flags[] = {{"c", true, 0, "C1D1E1"}, {"D", false, 0, "C1D0E1"}, {"Q", true, -1, "C1D0E1"}, {"", true, -1, "C1D0E1"}};
  for (const Flag& f : flags) {
    EXPECT_EQ(d.SetDriveEnabled(f.letter, f.on), f.result) << f.letter;
    EXPECT_EQ(d.diskConfig, f.text) << f.letter;
  }
  // The drives of this test are plain folders, not labelled file systems.
  for (int index : {-1, 1, 3}) EXPECT_EQ(d.GetVolumeLabel(index), "") << index;
}

// The current drive, short of room, is never "another drive with room":
// the search starts after it and wraps around, passing it over.
TEST_F(AppConfigTest, FindAnotherDriveNeverTakesTheCurrentOne) {
  platform::SetDriveTable({{'C', "/"}, {'D', env_.drive('D')}, {'E', env_.drive('E')}, {'F', env_.drive('E')}});
  platform::SetDriveSpaceSource(FakeSpace);
  struct Case {
    const char* config;
    const char* disk;
    int freeD, freeE, freeF;
    int want;
    const char* wantDisk;
  } cases[] = {
      {"C0D1E1F1", "D", 300, 100, 500, 1, "F"},   // D has room, yet is the current one
      {"C0D1E1F1", "D", 300, 100, 100, 0, "D"},   // only the current one has room
      {"C0D1E1F1", "F", 300, 100, 9999, 1, "D"},  // wraps around
      {"C0D1E1", "E", 100, 9999, 0, 0, "E"},
      {"C0D1E1F1", "Z", 100, 300, 100, 1, "E"},   // no current entry: the first with room
  };
  for (const Case& k : cases) {
    g_freeMB['C' - 'A'] = 9999;
    g_freeMB['D' - 'A'] = k.freeD;
    g_freeMB['E' - 'A'] = k.freeE;
    g_freeMB['F' - 'A'] = k.freeF;
    DiskConfig d;
    d.diskConfig = k.config;
    d.disk = k.disk;
    EXPECT_EQ(d.FindAnotherDrive(210), k.want) << k.config << " from " << k.disk;
    EXPECT_EQ(d.disk, k.wantDisk) << k.config << " from " << k.disk;
    EXPECT_EQ(d.diskConfig, k.config) << "the enabled drives are as they were";
  }
  platform::SetDriveSpaceSource(nullptr);
}

TEST_F(AppConfigTest, DefaultDriveMapRecordsInTheProgramFolder) {
  platform::SetDriveTable({});  // the real map: C = "/", D = the program folder, then the mounts
  AppConfig c;
  EXPECT_EQ(c.diskConfig.substr(0, 4), "C0D1");
  EXPECT_EQ(c.disk, "D");
  EXPECT_EQ(c.GetRecordDir(), env_.home() + "/Record");
  EXPECT_EQ(c.MakeRecordDir(), env_.home() + "/Record");
  EXPECT_TRUE(fs::is_directory(env_.home() + "/Record"));
}

TEST_F(AppConfigTest, RemoveEmptyParentDirsKeepsTheDriveFolder) {
  std::string deep = env_.drive('D') + "/Record/2024-01-02/cam1";
  fs::create_directories(deep);
  fs::create_directories(env_.drive('D') + "/Record/keep");
  EXPECT_FALSE(RemoveEmptyParentDirs("D:/Record/2024-01-02/cam1/a.mp4"));  // Record is not empty
  EXPECT_FALSE(fs::exists(env_.drive('D') + "/Record/2024-01-02"));
  EXPECT_TRUE(fs::exists(env_.drive('D') + "/Record/keep"));
  fs::remove(env_.drive('D') + "/Record/keep");

  fs::create_directories(deep);
  EXPECT_TRUE(RemoveEmptyParentDirs(deep + "/a.mp4"));  // the same through the folder path
  EXPECT_FALSE(fs::exists(env_.drive('D') + "/Record"));
  EXPECT_TRUE(fs::is_directory(env_.drive('D')));
  EXPECT_TRUE(RemoveEmptyParentDirs("D:/a.mp4"));
  EXPECT_TRUE(fs::is_directory(env_.drive('D')));
  EXPECT_FALSE(RemoveEmptyParentDirs("Q:/x/a.mp4"));
}

TEST_F(AppConfigTest, DeleteDirectoryTreeNeverFollowsLinks) {
  std::string outside = env_.root() + "/outside";
  fs::create_directories(outside);
  ClientEnv::WriteFile(outside + "/precious", "keep");
  std::string tree = env_.drive('D') + "/Record";
  fs::create_directories(tree + "/a/b");
  ClientEnv::WriteFile(tree + "/a/b/f.mp4", "x");
  ClientEnv::WriteFile(tree + "/top.mp4", "x");
  fs::create_directory_symlink(outside, tree + "/a/link");
  fs::create_directory_symlink("..", tree + "/a/b/loop");
  fs::create_symlink("/nonexistent", tree + "/dangling");

  EXPECT_TRUE(DeleteDirectoryTree(tree));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ClientEnv::ReadFile(outside + "/precious"), "keep");

  EXPECT_FALSE(DeleteDirectoryTree(tree));  // gone
  fs::create_directory_symlink(outside, env_.drive('D') + "/alias");
  EXPECT_FALSE(DeleteDirectoryTree(env_.drive('D') + "/alias"));
  EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST_F(AppConfigTest, FormatPathCutsWithinThePathBuffer) {
  char out[kMaxPathBytes];
  EXPECT_EQ(FormatPath(out, "%s:/%s", "D", "Record"), 9);
  EXPECT_STREQ(out, "D:/Record");
  std::string e(300, 'a');
  EXPECT_EQ(FormatPath(out, "%s", e.c_str()), 259);
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // two bytes each
  int n = FormatPath(out, "xy%s", accents.c_str());
  EXPECT_EQ(n, 258);  // 2 + 128 characters; the 129th would be split by the cut
  EXPECT_EQ(static_cast<unsigned char>(out[n - 1]), 0xA9);
}

TEST(AppTools, TickAndFolders) {
  uint64_t a = SafeGetTickCount64();
  EXPECT_GE(SafeGetTickCount64(), a);
  ClientEnv env;
  EXPECT_EQ(GetModuleDir(), env.home());
  EXPECT_EQ(GetIniPath(), env.home() + "/vyr.ini");
}

}  // namespace

namespace {

// A drive that is a mount of its own goes away (unmounted) and comes back,
// in a mount namespace of the test: while it is away its folder is the bare
// mount point on the file system below, which is no drive: unknown, never
// poor, and no record folder is made there. Back, it is the drive again.
TEST_F(AppConfigTest, ARecordFolderIsNeverMadeUnderAMountThatWentAway) {
  const std::string mnt = env_.drive('E');
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_TRUE(vyrtest::MountTmpfs(mnt, 4096));
    AppConfig c;
    c.diskConfig = "C0D1E1";
    c.disk = "E";
    c.DiskReservedSpace = 1;
    EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kRoom);
    EXPECT_EQ(c.MakeRecordDir(), mnt + "/Record");
    EXPECT_TRUE(fs::is_directory(mnt + "/Record"));

    ASSERT_TRUE(vyrtest::Unmount(mnt));
    EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kUnknown);
    EXPECT_FALSE(c.IsPoorDiskSpace());
    EXPECT_FALSE(c.CanStartRecord());
    EXPECT_EQ(c.MakeRecordDir(), mnt + "/Record");
    EXPECT_FALSE(fs::exists(mnt + "/Record")) << "made on the file system under the mount point";
    int a = 1, t = 1, f = 1;
    EXPECT_EQ(GetDiskSpaceMB("E", &a, &t, &f), -1);
    EXPECT_EQ(c.FindNextDrive(1), 1);
    EXPECT_EQ(c.disk, "D") << "the next drive that is there";

    ASSERT_TRUE(vyrtest::MountTmpfs(mnt, 4096));  // back (a new file system, mounted there)
    c.disk = "E";
    EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kRoom);
    EXPECT_EQ(c.MakeRecordDir(), mnt + "/Record");
    EXPECT_TRUE(fs::is_directory(mnt + "/Record"));
    EXPECT_TRUE(vyrtest::Unmount(mnt));
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

// A power cut, and the record drive's mount has not come back when the
// program starts again: its bare mount point is no drive (the drives that
// were mounts are kept in a file from one run to the next), and nothing is
// made there. The forked children are the runs that saw the mount.
TEST_F(AppConfigTest, ADriveWhoseMountIsNotBackAtStartIsNoDrive) {
  const std::string mnt = env_.drive('E');
  const std::string memory = env_.root() + "/drives.ini";
  struct Forget {
    ~Forget() { platform::SetDriveMountMemory(""); }
  } forget;
  platform::SetDriveMountMemory(memory);
  AppConfig c;
  c.diskConfig = "C0D1E1";
  c.disk = "E";
  c.DiskReservedSpace = 1;
  auto mountedRun = [&] {
    return vyrtest::RunInMountNamespace([&] {
      ASSERT_TRUE(vyrtest::MountTmpfs(mnt, 4096));
      EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kRoom);
      EXPECT_TRUE(fs::is_directory(c.MakeRecordDir()));
    });
  };
  int rc = mountedRun();
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  ASSERT_EQ(rc, 0);

  platform::SetDriveMountMemory(memory);  // the next start: what that run kept
  fs::create_directories(mnt);  // the bare mount point, as after a power cut
  EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kUnknown);
  EXPECT_FALSE(c.CanStartRecord());
  EXPECT_EQ(c.MakeRecordDir(), mnt + "/Record");
  EXPECT_FALSE(fs::exists(mnt + "/Record")) << "made on the file system under the mount point";

  EXPECT_EQ(mountedRun(), 0) << "the mount back is the drive again";
  platform::SetDriveMountMemory("");
  EXPECT_EQ(c.RecordDiskState(), AppConfig::DiskState::kRoom) << "nothing kept: a folder seen first is the drive";
}

// An ext4 drive with blocks reserved for root, used by an ordinary user: the
// space it can write is what is judged. The user's writes fail once the
// blocks free to it are used, while root's reserve is still free; the drive
// is short for it then, and a drive whose user's room is below a minimum is
// passed over.
TEST_F(AppConfigTest, RootsReservedBlocksAreNoRoomForAUser) {
  const std::string mnt = env_.drive('E');
  const std::string image = env_.root() + "/e.img";
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_EQ(vyrtest::Shell("truncate -s 64M " + image + " && mkfs.ext4 -q -F -m 40 " + image), 0);
    ASSERT_EQ(vyrtest::Shell("mount -o loop " + image + " " + mnt + " && chmod 0777 " + mnt), 0);
    ::chmod(env_.root().c_str(), 0755);
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      int user = 0, total = 0, free = 0;
      if (GetDiskSpaceMB("E", &user, &total, &free) != 0 || user >= free - 20) _exit(4);
      AppConfig c;
      c.diskConfig = "D1E1";
      c.disk = "E";
      c.DiskReservedSpace = (user + free) / 2;  // between what the user and root may write
      if (!c.IsPoorDiskSpace()) _exit(5);
      if (c.FindNextDrive(c.DiskReservedSpace) != 1 || c.disk != "D") _exit(6);
      // Filling it as the user: ENOSPC with root's share still free.
      FILE* out = std::fopen((mnt + "/fill").c_str(), "wb");
      if (out == nullptr) _exit(7);
      std::vector<char> chunk(1 << 20, 'x');
      while (std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size() && std::fflush(out) == 0) {
      }
      const int error = errno;
      std::fclose(out);
      GetDiskSpaceMB("E", &user, &total, &free);
      _exit(error == ENOSPC && user == 0 && free > 10 ? 0 : 8);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    vyrtest::Unmount(mnt);
  });
  ::chmod(env_.root().c_str(), 0700);
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

}  // namespace
