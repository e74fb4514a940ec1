// Talk broadcast with a member that stops reading: its blocks are skipped
// after the 3-second writability wait while the other member keeps hearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audiobroadcast.h"
#include "support/talk_sink.h"
#include "support/trace_receiver.h"
#include "support/private_network.h"

namespace {

// Every test here runs in a network of its own: the port a sink takes on
// 127.0.0.2 is free on 127.0.0.3 too, since nobody else holds ports there.
[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

using kxnet::CAudioBroadCast;
using talktest::Sink;

TEST(TalkStall, StalledMemberIsSkippedAndTheOtherServed) {
  TraceReceiver traces;
  auto dir = std::filesystem::temp_directory_path() / ("kxstall-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> pcm(400000, 0x11);
  FILE* f = fopen((dir / "in.raw").c_str(), "wb");
  fwrite(pcm.data(), 1, pcm.size(), f);
  fclose(f);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "2", 1);  // fast, so the stalled connection fills soon

  Sink stalled("127.0.0.2", 0, 2048);
  Sink live("127.0.0.3", stalled.Port());
  ASSERT_TRUE(live.Ok()) << "port " << stalled.Port() << " on 127.0.0.3";
  stalled.Stall();
  CAudioBroadCast talk;
  ASSERT_TRUE(talk.AddAudioBroadCastMember("127.0.0.2", "", stalled.Port(), true, 7));
  ASSERT_TRUE(talk.AddAudioBroadCastMember("127.0.0.3", "", stalled.Port(), true, 7));
  // Once the stalled connection is full every block waits 3 s for it; the
  // live member still gets blocks, and the stalled one stays a member.
  ASSERT_TRUE(live.WaitBytes(32000));
  ASSERT_NE(traces.WaitForLine("RTSP_Select Time Out", 30000), "");
  size_t before = live.Data().size();
  ASSERT_TRUE(live.WaitBytes(before + 3200));
  EXPECT_EQ(live.Data().size() % 1600, 0u);
  EXPECT_TRUE(talk.IsMember("127.0.0.2", ""));
  talk.Shutdown();  // returns although a send pass may be waiting on the stalled member
  std::filesystem::remove_all(dir);
}

}  // namespace
