#pragma once
// CSdpHelper: reads the video and audio description of a DESCRIBE answer by
// plain substring searches for fixed keys (not line by line). Pure; any
// thread. Named apart (header and namespace) from the program's other SDP reader.
#include <string>

namespace kxnet {

struct SdpVideoInfo {
  int present;          // 1 after a good parse
  int payloadType;
  char encoding[32];    // rtpmap name; "JPEG" for payload type 26
  int clockRate;
  double frameRate;
  int width;
  int height;
  char control[32];
  char params[2048];    // parameter sets as text
  int frames;           // a=videoframes
};

struct SdpAudioInfo {
  int present;
  int payloadType;
  char control[32];
  char encoding[32];    // "PCMU", "ALAW" or "AMR"
};

class CSdpHelper {
 public:
  explicit CSdpHelper(const char* sdp) : m_sdp(sdp != nullptr ? sdp : "") {}

  // 0 and the record filled, or -1 without a video line or its payload type.
  int GetVideoInfo(SdpVideoInfo* info) const;
  // 0, or -1 without an audio line, without its payload type, or for AMR
  // without octet alignment.
  int GetAudioInfo(SdpAudioInfo* info) const;

 private:
  std::string m_sdp;
};

}  // namespace kxnet
