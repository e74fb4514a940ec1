// The utility exports over the library state: log switch, version, last
// error, session code, terminal facts and the resolved addresses.
#include <cstddef>
#include <cstring>

#include "cmsresult.h"
#include "cmssettings.h"
#include "cmsstate.h"
#include "errorlog.h"
#include "terminal.h"
#include "textcopy.h"
#include "vumocms/vumocms.h"

// The exported struct is four blocks of 48 bytes; a layout change that would break callers built
// against it stops the build here.
static_assert(sizeof(ServiceAddressInfo) == 192);
static_assert(offsetof(ServiceAddressInfo, connection_policy) == 48);
static_assert(offsetof(ServiceAddressInfo, video_cms) == 96);
static_assert(offsetof(ServiceAddressInfo, log) == 144);

using namespace vumocms;

extern "C" {

// The folder must exist already, as fopen creates the file but no directories.
VUMOCMS_API int CVumoLogCollectOn(const char* folder) {
  ApiLock lock(ApiMutex());
  return OpenDailyLog(folder, true);
}

VUMOCMS_API int CVumoLogCollectOff(void) {
  ApiLock lock(ApiMutex());
  return OpenDailyLog("", false);
}

VUMOCMS_API void CVumoCMS_VersionStr(char* out) {
  // Writes sizeof kVersionText bytes with no length check, so the caller's buffer must hold that
  // many.
  if (out != nullptr) std::memcpy(out, kVersionText, sizeof kVersionText);
}

VUMOCMS_API void CVumoGetErrorMsg(char* out) {
  if (out == nullptr) return;
  ApiLock lock(ApiMutex());
  const CmsState& s = State();
  // The caller's buffer needs up to 256 bytes, NUL included. Reading doesn't clear the error, so
  // repeated calls give the same text until SetLastError replaces it.
  CopyTruncated(out, kLastErrorCap, s.hasLastError ? s.lastError : kTextUnknownError);
}

VUMOCMS_API int CVumoSessionState(void) {
  ApiLock lock(ApiMutex());
  return State().sessionCode;
}

VUMOCMS_API int CVumoGetTerminalDeviceId(char* out) {
  // 18 is the 17 characters of six hex pairs and five dashes, plus the NUL. No lock is taken,
  // since GetTerminalId doesn't touch CmsState. With no suitable adapter the result is an empty
  // text and still 0.
  if (out != nullptr) CopyTruncated(out, 18, GetTerminalId());
  return 0;
}

VUMOCMS_API int CVumoGetTerminalDeviceType(char* out) {
  // The caller's buffer needs up to 46 bytes.
  if (out != nullptr) CopyTruncated(out, kTerminalTypeMax + 1, TerminalType());
  return 0;
}

VUMOCMS_API int CVumoGetIpAddrInfo(ServiceAddressInfo* out) {
  ApiLock lock(ApiMutex());
  // Checked before out, so a call with null still tells whether the video CMS address is resolved.
  // The other three addresses aren't checked and may come back empty.
  if (!IsResolved(kVideoCms)) {
    SetLastError(kTextDomainNotResolved);
    WriteErrorLog(kInitTag, kTextDomainNotResolved);
    return kDomainNotResolved;
  }
  if (out == nullptr) return 0;
  const CmsState& s = State();
  CopyTruncated(out->video_policy, sizeof out->video_policy, s.address[kVideoPolicy]);
  CopyTruncated(out->connection_policy, sizeof out->connection_policy, s.address[kConnectionPolicy]);
  CopyTruncated(out->video_cms, sizeof out->video_cms, s.address[kVideoCms]);
  CopyTruncated(out->log, sizeof out->log, s.address[kLogService]);
  return 0;
}

}  // extern "C"
