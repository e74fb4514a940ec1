/*
 * Turns an interface name into a feature object. Get compares the name with a fixed chain of
 * strings, and a match goes to Ensure, which fills that slot if it is empty and returns the
 * interface pointer.
 */
#include "rtspfeatureinterfaces.h"

#include <cstring>

#include "debugtrace.h"
#include "ibpsinfo.h"
#include "iled.h"
#include "ilightmode.h"
#include "ilivestreamcfg.h"
#include "iptz.h"
#include "italk.h"
#include "ivideocolor.h"
#include "ivideomirror.h"

namespace {

// Makes the object on first use; the pointer handed out is the interface's.
template <class Impl, class Interface>
void* Ensure(std::unique_ptr<Impl>& slot, CRtspClientHandler* client) {
  if (slot == nullptr) slot = std::make_unique<Impl>(client);
  // The cast to Interface comes before void* because a base may sit at another address than the
  // whole object; the caller must cast back to that same interface.
  return static_cast<void*>(static_cast<Interface*>(slot.get()));
}

}  // namespace

CRtspFeatureInterfaces::CRtspFeatureInterfaces(CRtspClientHandler* client) : m_client(client) {}

// Defined here, where the feature headers are included: unique_ptr needs the complete types to
// delete them.
CRtspFeatureInterfaces::~CRtspFeatureInterfaces() = default;

void* CRtspFeatureInterfaces::Get(const char* name) {
  if (name == nullptr) return nullptr;
  if (strcmp(name, "IPtz") == 0) return Ensure<CIPtz, IPtz>(m_ptz, m_client);
  if (strcmp(name, "ILed") == 0) return Ensure<CILed, ILed>(m_led, m_client);
  if (strcmp(name, "ILightMode") == 0) return Ensure<CILightMode, ILightMode>(m_lightMode, m_client);
  if (strcmp(name, "IVideoMirror") == 0) return Ensure<CIVideoMirror, IVideoMirror>(m_videoMirror, m_client);
  if (strcmp(name, "IVideoColor") == 0) return Ensure<CIVideoColor, IVideoColor>(m_videoColor, m_client);
  if (strcmp(name, "IBpsInfo") == 0) return Ensure<CIBpsInfo, IBpsInfo>(m_bpsInfo, m_client);
  if (strcmp(name, "ILiveStreamCfg") == 0) {
    return Ensure<CILiveStreamCfg, ILiveStreamCfg>(m_liveStreamCfg, m_client);
  }
  if (strcmp(name, "ITalk") == 0) return Ensure<CITalk, ITalk>(m_talk, m_client);
  CDT_TRACE(3)("unsupported interfaceName[%s]", name);
  return nullptr;
}
