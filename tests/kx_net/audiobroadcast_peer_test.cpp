// Talk broadcast: microphone PCM from SDL's disk driver to TCP sinks on
// 127.0.0.2 and 127.0.0.3 at the talk port the setting names.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiobroadcast.h"
#include "support/talk_sink.h"
#include "support/wait.h"
#include "support/private_network.h"

namespace {

// Every test here runs in a network of its own: the port a sink takes on
// 127.0.0.2 is free on 127.0.0.3 too, since nobody else holds ports there.
[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

using kxnet::CAudioBroadCast;
using talktest::Sink;

constexpr size_t kFileBytes = 48000;  // 3 s of 8 kHz 16-bit mono

class TalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::filesystem::temp_directory_path() / ("kxtalk-" + std::to_string(getpid()));
    std::filesystem::create_directories(s_dir);
    // Samples count up, so every block's place in the file is known.
    s_pcm.resize(kFileBytes);
    for (size_t i = 0; i < kFileBytes / 2; ++i) {
      s_pcm[2 * i] = static_cast<uint8_t>(i & 0xFF);
      s_pcm[2 * i + 1] = static_cast<uint8_t>((i >> 8) | 0x80);
    }
    WriteInput();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (s_dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (s_dir / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "20", 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
  static void WriteInput() {
    FILE* f = fopen((s_dir / "in.raw").c_str(), "wb");
    fwrite(s_pcm.data(), 1, s_pcm.size(), f);
    fclose(f);
  }
  // Where a stream's first block sits in the input file.
  static long OffsetInFile(const std::vector<uint8_t>& got) {
    if (got.size() < 2 || (got[1] & 0x80) == 0) return -1;
    return 2L * (got[0] | ((got[1] & 0x7F) << 8));
  }

  static std::filesystem::path s_dir;
  static std::vector<uint8_t> s_pcm;
};
std::filesystem::path TalkTest::s_dir;
std::vector<uint8_t> TalkTest::s_pcm;

TEST_F(TalkTest, TwoMembersGetTheCapturedPcmInBlocksAndAClosedOneCanComeBack) {
  Sink a("127.0.0.2", 0);
  ASSERT_TRUE(a.Ok());
  Sink b("127.0.0.3", a.Port());
  ASSERT_TRUE(b.Ok()) << "port " << a.Port() << " on 127.0.0.3";
  CAudioBroadCast::SetTalkPort(a.Port());
  CAudioBroadCast talk;
  ASSERT_TRUE(talk.AddAudioBroadCastMember("127.0.0.2", "", CAudioBroadCast::TalkPort(), true, 7));
  ASSERT_TRUE(talk.AddAudioBroadCastMember("127.0.0.3", "", CAudioBroadCast::TalkPort(), true, 7));
  EXPECT_TRUE(talk.IsMember("127.0.0.2", ""));
  EXPECT_FALSE(talk.IsMember("127.0.0.2", "1"));
  ASSERT_TRUE(a.WaitBytes(kFileBytes));
  ASSERT_TRUE(b.WaitBytes(kFileBytes / 2));
  std::vector<uint8_t> ga = a.Data();
  std::vector<uint8_t> gb = b.Data();
  EXPECT_EQ(ga.size() % 1600, 0u);
  // The first member hears the file from its start.
  EXPECT_TRUE(std::equal(s_pcm.begin(), s_pcm.end(), ga.begin()));
  // The second joins at a block boundary and hears the same blocks from there.
  long off = OffsetInFile(gb);
  ASSERT_GE(off, 0);
  EXPECT_EQ(off % 1600, 0);
  size_t n = std::min(gb.size(), kFileBytes - static_cast<size_t>(off));
  EXPECT_TRUE(std::equal(gb.begin(), gb.begin() + static_cast<long>(n), s_pcm.begin() + off));
  EXPECT_TRUE(std::equal(gb.begin(), gb.begin() + static_cast<long>(n), ga.begin() + off));

  // A sink that hangs up is removed after a failed send; it can be added again.
  a.Hangup();
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return !talk.IsMember("127.0.0.2", ""); }, 5000));
  EXPECT_TRUE(talk.IsMember("127.0.0.3", ""));
  ASSERT_TRUE(talk.AddAudioBroadCastMember("127.0.0.2", "", CAudioBroadCast::TalkPort(), true, 7));
  ASSERT_TRUE(a.WaitAccepted(2));
  EXPECT_TRUE(a.WaitBytes(3200));
  EXPECT_EQ(a.Data().size() % 1600, 0u);

  // Removal leaves the others.
  EXPECT_TRUE(talk.RemoveMember("127.0.0.3", ""));
  EXPECT_FALSE(talk.IsMember("127.0.0.3", ""));
  EXPECT_TRUE(talk.IsMember("127.0.0.2", ""));
  talk.Shutdown();
  EXPECT_FALSE(talk.IsMember("127.0.0.2", ""));
}

TEST_F(TalkTest, RefusedConnectAndMissingMicrophoneAddNothing) {
  Sink a("127.0.0.2", 0);
  unsigned short port = a.Port();
  CAudioBroadCast talk;
  // Nobody listens on 127.0.0.3 at that port.
  EXPECT_FALSE(talk.AddAudioBroadCastMember("127.0.0.3", "", port, true, 7));
  EXPECT_FALSE(talk.IsMember("127.0.0.3", ""));
  talk.Shutdown();
  std::filesystem::remove(s_dir / "in.raw");
  EXPECT_FALSE(talk.AddAudioBroadCastMember("127.0.0.2", "", port, true, 7));
  EXPECT_FALSE(talk.IsMember("127.0.0.2", ""));
  EXPECT_EQ(a.Accepted(), 0);
  WriteInput();
  talk.Shutdown();
}

}  // namespace
