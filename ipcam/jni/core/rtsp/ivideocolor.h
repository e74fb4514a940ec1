#pragma once
// IVideoColor: the camera's picture colour through its RTSP client
// ("IVideoColor"). Used on the device thread; a change needs the user's
// "videocfg" right.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API IVideoColor {
 public:
  virtual ~IVideoColor();
  // Each of the four settings exists: 1.
  virtual int HasBrightness();
  virtual int HasContrast();
  virtual int HasHue();
  virtual int HasSaturation();
  // The outputs are zeroed, then filled with the camera's values; 0.
  virtual int GetVideoColor(int* brightness, int* contrast, int* hue, int* saturation) = 0;
  // 0 when asked for, -1 without the right.
  virtual int SetVideoColor(int brightness, int contrast, int hue, int saturation) = 0;
};

class STRIVO_API CIVideoColor : public IVideoColor {
 public:
  explicit CIVideoColor(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int GetVideoColor(int* brightness, int* contrast, int* hue, int* saturation) override;
  int SetVideoColor(int brightness, int contrast, int hue, int saturation) override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
