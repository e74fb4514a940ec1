// The camera device's thread, call marshalling and connection state, against
// the scripted fake camera on loopback (the real connector, channel and RTSP
// client) and with device-thread probes for the cases no camera produces.
#include "cameradeviceimpl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "abnormallog.h"
#include "base_trace_capture.h"
#include "support/fake_camera.h"
#include "helperthread.h"
#include "objectbase.h"
#include "objectmessagedata_device.h"
#include "support/cameradevice_harness.h"

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::TestDevice;
using devtest::VideoRecorder;
using devtest::WaitUntil;

namespace {

// The password handed to StartConnect throughout these tests. It is distinctive so that the
// captured traces can be searched for it: two tests require that no trace line carries it, whether
// the login succeeds or is refused.
const char kCanaryPassword[] = "Canary-pw-7Q9z";

// Matches a substring of a single line, so a text spread over two lines is not found. An empty
// capture gives false, which means a check that something is absent also passes when nothing was
// traced.
bool AnyTraceHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// A loopback port with nobody listening.
int ClosedPort() {
  // The number is read while the camera still exists. The camera is a local object and is gone
  // once the function returns; only the port number reaches the caller.
  fakecam::FakeCamera cam;
  int port = cam.port();
  cam.Refuse();
  return port;
}

// Counts the device's one-second ticks as they begin and end.
class TickingDevice : public TestDevice {
 public:
  // Waits for a tick that began after this call to end: that tick has seen
  // the clock as it is now, or later.
  bool WaitTickFromNow() {
    // Waiting for the ended count to pass the begun count rules out a tick already in progress.
    // With 4 begun and 3 ended, the running tick brings ended to 4, which is not above 4; only the
    // fifth tick, begun after this call, satisfies the wait.
    const int begun = ticks_begun_.load();
    return WaitUntil([&] { return ticks_ended_.load() > begun; }, 10000);
  }

 protected:
  // Counts the one-second timer only and hands other timers straight to the base. The begun count
  // rises before the base does its work and the ended count after it, so ended never runs ahead of
  // begun.
  int OnTimer(unsigned int id) override {
    if (id != kTimerSecond) return TestDevice::OnTimer(id);
    ++ticks_begun_;
    const int r = TestDevice::OnTimer(id);
    ++ticks_ended_;
    return r;
  }

 private:
  // Atomic because the device's timer handler raises them while the test's thread polls them in
  // WaitTickFromNow.
  std::atomic<int> ticks_begun_{0}, ticks_ended_{0};
};

// The tests declare the recorders and the camera before the device. Locals are destroyed in
// reverse order, so the device goes first and its callback pointers stay valid for as long as it
// lives. Keep that order in new tests.
class CameraDeviceImplTest : public devtest::DeviceTest {
 protected:
  // Reads the whole log at each call. A file that does not exist yet reads as an empty string, so
  // the tests that count its newlines get 0 without a special case.
  std::string AbnormalText() {
    std::ifstream in(home_ / "abnormal.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A device with both callbacks and a window, connected to `cam` and playing.
  static void StartPlaying(TestDevice& dev, fakecam::FakeCamera& cam, EventRecorder& events,
                           VideoRecorder& video) {
    // The callbacks and the window must be set before StartConnect, since the first status is
    // reported from inside that call. The window is also what makes the device play by itself at
    // login: no Play() call is made here, yet a PLAY is awaited. A failed ASSERT leaves only this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    dev.SetCameraDeviceCB(&events);
    dev.SetCameraDeviceVideoCB(&video);
    dev.SetVideoWindow(7);
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
    ASSERT_TRUE(cam.WaitForRequest("PLAY", 3000));
  }
  // One picture, then more than 3 s without one: the device reconnects.
  static void StallUntilReconnected(fakecam::FakeCamera& cam, EventRecorder& events, VideoRecorder& video) {
    // The picture has to arrive first, because a device that has seen no video yet is not treated
    // as stalled. The explicit length 5 keeps the zero byte inside the data; a bare literal would
    // end there.
    cam.PushH264Nal(std::string("\x65\x88\x84\x00\x10", 5), 0);
    ASSERT_TRUE(video.WaitFrames(1, 3000));
    // 3100 ms is just past the 3000 ms limit, so the device's next check finds the stall without
    // the test waiting for it.
    JumpClock::Advance(3100);
    ASSERT_TRUE(cam.WaitForConnections(2, 3000));
    // The 2 asks for the second Connected event; the first was recorded when playing began. Both
    // counts start from the beginning of the test, so the helper fits one stall for each camera
    // and recorder.
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000, 2));
  }
};

// ---------------------------------------------------------------- marshalling

TEST_F(CameraDeviceImplTest, OperationsBeforeStartFailWithTheirFailureValues) {
  // StartConnect is not called here, so no device thread exists to take the messages. Each call
  // must report that in its own return type: -1, an empty string, false or eTalkStatus_None.
  BaseTraceCapture traces;
  TestDevice dev;
  EXPECT_EQ(dev.Play(), -1);
  EXPECT_TRUE(AnyTraceHas(traces.Take(), "fail to SendMessage(msg=1024),maybe thread not running"));
  EXPECT_EQ(dev.Pause(), -1);
  EXPECT_EQ(dev.SetParam("mainstream", 1), -1);
  EXPECT_EQ(dev.GetCurStreamUrl(), CStringEx());
  EXPECT_FALSE(dev.HasFeature("PtzControl"));
  EXPECT_EQ(dev.RedrawVideo(), -1);
  EXPECT_EQ(dev.GetTalkStatus(), eTalkStatus_None);
  // Fixed answers of a LAN device.
  EXPECT_EQ(dev.SubmitVumoCmdAsync(1, nullptr, 0, 0), -1);
  EXPECT_EQ(dev.GetVumoVideoHandle(), 0);
  EXPECT_EQ(dev.SetParam("mainstream", CStringEx("1")), -1);
  EXPECT_TRUE(dev.IsMute());
  EXPECT_EQ(dev.GetDeviceStatus(), deviceStatus_Unknown);
  EXPECT_EQ(dev.GetFps(), -1);
}

// Walks a setter through the three phases of a device. Before the first start the pointer is
// stored directly, while the thread runs it is passed over as a message, and after StopConnect the
// call returns -1 and the earlier pointer stays in place.
TEST_F(CameraDeviceImplTest, CallbackSettersStoreBeforeFirstStartAndRefuseAfterStop) {
  EventRecorder first, second;
  VideoRecorder video;
  devtest::AudioRecorder audio;
  TestDevice dev;
  EXPECT_EQ(dev.SetCameraDeviceCB(&first), 0);
  EXPECT_EQ(dev.GetCameraDeviceCB(), &first);
  EXPECT_EQ(dev.SetCameraDeviceVideoCB(&video), 0);
  EXPECT_EQ(dev.SetCameraDeviceAudioCB(&audio), 0);

  // Nobody listens on the port, yet the start succeeds: it only has to get the thread running, and
  // the outcome of the connect is reported later. Tests that need a running thread but no camera
  // rely on this.
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  // While the thread runs the setter travels as message 1038 / 1041.
  EXPECT_EQ(dev.SetCameraDeviceFileCB(nullptr), 0);
  EXPECT_EQ(dev.SetCameraDeviceCB(&second), 0);
  EXPECT_EQ(dev.GetCameraDeviceCB(), &second);
  dev.StopConnect();

  EXPECT_EQ(dev.SetCameraDeviceCB(&first), -1);
  // The refused call must not have changed anything, so the getter still gives the callback set
  // while the thread ran.
  EXPECT_EQ(dev.GetCameraDeviceCB(), &second);
  EXPECT_EQ(dev.SetCameraDeviceVideoCB(nullptr), -1);
}

TEST_F(CameraDeviceImplTest, HasAuthIsAnsweredLikeHasFeature) {
  TestDevice dev;
  // The feature list is filled before the start, while no device thread exists that could be
  // reading it. HasAuth has no list of its own here: the name in the list is granted and "Talk",
  // which is not in it, is denied.
  dev.features = {"PtzControl"};
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  EXPECT_TRUE(dev.HasFeature("PtzControl"));
  EXPECT_TRUE(dev.HasAuth("PtzControl"));
  EXPECT_FALSE(dev.HasAuth("Talk"));
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, PayloadWithoutCheckWordIsDropped) {
  TestDevice dev;
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  // A plain int is enough although the probe runs on the device thread, because the sends return
  // only after the message was handled. The count can be checked directly after each one.
  int runs = 0;
  auto probe = [&](TestDevice&) { ++runs; };
  ASSERT_TRUE(dev.RunOnDeviceThread(probe));
  EXPECT_EQ(runs, 1);

  // The same message with a payload whose check word is wrong is not run.
  dev.SetPending(probe);
  // The probe stays pending throughout, so both messages could run it. They differ only in the
  // check word, which the constructor sets and this line's successor overwrites. That makes the
  // word the sole reason why the count stays at 1 here and goes to 2 with the second message.
  ObjectMessageData bad(static_cast<CObjBase*>(&dev));
  bad.check = 0x87654321u;
  // The result is 0 although the payload is dropped: it tells that the message was delivered, not
  // that it was acted on. Only the run count shows the difference.
  EXPECT_EQ(dev.SendThreadMessage(kMsgSeekNvr, &bad), 0);
  EXPECT_EQ(runs, 1);
  ObjectMessageData good(static_cast<CObjBase*>(&dev));
  EXPECT_EQ(dev.SendThreadMessage(kMsgSeekNvr, &good), 0);
  EXPECT_EQ(runs, 2);
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, SharedThreadsStartWithTheFirstUseAndStopAfterTheLast) {
  // Needs a process in which no device is alive, hence the check for 0 first. The devices are made
  // with new so that the test chooses when each one goes.
  ASSERT_EQ(CameraDeviceImpl::SdkThreadUseCount(), 0);
  ASSERT_EQ(CObjBase::GetMainApp(), nullptr);
  auto* a = new TestDevice;
  CObjBase* app = CObjBase::GetMainApp();
  EXPECT_NE(app, nullptr);
  EXPECT_NE(CHelperThread::GetInstance(), nullptr);
  auto* b = new TestDevice;
  EXPECT_EQ(CObjBase::GetMainApp(), app);  // not made again
  EXPECT_EQ(CameraDeviceImpl::SdkThreadUseCount(), 2);
  delete a;
  // One of two users is gone and the count is 1, so the shared object must be the same one as
  // before. It ends with the second delete.
  EXPECT_EQ(CObjBase::GetMainApp(), app);
  delete b;
  EXPECT_EQ(CObjBase::GetMainApp(), nullptr);
  EXPECT_EQ(CHelperThread::GetInstance(), nullptr);
  // A third device after the complete stop shows that the shared threads can be started again, not
  // just once for each process.
  auto* c = new TestDevice;
  EXPECT_NE(CObjBase::GetMainApp(), nullptr);
  EXPECT_NE(CHelperThread::GetInstance(), nullptr);
  delete c;
  EXPECT_EQ(CameraDeviceImpl::SdkThreadUseCount(), 0);
}

// ---------------------------------------------------------------- start and stop

TEST_F(CameraDeviceImplTest, StartTwiceFailsAndStartStopReportOnTheCallersThread) {
  BaseTraceCapture traces;
  EventRecorder events;
  fakecam::FakeCamera cam;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  // The second start is refused while the thread runs and must leave the first connection alone,
  // which is why the Connected event is still expected after it.
  EXPECT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), -1);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
  dev.StopConnect();
  auto all = events.Events();
  ASSERT_GE(all.size(), 2u);
  // Connecting is reported inside StartConnect and Disconnected inside StopConnect, so both carry
  // the id of the thread that made the call. A callback must therefore be ready to run before
  // StartConnect has returned.
  EXPECT_EQ(all.front().text, "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connecting\r\n");
  EXPECT_EQ(all.front().thread, std::this_thread::get_id());
  EXPECT_EQ(all.back().text, "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n");
  EXPECT_EQ(all.back().thread, std::this_thread::get_id());
  // Compares the full list, so an extra or repeated status fails as well. ChannelConnected stands
  // for the connection before the camera has answered the login, Connected for the time after it.
  EXPECT_EQ(events.Statuses(), (std::vector<std::string>{"Connecting", "ChannelConnected", "Connected",
                                                         "Disconnected"}));
  // The window given before the start is applied on the device thread at login.
  EXPECT_EQ(dev.window_switches.load(), 1);
  EXPECT_TRUE(dev.on_device_thread_seen.load());
  // A stop asked for by the caller is no failure, so it leaves no reason behind.
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_None);
  auto lines = traces.Take();
  EXPECT_TRUE(AnyTraceHas(lines, "fail Start,CameraDeviceImpl already running"));
  EXPECT_FALSE(AnyTraceHas(lines, kCanaryPassword));
}

TEST_F(CameraDeviceImplTest, ConnectedDeviceStreamsVideoAndReportsStreamEvents) {
  EventRecorder events;
  VideoRecorder video;
  fakecam::FakeCamera cam;
  TestDevice dev;
  dev.SetStreamUrl("live/main");
  ASSERT_NO_FATAL_FAILURE(StartPlaying(dev, cam, events, video));
  EXPECT_EQ(dev.GetStreamStatus(), streamStatus_Playing);
  EXPECT_TRUE(events.WaitFor("event=EVT_StreamStatusChanged\r\nstatus=streamStatus_Playing\r\n", 1000));
  // The timestamps run on the 90 kHz video clock: 3600 units are 40 ms, so the five pictures carry
  // the times 0, 40, 80, 120 and 160 ms.
  for (uint32_t i = 0; i < 5; ++i) cam.PushH264Nal(std::string("\x65\x88\x84\x00\x10", 5), 3600 * i);
  EXPECT_TRUE(video.WaitFrames(5, 3000));
  EXPECT_EQ(video.width(), 640);
  EXPECT_EQ(video.height(), 480);

  // Pause and Teardown are each checked on both sides: in the device's own state or event, and as
  // the request that reaches the camera.
  EXPECT_EQ(dev.Pause(), 0);
  EXPECT_TRUE(dev.IsPause());
  EXPECT_TRUE(cam.WaitForRequest("PAUSE", 3000));
  EXPECT_EQ(dev.Teardown(), 0);
  EXPECT_TRUE(events.WaitFor("status=streamStatus_Closed", 1000));
  EXPECT_TRUE(cam.WaitForRequest("TEARDOWN", 3000));
  dev.StopConnect();
  // Only the current session's frames counted; the stream status is hidden
  // once the device is no longer connected.
  EXPECT_EQ(dev.GetStreamStatus(), streamStatus_Unknown);
}

// A path given before the connect is the one every request names, the first
// OPTIONS included: the thread sends it as it starts.
TEST_F(CameraDeviceImplTest, APathGivenBeforeTheConnectIsNamedByTheFirstRequest) {
  EventRecorder events;
  VideoRecorder video;
  fakecam::FakeCamera cam;
  TestDevice dev;
  dev.SetStreamUrl("a/b/stream2?x=1");
  ASSERT_NO_FATAL_FAILURE(StartPlaying(dev, cam, events, video));
  // The path right after the address (a command camera's URLs carry a login
  // before it).
  const std::string path = cam.address() + ":" + std::to_string(cam.port()) + "/a/b/stream2?x=1";
  // Copied after StartPlaying has seen the PLAY, so the list covers the whole exchange up to it
  // and not just the first request.
  const std::vector<fakecam::Request> requests = cam.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "OPTIONS");
  for (const fakecam::Request& q : requests) {
    if (q.uri.empty()) continue;  // the camera's text parameters name no URI
    EXPECT_NE(q.uri.find(path), std::string::npos) << q.method << " " << q.uri;
  }
  dev.StopConnect();
}

// A description with neither a picture size nor parameter sets: the video
// callback reports the stand-in size until the stream's own SPS arrives, then
// the SPS's size, for H.264 as for H.265.
TEST_F(CameraDeviceImplTest, SizeFromTheStreamsSpsWhenTheDescriptionHasNone) {
  struct Case {
    const char* codec;
    int pt;
    // Each unit is built with an explicit length because the data contains zero bytes, at the
    // first of which a plain literal would be cut off. Change the number together with the bytes.
    std::vector<std::string> sets;  // NAL units before the picture, SPS among them
    std::string slice;
    int w, h;
  } cases[] = {
      {"H264", 96,
       {std::string("\x67\x42\xc0\x16\xd9\x00\xa0\x3d\xb0\x11\x00\x00\x03\x00\x01\x00\x00\x03\x00\x02\x0f\x16\x2e\x48", 24)},
       std::string("\x65\x88\x84\x00\x10", 5), 640, 480},
      {"H265", 99,
       {std::string("\x40\x01\x0c\x01\xff\xff\x01\x60\x00\x00\x03\x00\x90", 13),
        std::string("\x42\x01\x01\x01\x60\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x3f\xa0\x05\x02\x01"
                    "\x71\xf2\xe5\xba\x4a\x4c\x2f\xff\x00\x01\x00\x01\x6a\x0c\x0c\x0c\x08\x00\x00\x03\x00\x08\x00"
                    "\x00\x03\x00\xc8\x40", 50)},
       std::string("\x26\x01\xaf\x00\x10", 5), 640, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    EventRecorder events;
    VideoRecorder video;
    fakecam::FakeCamera cam;
    cam.SetSdp("v=0\r\ns=cam\r\nm=video 0 RTP/AVP " + std::to_string(c.pt) + "\r\na=rtpmap:" + std::to_string(c.pt) +
               " " + c.codec + "/90000\r\na=control:trackID=0\r\n");
    // Camera, recorders and device are made anew for each codec, so the frame counts below start
    // from 0 and no size is carried over from the case before.
    TestDevice dev;
    dev.SetCameraDeviceCB(&events);
    dev.SetCameraDeviceVideoCB(&video);
    dev.SetVideoWindow(7);
    dev.SetStreamUrl("live/main");
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
    ASSERT_TRUE(cam.WaitForRequest("PLAY", 3000));
    cam.PushRtp(0, c.pt, true, 0, c.slice);
    ASSERT_TRUE(video.WaitFrames(1, 3000));
    EXPECT_EQ(std::make_pair(video.width(), video.height()), std::make_pair(320, 240));
    for (const std::string& set : c.sets) cam.PushRtp(0, c.pt, true, 3600, set);
    cam.PushRtp(0, c.pt, true, 3600, c.slice);
    // The recorder counts the parameter sets as frames too. H.264 gives 1 early picture + 1 set +
    // 1 picture = 3, H.265 gives 1 + 2 + 1 = 4, which is the number of sets plus 2. Waiting for
    // fewer could read the size before the last picture was delivered.
    ASSERT_TRUE(video.WaitFrames(static_cast<int>(c.sets.size()) + 2, 3000));
    EXPECT_EQ(std::make_pair(video.width(), video.height()), std::make_pair(c.w, c.h));
    dev.StopConnect();
  }
}

TEST_F(CameraDeviceImplTest, DeviceWithoutWindowReportsNoStatusButOtherEvents) {
  EventRecorder events;
  fakecam::FakeCamera cam;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  // Without a window there is no status event to wait for, so the status is polled. For the same
  // reason Play() is called explicitly below.
  ASSERT_TRUE(WaitUntil([&] { return dev.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  EXPECT_EQ(dev.Play(), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_StreamStatusChanged\r\nstatus=streamStatus_Playing\r\n", 2000));
  dev.StopConnect();
  // Counted after StopConnect so that the reports made on the caller's thread, at the start and at
  // the stop, are covered as well.
  EXPECT_EQ(events.Count("EVT_DeviceStatusChanged"), 0);
}

// ---------------------------------------------------------------- failures

TEST_F(CameraDeviceImplTest, RefusedConnectIsConnectFailAndReconnectsAfterTwoSeconds) {
  EventRecorder events;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_ConnectFail);
  // The reconnect tick comes every 3 s; move the clock instead of waiting.
  JumpClock::Advance(3000);
  // The first Connecting came from StartConnect itself; the second can only come from the device's
  // own retry.
  EXPECT_TRUE(events.WaitFor("status=deviceStatus_Connecting", 3000, 2));
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, WrongCredentialsGiveAuthFailAndKeepReconnecting) {
  BaseTraceCapture traces;
  EventRecorder events;
  fakecam::FakeCamera cam;
  // The camera expects another password than the one the device sends, so the connection is made
  // and the login alone fails. ChannelConnected in the list below shows that difference from a
  // refused connect.
  cam.RequireBasic("admin", "the-right-one");
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_AuthFail);
  auto st = events.Statuses();
  ASSERT_GE(st.size(), 3u);
  EXPECT_EQ(st[0], "Connecting");
  EXPECT_EQ(st[1], "ChannelConnected");
  EXPECT_EQ(st.back(), "Disconnected");
  // A refused login does not end the attempts. The reason is cleared when the device goes back to
  // Connecting, so finding AuthFail again after the second connection shows that it was set anew.
  JumpClock::Advance(3000);
  ASSERT_TRUE(cam.WaitForConnections(2, 3000));
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000, 2));
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_AuthFail);
  dev.StopConnect();
  EXPECT_FALSE(AnyTraceHas(traces.Take(), kCanaryPassword));
}

TEST_F(CameraDeviceImplTest, MissingStreamIsNotFound) {
  EventRecorder events;
  fakecam::FakeCamera cam;
  cam.QueueReply("DESCRIBE", fakecam::Reply::Status(404));
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_NotFound);
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, SilentCameraIsDroppedAfterThirtySeconds) {
  BaseTraceCapture traces;
  EventRecorder events;
  fakecam::FakeCamera cam;
  cam.SetSilent(true);
  TickingDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_ChannelConnected", 5000));
  JumpClock::Advance(28000);
  // Without this wait the next check would prove nothing, since the device might not have looked
  // at the clock yet. A whole tick has now seen 28 s of silence and kept the connection; 2000 ms
  // more make up the 30 s.
  ASSERT_TRUE(dev.WaitTickFromNow());
  EXPECT_EQ(dev.GetDeviceStatus(), deviceStatus_ChannelConnected);
  JumpClock::Advance(2000);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 3000));
  EXPECT_TRUE(AnyTraceHas(traces.Take(), "detected timeout,disconnect now"));
  // The status alone could change while the socket stayed open, so the camera's side is asked as
  // well before the retry is provoked.
  EXPECT_TRUE(cam.WaitForOpenConnections(0, 3000));
  JumpClock::Advance(3000);
  EXPECT_TRUE(cam.WaitForConnections(2, 3000));
  dev.StopConnect();
}

// A peer that answers every request with 64 KiB of random bytes speaks no
// RTSP: it is dropped with the reason traced and reconnected, as a silent one.
TEST_F(CameraDeviceImplTest, CameraAnsweringGarbageIsDroppedAndReconnected) {
  // The fixed seed gives the same bytes at every run, so a failure can be repeated. The strings
  // below draw from one generator in order; adding one in front changes the bytes of those after
  // it.
  std::mt19937 random(20261224);
  auto bytes = [&](size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
  };
  const std::string garbage[] = {
      "\x01" + bytes(65535),
      "$" + bytes(65535),                                   // looks like interleaved packets
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\n" + bytes(65536),   // a head that never ends
  };
  for (const std::string& answer : garbage) {
    // Names the failing case by its first byte as a number: 1, 36 for the dollar sign, or 82 for
    // the R of RTSP. The rest of the answer is not fit for printing.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(answer[0])));
    BaseTraceCapture traces;
    EventRecorder events;
    fakecam::FakeCamera cam;
    // Every request kind gets the same answer, so the test does not depend on which one the device
    // sends first. The lambda holds its own copy of the string.
    for (const char* method : {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER", "SET_PARAMETER"}) {
      cam.SetHandler(method, [answer](const fakecam::Request&) {
        fakecam::Reply r;
        r.raw = answer;
        return r;
      });
    }
    TickingDevice dev;
    dev.SetCameraDeviceCB(&events);
    dev.SetVideoWindow(7);
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 10000));
    EXPECT_TRUE(AnyTraceHas(traces.Take(), "the camera's answer is no RTSP,disconnect now"));
    EXPECT_TRUE(cam.WaitForOpenConnections(0, 3000));
    JumpClock::Advance(3000);
    EXPECT_TRUE(cam.WaitForConnections(2, 3000));
    dev.StopConnect();
  }
}

TEST_F(CameraDeviceImplTest, VideoStallIsLoggedOnceAndReconnected) {
  EventRecorder events;
  VideoRecorder video;
  fakecam::FakeCamera cam;
  TestDevice dev;
  ASSERT_NO_FATAL_FAILURE(StartPlaying(dev, cam, events, video));
  ASSERT_NO_FATAL_FAILURE(StallUntilReconnected(cam, events, video));
  // The device is stopped before the log is read, so nothing is still being written while the
  // lines are counted.
  dev.StopConnect();
  std::string log = AbnormalText();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("] 127.0.0.1 abnormal disconncetion, tickNow = "), std::string::npos) << log;
  // Straight from Connected to Connecting: no Disconnected in between.
  auto st = events.Statuses();
  // The search starts at the second entry because the list itself begins with Connecting. That
  // also keeps second - 1 inside the list.
  auto second = std::find(st.begin() + 1, st.end(), "Connecting");
  ASSERT_NE(second, st.end());
  EXPECT_EQ(*(second - 1), "Connected");
}

TEST_F(CameraDeviceImplTest, DeviceDeletedWhileConnectedStopsQuickly) {
  fakecam::FakeCamera cam;
  auto* dev = new TestDevice;
  ASSERT_EQ(dev->StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev->GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  auto t0 = std::chrono::steady_clock::now();
  // Deleted without StopConnect: the destructor has to end the thread and close the connection by
  // itself, and must not sit out a network timeout while doing so.
  delete dev;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_TRUE(cam.WaitForOpenConnections(0, 3000));
}

TEST_F(CameraDeviceImplTest, KeepAliveOptionsCarryTheSessionEveryTwentySeconds) {
  fakecam::FakeCamera cam;
  TestDevice dev;
  dev.SetVideoWindow(7);  // plays, so the session is set up
  const uint64_t started = platform::NowMs();
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(cam.WaitForRequest("PLAY", 5000));
  // Counts the OPTIONS already sent during the login. The number is passed to WaitForRequest below
  // so that only a later one is taken for the keep-alive.
  size_t options = 0;
  for (const auto& m : cam.Methods()) options += m == "OPTIONS" ? 1 : 0;
  fakecam::Request keepAlive;
  bool sent = false;
  // The clock moves in steps of 1 s because a single large jump could carry the device past the 30
  // s silence limit before it had a tick in which to send.
  for (int seconds = 0; seconds < 30 && !sent; ++seconds) {
    JumpClock::Advance(1000);
    // Give the device thread time to run the tick; a tick it misses on a busy
    // machine delays the keep-alive by a tick at most.
    sent = cam.WaitForRequest("OPTIONS", 150, &keepAlive, {}, options);
  }
  ASSERT_TRUE(sent);
  // The first keep-alive goes 20 s on the clock after the start (a tick
  // due within half a tick runs), before the 30 s of silence end the session.
  const uint64_t elapsed = platform::NowMs() - started;
  EXPECT_GE(elapsed, 19500u);
  EXPECT_LT(elapsed, 30000u);
  // rfind with position 0 is a prefix test: the header must begin with the session id, and
  // whatever follows the id is left open.
  EXPECT_EQ(keepAlive.Header("Session").rfind("12345678", 0), 0u) << keepAlive.head;
  EXPECT_EQ(dev.GetDeviceStatus(), deviceStatus_Connected);
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, RepeatedDecodeFailuresReconnect) {
  fakecam::FakeCamera cam;
  TickingDevice dev;
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  // The counter is read and written on the device thread, which uses it in its own checks, so the
  // test needs no lock.
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) { d.decode_fail_count() = 5; }));
  JumpClock::Advance(1000);
  ASSERT_TRUE(dev.WaitTickFromNow());  // the check was due in it
  int kept = -1;
  // The count is still 5 after a full check, so staying below the limit neither reconnects nor
  // resets it. With 6 the device reconnects and starts again from 0.
  ASSERT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) { kept = d.decode_fail_count(); }));
  EXPECT_EQ(kept, 5);  // five are tolerated
  EXPECT_EQ(dev.GetDeviceStatus(), deviceStatus_Connected);
  EXPECT_EQ(cam.Connections(), 1);
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) { d.decode_fail_count() = 6; }));
  JumpClock::Advance(1000);
  EXPECT_TRUE(cam.WaitForConnections(2, 3000));
  int count = -1;
  ASSERT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) { count = d.decode_fail_count(); }));
  EXPECT_EQ(count, 0);
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, RecordingGetsTimeEventsAndSurvivesOnlyAnAbnormalReconnect) {
  EventRecorder events;
  VideoRecorder video;
  fakecam::FakeCamera cam;
  TestDevice dev;
  ASSERT_NO_FATAL_FAILURE(StartPlaying(dev, cam, events, video));
  dev.recording = true;
  JumpClock::Advance(10000);
  EXPECT_TRUE(events.WaitFor("event=EVT_RefreshRecordTime\r\nfilePath=/rec/cam1.mp4\r\nerror=0\r\n", 3000));

  // A stall: reconnected without stopping the recording.
  ASSERT_NO_FATAL_FAILURE(StallUntilReconnected(cam, events, video));
  // A stall goes straight back to Connecting, and the recording runs on across the gap. The drop
  // below passes through Disconnected instead, and that is where the recording is stopped, exactly
  // once.
  EXPECT_EQ(dev.record_stops.load(), 0);
  EXPECT_TRUE(dev.recording.load());

  // A plain drop stops it.
  cam.CloseConnections();
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 3000));
  EXPECT_EQ(dev.record_stops.load(), 1);
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, ParametersAndStreamStatusFollowTheSession) {
  EventRecorder events;
  fakecam::FakeCamera cam;
  // Neither the description nor the login is answered: however slowly this
  // thread runs, the device never gets to Connected.
  cam.SetHandler("DESCRIBE", [](const fakecam::Request&) { return fakecam::Reply::Silent(); });
  cam.SetHandler("GET_PARAMETER", [](const fakecam::Request&) { return fakecam::Reply::Silent(); });
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  EXPECT_EQ(dev.SetParam("mainstream", 1), -1);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", kCanaryPassword), 0);
  // Not playing yet: the send succeeds, the camera gets nothing.
  EXPECT_EQ(dev.SetParam("mainstream", 1), 0);
  // Play before the login: the status says Playing at once (hidden until
  // Connected), the PLAY goes once the camera answered.
  EXPECT_EQ(dev.Play(), 0);
  EXPECT_TRUE(events.WaitFor("status=streamStatus_Playing", 1000));
  EXPECT_EQ(dev.GetStreamStatus(), streamStatus_Unknown);
  // Waiting for the DESCRIBE makes sure that the camera has received something; on an empty list
  // the loop below would pass without checking anything.
  ASSERT_TRUE(cam.WaitForRequest("DESCRIBE", 3000));
  for (const auto& r : cam.Requests()) EXPECT_EQ(r.Cmd().find("mainstream"), std::string::npos) << r.raw();
  dev.StopConnect();
}

// ---------------------------------------------------------------- device-thread probes

TEST_F(CameraDeviceImplTest, CallbacksFromOldConnectionObjectsAreIgnored) {
  BaseTraceCapture traces;
  EventRecorder events;
  TestDevice dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(7);
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  ASSERT_TRUE(events.WaitFor("status=deviceStatus_Disconnected", 5000));
  // Cleared once the real attempt has failed, so an event found afterwards would have come from
  // the probes below.
  events.Clear();
  // These two stand for objects the device no longer holds. The connector even claims to be
  // connected, so a device that looked at its status rather than at which object is calling would
  // take it for a new connection.
  struct StaleConnector : IConnector {
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Process() override { return -1; }
    eIConnectorStatus GetStatus() override { return eIConnectorStatus_Connected; }
    IChannel* CreateChannel() override { return nullptr; }
  } connector;
  struct StaleChannel : IChannel {
    int Send(const void*, int) override { return -1; }
    int Close() override { return 0; }
  } channel;
  ASSERT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) {
    d.OnConnectorAck(&connector, 0);
    d.OnError(&channel, -1);
    char bytes[4] = {'R', 'T', 'S', 'P'};
    d.OnRecv(&channel, bytes, 4);
  }));
  EXPECT_TRUE(events.Events().empty());
  // Had the stale channel's error been accepted, the reason could have changed; it is still the
  // one from the real attempt.
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_ConnectFail);
  EXPECT_TRUE(AnyTraceHas(traces.Take(), "skip obsolete connector"));
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, FirstDisconnectReasonWins) {
  BaseTraceCapture traces;
  TestDevice dev;
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  // The steps share one probe so that the device thread cannot handle the result of its own
  // connect attempt between them. Going to Connecting clears any reason that attempt has left;
  // AuthFail is then the first to be set, and NotFound is skipped with a trace.
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) {
    d.SwitchDeviceStatus(deviceStatus_Disconnected);
    d.SwitchDeviceStatus(deviceStatus_Connecting);  // clears the reason
    d.SetDisconnectReason(disconnectReason_AuthFail);
    d.SetDisconnectReason(disconnectReason_NotFound);
  }));
  EXPECT_EQ(dev.GetDisconnectReason(), disconnectReason_AuthFail);
  EXPECT_TRUE(AnyTraceHas(traces.Take(), " skip reset m_disconnectReason to disconnectReason_NotFound"));
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) { d.SwitchDeviceStatus(deviceStatus_Connecting); }));
  dev.StopConnect();
}

TEST_F(CameraDeviceImplTest, StallCheckCountsAcrossTheTickWrap) {
  struct Case {
    uint32_t last;
    uint32_t now;
    bool abnormal;
  };
  // The limit is exclusive: 3000 ms pass and 3001 ms do not. The age has to be counted in 32-bit
  // arithmetic that wraps, because in the wrapped rows now is the smaller number and a plain
  // comparison would put the picture in the future.
  const Case cases[] = {
      {0, 500000, false},                 // no video yet
      {100000, 103000, false},            // exactly 3 s
      {100000, 103001, true},             // just over
      {100000, 100000, false},            // same tick
      {0xFFFFFF00u, 100, false},          // wrapped, 355 ms
      {0xFFFFFFF0u, 3000, true},          // wrapped, 3,015 ms
      {0xFFFFF000u, 0xFFFFFFFFu, true},   // 4,095 ms before the wrap
  };
  TestDevice dev;
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  dev.Play();  // only a stream that plays can stall
  int lines = 0;
  for (const Case& c : cases) {
    bool reset = false;
    ASSERT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) {
      d.last_video_tick() = c.last;
      // The clock is set, used and restored within one probe. Left shifted, it would mislead the
      // device's own checks on the next tick.
      platform::SetTick32Now(c.now);
      d.CheckAbnormalDisconn();
      platform::ResetTick32Offset();
      reset = d.last_video_tick() == 0;
    }));
    std::string log = AbnormalText();
    int now_lines = static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    // The log grows from case to case, so each case is judged by the lines it added and not by the
    // total.
    EXPECT_EQ(now_lines - lines, c.abnormal ? 1 : 0) << c.last << " " << c.now;
    // A reported stall sets the tick back to 0, the value for no video yet, so the same gap is not
    // reported twice. In the first row it was 0 from the start.
    EXPECT_EQ(reset, c.abnormal || c.last == 0) << c.last << " " << c.now;
    if (c.abnormal) {
      char expect[96];
      snprintf(expect, sizeof expect, "tickNow = %u, tickLast = %u\n", c.now, c.last);
      EXPECT_NE(log.find(expect), std::string::npos) << log;
    }
    lines = now_lines;
  }
  dev.StopConnect();
}

}  // namespace

TEST_F(CameraDeviceImplTest, PausedStreamIsNoStallAndPlayRestartsTheStallClock) {
  TestDevice dev;
  ASSERT_EQ(dev.StartConnect("127.0.0.1", ClosedPort(), "admin", kCanaryPassword), 0);
  auto checkAt = [&](uint32_t now) {
    EXPECT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) {
      platform::SetTick32Now(now);
      d.CheckAbnormalDisconn();
      platform::ResetTick32Offset();
    }));
  };
  auto lines = [&] {
    std::string log = AbnormalText();
    return std::count(log.begin(), log.end(), '\n');
  };
  ASSERT_EQ(dev.Play(), 0);
  // Stands in for a picture that arrived at tick 100000. It is set after Play(), because Play()
  // restarts the clock and would overwrite it.
  ASSERT_TRUE(dev.RunOnDeviceThread([](TestDevice& d) { d.last_video_tick() = 100000; }));
  ASSERT_EQ(dev.Pause(), 0);
  // 500000 - 100000 is 400 s, far beyond the 3 s limit, and still no line is written while the
  // stream is paused.
  checkAt(500000);  // minutes of pause
  EXPECT_EQ(lines(), 0);

  // Play restarts the clock at its own tick; no picture 3 s after it is a stall.
  uint32_t played = 0;
  ASSERT_TRUE(dev.RunOnDeviceThread([&](TestDevice& d) {
    platform::SetTick32Now(600000);
    d.Play();
    played = d.last_video_tick();
    platform::ResetTick32Offset();
  }));
  // The tick clock runs on from the value it was set to, so Play() may store a little more than
  // 600000. The checks below therefore count from the stored tick: 2000 ms after it is within the
  // limit, 3001 ms is just over and adds one line.
  EXPECT_GE(played, 600000u);
  EXPECT_LT(played, 610000u);
  checkAt(played + 2000);
  EXPECT_EQ(lines(), 0);
  checkAt(played + 3001);
  EXPECT_EQ(lines(), 1);
  dev.StopConnect();
}
