#pragma once
// ITalk: talk-back inside the camera's RTSP session ("ITalk"). Used on the
// device thread. Status: 0 none, 1 requesting, 2 talking.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API ITalk {
 public:
  virtual ~ITalk();
  // Asks the camera to talk: 0, or -1 unless the status is 0 and the rights
  // report came.
  virtual int StartTalk() = 0;
  virtual int StopTalk() = 0;
  // One block of audio while talking (status 2); -1 otherwise.
  virtual int SendTalkAudio(const void* data, int length) = 0;
  virtual int GetTalkStatus() = 0;
};

class STRIVO_API CITalk : public ITalk {
 public:
  explicit CITalk(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int StartTalk() override;
  int StopTalk() override;
  int SendTalkAudio(const void* data, int length) override;
  int GetTalkStatus() override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
