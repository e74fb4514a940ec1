/*
 * Exercises the INI-style profile store through real files in a temporary folder: text is written
 * raw, read through Profile or ProfileSnapshot, changed, and the bytes on disk compared. Profile
 * changes the file and sees the result, while ProfileSnapshot keeps answering from what it read
 * when it was made. Further cases cover number ranges with their trace messages, parallel writers
 * and writes that fail part way. The last test covers the application's own profile path, which
 * depends on XDG_CONFIG_HOME and a process-wide override.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_trace_viewer.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a fresh folder. The profile lies one level down in sub, which does not exist
// until WriteFile or the first write through a Profile makes it.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("profile_test");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/sub/profile.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void WriteFile(const std::string& text) {
    mkdir((dir_ + "/sub").c_str(), 0700);
    std::ofstream(path_) << text;
  }
  std::string ReadFile() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ProfileTest, PrivateProfileReading) {
  WriteFile(
      "; comment\n"
      "[Main]\n"
      "  Name = first value  \r\n"
      "name=second\n"
      "quoted=\"  spaced  \"\n"
      "number=-42abc\n"
      "empty=\n"
      "[main]\n"
      "other=ignored, second section of that name\n"
      "[Next]\n"
      "name=next\n");
  platform::Profile p(path_);
  EXPECT_EQ(p.GetString("MAIN", "NAME", "d"), "first value");  // no case, first wins
  EXPECT_EQ(p.GetString("Main", "quoted", "d"), "  spaced  ");
  EXPECT_EQ(p.GetString("Main", "empty", "d"), "");
  // [main] is the same name as [Main] when case is ignored, and the search stays in the first
  // section of that name.
  EXPECT_EQ(p.GetString("Main", "other", "d"), "d");
  EXPECT_EQ(p.GetString("Next", "name", "d"), "next");
  EXPECT_EQ(p.GetString("Missing", "name", "d"), "d");
  EXPECT_EQ(p.GetInt("Main", "number", 7), 7);  // "-42abc" is no number
  EXPECT_EQ(p.GetInt("Main", "name", 7), 7);
  EXPECT_EQ(p.GetInt("Main", "absent", 7), 7);
}

TEST_F(ProfileTest, WritingKeepsTheRestAndCreatesFolders) {
  platform::Profile p(path_);
  EXPECT_EQ(p.GetString("A", "k", "none"), "none");  // no file yet
  ASSERT_TRUE(p.WriteString("A", "k", "1"));
  ASSERT_TRUE(p.WriteString("B", "k", "2"));
  ASSERT_TRUE(p.WriteString("a", "K", "3"));  // replaces A/k in place
  ASSERT_TRUE(p.WriteString("A", "j", "4"));
  ASSERT_TRUE(p.WriteInt("B", "n", -5));
  // The write to a/K matched [A] and k without regard to case: the header keeps its spelling while
  // the key line takes the new one. The later j goes to the end of its own section, ahead of [B].
  EXPECT_EQ(ReadFile(), "[A]\nK=3\nj=4\n[B]\nk=2\nn=-5\n");
  EXPECT_TRUE(p.RemoveKey("A", "k"));
  EXPECT_TRUE(p.RemoveKey("A", "absent"));
  EXPECT_TRUE(p.RemoveSection("b"));
  EXPECT_EQ(ReadFile(), "[A]\nj=4\n");

  // Each of these would break the line format: an empty name, an equals sign in a key, a closing
  // bracket in a section, a line break in a value. They are refused and the file stays as it was.
  EXPECT_FALSE(p.WriteString("", "k", "v"));
  EXPECT_FALSE(p.WriteString("A", "", "v"));
  EXPECT_FALSE(p.WriteString("A", "k=x", "v"));
  EXPECT_FALSE(p.WriteString("A]", "k", "v"));
  EXPECT_FALSE(p.WriteString("A", "k", "two\nlines"));
  EXPECT_EQ(ReadFile(), "[A]\nj=4\n");
}

TEST_F(ProfileTest, BinaryValuesCarryAChecksum) {
  platform::Profile p(path_);
  const uint8_t bytes[] = {0x00, 0x01, 0xAB, 0xFF};
  ASSERT_TRUE(p.WriteBinary("Setting", "blob", bytes, sizeof bytes));
  EXPECT_EQ(p.GetString("Setting", "blob", ""), "0001ABFFAB");  // 0x1AB mod 256
  std::vector<uint8_t> back;
  ASSERT_TRUE(p.GetBinary("setting", "BLOB", &back));
  EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 4));

  // In turn: a wrong sum, an odd number of digits, a G that is no hex digit, no text at all, and a
  // single stray letter. A failed read also empties the vector filled earlier.
  const char* corrupt[] = {"0001ABFFAC", "0001ABFFA", "0001ABFGAB", "", "Z"};
  for (const char* value : corrupt) {
    ASSERT_TRUE(p.WriteString("Setting", "blob", value));
    EXPECT_FALSE(p.GetBinary("Setting", "blob", &back)) << value;
    EXPECT_TRUE(back.empty());
  }
  // Zero bytes are a valid value. An empty string was rejected above, so what gets stored here
  // cannot be empty.
  ASSERT_TRUE(p.WriteBinary("Setting", "none", nullptr, 0));
  EXPECT_TRUE(p.GetBinary("Setting", "none", &back));
  EXPECT_TRUE(back.empty());
}

TEST_F(ProfileTest, SnapshotAnswersAsTheFileWasWhenItWasRead) {
  WriteFile(
      "[Main]\n"
      "  Name = first value  \r\n"
      "name=second\n"
      "quoted='x y'\n"
      "number=-42abc\n"
      "blob=0001ABFFAB\n"
      "bad=0001ABFFAC\n"
      "[main]\n"
      "other=second section of that name\n");
  platform::Profile file(path_);
  // The file is read here, so the two writes that follow stay unseen: name keeps "first value" and
  // added gives the default.
  const platform::ProfileSnapshot snap(path_);
  ASSERT_TRUE(file.WriteString("Main", "name", "changed"));
  ASSERT_TRUE(file.WriteString("Main", "added", "1"));
  EXPECT_EQ(snap.GetString("MAIN", "NAME", "d"), "first value");
  EXPECT_EQ(snap.GetString("Main", "quoted", "d"), "x y");
  EXPECT_EQ(snap.GetString("Main", "other", "d"), "d");
  EXPECT_EQ(snap.GetString("Main", "added", "d"), "d");
  EXPECT_EQ(snap.GetInt("Main", "number", 7), 7);
  EXPECT_EQ(snap.GetInt("Main", "absent", 7), 7);
  std::vector<uint8_t> bytes{9};
  EXPECT_TRUE(snap.GetBinary("main", "BLOB", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x01, 0xAB, 0xFF}));
  EXPECT_FALSE(snap.GetBinary("Main", "bad", &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(platform::ProfileSnapshot(dir_ + "/none.ini").GetString("Main", "name", "d"), "d");
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  platform::Profile p(path_);
  std::vector<std::thread> threads;
  // The four threads share one Profile and one file. Adding a key means carrying over what the
  // others wrote, so two writes that overlapped could drop a key; all 4 times 25 values must be
  // there afterwards.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) p.WriteInt("S" + std::to_string(t), "k" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) EXPECT_EQ(p.GetInt("S" + std::to_string(t), "k" + std::to_string(i), -1), i);
}

TEST_F(ProfileTest, ByteOrderMarkAndLineEndingsSurviveAWrite) {
  // A replaced line keeps its own ending, and an added one goes after the last line of its
  // section. In the mixed case A=9 stays LF while b=2 gets CR LF, unlike the line above it. A last
  // line without an ending gets one before b=2 is added.
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // after writing [Setting] b=2 and [setting] A=9
  } cases[] = {
      {"BOM and CR LF", "\xEF\xBB\xBF[Setting]\r\na=1\r\n; note\r\n",
       "\xEF\xBB\xBF[Setting]\r\nA=9\r\n; note\r\nb=2\r\n"},
      {"LF", "[Setting]\na=1\n", "[Setting]\nA=9\nb=2\n"},
      {"mixed keeps each line", "[Setting]\r\na=1\n[Other]\r\nx=y\n",
       "[Setting]\r\nA=9\nb=2\r\n[Other]\r\nx=y\n"},
      {"no final newline", "[Setting]\na=1", "[Setting]\nA=9\nb=2\n"},
  };
  for (const Case& c : cases) {
    WriteFile(c.before);
    platform::Profile p(path_);
    EXPECT_EQ(p.GetInt("setting", "A", -1), 1) << c.name;  // the BOM hides nothing
    ASSERT_TRUE(p.WriteString("Setting", "b", "2")) << c.name;
    ASSERT_TRUE(p.WriteString("setting", "A", "9")) << c.name;
    EXPECT_EQ(ReadFile(), c.after) << c.name;
  }
}

TEST_F(ProfileTest, IntegersAndBadInput) {
  std::string longLine(64 * 1024, 'x');
  // The length 4 keeps the NUL in the string; without it the text would stop there. The second run
  // of 65536 x has no equals sign, and reading has to get past it to reach after=5.
  WriteFile(std::string("\x01\x02\xff\0", 4) +
            "junk\n[S]\nbig=99999999999\nsmall=-99999999999\nplus= +12 \nhex=0x1F\nlong=" +
            longLine + "\n" + longLine + "\nafter=5\n");
  platform::Profile p(path_);
  EXPECT_EQ(p.GetInt("S", "big", 0), 0);
  EXPECT_EQ(p.GetInt("S", "small", 0), 0);
  EXPECT_EQ(p.GetInt("S", "plus", 0), 12);
  EXPECT_EQ(p.GetInt("S", "hex", 7), 7);
  EXPECT_EQ(p.GetString("S", "long", "").size(), longLine.size());
  EXPECT_EQ(p.GetInt("S", "after", 0), 5);
  ASSERT_TRUE(p.WriteInt("S", "after", 6));
  EXPECT_EQ(p.GetString("S", "long", "").size(), longLine.size());
  EXPECT_EQ(p.GetInt("S", "after", 0), 6);
  EXPECT_EQ(ReadFile().substr(0, 4), std::string("\x01\x02\xff\0", 4));  // junk kept as it was
}

// A number is read only when the whole value is one within its range; any
// other value gives the default and says so in a trace.
TEST_F(ProfileTest, NumbersAreWholeAndWithinTheirRange) {
  // 65536 is a valid int, so the ranged call alone falls back to 9002, while 2147483648 is one
  // past INT_MAX and makes both calls fall back.
  struct Case {
    const char* stored;  // nullptr: no such key
    int want;            // GetInt(..., 9002, 1, 65535)
    int wantAny;         // GetInt(..., 9002)
  } cases[] = {
      {"9003", 9003, 9003},
      {"+80", 80, 80},
      {"-1", 9002, -1},
      {"0", 9002, 0},
      {"1", 1, 1},
      {"65535", 65535, 65535},
      {"65536", 9002, 65536},
      {"70000", 9002, 70000},
      {"abc", 9002, 9002},
      {"12abc", 9002, 9002},
      {"8080 8081", 9002, 9002},
      {"0x1F", 9002, 9002},
      {"1.5", 9002, 9002},
      {"", 9002, 9002},
      {"-", 9002, 9002},
      {"2147483647", 9002, 2147483647},
      {"2147483648", 9002, 9002},
      {"-2147483648", 9002, INT_MIN},
      {"-2147483649", 9002, 9002},
      {"99999999999999999999", 9002, 9002},
      {nullptr, 9002, 9002},
  };
  ScopedRuntimeDir runtime;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  for (const Case& c : cases) {
    WriteFile(c.stored != nullptr ? std::string("[S]\nAckPort=") + c.stored + "\n" : std::string("[S]\n"));
    platform::Profile p(path_);
    const std::string what = c.stored != nullptr ? c.stored : "(none)";
    EXPECT_EQ(p.GetInt("S", "AckPort", 9002, 1, 65535), c.want) << what;
    EXPECT_EQ(p.GetInt("S", "AckPort", 9002), c.wantAny) << what;
    EXPECT_EQ(platform::ProfileSnapshot(path_).GetInt("S", "AckPort", 9002, 1, 65535), c.want) << what;
  }
  WriteFile("[S]\nAckPort=abc\nSearchPort=70000\n");
  platform::Profile p(path_);
  // The default 9003 sets this trace apart from those of the loop above, where abc was already
  // rejected with 9002 as the default.
  p.GetInt("S", "AckPort", 9003, 1, 65535);
  p.GetInt("S", "SearchPort", 9002, 1, 65535);
  EXPECT_NE(viewer.WaitForLine("[S]AckPort=abc is not a whole number, 9003 used", 10000), "");
  EXPECT_NE(viewer.WaitForLine("[S]SearchPort=70000 is out of range 1..65535, 9002 used", 10000), "");
}

TEST_F(ProfileTest, UnwritableFolderFailsAndKeepsTheFile) {
  if (geteuid() == 0) {
    // root writes anywhere; a file in place of the folder fails for everyone.
    std::ofstream(dir_ + "/blocker") << "x";
    platform::Profile p(dir_ + "/blocker/profile.ini");
    EXPECT_FALSE(p.WriteInt("S", "k", 1));
    return;
  }
  WriteFile("[S]\nk=1\n");
  // Without write permission on the folder no file can be created or renamed in it. The mode goes
  // back afterwards so that TearDown can delete the contents.
  chmod((dir_ + "/sub").c_str(), 0500);
  platform::Profile p(path_);
  EXPECT_FALSE(p.WriteInt("S", "k", 2));
  chmod((dir_ + "/sub").c_str(), 0700);
  EXPECT_EQ(ReadFile(), "[S]\nk=1\n");
}

// A write cut short (here by a file-size limit, as a full disk would) leaves
// the old file whole and no temporary file behind.
TEST_F(ProfileTest, InterruptedWriteKeepsTheOldFile) {
  WriteFile("[S]\nk=1\n");
  struct sigaction ignore {}, old {};
  // SIGXFSZ ends the process by default; when it is ignored, a write past the limit fails with
  // EFBIG instead, an error the writing code can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // The new file would need 207 bytes: 4 for the section line, 2 for "k=", 200 for the value and 1
  // for the line feed. Just the soft limit drops, so it can be raised again.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  platform::Profile p(path_);
  bool written = p.WriteString("S", "k", std::string(200, 'v'));
  // Undone before the checks, whose output may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(), "[S]\nk=1\n");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/sub")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(AppProfile, DefaultLocationAndOverride) {
  const char* old = getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the text getenv pointed to; old then serves just as a
  // null test.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_EQ(platform::AppProfilePath(), "/some/config/Ovra/profile.ini");
  platform::SetAppProfilePath("/elsewhere/p.ini");
  EXPECT_EQ(platform::AppProfile().Path(), "/elsewhere/p.ini");
  platform::SetAppProfilePath("");
  EXPECT_EQ(platform::AppProfilePath(), "/some/config/Ovra/profile.ini");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
