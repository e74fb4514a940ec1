#pragma once
// IBpsInfo: the camera's bit-rate profile through its RTSP client
// ("IBpsInfo"). Used on the device thread; both need the camera's rights
// report.
#include "StrivoExport.h"
#include "board.h"

class CRtspClientHandler;

class STRIVO_API IBpsInfo {
 public:
  virtual ~IBpsInfo();
  // A copy of the camera's profile record; 0, or -1 before the rights report.
  virtual int GetBps(tagBpsInfo& info) = 0;
  // Asks for the profile of that name; 0, or -1 before the rights report.
  virtual int SetBps(const char* name) = 0;
};

class STRIVO_API CIBpsInfo : public IBpsInfo {
 public:
  explicit CIBpsInfo(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int GetBps(tagBpsInfo& info) override;
  int SetBps(const char* name) override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
