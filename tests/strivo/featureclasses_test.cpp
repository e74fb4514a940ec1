// The exported feature classes against the library's camera device connected to the
// scripted fake camera on loopback: each call looks the device function up and
// runs it on the device thread in one message. Also: no device, a device the
// host made itself, a stopped device, a dropped connection, and host threads
// calling while the device reconnects.
#include "featureclasses.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "abnormallog.h"
#include "rtspclienthandler.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/null_camera_device.h"

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::TestDevice;
using devtest::WaitUntil;

namespace {

const char kCanaryPassword[] = "Canary-pw-4Kd8";

// The library's LAN device, with two read-outs for the tests.
class Device : public TestDevice {
 public:
  ~Device() override {
    // Stopped before this part of the object goes: the thread calls virtuals.
    if (IsRunning()) StopConnect();
  }
  // Whether the device has its six functions now (device thread).
  int FunctionCount() {
    int n = -1;
    RunOnDeviceThread([this, &n](TestDevice&) {
      n = 0;
      for (const char* name : {"CDeviceFunction_LiveStream", "CDeviceFunction_PtzControl", "CDeviceFunction_FpsControl",
                               "CDeviceFunction_IRLed", "CDeviceFunction_LightMode", "CDeviceFunction_VideoMirror"}) {
        n += FindDeviceFunction_Impl(name) != nullptr ? 1 : 0;
      }
    });
    return n;
  }
  // The camera's rights report has arrived (the status may say Connected
  // before it, once PLAY was answered).
  bool HasRights() {
    bool has = false;
    RunOnDeviceThread([this, &has](TestDevice&) {
      auto* client = dynamic_cast<CRtspClientHandler*>(GetClient());
      has = client != nullptr && client->GetAuthValue("videocfg") != 0;
    });
    return has;
  }
};

// A camera device the host program made itself.
class ForeignDevice : public NullCameraDevice {
 public:
  ForeignDevice() : NullCameraDevice(-1) {}
  bool IsMute() override { return true; }
  bool HasFeature(CStringEx) override { return true; }
  bool HasAuth(CStringEx) override { return true; }
  int Test(CStringEx) override { return 0; }
};

// The five feature objects, attached to one device.
struct Features {
  std::unique_ptr<FpsControl> fps{FpsControl::CreateInstance()};
  std::unique_ptr<PtzControl> ptz{PtzControl::CreateInstance()};
  std::unique_ptr<IRLed> led{IRLed::CreateInstance()};
  std::unique_ptr<LightMode> light{LightMode::CreateInstance()};
  std::unique_ptr<VideoMirror> mirror{VideoMirror::CreateInstance()};

  void Attach(CameraDevice* device) {
    EXPECT_EQ(fps->SetCameraDevice(device), 0);
    EXPECT_EQ(ptz->SetCameraDevice(device), 0);
    EXPECT_EQ(led->SetCameraDevice(device), 0);
    EXPECT_EQ(light->SetCameraDevice(device), 0);
    EXPECT_EQ(mirror->SetCameraDevice(device), 0);
  }
  // Every call with the results it gives without a usable device.
  void ExpectUnavailable(const char* why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(fps->GetMaxFps(), 30);
    EXPECT_EQ(fps->SetFps(25), -1);
    EXPECT_EQ(ptz->Move("up"), -1);
    EXPECT_EQ(ptz->Stop(), -1);
    EXPECT_EQ(ptz->SetSpeed(2), -1);
    EXPECT_EQ(ptz->GetSpeed(), -1);
    EXPECT_FALSE(led->GetAutoMode());
    EXPECT_FALSE(led->IsOpen());
    EXPECT_EQ(led->SetIRLed(true, true), -1);
    EXPECT_EQ(light->GetMode(), -1);
    EXPECT_EQ(light->SetMode(1), -1);
    bool h = true, v = true;
    EXPECT_EQ(mirror->GetMirror(&h, &v), -1);
    EXPECT_FALSE(h);
    EXPECT_FALSE(v);
    EXPECT_EQ(mirror->SetMirror(true, true), -1);
  }
};

class FeatureClassesTest : public devtest::DeviceTest {
 protected:
  // Connects dev to cam and waits until its functions exist.
  void Connect(Device& dev, fakecam::FakeCamera& cam, EventRecorder& events) {
    dev.SetCameraDeviceCB(&events);
    dev.SetVideoWindow(7);
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
    ASSERT_TRUE(WaitUntil([&] { return dev.FunctionCount() == 6 && dev.HasRights(); }, 3000));
  }
  // The body of the next SET_PARAMETER with that command word.
  std::string NextSet(fakecam::FakeCamera& cam, const std::string& cmd, size_t skip = 0) {
    fakecam::Request r;
    if (!cam.WaitForRequest("SET_PARAMETER", 3000, &r, cmd, skip)) return "<none>";
    return r.body;
  }
};

TEST_F(FeatureClassesTest, WithoutDeviceOrWithAForeignOneNothingIsReached) {
  Features f;
  f.ExpectUnavailable("never attached");
  EXPECT_EQ(f.fps->GetFps(), -1);

  ForeignDevice foreign;
  f.Attach(&foreign);
  f.ExpectUnavailable("host-made device");
  EXPECT_EQ(f.fps->GetFps(), -1);

  Device idle;  // the library's own device, not started
  f.Attach(&idle);
  f.ExpectUnavailable("device thread not running");

  f.Attach(nullptr);
  f.ExpectUnavailable("detached");
}

TEST_F(FeatureClassesTest, ConnectedDeviceSendsEachSetOnItsThread) {
  fakecam::FakeCamera cam;
  cam.SetParameterReply("ptzspeed", "cmd=ptzspeed\r\nptzspeed=3\r\n");
  cam.SetParameterReply("lightmode", "cmd=lightmode\r\nmode=2\r\n");
  cam.SetParameterReply("videomirror", "cmd=videomirror\r\nhmirror=1\r\nvmirror=0\r\n");
  cam.SetParameterReply("irled", "cmd=irled\r\nautomode=1\r\nopen=0\r\n");
  EventRecorder events;
  Device dev;
  Connect(dev, cam, events);
  Features f;
  f.Attach(&dev);

  EXPECT_EQ(f.fps->GetMaxFps(), 30);

  // The answers to the functions' queries reach them through the device.
  auto reported = [&] {
    bool h = false, v = true;
    return f.ptz->GetSpeed() == 3 && f.light->GetMode() == 2 && f.mirror->GetMirror(&h, &v) == 0 && h && !v &&
           f.led->GetAutoMode() && !f.led->IsOpen();
  };
  EXPECT_TRUE(WaitUntil(reported, 3000));
  // So do the camera's own reports.
  ASSERT_TRUE(cam.PushMessage("cmd=irled\r\nautomode=0\r\nopen=1\r\n"));
  EXPECT_TRUE(WaitUntil([&] { return f.led->IsOpen() && !f.led->GetAutoMode(); }, 3000));

  struct Case {
    const char* what;
    std::function<int()> call;
    const char* cmd;
    const char* body;
  };
  const Case cases[] = {
      {"fps", [&] { return f.fps->SetFps(25); }, "fps", "cmd=fps\r\nfps=25\r\n"},
      {"stop", [&] { return f.ptz->Stop(); }, "ptz", "cmd=ptz\r\ndir=stop\r\n"},
      {"speed", [&] { return f.ptz->SetSpeed(4); }, "ptzspeed", "cmd=ptzspeed\r\nptzspeed=4\r\n"},
      {"irled", [&] { return f.led->SetIRLed(true, false); }, "irled", "cmd=irled\r\nautomode=1\r\nopen=0\r\n"},
      {"lightmode", [&] { return f.light->SetMode(2); }, "lightmode", "cmd=lightmode\r\nmode=2\r\n"},
      {"mirror", [&] { return f.mirror->SetMirror(true, false); }, "videomirror",
       "cmd=videomirror\r\nhmirror=1\r\nvmirror=0\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(NextSet(cam, c.cmd), c.body) << c.what;
  }
  // The login's own SET_PARAMETER is "notify"; nothing else went out.
  size_t sets = 0;
  for (const auto& r : cam.Requests()) sets += r.method == "SET_PARAMETER" && r.Cmd() != "notify" ? 1 : 0;
  EXPECT_EQ(sets, std::size(cases));

  dev.StopConnect();
  f.ExpectUnavailable("stopped");
}

TEST_F(FeatureClassesTest, DroppedConnectionLeavesFunctionsThatFailInsteadOfReachingTheOldClient) {
  fakecam::FakeCamera cam;
  cam.SetParameterReply("ptzspeed", "cmd=ptzspeed\r\nptzspeed=3\r\n");
  EventRecorder events;
  Device dev;
  Connect(dev, cam, events);
  Features f;
  f.Attach(&dev);
  ASSERT_TRUE(WaitUntil([&] { return f.ptz->GetSpeed() == 3; }, 3000));
  ASSERT_EQ(f.led->SetIRLed(false, true), 0);

  cam.Refuse();  // no reconnect succeeds
  cam.CloseConnections();
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  EXPECT_EQ(dev.FunctionCount(), 6);  // kept until the next connection
  size_t before = cam.Requests().size();
  EXPECT_EQ(f.led->SetIRLed(true, true), -1);
  EXPECT_EQ(f.ptz->Move("up"), -1);
  EXPECT_EQ(f.fps->SetFps(10), -1);
  EXPECT_EQ(f.ptz->GetSpeed(), 3);  // the cache still answers
  EXPECT_EQ(cam.Requests().size(), before);
}

// Host threads call the features while the connection comes and goes; run
// under the sanitizers this shows no call reaches a function being destroyed.
TEST_F(FeatureClassesTest, CallsDuringReconnectsAreSafe) {
  fakecam::FakeCamera cam;
  EventRecorder events;
  Device dev;
  Connect(dev, cam, events);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 2; ++t) {
    hosts.emplace_back([&] {
      Features f;
      f.Attach(&dev);
      while (!stop.load()) {
        if (f.mirror->SetMirror(true, false) == 0) ++sent;
        (void)f.ptz->GetSpeed();
        bool h, v;
        (void)f.mirror->GetMirror(&h, &v);
        // Pacing only, so the camera's request log stays small.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_TRUE(WaitUntil([&] { return dev.FunctionCount() == 6; }, 3000));
    // A host call goes through on this connection before it is torn down.
    const int sentBefore = sent.load();
    EXPECT_TRUE(WaitUntil([&] { return sent.load() > sentBefore; }));
    dev.StopConnect();
    events.Clear();
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
  }
  stop = true;
  for (auto& h : hosts) h.join();
  EXPECT_GT(sent.load(), 0);
}

}  // namespace
