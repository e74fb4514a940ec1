#include "support/replay_capture.h"

#include "support/gst_server.h"

namespace vyrbasetest {

const RtpCapture& ReplayCapture(std::string* why) {
  static std::string s_why;
  static const RtpCapture capture = [] {
    RtpCapture c;
    GstServer server({"--codec", "h264", "--path", "live", "--width", "320", "--height", "240", "--aggregate-none",
                      "--key-int", "10"});
    if (server.port() == 0) {
      s_why = "the GStreamer RTSP server did not start";
      return c;
    }
    // Four seconds with a key picture every 0.4 s: a record started at any
    // time during a replay meets a key picture soon.
    if (!CaptureInterleaved(server.port(), "live", 4000, &c, &s_why)) c = RtpCapture();
    return c;
  }();
  if (why != nullptr) *why = s_why;
  return capture;
}

}  // namespace vyrbasetest
