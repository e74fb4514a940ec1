#pragma once
// CRtspFeatureInterfaces: the eight feature interfaces an RTSP client hands
// out by name ("IPtz", "ILed", "ILightMode", "IVideoMirror", "IVideoColor",
// "IBpsInfo", "ILiveStreamCfg", "ITalk"). Each is made on its first request,
// bound to the client, and kept: later requests get the same object. The
// client keeps one of these and deletes the objects with it.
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
  explicit CRtspFeatureInterfaces(CRtspClientHandler* client) : m_client(client) {}
  ~CRtspFeatureInterfaces();
  CRtspFeatureInterfaces(const CRtspFeatureInterfaces&) = delete;
  CRtspFeatureInterfaces& operator=(const CRtspFeatureInterfaces&) = delete;

  // The interface of exactly that name (case-sensitive), as a pointer to the
  // interface class (IPtz* ...); null for a null name, and null with the
  // trace "unsupported interfaceName[%s]" for any other name.
  void* Get(const char* name);

 private:
  CRtspClientHandler* m_client;  // not owned: the owner
  CIPtz* m_ptz = nullptr;        // the eight: owned, made on demand
  CILed* m_led = nullptr;
  CILightMode* m_lightMode = nullptr;
  CIVideoMirror* m_videoMirror = nullptr;
  CIVideoColor* m_videoColor = nullptr;
  CIBpsInfo* m_bpsInfo = nullptr;
  CILiveStreamCfg* m_liveStreamCfg = nullptr;
  CITalk* m_talk = nullptr;
};
