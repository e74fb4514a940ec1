// The camera's stream sessions against GStreamer's RTSP server limited to one
// session, as cameras are that keep a session until its TEARDOWN or its
// time-out (whether its connection is still open or not): every way a
// device's stream ends frees the session for the next client at once, also
// on a camera that takes a session's requests only at the session's own
// address and whose stream URL carries a query (as ONVIF cameras give it); a
// stream beyond the limit is refused as such and the connection stays; a
// camera that answers no TEARDOWN holds the stop only for its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/gst_server.h"

namespace {

using devtest::EventRecorder;
using devtest::WaitUntil;
using Window = avtest::SinkWindow;

constexpr int kPictures = 3;

class SessionsGstPeer : public devtest::DeviceTest {
 protected:
  // A device showing the server's stream in its own window.
  struct Viewer {
    Window win;
    EventRecorder events;
    CameraDeviceImpl_Windows dev;
  };
  static void Play(Viewer& v, int port, const char* path = "test") {
    ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(v.dev, v.events, static_cast<long>(v.win.hwnd), port, path));
    ASSERT_EQ(v.dev.Play(), 0);
  }
  static bool Shows(Viewer& v, int more) {
    const int now = v.win.sink.Count();
    return WaitUntil([&] { return v.win.sink.Count() >= now + more; }, 20000);
  }
};

// Each way a stream ends sends the TEARDOWN that frees the camera's only
// session: the next client is served at once, not after the session's
// time-out. The TEARDOWN names the session's control URL (the camera's
// Content-Base), never the stream URL with its query, where the camera finds
// no media; so does every other request on the session.
TEST_F(SessionsGstPeer, EveryEndOfAStreamFreesTheSessionForTheNextClient) {
  struct Case {
    const char* name;
    std::function<void(CameraDeviceImpl&)> end;
  } cases[] = {
      {"Teardown", [](CameraDeviceImpl& d) { EXPECT_EQ(d.Teardown(), 0); }},
      {"StopConnect", [](CameraDeviceImpl& d) { EXPECT_EQ(d.StopConnect(), 0); }},
      {"BeginStopConnect then StopConnect",
       [](CameraDeviceImpl& d) {
         d.BeginStopConnect();
         EXPECT_EQ(d.StopConnect(), 0);
       }},
  };
  for (const char* path : {"test", "test?transportmode=unicast&profile=Profile_1"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + path);
      GstServer server({"--max-sessions", "1", "--strict-address"});
      ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
      Viewer first;
      ASSERT_NO_FATAL_FAILURE(Play(first, server.port(), path));
      ASSERT_TRUE(Shows(first, kPictures)) << "the first client got no pictures";
      EXPECT_EQ(server.SessionCounts().held, 1);

      c.end(first.dev);
      EXPECT_TRUE(WaitUntil([&] { return server.SessionCounts().held == 0; }, 10000)) << "the session stayed held";
      EXPECT_EQ(server.SessionCounts().tornDown, 1);

      Viewer next;
      ASSERT_NO_FATAL_FAILURE(Play(next, server.port(), path));
      EXPECT_TRUE(Shows(next, kPictures)) << "the next client was refused";
      EXPECT_EQ(next.events.Count("EVT_StreamRefused"), 0);
      next.dev.StopConnect();
      first.dev.StopConnect();
      EXPECT_EQ(server.Misaddressed(), std::vector<std::string>{});
    }
  }
}

// A restart of the device (its connection closed and opened again) on a
// one-session camera whose stream URL carries a query: the old session is
// ended, so the new connection gets the stream at once.
TEST_F(SessionsGstPeer, ARestartedDeviceGetsItsStreamAtOnce) {
  GstServer server({"--max-sessions", "1", "--strict-address"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  const char* path = "test?transportmode=unicast&profile=Profile_1";
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(Play(v, server.port(), path));
  ASSERT_TRUE(Shows(v, kPictures)) << "no pictures before the restart";
  ASSERT_EQ(v.dev.StopConnect(), 0);
  EXPECT_TRUE(WaitUntil([&] { return server.SessionCounts().held == 0; }, 10000)) << "the stop left the session held";
  ASSERT_NO_FATAL_FAILURE(Play(v, server.port(), path));
  EXPECT_TRUE(Shows(v, kPictures)) << "the restarted device was refused";
  EXPECT_EQ(v.events.Count("EVT_StreamRefused"), 0);
  v.dev.StopConnect();
  EXPECT_EQ(server.Misaddressed(), std::vector<std::string>{});
}

// A stream beyond the camera's limit, refused with 503 or 453: the device
// says so, keeps its connection (no reconnect loop against the camera), and
// a later Play gets the stream once the session is free.
TEST_F(SessionsGstPeer, AStreamBeyondTheLimitIsRefusedAndAskedAgainLater) {
  for (const char* status : {"503", "453"}) {
    SCOPED_TRACE(status);
    GstServer server({"--max-sessions", "1", "--limit-status", status});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    Viewer holder, refused;
    ASSERT_NO_FATAL_FAILURE(Play(holder, server.port()));
    ASSERT_TRUE(Shows(holder, kPictures));

    ASSERT_NO_FATAL_FAILURE(Play(refused, server.port()));
    ASSERT_TRUE(refused.events.WaitFor("event=EVT_StreamRefused\r\n", 20000)) << "the refusal was not told";
    EXPECT_TRUE(refused.events.WaitFor("status=streamStatus_Closed", 1000));
    const std::vector<std::string> statuses = refused.events.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Disconnected"), 0) << "the connection was dropped";
    EXPECT_EQ(refused.events.Connects(), 1);
    EXPECT_TRUE(Shows(holder, kPictures)) << "the holder's stream suffered";

    holder.dev.StopConnect();
    ASSERT_TRUE(WaitUntil([&] { return server.SessionCounts().held == 0; }, 10000));
    ASSERT_EQ(refused.dev.Play(), 0);
    EXPECT_TRUE(Shows(refused, kPictures)) << "the later Play got no stream";
    EXPECT_EQ(refused.events.Connects(), 1);
    refused.dev.StopConnect();
  }
}

// A refused stream is asked for again only by a later Play: the keep-alive's
// OPTIONS answer (every 20 s) sets nothing up, where each one cost the camera
// a refused SETUP before.
TEST_F(SessionsGstPeer, ARefusedStreamIsNotAskedForAgainAtTheKeepAlive) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetHandler("SETUP", [](const fakecam::Request&) { return fakecam::Reply::Status(503); });
  Window win;
  EventRecorder events;
  CameraDeviceImpl_Windows dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  dev.SetStreamUrl("live");
  ASSERT_EQ(dev.StartConnect("127.0.0.1", cam.port(), "user", "secret"), 0);
  ASSERT_EQ(dev.Play(), 0);
  ASSERT_TRUE(events.WaitFor("event=EVT_StreamRefused\r\n", 10000)) << "the refusal was not told";
  const auto count = [&](const char* method) {
    const std::vector<std::string> m = cam.Methods();
    return std::count(m.begin(), m.end(), method);
  };
  ASSERT_EQ(count("SETUP"), 1);
  const size_t options = static_cast<size_t>(count("OPTIONS"));
  ASSERT_TRUE(WaitUntil([&] { return static_cast<size_t>(count("OPTIONS")) > options; }, 30000)) << "no keep-alive";
  // The answer's text parameters (notify, action) may follow; no DESCRIBE.
  const auto describes = count("DESCRIBE");
  EXPECT_FALSE(WaitUntil([&] { return count("DESCRIBE") > describes; }, 3000))
      << ::testing::PrintToString(cam.Methods());
  EXPECT_EQ(count("SETUP"), 1) << ::testing::PrintToString(cam.Methods());

  // Asked for again, the stream is set up again.
  ASSERT_EQ(dev.Play(), 0);
  EXPECT_TRUE(WaitUntil([&] { return count("SETUP") == 2; }, 10000));
  dev.StopConnect();
}

// A camera that answers everything but the TEARDOWN: the stop sends it,
// naming the session, and does not wait for an answer that never comes
// (beyond its bound); one that never answered at all gets none.
TEST_F(SessionsGstPeer, ACameraSilentAtTheStopGetsItsTeardownAndHoldsNothing) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetHandler("TEARDOWN", [](const fakecam::Request&) { return fakecam::Reply::Silent(); });
  EventRecorder events;
  CameraDeviceImpl_Windows dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetStreamUrl("live");
  ASSERT_EQ(dev.StartConnect("127.0.0.1", cam.port(), "user", "secret"), 0);
  ASSERT_EQ(dev.Play(), 0);
  ASSERT_TRUE(cam.WaitForRequest("PLAY", 10000));
  EXPECT_EQ(dev.StopConnect(), 0);
  fakecam::Request teardown;
  ASSERT_TRUE(cam.WaitForRequest("TEARDOWN", 5000, &teardown));
  EXPECT_EQ(teardown.Header("Session"), "12345678");
  EXPECT_FALSE(dev.IsRunning());

  // Silent from the start: no session, so no TEARDOWN either.
  fakecam::FakeCamera silent;
  ASSERT_TRUE(silent.ok());
  silent.SetSilent(true);
  CameraDeviceImpl_Windows quiet;
  ASSERT_EQ(quiet.StartConnect("127.0.0.1", silent.port(), "user", "secret"), 0);
  ASSERT_EQ(quiet.Play(), 0);
  ASSERT_TRUE(silent.WaitForRequest("OPTIONS", 10000));
  EXPECT_EQ(quiet.StopConnect(), 0);
  const std::vector<std::string> methods = silent.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "TEARDOWN"), 0);
}

}  // namespace
