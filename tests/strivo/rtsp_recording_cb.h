#pragma once
// Test helper: a handler callback that records what the RTSP client reports
// (frames, alarms, errors, messages). Subclasses decide where Output goes.
#include <cstring>
#include <string>
#include <vector>

#include "rtspclienthandler.h"

class RtspRecordingCB : public IRtspClientHandlerCB {
 public:
  int OnRtspVideoFrame(IRtspClientHandler*, unsigned long codec, unsigned char* data, int len, unsigned long,
                       tagRTPExtension*) override {
    ++videoFrames;
    lastCodec = codec;
    if (len > 4 && memcmp(data, "\0\0\0\1", 4) == 0) ++annexB;
    // H.264 NAL unit types after each 4-byte start code.
    for (int i = 0; i + 4 < len; ++i) {
      if (memcmp(data + i, "\0\0\0\1", 4) == 0) ++h264NalTypes[data[i + 4] & 0x1F];
    }
    return 0;
  }
  int OnRtspAudioFrame(IRtspClientHandler*, unsigned long, unsigned char*, int, unsigned long) override {
    ++audioFrames;
    return 0;
  }
  int OnDemuxDownloadFile(IRtspClientHandler*, unsigned char*, int, bool, bool) override { return 0; }
  int OnAlarmMessage(IRtspClientHandler*, CStringEx text) override {
    alarms.emplace_back(text.c_str());
    return 0;
  }
  int OnRtspError(IRtspClientHandler*, int code) override {
    errors.push_back(code);
    return 0;
  }
  void OnRtspMsg(IRtspClientHandler*, eRtspMsg msg) override { msgs.push_back(msg); }

  std::vector<int> errors;
  std::vector<eRtspMsg> msgs;
  std::vector<std::string> alarms;
  int videoFrames = 0;
  int annexB = 0;  // video frames that begin with a 4-byte start code
  int h264NalTypes[32] = {};
  int audioFrames = 0;
  unsigned long lastCodec = 0;
};
