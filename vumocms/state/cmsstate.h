#pragma once
// The one process-wide state of the web-API client, and the lock that every
// web-API export holds for its whole run (overlapping callers wait instead of
// sharing the state and the response text half-way).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace vumocms {

inline constexpr size_t kAppIdCap = 64;
inline constexpr size_t kAddressCap = 20;
inline constexpr size_t kHostNameCap = 64;
inline constexpr size_t kUserNameCap = 48;
inline constexpr size_t kPasswordCap = 48;
inline constexpr size_t kAccessTokenCap = 128;
inline constexpr size_t kLastErrorCap = 256;

// The four cloud services, in the order of their settings and replies.
enum ServiceIndex { kVideoPolicy = 0, kConnectionPolicy = 1, kVideoCms = 2, kLogService = 3, kServiceCount = 4 };

struct CmsState {
  char applicationId[kAppIdCap] = {};
  char address[kServiceCount][kAddressCap] = {};  // empty until resolved
  char userName[kUserNameCap] = {};
  char password[kPasswordCap] = {};
  char accessToken[kAccessTokenCap] = {};
  bool tokenInForce = false;  // set for good by the first UseToken
  bool hasDeviceServerUrl = false;
  std::string deviceServerUrl;
  int32_t sessionCode = 0;  // never reset once set
  bool hasLastError = false;
  char lastError[kLastErrorCap] = {};
  bool logCollectionOn = false;
  FILE* logFile = nullptr;
  std::string responseText;  // what the current transfer received
};

// The lock of the web-API exports; recursive, so an export may call another.
std::recursive_mutex& ApiMutex();
using ApiLock = std::lock_guard<std::recursive_mutex>;

// The state; callers hold ApiMutex().
CmsState& State();

// Setters that keep every text within its capacity (longer texts are cut).
void SetApplicationId(const char* appId);
void SetCredentials(const char* userName, const char* password);
void SetStoredUserName(const char* userName);
void SetStoredPassword(const char* password);
void SetAccessToken(const char* token);
void SetDeviceServerUrl(const std::string& url);
// Replaces the last error text (cut at 255 characters).
void SetLastError(const char* text);
void SetSessionCode(int32_t code);
bool IsResolved(ServiceIndex service);

// Seconds since 1970-01-01 UTC as a 32-bit signed integer.
int32_t NowSeconds();

// Tests: back to the state at load (closing the log file). The library itself
// never calls it: the session code is never reset while it is loaded.
void ResetStateForTest();

}  // namespace vumocms
