// The host program (tests/vyrbase/host/), an application of the shared
// library, run against loopback peers: a camera replaying GStreamer's RTSP
// server for the record and live runs, a fake NVR with GStreamer's server
// streaming its main and sub stream for the NVR run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_camera_host.h"
#include "support/fake_nvr.h"
#include "support/gst_server.h"
#include "support/replay_capture.h"
#include "support/temp_dir.h"

namespace {

std::string Host() {
  const char* bin = getenv("VYR_BINARY_DIR");
  return bin != nullptr ? std::string(bin) + "/tests/vyrbase/host/vyrbase_host" : std::string();
}

// Runs the host program; its exit status, with everything it printed.
int RunHost(const std::string& args, std::string* out) {
  FILE* pipe = popen((Host() + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe) != nullptr) *out += buf;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Host().empty()) << "run through ctest";
    std::string why;
    const RtpCapture& capture = vyrbasetest::ReplayCapture(&why);
    ASSERT_FALSE(capture.media.empty()) << why;
    FakeCameraHost::Profile p;
    p.sdp = capture.sdp;
    p.media = capture.media;
    cam_ = std::make_unique<FakeCameraHost>(p);
    cam_->SetCmdReply("userpasswd -act list", "[Success]user0=admin;passwd0=host-pw;group0=1;");
  }
  std::unique_ptr<FakeCameraHost> cam_;
  vyrtest::TempDir dir_{"vyrbase-host"};
};

TEST_F(HostProgram, RecordsAClip) {
  std::string out;
  EXPECT_EQ(RunHost("record " + std::to_string(cam_->port()) + " " + dir_.path(), &out), 0) << out;
}

TEST_F(HostProgram, ShowsLivePictures) {
  std::string out;
  EXPECT_EQ(RunHost("live " + std::to_string(cam_->port()), &out), 0) << out;
}

TEST_F(HostProgram, NvrPointPreviewsSwitchesAndRecords) {
  GstServer gst({"--path", "media=0/channel=1&level=0", "--path", "media=0/channel=1&level=1"});
  ASSERT_NE(gst.port(), 0);
  FakeNvr nvr;
  ASSERT_TRUE(nvr.ok());
  std::string out;
  EXPECT_EQ(RunHost("nvr " + std::to_string(nvr.port()) + " " + std::to_string(gst.port()) + " " + dir_.path(), &out),
            0)
      << out;
}

}  // namespace
