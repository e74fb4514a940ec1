#pragma once
// IVideoMirror: mirroring of the camera picture through its RTSP client
// ("IVideoMirror"). Used on the device thread; a change needs the user's
// "videocfg" right.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API IVideoMirror {
 public:
  virtual ~IVideoMirror();
  virtual int GetHMirror() = 0;
  virtual int GetVMirror() = 0;
  // The send result; -1 without the right.
  virtual int SetMirror(int hmirror, int vmirror) = 0;
};

class STRIVO_API CIVideoMirror : public IVideoMirror {
 public:
  explicit CIVideoMirror(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int GetHMirror() override;
  int GetVMirror() override;
  int SetMirror(int hmirror, int vmirror) override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
