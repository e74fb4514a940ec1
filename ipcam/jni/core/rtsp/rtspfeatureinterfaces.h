#pragma once
// CRtspFeatureInterfaces: the eight feature interfaces an RTSP client hands
// out by name ("IPtz", "ILed", "ILightMode", "IVideoMirror", "IVideoColor",
// "IBpsInfo", "ILiveStreamCfg", "ITalk"). Each is made on its first request,
// bound to the client, and kept: later requests get the same object. The
// client keeps one of these and deletes the objects with it.
#include <memory>

#include "StrivoExport.h"

class CRtspClientHandler;
class CIPtz;
class CILed;
class CILightMode;
class CIVideoMirror;
class CIVideoColor;
class CIBpsInfo;
class CILiveStreamCfg;
class CITalk;

class STRIVO_API CRtspFeatureInterfaces {
 public:
  explicit CRtspFeatureInterfaces(CRtspClientHandler* client);
  ~CRtspFeatureInterfaces();
  CRtspFeatureInterfaces(const CRtspFeatureInterfaces&) = delete;
  CRtspFeatureInterfaces& operator=(const CRtspFeatureInterfaces&) = delete;

  // The interface of exactly that name (case-sensitive), as a pointer to the
  // interface class (IPtz* ...); null for a null name, and null with the
  // trace "unsupported interfaceName[%s]" for any other name.
  void* Get(const char* name);

 private:
  CRtspClientHandler* m_client;  // not owned: the owner
  // The eight, made on demand.
  std::unique_ptr<CIPtz> m_ptz;
  std::unique_ptr<CILed> m_led;
  std::unique_ptr<CILightMode> m_lightMode;
  std::unique_ptr<CIVideoMirror> m_videoMirror;
  std::unique_ptr<CIVideoColor> m_videoColor;
  std::unique_ptr<CIBpsInfo> m_bpsInfo;
  std::unique_ptr<CILiveStreamCfg> m_liveStreamCfg;
  std::unique_ptr<CITalk> m_talk;
};
