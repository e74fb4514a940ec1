/*
 * Stands in for the RTSP client in talk tests: audio passed to `SendTalkAudio` collects in `sent`,
 * and `GetTalkStatus` answers whatever the test last put in `status`. The other int-returning
 * calls answer 0 without effect, so starting or stopping talk does not move the status.
 */
#pragma once
// An RTSP client that keeps the talk audio it is given and reports the talk
// status the test sets.
#include <cstdint>
#include <vector>

#include "cameradevicedefs.h"
#include "irtspclienthandler.h"

class TalkClient : public IRtspClientHandler {
 public:
  int status = eTalkStatus_Talking;
  std::vector<std::vector<uint8_t>> sent;
  CStringEx GetCurrentStreamUrl() override { return CStringEx(); }
  int SendGetParameter(const char*) override { return 0; }
  int SendSetParameter(const char*) override { return 0; }
  int SendQxpCmd(const char*) override { return 0; }
  int SetUserAgent(CStringEx) override { return 0; }
  void SetServer(CStringEx, int) override {}
  int StartSession(CStringEx, CStringEx) override { return 0; }
  int InputData(const void*, int) override { return 0; }
  int QueryVodPosition() override { return 0; }
  int SetVodParam(CStringEx, int) override { return 0; }
  int Play() override { return 0; }
  int Pause() override { return 0; }
  int Teardown() override { return 0; }
  int SetStreamPath(CStringEx) override { return 0; }
  int Seek(double) override { return 0; }
  unsigned GetDuration() override { return 0; }
  int StartTalk() override { return 0; }
  int StopTalk() override { return 0; }
  int SendTalkAudio(const void* data, int len) override {
    auto* p = static_cast<const uint8_t*>(data);
    // Copies the bytes, so the caller may reuse its buffer; one entry is one call, which keeps
    // block sizes and order visible to the test.
    sent.emplace_back(p, p + len);
    return 0;
  }
  int GetTalkStatus() override { return status; }
};
