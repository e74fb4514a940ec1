#pragma once
// CSdpHelper: reads the audio and video description of a DESCRIBE answer
// into two plain records. Short-lived local object; no lock.
#include "StrivoExport.h"

struct tagSdpAudioInfo {
  int bValid;        // 1 after a successful parse
  int nPayloadType;
  char szControl[32];
  char szCodec[48];  // "PCMU", "ALAW" or "AMR"
};

struct tagSdpVideoInfo {
  int bValid;
  int nPayloadType;
  char szCodec[32];  // "H264", "H265", "JPEG" ...
  int nClockRate;
  int nFrameRate;
  int nWidth;
  int nHeight;
  char szControl[320];
  // H.264 sprop-parameter-sets, or for H.265 "vps,sps,pps;HEVC".
  char szParamSets[2048];
  // 1 JPEG, 2 H.264, 3 H.265, 0 none: by the rtpmap's codec name, else by
  // the parameter sets given (payload type 26: JPEG).
  int nKind;
  float fRangeStart;
  float fRangeEnd;
};

class STRIVO_API CSdpHelper {
 public:
  static constexpr int kMaxText = 2047;
  static constexpr int kDefaultFrameRate = 25;

  // Keeps at most the first 2,047 characters of sdp (null reads as empty).
  explicit CSdpHelper(const char* sdp);

  // 0, or -1 without an "m=audio" line with a payload type (record zeroed)
  // or for AMR in bandwidth-efficient mode.
  int ParseAudio(tagSdpAudioInfo* info);
  // 0, or -1 without an "m=video" line with a payload type (record zeroed).
  int ParseVideo(tagSdpVideoInfo* info);

 private:
  char m_text[kMaxText + 1];
};
