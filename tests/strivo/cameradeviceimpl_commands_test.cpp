// Device text commands, ajax requests, alarms and the device functions of a
// camera device, against the scripted fake camera on loopback (the real
// connector, channel and RTSP client).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "abnormallog.h"
#include "base_trace_capture.h"
#include "cameradeviceimpl.h"
#include "devicefunction.h"
#include "featureclasses.h"
#include "iled.h"
#include "ilightmode.h"
#include "ilivestreamcfg.h"
#include "iptz.h"
#include "italk.h"
#include "ivideocolor.h"
#include "ivideomirror.h"
#include "ibpsinfo.h"
#include "livestreaminfo.h"
#include "rtspclienthandler.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::TestDevice;
using devtest::WaitUntil;

namespace {

// The harness answers HasFeature from a list; this device answers from its
// functions, as the library's device does.
class CmdDevice : public TestDevice {
 protected:
  bool HasFeature_Impl(CStringEx name) override { return CameraDeviceImpl::HasFeature_Impl(name); }
};

bool HasTrace(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

const char* const kFeatureNames[] = {"LiveStream", "PtzControl", "FpsControl", "IRLed", "LightMode", "VideoMirror"};

class DeviceCommandsTest : public devtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    dev_.SetCameraDeviceCB(&events_);
  }
  void TearDown() override {
    dev_.StopConnect();
    DeviceTest::TearDown();
  }

  // Connects to cam and waits for the logged-in session.
  void Connect() {
    ASSERT_EQ(dev_.StartConnect(cam_.address().c_str(), cam_.port(), "admin", "pw"), 0);
    ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  }
  // Requests of a method carrying a text-parameter command word, in order.
  std::vector<fakecam::Request> Commands(const std::string& method, const std::string& cmd) {
    std::vector<fakecam::Request> out;
    for (const auto& r : cam_.Requests()) {
      if (r.method == method && r.Cmd() == cmd) out.push_back(r);
    }
    return out;
  }

  fakecam::FakeCamera cam_;
  EventRecorder events_;
  CmdDevice dev_;
};

// ---------------------------------------------------------------- functions and features

TEST_F(DeviceCommandsTest, ConnectedDeviceHasItsSixFunctionsUntilStopped) {
  // Before the first start nothing reaches the device thread.
  EXPECT_FALSE(dev_.HasFeature("PtzControl"));
  EXPECT_EQ(dev_.FindDeviceFunction("CDeviceFunction_IRLed"), nullptr);
  Connect();

  struct Case {
    const char* name;
    bool has;
  };
  const Case features[] = {{"LiveStream", true}, {"PtzControl", true}, {"FpsControl", true}, {"IRLed", true},
                           {"LightMode", true},  {"VideoMirror", true}, {"ptzcontrol", false}, {"PTZCONTROL", false},
                           {"", false},          {"Ptz", false},        {"CDeviceFunction_IRLed", false}};
  for (const Case& c : features) {
    EXPECT_EQ(dev_.HasFeature(c.name), c.has) << c.name;
    EXPECT_EQ(dev_.HasAuth(c.name), c.has) << c.name;
  }

  const char* const lookups[] = {"CDeviceFunction_LiveStream", "CDeviceFunction_PtzControl",
                                 "CDeviceFunction_FpsControl", "CDeviceFunction_IRLed",
                                 "CDeviceFunction_LightMode",  "CDeviceFunction_VideoMirror"};
  for (size_t i = 0; i < 6; ++i) {
    CDeviceFunction* f = dev_.FindDeviceFunction(lookups[i]);
    ASSERT_NE(f, nullptr) << lookups[i];
    EXPECT_EQ(f->GetFeatureName(), CStringEx(kFeatureNames[i]));
    EXPECT_EQ(f->GetObjectName(), CStringEx(lookups[i]));
  }
  EXPECT_EQ(dev_.FindDeviceFunction("IRLed"), nullptr);
  EXPECT_EQ(dev_.FindDeviceFunction("cdevicefunction_irled"), nullptr);

  dev_.StopConnect();
  EXPECT_FALSE(dev_.HasFeature("PtzControl"));
  EXPECT_EQ(dev_.FindDeviceFunction("CDeviceFunction_IRLed"), nullptr);
}

TEST_F(DeviceCommandsTest, FunctionsQueryTheCameraInCreationOrder) {
  Connect();
  ASSERT_TRUE(cam_.WaitForRequest("GET_PARAMETER", 3000, nullptr, "videomirror"));
  std::vector<std::string> order;
  for (const auto& r : cam_.Requests()) {
    if (r.method != "GET_PARAMETER") continue;
    std::string cmd = r.Cmd();
    if (cmd == "livestreaminfo" || cmd == "ptzspeed" || cmd == "irled" || cmd == "lightmode" ||
        cmd == "videomirror" || cmd == "fps") {
      order.push_back(cmd);
    }
  }
  // The frame-rate function has no query.
  EXPECT_EQ(order, std::vector<std::string>({"livestreaminfo", "ptzspeed", "irled", "lightmode", "videomirror"}));
}

TEST_F(DeviceCommandsTest, LiveStreamListReachesTheHostAndParses) {
  const std::string list =
      "cmd=livestreaminfo\r\ndevcount=1\r\ndev0_name=cam\r\ndev0_streamcount=2\r\n"
      "dev0_stream0_name=main\r\ndev0_stream0_encoder=H264\r\ndev0_stream0_url=live/main\r\n"
      "dev0_stream1_name=sub\r\ndev0_stream1_encoder=H265\r\ndev0_stream1_url=live/sub\r\n";
  cam_.SetParameterReply("livestreaminfo", list);
  Connect();
  ASSERT_TRUE(events_.WaitFor("event=EVT_LiveStreamInfoReady\r\n", 3000));
  std::string text;
  for (const auto& e : events_.Events()) {
    if (e.text.rfind("event=EVT_LiveStreamInfoReady\r\n", 0) == 0) text = e.text;
  }
  // The whole reply follows the first line, the list at its end.
  EXPECT_NE(text.find("RTSP/1.0 200"), std::string::npos);
  EXPECT_EQ(text.compare(text.size() - list.size(), list.size(), list), 0);

  LiveStreamInfo info;
  ASSERT_EQ(info.Parse(text.c_str()), 0);
  ASSERT_EQ(info.GetStreamDevCount(), 1);
}

TEST_F(DeviceCommandsTest, CameraReportsRefreshTheCachedValuesAndReachTheHost) {
  Connect();
  std::unique_ptr<LightMode> light(LightMode::CreateInstance());
  std::unique_ptr<IRLed> led(IRLed::CreateInstance());
  std::unique_ptr<PtzControl> ptz(PtzControl::CreateInstance());
  std::unique_ptr<VideoMirror> mirror(VideoMirror::CreateInstance());
  light->SetCameraDevice(&dev_);
  led->SetCameraDevice(&dev_);
  ptz->SetCameraDevice(&dev_);
  mirror->SetCameraDevice(&dev_);
  // The query replies (the fake camera's defaults) have arrived.
  ASSERT_TRUE(events_.WaitFor("event=EVT_VideoMirrorChanged\r\n", 3000));

  cam_.PushMessage("cmd=lightmode\r\nmode=2\r\n");
  cam_.PushMessage("cmd=irled\r\nautomode=1\r\nopen=0\r\n");
  cam_.PushMessage("cmd=ptzspeed\r\nptzspeed=4\r\n");
  cam_.PushMessage("cmd=videomirror\r\nhmirror=1\r\nvmirror=0\r\n");
  ASSERT_TRUE(events_.WaitFor("event=EVT_VideoMirrorChanged\r\n", 3000, 2));
  EXPECT_EQ(light->GetMode(), 2);
  EXPECT_TRUE(led->GetAutoMode());
  EXPECT_FALSE(led->IsOpen());
  EXPECT_EQ(ptz->GetSpeed(), 4);
  bool h = false, v = true;
  EXPECT_EQ(mirror->GetMirror(&h, &v), 0);
  EXPECT_TRUE(h);
  EXPECT_FALSE(v);
  EXPECT_GE(events_.Count("event=EVT_LightModeChanged\r\n"), 2);
  EXPECT_GE(events_.Count("event=EVT_IRLedChanged\r\n"), 2);
  EXPECT_GE(events_.Count("event=EVT_PtzChanged\r\n"), 2);
}

TEST_F(DeviceCommandsTest, IoAlarmInputReachesTheHost) {
  Connect();
  cam_.PushMessage("cmd=IoAlarmEvent\r\nalarming=1\r\n");
  ASSERT_TRUE(events_.WaitFor("event=EVT_IoAlarmStatusChanged\r\nalarming=1\r\n", 3000));
  cam_.PushMessage("cmd=IoAlarmEvent\r\nalarming=0\r\n");
  EXPECT_TRUE(events_.WaitFor("event=EVT_IoAlarmStatusChanged\r\nalarming=0\r\n", 3000));
}

// The user's rights come from the camera's "action" reply.
TEST_F(DeviceCommandsTest, ChangesFollowTheRightsTheCameraReported) {
  struct Case {
    const char* what;
    const char* action;  // "" keeps the camera's default (ptz=1, videocfg=1)
    int ptz;             // result of the PTZ speed change
    int irled;           // result of the IR LED change
  };
  const Case cases[] = {
      {"admin", "", 0, 0},
      {"no ptz", "cmd=action\r\nerror=0\r\nuserlevel=Operator\r\nptz=0\r\nvideocfg=1\r\n", -1, 0},
      {"no video config", "cmd=action\r\nerror=0\r\nuserlevel=Operator\r\nptz=1\r\n", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakecam::FakeCamera cam;
    cam.SetParameterReply("action", c.action);
    CmdDevice dev;
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
    ASSERT_TRUE(WaitUntil([&] { return dev.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
    std::unique_ptr<PtzControl> ptz(PtzControl::CreateInstance());
    std::unique_ptr<IRLed> led(IRLed::CreateInstance());
    ptz->SetCameraDevice(&dev);
    led->SetCameraDevice(&dev);
    EXPECT_EQ(ptz->SetSpeed(3), c.ptz);
    EXPECT_EQ(led->SetIRLed(true, false), c.irled);
    // The frame rate needs no right.
    std::unique_ptr<FpsControl> fps(FpsControl::CreateInstance());
    fps->SetCameraDevice(&dev);
    EXPECT_EQ(fps->SetFps(25), 0);
    fakecam::Request r;
    ASSERT_TRUE(cam.WaitForRequest("SET_PARAMETER", 3000, &r, "fps"));
    EXPECT_EQ(r.BodyValue("fps"), "25");
    EXPECT_EQ(cam.WaitForRequest("SET_PARAMETER", c.ptz == 0 ? 3000 : 100, &r, "ptzspeed"), c.ptz == 0);
    EXPECT_EQ(cam.WaitForRequest("SET_PARAMETER", c.irled == 0 ? 3000 : 100, &r, "irled"), c.irled == 0);
    if (c.irled == 0) {
      EXPECT_EQ(r.BodyValue("automode"), "1");
      EXPECT_EQ(r.BodyValue("open"), "0");
    }
    dev.StopConnect();
  }
}

// ---------------------------------------------------------------- commands, ajax and alarms

TEST_F(DeviceCommandsTest, CommandAnswerBecomesOneEventPerCommand) {
  cam_.SetCmdReply("osdcfg", "osd=on\r\n");
  Connect();
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act list"), 0);
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act list"), 0);
  ASSERT_TRUE(events_.WaitFor("event=EVT_QivCmd\r\nrequest=osdcfg -act list\r\n", 3000, 2));
  fakecam::Request r;
  ASSERT_TRUE(cam_.WaitForRequest("CMD", 1000, &r));
  EXPECT_EQ(r.body, "osdcfg -act list\r\n");
  // The parts after the heads; the listener was added once, so one event per
  // answer. A third command's answer comes behind both on the connection.
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act get"), 0);
  ASSERT_TRUE(events_.WaitFor("event=EVT_QivCmd\r\nrequest=osdcfg -act get\r\n", 3000));
  EXPECT_EQ(events_.Count("event=EVT_QivCmd\r\nrequest=osdcfg -act list\r\n\r\nack=osd=on\r\n\r\n\r\n"), 2);
}

TEST_F(DeviceCommandsTest, AjaxAnswerListsRequestAndReplyPairs) {
  cam_.SetParameterReply("ajax", "cmd=ajax\r\nerror=0\r\nvalue=7\r\n");
  Connect();
  EXPECT_EQ(dev_.SubmitAjax("/cgi-bin/get?name=x"), 0);
  EXPECT_EQ(dev_.SubmitAjax("/cgi-bin/get?name=x"), 0);
  const std::string expected =
      "event=EVT_Ajax\r\ncmd=ajax\r\najaxUrl=/cgi-bin/get?name=x\r\n\r\ncmd=ajax\r\nerror=0\r\nvalue=7\r\n\r\n";
  ASSERT_TRUE(events_.WaitFor(expected, 3000, 2));
  // A third request's answer comes behind both on the connection.
  EXPECT_EQ(dev_.SubmitAjax("/cgi-bin/get?name=y"), 0);
  ASSERT_TRUE(events_.WaitFor("ajaxUrl=/cgi-bin/get?name=y\r\n", 3000));
  // Registered once on the connection: one event per request.
  EXPECT_EQ(events_.Count("event=EVT_Ajax\r\n"), 3);
  EXPECT_EQ(events_.Count(expected), 2);
}

TEST_F(DeviceCommandsTest, PushedAlarmIsFiredWithItsText) {
  dev_.SetVideoWindow(0);  // alarms come without a window too
  Connect();
  ASSERT_TRUE(cam_.PushAlarm("alarmtype=motion&channel=1"));
  ASSERT_TRUE(events_.WaitFor("event=EVT_QivAlarm\r\n", 3000));
  EXPECT_EQ(events_.Count("event=EVT_QivAlarm\r\nmsg=alarmtype=motion&channel=1\r\n"), 1);
}

TEST_F(DeviceCommandsTest, CommandsWithoutAConnectionFailQuietly) {
  // Not started: the calls cannot reach the device thread.
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act list"), -1);
  EXPECT_EQ(dev_.SubmitAjax("/x"), -1);
  // Started, but no camera answers: the device thread runs the request and
  // finds no channel; the host learns of it only by the missing event.
  fakecam::FakeCamera closed;
  int port = closed.port();
  closed.Refuse();
  ASSERT_EQ(dev_.StartConnect("127.0.0.1", port, "admin", "pw"), 0);
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act list"), 0);
  EXPECT_EQ(dev_.SubmitAjax("/x"), 0);
  EXPECT_FALSE(dev_.HasFeature("LiveStream"));
  // Events come from the device thread: once it has run this, all it had
  // queued before is done.
  ASSERT_TRUE(dev_.RunOnDeviceThread([](devtest::TestDevice&) {}));
  EXPECT_EQ(events_.Count("event=EVT_QivCmd"), 0);
  EXPECT_EQ(events_.Count("event=EVT_Ajax"), 0);
}

TEST_F(DeviceCommandsTest, EmptyFeatureNameIsAnsweredWithoutTheDeviceThread) {
  // A device that never ran traces every send it could not make.
  BaseTraceCapture traces;
  EXPECT_FALSE(dev_.HasFeature(""));
  EXPECT_FALSE(HasTrace(traces.Take(), "msg=1034"));
  // HasAuth has no such shortcut.
  EXPECT_FALSE(dev_.HasAuth(""));
  EXPECT_TRUE(HasTrace(traces.Take(), "fail to SendMessage(msg=1034)"));
}

TEST_F(DeviceCommandsTest, TestHookAnswersZeroOnAnyThread) {
  EXPECT_EQ(dev_.Test("anything"), 0);
  int result = -1;
  std::thread t([&] { result = dev_.Test(""); });
  t.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dev_.GetDeviceStatus(), deviceStatus_Unknown);
}

// ---------------------------------------------------------------- lost connections

// After a channel error the functions stay until the reconnect tears them
// down, but their client is gone: a change must fail instead of reaching it.
TEST_F(DeviceCommandsTest, FunctionsOutlivingTheirClientRefuseChangesUntilTheReconnect) {
  Connect();
  std::unique_ptr<FpsControl> fps(FpsControl::CreateInstance());
  fps->SetCameraDevice(&dev_);
  ASSERT_EQ(fps->SetFps(20), 0);
  ASSERT_TRUE(cam_.WaitForRequest("SET_PARAMETER", 3000, nullptr, "fps"));

  cam_.CloseConnections();
  ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() == deviceStatus_Disconnected; }, 3000));
  EXPECT_TRUE(dev_.HasFeature("FpsControl"));
  EXPECT_EQ(fps->SetFps(15), -1);
  EXPECT_EQ(dev_.SubmitQivCmd("osdcfg -act list"), 0);  // ran, found no channel

  JumpClock::Advance(3000);
  ASSERT_TRUE(cam_.WaitForConnections(2, 5000));
  ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  EXPECT_EQ(fps->SetFps(15), 0);
  fakecam::Request r;
  ASSERT_TRUE(cam_.WaitForRequest("SET_PARAMETER", 3000, &r, "fps", 1));
  EXPECT_EQ(r.connection, 2);
  EXPECT_EQ(r.BodyValue("fps"), "15");
}

// Feature calls from host threads while the connection drops and comes back
// (run it under ThreadSanitizer too).
TEST_F(DeviceCommandsTest, FeatureCallsRaceReconnectsSafely) {
  Connect();
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> hosts;
  for (int i = 0; i < 2; ++i) {
    hosts.emplace_back([&, i] {
      std::unique_ptr<PtzControl> ptz(PtzControl::CreateInstance());
      std::unique_ptr<LightMode> light(LightMode::CreateInstance());
      ptz->SetCameraDevice(&dev_);
      light->SetCameraDevice(&dev_);
      while (!stop.load()) {
        ptz->SetSpeed(1 + (calls.load() % 5));
        ptz->GetSpeed();
        light->GetMode();
        dev_.HasFeature(i == 0 ? "PtzControl" : "LightMode");
        dev_.SubmitQivCmd("osdcfg -act list");
        ++calls;
      }
    });
  }
  for (int round = 2; round <= 4; ++round) {
    cam_.CloseConnections();
    ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() != deviceStatus_Connected; }, 3000));
    JumpClock::Advance(3000);
    ASSERT_TRUE(cam_.WaitForConnections(round, 5000));
    ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  }
  stop = true;
  for (auto& t : hosts) t.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_TRUE(dev_.HasFeature("PtzControl"));
}

// ---------------------------------------------------------------- client interfaces

TEST(RtspClientInterfaces, EachNameGivesOneObjectForTheClientsLife) {
  CRtspClientHandler client;
  const char* const names[] = {"IPtz",       "ILed",     "ILightMode",     "IVideoMirror",
                               "IVideoColor", "IBpsInfo", "ILiveStreamCfg", "ITalk"};
  std::vector<void*> seen;
  for (const char* name : names) {
    void* first = client.GetInterface(name);
    ASSERT_NE(first, nullptr) << name;
    EXPECT_EQ(client.GetInterface(name), first) << name;
    for (void* other : seen) EXPECT_NE(other, first) << name;
    seen.push_back(first);
  }
  // Typed as the interface the name promises.
  auto* ptz = static_cast<IPtz*>(client.GetInterface("IPtz"));
  EXPECT_EQ(ptz->SetSpeed(0), -1);
  auto* talk = static_cast<ITalk*>(client.GetInterface("ITalk"));
  EXPECT_EQ(talk->GetTalkStatus(), 0);
  EXPECT_EQ(client.GetInterface("iptz"), nullptr);
  EXPECT_EQ(client.GetInterface("IPtz "), nullptr);
  EXPECT_EQ(client.GetInterface(nullptr), nullptr);
}

}  // namespace
