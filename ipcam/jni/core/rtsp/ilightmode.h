#pragma once
// ILightMode: the camera's light mode through its RTSP client
// ("ILightMode"). Used on the device thread; a change needs the camera's
// rights report.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API ILightMode {
 public:
  virtual ~ILightMode();
  virtual int GetMode() = 0;
  // 0 when asked for, -1 before the rights report.
  virtual int SetMode(int mode) = 0;
};

class STRIVO_API CILightMode : public ILightMode {
 public:
  explicit CILightMode(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int GetMode() override;
  int SetMode(int mode) override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
