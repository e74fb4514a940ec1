// Pause and resume against GStreamer's RTSP server on loopback: a paused
// stream is not a stalled one, pictures come back after Play however long the
// pause was (the device clock is moved on instead of waiting), and a reconnect
// after a real stall sets the stream up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "abnormallog.h"
#include "cameradeviceimpl_windows.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"

namespace {

using devtest::EventRecorder;
using devtest::JumpClock;
using devtest::WaitUntil;
using Window = avtest::SinkWindow;

// A device whose camera can be made to go quiet while the connection stays
// up: what arrives is withheld until the session ends, so that the next one
// is heard from its first byte. The device clock is moved on only once
// something was withheld: nothing the device took in before lands after it.
class QuietDevice : public CameraDeviceImpl_Windows {
 public:
  std::atomic<bool> quiet{false};
  std::atomic<int> withheld{0};

 protected:
  void OnRecv(IChannel* channel, void* data, int length) override {
    if (quiet.load()) {
      ++withheld;
      return;
    }
    CameraDeviceImpl_Windows::OnRecv(channel, data, length);
  }
  void OnStreamSessionEnd() override {
    quiet = false;
    CameraDeviceImpl_Windows::OnStreamSessionEnd();
  }
};

class PauseGstPeer : public devtest::DeviceTest {
 protected:
  bool AbnormalLogged() { return std::filesystem::exists(home_ / CAbnormalLog::kFileName); }
};

TEST_F(PauseGstPeer, PausedStreamIsNoStallAndPicturesReturnAfterPlay) {
  GstServer server;
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  CameraDeviceImpl_Windows dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 5; }, 15000)) << win.sink.Count();

  // Pauses of several lengths, each longer than the stall limit on the
  // device's clock; every stall check runs before the first picture after Play.
  for (uint64_t pauseMs : {4000u, 12000u, 25000u}) {
    SCOPED_TRACE(pauseMs);
    ASSERT_EQ(dev.Pause(), 0);
    JumpClock::Advance(pauseMs);
    ASSERT_EQ(dev.Play(), 0);
    const int shown = win.sink.Count();
    // Pictures are due within 2 s; the bound is generous for a loaded machine.
    EXPECT_TRUE(WaitUntil([&] { return win.sink.Count() >= shown + 10; }, 10000)) << win.sink.Count() - shown;
  }
  EXPECT_EQ(events.Connects(), 1) << "reconnected during a pause";
  EXPECT_FALSE(AbnormalLogged());
  dev.StopConnect();
}

// IsPause follows Pause, Play and the stream's end on a server that never
// confirms the camera's own login (the device stays ChannelConnected).
TEST_F(PauseGstPeer, IsPauseFollowsPausePlayAndStop) {
  GstServer server;
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  CameraDeviceImpl_Windows dev;
  EXPECT_FALSE(dev.IsPause());
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 2; }, 15000)) << win.sink.Count();
  ASSERT_EQ(events.Statuses().back(), "ChannelConnected");
  struct Step {
    const char* name;
    int (CameraDeviceImpl::*op)();
    bool paused;
  } steps[] = {
      {"Play", &CameraDeviceImpl::Play, false},   {"Pause", &CameraDeviceImpl::Pause, true},
      {"Pause again", &CameraDeviceImpl::Pause, true}, {"Play", &CameraDeviceImpl::Play, false},
      {"Pause", &CameraDeviceImpl::Pause, true},  {"Teardown", &CameraDeviceImpl::Teardown, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ((dev.*s.op)(), 0);
    EXPECT_EQ(dev.IsPause(), s.paused);
  }
  EXPECT_TRUE(events.WaitFor("event=EVT_StreamStatusChanged\r\nstatus=streamStatus_Paused\r\n", 1000));
  dev.StopConnect();
  EXPECT_FALSE(dev.IsPause()) << "paused after the device stopped";
}

TEST_F(PauseGstPeer, ReconnectAfterStallOrSilenceSetsTheStreamUpAgain) {
  GstServer server;
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win;
  EventRecorder events;
  QuietDevice dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 5; }, 15000)) << win.sink.Count();

  // A stall while playing (the clock moves past the limit with no picture):
  // the device reconnects and the new session plays without a further call.
  dev.quiet = true;
  ASSERT_TRUE(WaitUntil([&] { return dev.withheld.load() > 0; }, 10000));
  JumpClock::Advance(5000);
  ASSERT_TRUE(WaitUntil([&] { return events.Connects() >= 2; }, 10000)) << "no reconnect after a stall";
  EXPECT_TRUE(AbnormalLogged());
  const int shown = win.sink.Count();
  EXPECT_TRUE(WaitUntil([&] { return win.sink.Count() >= shown + 10; }, 10000)) << "no pictures after reconnect";

  // Paused, then reconnected after an abnormal disconnection: Play sets up the
  // new session (DESCRIBE, SETUP, PLAY) and pictures come.
  // The server's answer to the pause is the last it says.
  dev.withheld = 0;
  dev.quiet = true;
  ASSERT_EQ(dev.Pause(), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev.withheld.load() > 0; }, 10000));
  JumpClock::Advance(40000);  // past the silence limit: the connection is dropped
  ASSERT_TRUE(WaitUntil([&] { return events.Statuses().back() == "Disconnected"; }, 10000));
  JumpClock::Advance(3000);  // the reconnect delay
  ASSERT_TRUE(WaitUntil([&] { return events.Connects() >= 3; }, 10000)) << "no reconnect after silence";
  // (A generic server never confirms the camera's own login: ChannelConnected is as far as it goes.)
  ASSERT_TRUE(WaitUntil([&] { return events.Statuses().back() == "ChannelConnected"; }, 10000));
  ASSERT_EQ(dev.Play(), 0);
  const int resumed = win.sink.Count();
  EXPECT_TRUE(WaitUntil([&] { return win.sink.Count() >= resumed + 10; }, 10000)) << "no pictures after Play";
  dev.StopConnect();
}

}  // namespace
