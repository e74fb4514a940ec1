// Talk-back without a camera device: host PCM cut into mu-law blocks for a
// recording client, and direct talk's sender started and joined.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adpcm.h"
#include "audio_test_util.h"
#include "cameradevicedefs.h"
#include "cameratalk.h"
#include "irtspclienthandler.h"
#include "support/talk_client.h"
#include "support/wait.h"

namespace {


// Builds the expected block independently of CameraTalk's buffering. offset is in bytes, and a
// whole block must be available from there: 640 PCM bytes are 320 samples, hence 320 mu-law bytes.
std::vector<uint8_t> MuLaw(const std::vector<uint8_t>& pcm, size_t offset) {
  short s[CameraTalk::kBlockBytes / 2];
  for (int i = 0; i < CameraTalk::kBlockBytes / 2; ++i) {
    // Joins the low byte first, so the samples come out the same whatever the host's byte order.
    s[i] = static_cast<short>(pcm[offset + 2 * i] | (pcm[offset + 2 * i + 1] << 8));
  }
  std::vector<uint8_t> law(CameraTalk::kBlockBytes / 2);
  EXPECT_EQ(CAdpcm::Encode(s, CameraTalk::kBlockBytes, law.data(), static_cast<int>(law.size())), 320);
  return law;
}

TEST(CameraTalk, HostPcmGoesToTheClientInWholeMuLawBlocks) {
  CameraTalk talk;
  TalkClient client;
  std::vector<uint8_t> pcm(2000);
  // i * 29 alone repeats every 256 bytes; mixing in i >> 5 makes the three blocks differ, so a
  // repeated or swapped block is noticed.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 29) ^ (i >> 5));

  // Refusals keep nothing.
  EXPECT_EQ(talk.SendPcm(nullptr, pcm.data(), 640), -1);
  EXPECT_EQ(talk.SendPcm(&client, nullptr, 640), -1);
  EXPECT_EQ(talk.SendPcm(&client, pcm.data(), 0), -1);
  EXPECT_EQ(talk.PendingPcmBytes(), 0);

  // Less than a block waits; the block completed by the next call goes out
  // whole, however the host cut it.
  EXPECT_EQ(talk.SendPcm(&client, pcm.data(), 500), 500);
  EXPECT_TRUE(client.sent.empty());
  // 500 + 1000 bytes complete two blocks and leave 220, yet the result is 320, one encoded block,
  // not the total sent.
  EXPECT_EQ(talk.SendPcm(&client, pcm.data() + 500, 1000), 320);
  EXPECT_EQ(talk.PendingPcmBytes(), 1500 - 1280);
  EXPECT_EQ(talk.SendPcm(&client, pcm.data() + 1500, 500), 320);
  EXPECT_EQ(talk.PendingPcmBytes(), 2000 - 1920);
  ASSERT_EQ(client.sent.size(), 3u);
  for (size_t b = 0; b < client.sent.size(); ++b) EXPECT_EQ(client.sent[b], MuLaw(pcm, b * 640)) << b;
}

TEST(CameraTalk, DirectTalkConnectsToTheTalkPortAndStopJoinsTheSender) {
  const std::string dir = audiotest::MakeTempDir();
  std::vector<uint8_t> silence(6400, 0);
  audiotest::WriteAll(dir + "/in.raw", silence.data(), silence.size());
  // SDL's disk driver replaces the sound devices with files, and has to be chosen before talk
  // opens any audio.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "10", 1);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero, so the system picks a free port; getsockname reads it back for
  // SetTalkPort.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ASSERT_EQ(CTalkSender::SetTalkPort(ntohs(sa.sin_port)), 0);

  {
    CameraTalk talk;
    EXPECT_EQ(talk.StopDirect(), 0);  // nothing to stop
    EXPECT_FALSE(talk.IsDirectOn());
    EXPECT_EQ(talk.StartDirect("127.0.0.1"), 0);
    EXPECT_TRUE(talk.IsDirectOn());
    pollfd p{fd, POLLIN, 0};
    // Bounds the wait, so that accept cannot hang the test if no connection arrives.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int peer = accept(fd, nullptr, nullptr);
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return talk.Sender().IsConnected(); }, 3000));
    EXPECT_EQ(talk.StopDirect(), 0);
    EXPECT_FALSE(talk.IsDirectOn());
    // Checked without waiting, because StopDirect must have ended the sender by the time it
    // returns.
    EXPECT_FALSE(talk.Sender().IsStarted());
    close(peer);
    // Started again and left running: the destructor joins it.
    EXPECT_EQ(talk.StartDirect("127.0.0.1"), 0);
  }
  // The port setting is static and outlives talk, so it is put back for later tests, after the
  // scope above has joined the sender.
  CTalkSender::SetTalkPort(CTalkSender::kDefaultTalkPort);
  close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
