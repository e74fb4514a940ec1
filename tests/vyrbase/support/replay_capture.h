#pragma once
// One capture of GStreamer's RTSP server (H.264, 320 x 240, a key picture every
// 0.4 s, about four seconds) for the loopback camera to replay, taken once per test
// program; empty media with the reason when the server could not be had.
#include <string>

#include "support/rtp_capture.h"

namespace vyrbasetest {

const RtpCapture& ReplayCapture(std::string* why);

}  // namespace vyrbasetest
