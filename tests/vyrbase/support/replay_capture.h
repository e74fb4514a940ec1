#pragma once
// One capture of GStreamer's RTSP server (H.264, 320 x 240, about two and a
// half seconds) for the loopback camera to replay, taken once per test
// program; empty media with the reason when the server could not be had.
#include <string>

#include "support/rtp_capture.h"

namespace vyrbasetest {

const RtpCapture& ReplayCapture(std::string* why);

}  // namespace vyrbasetest
