// The NVR record player on the camera core's own device: the recording's
// stream against the fake camera (the URL it asks for, seeking by restarting
// at a time, the position from "frametime"), the record listing of an open
// against the fake NVR, and the HTTP download of the recording's file with
// its 1526 notice.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DownloadDoneNotice.h"
#include "NvrFilePlayerImpl.h"
#include "NvrPlaybackPorts.h"
#include "support/fake_camera.h"
#include "support/fake_nvr.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/scripted_device.h"
#include "support/wait.h"

namespace {

constexpr int kBegin = 1752566400;
constexpr uint16_t kListing = 0xE1;  // code 0x50000040

// The recording spans 600 seconds from kBegin. A channel of 0 stands for an open without a
// channel, and the ip may carry a port of its own, as the HTTP test does.
std::string OpenText(const std::string& ip, int port, const std::string& url, int channel) {
  return "IP=" + ip + "\r\nPORT=" + std::to_string(port) + "\r\nUSER=admin\r\nPASSWORD=pw\r\nURL=" + url +
         "\r\nBEGIN_TIME=" + std::to_string(kBegin) + "\r\nEND_TIME=" + std::to_string(kBegin + 600) +
         "\r\nCHANNELNUM=" + std::to_string(channel) + "\r\nCLOUDE=0\r\n";
}

// Reads four bytes with the lowest first, so 0F 0E 00 00 gives 3599. The cast to uint8_t keeps
// bytes above 0x7F from being sign-extended into the result. The caller makes sure that at + 4 is
// within the string.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

TEST(NvrPlayerPeer, PlaysTheRecordingsStreamSeeksByTimeAndLearnsThePosition) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  // Atomic because the camera's handler reads it while the test body changes it.
  std::atomic<int> frameTime{42};
  cam.SetHandler("GET_PARAMETER", [&](const fakecam::Request& r) {
    // The position query is recognised by how its body starts and answered with the bare value;
    // the other queries get cmd/error replies.
    if (r.body.rfind("frametime", 0) == 0) return fakecam::Reply::Ok("frametime:" + std::to_string(frameTime.load()) + "\r\n");
    // The login's rights as the camera grants them by default.
    if (r.Cmd() == "action") return fakecam::Reply::Ok("cmd=action\r\nerror=0\r\nuserlevel=Admin\r\nptz=1\r\nvideocfg=1\r\n");
    return fakecam::Reply::Ok(r.Cmd().empty() ? "" : "cmd=" + r.Cmd() + "\r\nerror=0\r\n");
  });
  // An NVR ends the connection on a teardown; the device connects again for
  // the new time.
  cam.SetHandler("TEARDOWN", [](const fakecam::Request&) { return fakecam::Reply::Close(); });
  NvrFilePlayerImpl player;
  const std::string url = "media=" + std::to_string(kBegin) + "/channel=1&level=1";
  // The channel is 0 and the second argument 1, so this open asks for no record listing and the
  // fake camera is the only peer needed.
  ASSERT_EQ(player.Open(OpenText("127.0.0.1", cam.port(), url, 0).c_str(), 1, 0), 0);
  // As the pane does after an open.
  player.SetSpeed(1.0);
  player.Play();
  fakecam::Request describe;
  // The text after the assertion is built only when it fails; it then shows what the camera
  // received instead.
  ASSERT_TRUE(cam.WaitForRequest("DESCRIBE", 10000, &describe)) << [&] {
    std::string seen;
    for (const fakecam::Request& r : cam.Requests()) seen += r.head + r.body + "\n";
    return seen;
  }();
  EXPECT_NE(describe.uri.find(url), std::string::npos) << describe.uri;
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return player.GetPlayStatus() == 1; }));

  // The position comes from the camera's answers, so it is polled until the fake's 42 shows up.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    return std::string(player.GetVodProgressInfo().c_str()).find("curSecond=42\r\n") != std::string::npos;
  }));

  // The NVR streams again from begin + 90 s and counts from there.
  player.Seek(90.5, true);
  // The half second of the seek does not reach the URL: 90.5 asks for 1752566490.
  const std::string moved = "media=" + std::to_string(kBegin + 90) + "/channel=1&level=1";
  // All requests are searched, since the first PLAY, for the old start time, is among them too.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    for (const fakecam::Request& r : cam.Requests())
      if (r.method == "PLAY" && r.uri.find(moved) != std::string::npos) return true;
    return false;
  })) << [&] {
    std::string seen;
    for (const fakecam::Request& r : cam.Requests()) seen += r.method + " " + r.uri + "\n";
    return seen;
  }();
  // Changed only once the PLAY for the new time has been seen. The position is then the seek's 90
  // plus the stream's own 5, which gives 95; a player that lost its base would show 5.
  frameTime = 5;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    return std::string(player.GetVodProgressInfo().c_str()).find("curSecond=95\r\n") != std::string::npos;
  }));
  player.Close();
  EXPECT_EQ(player.GetPlayStatus(), 0);
}

TEST(NvrPlayerPeer, AnOpenListsTheDaysRecordsOfItsChannel) {
  FakeNvr nvr("127.0.0.6");
  ASSERT_TRUE(nvr.ok());
  // The listing is answered with a frame whose command is one above the request's, carrying 8
  // bytes of head and 96 zero bytes. Other commands get a plain reply with 0.
  nvr.SetHandler([](const FakeNvr::Request& r) {
    std::string body(8, '\0');
    body[0] = 1;  // the last block
    body[4] = 2;
    body += std::string(96, '\0');
    if (r.header.command == kListing) return std::vector<FakeNvr::Step>{{FakeNvr::Frame(kListing + 1, 0, body)}};
    return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
  });
  // Has to be set before the first open, so that the player's login goes to the fake NVR. It is
  // put back after the block has destroyed the player, so later tests get the real port.
  nvrports::SetLoginPortForTest(nvr.port());
  {
    NvrFilePlayerImpl player([] { return new ScriptedDevice; });
    player.Open(OpenText("127.0.0.6", 1, "media=1/channel=2&level=1", 3).c_str(), 0, 0);
    // Waits before the next opens, so that the listing seen here can only come from the first one.
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      for (const FakeNvr::Request& r : nvr.Requests())
        if (r.header.command == kListing) return true;
      return false;
    }));
    // An old-version open or one without a channel lists nothing.
    player.Open(OpenText("127.0.0.6", 1, "media=1/channel=2&level=1", 3).c_str(), 1, 0);
    player.Open(OpenText("127.0.0.6", 1, "media=1/channel=2&level=1", 0).c_str(), 0, 0);
  }
  nvrports::SetLoginPortForTest(nvrports::kLoginPort);
  std::vector<std::string> queries;
  for (const FakeNvr::Request& r : nvr.Requests())
    if (r.header.command == kListing) queries.push_back(r.body);
  // Exactly one query shows that the two later opens sent none. This and the size check are
  // asserted because the loop below indexes into the body.
  ASSERT_EQ(queries.size(), 1u);
  ASSERT_EQ(queries[0].size(), 24u);
  // Six words of four bytes make up the 24-byte body. The range runs 86400 seconds from the
  // recording's begin, not just to the END_TIME 600 seconds after it.
  const uint32_t want[] = {2, 3599, kBegin, kBegin + 86400, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U32(queries[0], 4 * i), want[i]) << i;
}

// Collects the download notices. Each one adds to both lists, so the same index in names and bytes
// belongs to the same transfer.
class DoneWindow : public platform::IWindowHandler {
 public:
  // The window keeps a pointer to this object, so the destructor has to take the window down.
  DoneWindow() { hwnd = platform::CreateWindowHandle("download done", {}, this); }
  ~DoneWindow() override { platform::DestroyWindowHandle(hwnd); }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message != kMsgDownloadDone) return 0;
    // A payload of another type gives null and is stored as an empty name. The notice still
    // counts, and the name check then fails instead of the wait running out.
    auto* payload = dynamic_cast<DownloadDonePayload*>(msg.payload);
    names.push_back(payload ? payload->fileName : "");
    bytes.push_back(msg.lparam);
    return 0;
  }
  platform::WindowHandle hwnd = 0;
  std::vector<std::string> names;
  std::vector<int64_t> bytes;
};

TEST(NvrPlayerPeer, DownloadFileFetchesTheRecordingOverHttpAndTellsTheConsole) {
  const std::string dir = media_fixtures::MakeTempDir("nvrhttp");
  std::filesystem::create_directories(dir + "/www/rec");
  const std::string body(300000, 'r');
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(dir + "/www/rec/ch01.264") << body;
  HttpServer server(dir + "/www");
  ASSERT_NE(server.port(), 0);
  DoneWindow window;
  // Set before the first download, so that even a quick transfer finds a window to tell.
  SetDownloadDoneWindow(window.hwnd);
  {
    // The player is gone before the notices are waited for, so both transfers have to deliver
    // their notice without it.
    NvrFilePlayerImpl player([] { return new ScriptedDevice; });
    const std::string ip = "127.0.0.1:" + std::to_string(server.port());
    player.Open(OpenText(ip, 1, "rec/ch01.264", 0).c_str(), 1, 0);
    EXPECT_EQ(player.DownloadFile((dir + "/got.264").c_str()), 0);
    player.Open(OpenText(ip, 1, "rec/missing.264", 0).c_str(), 1, 0);
    // A missing file also returns 0 here: the result does not tell how the transfer ends, only the
    // notice's byte count does.
    EXPECT_EQ(player.DownloadFile((dir + "/missing.264").c_str()), 0);
  }
  // Messages reach the window only while they are pumped, so the pump is part of the condition
  // being polled.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    platform::PumpWindowMessages(0);
    return window.names.size() == 2;
  }, 20000));
  // Cleared while the window still exists, so no later notice is sent to a destroyed handle.
  SetDownloadDoneWindow(0);
  // The two transfers run side by side: match by name.
  for (size_t i = 0; i < 2; ++i) {
    if (window.names[i] == dir + "/got.264") {
      EXPECT_EQ(window.bytes[i], static_cast<int64_t>(body.size()));
    } else {
      EXPECT_EQ(window.names[i], dir + "/missing.264");
      EXPECT_EQ(window.bytes[i], 0);  // a 404 page is no recording
    }
  }
  // The failed transfer must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing.264"));
  std::ifstream in(dir + "/got.264", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
  media_fixtures::RemoveTree(dir);
}

}  // namespace
