// An ONVIF camera item with the camera core's devices: the stream URIs the
// loopback ONVIF camera gives (several segments and a query) name an RTSP
// camera on loopback that asks for Digest, every request of each stream's
// session names its stream's whole path, the first OPTIONS included, and no
// request names the login in its URL.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OnvifMan.h"
#include "TreeItemData_IPCam.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "support/fake_camera.h"
#include "support/soap_peer.h"

namespace {

using clienttest::PumpUntil;

// The path a request URI names: what follows "rtsp://[login@]host:port/".
std::string PathOf(const std::string& uri) {
  const size_t authority = uri.find("://");
  if (authority == std::string::npos) return "";
  const size_t slash = uri.find('/', authority + 3);
  return slash == std::string::npos ? "" : uri.substr(slash + 1);
}

// The stream's path, or a track under it ("<path>/trackID=0").
bool Names(const std::string& uri, const std::string& path) {
  const std::string p = PathOf(uri);
  return p == path || p.rfind(path + "/", 0) == 0;
}

class CameraOnvifStreams : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  CameraOnvifStreams() : onvif_(GetParam()) {}
  void SetUp() override {
    EnsureQtApp();
    SetLiveHost(LiveHost{{}, {}, {}, {}});
    ASSERT_TRUE(rtsp_.ok());
    ASSERT_TRUE(man_.Create());
  }
  void TearDown() override {
    item_.reset();
    man_.Preclose();
    ResetLiveHost();
  }

  fakecam::FakeCamera rtsp_;
  OnvifCamera onvif_;
  OnvifMan man_;
  std::unique_ptr<TreeItemData_IPCam> item_;
};

TEST_P(CameraOnvifStreams, EveryRequestOfEachStreamNamesItsWholePath) {
  const struct {
    const char* name;
    bool main;
    std::string path;
  } streams[] = {{"main", true, "a/b/stream1?x=1&y=2"}, {"sub", false, "a/b/stream2?x=1"}};
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(rtsp_.port()) + "/";
  onvif_.Edit([&](OnvifCameraScript& s) {
    s.mainUri = base + streams[0].path;
    s.subUri = base + streams[1].path;
  });
  DeviceRow r;
  r.deviceId = 3;
  r.deviceType = "onvif_ipc";
  r.deviceAddress = "127.0.0.1";
  r.devicePort = onvif_.port();
  r.deviceUser = "admin";
  r.devicePassword = "pw";
  // A plain RTSP camera (no command word among its methods) that asks for
  // Digest.
  rtsp_.RequireDigest("admin", "pw", "RTSP camera", "n0nce");
  for (int stream = 0; stream < 2; ++stream) {
    fakecam::Reply plain;
    plain.headers = {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER, SET_PARAMETER"}};
    rtsp_.QueueReply("OPTIONS", plain);
  }
  item_ = std::make_unique<TreeItemData_IPCam>(r);
  TreeItemData_IPCam& item = *item_;
  // As the tree does: the devices wait for the paths the camera names.
  item.CreateDevices();
  EXPECT_FALSE(item.mMainDevice || item.mSubDevice);
  item.StartOnvif();
  ASSERT_TRUE(PumpUntil([&] {
    return item.mRtspPort == rtsp_.port() && item.GetStreamUrl(true) == streams[0].path &&
           item.GetStreamUrl(false) == streams[1].path && man_.WorkerCount() == 0;
  }));
  ASSERT_TRUE(item.mMainDevice && item.mSubDevice);
  item.mMainDevice->Play();
  item.mSubDevice->Play();

  // Each stream's requests: those of the connections whose PLAY names it.
  std::map<int, std::vector<fakecam::Request>> byConnection;
  const auto played = [&](const std::string& path) {
    for (const auto& [connection, requests] : byConnection)
      for (const fakecam::Request& q : requests)
        if (q.method == "PLAY" && Names(q.uri, path)) return connection;
    return 0;
  };
  ASSERT_TRUE(PumpUntil(
      [&] {
        byConnection.clear();
        for (const fakecam::Request& q : rtsp_.Requests()) byConnection[q.connection].push_back(q);
        return played(streams[0].path) && played(streams[1].path);
      },
      10000));
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    const std::vector<fakecam::Request>& requests = byConnection[played(s.path)];
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "OPTIONS");
    std::vector<std::string> methods;
    for (const fakecam::Request& q : requests) {
      // The camera's text parameters name no URI.
      if (q.uri.empty()) continue;
      EXPECT_TRUE(Names(q.uri, s.path)) << q.method << " " << q.uri;
      methods.push_back(q.method);
    }
    for (const char* m : {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"})
      EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  }
  // No session of the camera went to another path, and the login went only
  // into the answers to the camera's challenge.
  for (const fakecam::Request& q : rtsp_.Requests()) {
    EXPECT_EQ(q.head.find("pw"), std::string::npos) << q.head;
    if (q.uri.empty()) continue;
    EXPECT_TRUE(Names(q.uri, streams[0].path) || Names(q.uri, streams[1].path)) << q.method << " " << q.uri;
    EXPECT_EQ(q.uri.find(":pw@"), std::string::npos) << q.method << " " << q.uri;
  }
  EXPECT_EQ(rtsp_.Requests().front().uri.rfind("rtsp://127.0.0.1:", 0), 0u) << rtsp_.Requests().front().uri;
}

INSTANTIATE_TEST_SUITE_P(Modes, CameraOnvifStreams, ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const ::testing::TestParamInfo<OnvifPeerMode>& info) { return std::string(info.param.name); });

}  // namespace
