#pragma once
// ILed: the camera's IR LED through its RTSP client ("ILed"). Used on the
// device thread; a change needs the user's "videocfg" right.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API ILed {
 public:
  virtual ~ILed();
  virtual bool GetAutoMode() = 0;
  virtual bool IsOpen() = 0;
  // The send result; -1 without the right.
  virtual int SetIRLed(int automode, int open) = 0;
};

class STRIVO_API CILed : public ILed {
 public:
  explicit CILed(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  bool GetAutoMode() override;
  bool IsOpen() override;
  int SetIRLed(int automode, int open) override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
