#pragma once
// Takes a capture of a live RTSP stream for the fake cameras to replay: the
// SDP of a DESCRIBE and the interleaved RTP frames of the first track's
// channel 0, received over TCP for a while after PLAY. Whole frames only.
#include <string>

struct RtpCapture {
  std::string sdp;
  std::string media;  // "$", channel 0, 16-bit length, packet; repeated
  int packets = 0;
};

// path: the stream's path on the server ("live"). False and *why on failure.
bool CaptureInterleaved(int port, const std::string& path, int milliseconds, RtpCapture* out, std::string* why);
