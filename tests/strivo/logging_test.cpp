/*
 * Tests the logger through a writer that collects its debug lines and through sinks that collect
 * their text. The fixture puts LogLine's static settings into a known state before a test and
 * detaches sinks, writer and clock after it, since they would outlive the test. Time comes from a
 * fake clock that stands still unless a test or a slow Sink moves it, so elapsed times are exact
 * to the millisecond.
 */
#include "logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memorystream.h"
#include "platform/clock.h"
#include "timeutils.h"

#include <unistd.h>

#include "support/temp_dir.h"

namespace {

std::vector<std::string> g_debug;
void Capture(const std::string& text, int) { g_debug.push_back(text); }

uint64_t g_fake_ms = 0;
uint64_t FakeNow() { return g_fake_ms; }

// A sink that keeps what it gets, can fail, and can take its time.
class Sink : public StreamInterface {
 public:
  StreamState GetState() const override { return STREAM_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return RESULT_END; }
  // Time passes before the outcome is decided, so a failing write costs delay_ms too; it reports
  // error 5 and keeps none of the data.
  StreamResult Write(const void* data, size_t len, size_t* written, int* error) override {
    g_fake_ms += delay_ms;
    if (fail) {
      if (error) *error = 5;
      return RESULT_ERROR;
    }
    text.append(static_cast<const char*>(data), len);
    if (written) *written = len;
    return RESULT_SUCCESS;
  }
  void Close() override {}
  std::string text;
  bool fail = false;
  int delay_ms = 0;
};

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stopped clock: on a loaded machine a real one lets any line take over the slow-log
    // limit, which adds a warning line the tests do not expect.
    platform::SetNowMsSource(&FakeNow);
    g_debug.clear();
    LogLine::SetDebugWriterForTesting(&Capture);
    LogLine::SetSoleSink(nullptr, LS_NONE);
    LogLine::SetDebugLevel(LS_INFO);
    LogLine::SetContextLevel(LS_WARNING);
    LogLine::ShowThreads(false);
    LogLine::ShowTimestamps(false);
  }
  void TearDown() override {
    LogLine::SetSoleSink(nullptr, LS_NONE);
    LogLine::SetDebugWriterForTesting(nullptr);
    platform::SetNowMsSource(nullptr);
  }
};

TEST_F(LoggingTest, LevelsNamesAndContextPrefix) {
  VYR_LOG(LS_VERBOSE) << "hidden";
  VYR_LOG(LS_INFO) << "plain " << 7;
  VYR_LOG(LS_WARNING) << "careful";
  ASSERT_EQ(g_debug.size(), 2u);
  EXPECT_EQ(g_debug[0], "plain 7\n");
  // Searching backwards from 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(g_debug[1].rfind("Warning(logging_test.cpp:", 0), 0u);
  EXPECT_NE(g_debug[1].find("): careful\n"), std::string::npos);

  const char* names[] = {"Sensitive", "Verbose", "Info", "Warning", "Error", "<unknown>"};
  for (int i = 0; i <= 5; ++i) EXPECT_STREQ(LogLine::LevelName(i), names[i]);
  EXPECT_STREQ(LogLine::LevelName(-1), "<unknown>");

  struct {
    const char* text;
    int level;
  } parse[] = {{"LS_WARNING", 3}, {"LS_SENSITIVE", 0}, {"7", 7}, {"warning", 5}, {"", 5}};
  for (auto& p : parse) EXPECT_EQ(LogLine::ParseLevel(p.text), p.level) << p.text;
  EXPECT_STREQ(LogLine::FileBaseName("a/b\\c.cpp"), "c.cpp");
  EXPECT_STREQ(LogLine::FileBaseName("c/d.cpp"), "d.cpp");
  EXPECT_STREQ(LogLine::FileBaseName("plain"), "plain");
}

TEST_F(LoggingTest, ErrorPartTimestampsAndThreadIds) {
  { LogLine l("x/f.cpp", 9, LS_INFO, LEK_ERRNO, 2); l.stream() << "open"; }
  // The line goes out when l is destroyed at the end of its block. Error 2 is ENOENT, appended as
  // eight hex digits and the system's text.
  ASSERT_EQ(g_debug.size(), 1u);
  EXPECT_EQ(g_debug[0], "open : [0x00000002] No such file or directory\n");

  g_fake_ms = 5000000;
  platform::SetNowMsSource(&FakeNow);
  uint32_t start = LogLine::StartTime();
  (void)start;
  g_debug.clear();
  LogLine::ShowTimestamps(true);
  LogLine::ShowThreads(true);
  // Move the fake clock so that 12,345 ms have passed since the start.
  g_fake_ms += static_cast<uint64_t>(12345 - static_cast<int>(TimeDiffMs(TimeNowMs(), LogLine::StartTime())));
  VYR_LOG(LS_INFO) << "t";
  ASSERT_EQ(g_debug.size(), 1u);
  // 12,345 ms give 12 seconds, padded to three digits, and 345 ms.
  EXPECT_EQ(g_debug[0].rfind("[012:345] [", 0), 0u) << g_debug[0];
  EXPECT_NE(g_debug[0].find("] t\n"), std::string::npos);
  EXPECT_EQ(ErrorCodeName(0, nullptr), "No error");
  ErrorLabel table[] = {{10061, "WSAECONNREFUSED"}, {0, nullptr}};
  EXPECT_EQ(ErrorCodeName(10061, table), "WSAECONNREFUSED");
  EXPECT_EQ(ErrorCodeName(5, table), "0x00000005");
}

TEST_F(LoggingTest, SinksLevelsFailuresAndLongLines) {
  // Sinks handed to AddSink are deleted by the logger unless RemoveSink takes them back first,
  // which is why only failing is deleted by hand.
  auto* s = new Sink;
  auto* t = new Sink;
  auto* failing = new Sink;
  failing->fail = true;
  EXPECT_EQ(LogLine::SinkLevel(nullptr), LS_NONE);
  LogLine::AddSink(failing, LS_SENSITIVE);
  LogLine::AddSink(s, LS_WARNING);
  LogLine::AddSink(t, LS_VERBOSE);
  // The minimum runs over the debug level and the sinks' levels: 0 from failing, then 1 from t
  // once failing is gone.
  EXPECT_EQ(LogLine::MinLevel(), LS_SENSITIVE);
  LogLine::RemoveSink(failing);
  delete failing;
  EXPECT_EQ(LogLine::MinLevel(), LS_VERBOSE);
  EXPECT_EQ(LogLine::SinkLevel(s), LS_WARNING);
  EXPECT_FALSE(LogLine::IsLoggable(LS_SENSITIVE));

  std::string big(100 * 1024, 'z');
  VYR_LOG(LS_VERBOSE) << big;
  VYR_LOG(LS_ERROR) << "bad";
  // t takes both lines and s only the error, so t holds 102,400 letters, a newline and the same
  // text as s.
  EXPECT_EQ(t->text.size(), big.size() + 1 + s->text.size());
  EXPECT_NE(s->text.find("): bad\n"), std::string::npos);
  EXPECT_EQ(g_debug.size(), 1u);  // only the error reaches the debug level
  LogLine::SetSoleSink(nullptr, LS_NONE);  // destroys s and t
  EXPECT_EQ(LogLine::MinLevel(), LS_INFO);
}

TEST_F(LoggingTest, SlowSinkGivesOneWarning) {
  g_fake_ms = 7000000;
  platform::SetNowMsSource(&FakeNow);
  auto* slow = new Sink;
  slow->delay_ms = 60;
  LogLine::AddSink(slow, LS_INFO);
  VYR_LOG(LS_INFO) << "hello";
  size_t bytes = std::string("hello\n").size();
  // The line itself and one warning. A warning about writing the warning would make a third.
  ASSERT_EQ(g_debug.size(), 2u);
  EXPECT_NE(g_debug[1].find("Slow log: took 60ms to write " + std::to_string(bytes) + " bytes."),
            std::string::npos);
  EXPECT_EQ(g_debug[1].rfind("Warning(logging.cpp:", 0), 0u);
}

TEST_F(LoggingTest, ConfigureTokens) {
  LogLine::AddSink(new Sink, LS_INFO);
  // A level word applies to the output word after it: verbose to debug, none to file. The double
  // blank is passed over.
  LogLine::Configure("tstamp  thread verbose debug none file", "/nonexistent/x.log");
  EXPECT_EQ(LogLine::DebugLevel(), LS_VERBOSE);
  EXPECT_EQ(LogLine::SinkLevel(nullptr), LS_NONE);  // no file; the old sink destroyed
  std::string tmpl = vyrtest::TempTemplate("vyr-log");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string path = std::string(tmpl) + "/run.log";
  LogLine::Configure("info debug error file", path);
  EXPECT_EQ(LogLine::DebugLevel(), LS_INFO);
  EXPECT_EQ(LogLine::SinkLevel(nullptr), LS_ERROR);
  LogLine::ShowTimestamps(false);
  LogLine::ShowThreads(false);
  VYR_LOG(LS_ERROR) << "to file";
  // Removes the file sink before the file is read, so that no text can still be waiting in it.
  LogLine::SetSoleSink(nullptr, LS_NONE);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_NE(std::string(buf, n).find("): to file\n"), std::string::npos);
  remove(path.c_str());
  rmdir(tmpl.c_str());
}

TEST_F(LoggingTest, DataLinesTextAndHex) {
  const std::string data = "abc\n\x01\x02\x03\nxy\nHello world  \nPasswd=1\n";
  // The 7 are three control bytes, a newline, the letters xy and their newline: a short line amid
  // the run is counted with it. Blanks at a line's end are dropped, and the password line is
  // replaced whole.
  LogDataLines(LS_INFO, "cam", true, data.data(), data.size(), false, nullptr);
  std::vector<std::string> expected = {"cam << abc\n", "cam << ## 7 consecutive unprintable ##\n",
                                       "cam << Hello world\n", "cam << ## omitted for privacy ##\n"};
  EXPECT_EQ(g_debug, expected);

  g_debug.clear();
  LogDataLinesState state;
  std::string binary = "\x01\x02";
  LogDataLines(LS_INFO, "cam", false, binary.data(), binary.size(), false, &state);
  // With a state, a run at the end of the data is held back because the next call may continue it.
  // The call with no data ends the run, logs it and zeroes the count.
  EXPECT_TRUE(g_debug.empty());
  EXPECT_EQ(state.unprintable_count_[0], 2);
  LogDataLines(LS_INFO, "cam", false, nullptr, 0, false, &state);
  EXPECT_EQ(g_debug, (std::vector<std::string>{"cam >> ## 2 consecutive unprintable ##\n"}));
  EXPECT_EQ(state.unprintable_count_[0], 0);

  g_debug.clear();
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back(static_cast<char>('A' + i));
  thirty[1] = '\n';
  LogDataLines(LS_INFO, "h", false, thirty.data(), thirty.size(), true, nullptr);
  ASSERT_EQ(g_debug.size(), 2u);
  // label, direction, 24 text characters, a blank, 55 hex characters, a blank.
  EXPECT_EQ(g_debug[0].size(), 5u + 24 + 1 + 55 + 1 + 1);  // "h >> " first
  EXPECT_EQ(g_debug[0].substr(5, 3), "A.C");
  // The hex part starts at 5 + 24 + 1 = 30. Byte 1 is the newline: a dot in the text, 0a here.
  EXPECT_EQ(g_debug[0].substr(30, 9), "410a4344 ");
  // The last six characters, 'A' + 24 to 'A' + 29, padded with 18 blanks to the full text width.
  EXPECT_EQ(g_debug[1].substr(5, 24), "YZ[\\]^                  ");
}

}  // namespace
