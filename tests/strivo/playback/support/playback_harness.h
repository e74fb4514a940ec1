#pragma once
// Test helpers of the playback device: the time zones every suite runs in,
// local calendar times, a recorder of the device's callback, and a scripted
// stand-in for the device network library's calls.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "playbackdeviceimpl.h"
#include "playbacklanapi.h"

namespace playbacktest {

// A password that no trace line may contain.
inline constexpr char kCanary[] = "Canary#Pw-4471";

// UTC and a zone with summer time (POSIX rule, no tz database needed).
inline const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

// Sets TZ for the fixture's lifetime (tzset included: localtime_r does not
// read TZ again by itself).
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// Seconds of a local calendar time (the library decides daylight saving).
int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A day's window as the host passes it: 00:00:00 to 23:59:59 local time.
PlaybackChannelInfo Window(int year, int month, int day);

// Records the device's callback.
class CallbackRecorder {
 public:
  static void OnFound(void* user, PlaybackDevice* device);
  void Attach(PlaybackDevice& device) { device.SetCallback(this, &CallbackRecorder::OnFound); }
  bool WaitForCalls(int n, int timeoutMs = 10000);
  int calls() const;
  // Texts of the list read at the (first) callback.
  std::vector<PlaybackRecordClip> clips() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  int calls_ = 0;                        // guarded by lock_
  std::vector<PlaybackRecordClip> clips_;  // guarded by lock_
};

// One NVR record entry and a reply of the record query.
struct NvrEntry {
  uint32_t flags;
  uint32_t begin;
  uint32_t end;
};
std::vector<uint8_t> NvrReply(uint32_t finished, int32_t count, const std::vector<NvrEntry>& entries);

// A scripted device network library. Every call is logged as a line:
// "NvrInit", "NvrLogin", "NvrGetConfig <code hex> <body hex>", "NvrLogout <h>",
// "CameraInit", "CameraLogin", "CameraGetConfig <id hex> kind=<k>",
// "CameraLogout <h>".
class ScriptedLan : public PlaybackLanApi {
 public:
  // Defaults: logins succeed with handle 7; every query fails.
  int nvrLoginResult = 0;
  int cameraLoginResult = 0;
  // (code, request body, reply buffer, reply size) -> result.
  std::function<int(int, const std::vector<uint8_t>&, uint8_t*, int)> nvrQuery;
  // (id, buffer) -> result; the buffer is the caller's record.
  std::function<int(int, void*)> cameraQuery;

  int NvrInit() override;
  int NvrLogin(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info) override;
  int NvrGetConfig(KX_HANDLE nvr, int code, void* request, int requestLength, void* reply, int replySize,
                   int* replyLength) override;
  int NvrLogout(KX_HANDLE nvr) override;
  int CameraInit() override;
  int CameraLogin(KX_HANDLE* device, const KX_LOGIN_INFO* info) override;
  int CameraGetConfig(KX_HANDLE device, const char* channel, int id, void* buffer, int* length) override;
  int CameraLogout(KX_HANDLE device) override;

  std::vector<std::string> Calls() const;
  int CountCalls(const std::string& prefix) const;
  NVR_LOGIN_INFO nvrLogin() const;
  KX_LOGIN_INFO cameraLogin() const;

 private:
  void Log(const std::string& line);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;  // guarded by lock_
  NVR_LOGIN_INFO nvrLogin_{};       // guarded by lock_
  KX_LOGIN_INFO cameraLogin_{};     // guarded by lock_
};

// Hex of bytes, for call lines.
std::string Hex(const void* data, size_t size);

}  // namespace playbacktest
