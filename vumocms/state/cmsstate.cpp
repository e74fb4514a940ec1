/*
 * Holds the single CmsState and the mutex that guards it, both built on first use. The setters cut
 * texts to their field's capacity and take null as empty text, but they don't lock, so the caller
 * must already hold ApiMutex().
 */
#include "cmsstate.h"

#include <cstring>

#include "platform/clock.h"
#include "textcopy.h"

namespace vumocms {

std::recursive_mutex& ApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

CmsState& State() {
  static CmsState state;
  return state;
}

void SetApplicationId(const char* appId) { CopyTruncated(State().applicationId, kAppIdCap, appId ? appId : ""); }

void SetCredentials(const char* userName, const char* password) {
  CmsState& s = State();
  // CopyTruncated writes nothing past its NUL, so without this wipe "xy" stored over "abcdefgh"
  // would leave "defgh" behind it.
  std::memset(s.userName, 0, sizeof s.userName);
  std::memset(s.password, 0, sizeof s.password);
  SetStoredUserName(userName);
  SetStoredPassword(password);
}

void SetStoredUserName(const char* userName) { CopyTruncated(State().userName, kUserNameCap, userName ? userName : ""); }

void SetStoredPassword(const char* password) { CopyTruncated(State().password, kPasswordCap, password ? password : ""); }

void SetAccessToken(const char* token) { CopyTruncated(State().accessToken, kAccessTokenCap, token ? token : ""); }

void SetDeviceServerUrl(const std::string& url) {
  State().deviceServerUrl = url;
  // A separate flag, so even an empty URL counts as set.
  State().hasDeviceServerUrl = true;
}

void SetLastError(const char* text) {
  CmsState& s = State();
  CopyTruncated(s.lastError, kLastErrorCap, text ? text : "");
  s.hasLastError = true;
}

void SetSessionCode(int32_t code) { State().sessionCode = code; }

bool IsResolved(ServiceIndex service) { return State().address[service][0] != '\0'; }

int32_t NowSeconds() { return static_cast<int32_t>(platform::WallClockMs() / 1000); }

void ResetStateForTest() {
  CmsState& s = State();
  // Must come before the assignment below, which overwrites the only pointer to the open file.
  if (s.logFile != nullptr) std::fclose(s.logFile);
  std::memset(s.password, 0, sizeof s.password);
  s = CmsState{};
}

}  // namespace vumocms
