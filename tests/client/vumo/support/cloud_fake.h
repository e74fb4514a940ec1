#pragma once
// What the cloud camera tests share: the cloud library signed in against a
// fresh loopback fake, a looped video stream script, the calls the fake saw,
// and a device callback that keeps the event texts.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cameradevice.h"
#include "ZelkoraPullStream.h"
#include "zelk_fake.h"

namespace vumotest {

// Zelk_Stream_Init, a new fake in *fake and a session; a failure is reported.
inline void StartCloud(ZelkFake** fake) {
  Zelk_Stream_Init();
  *fake = zelkfake_start();
  ASSERT_NE(*fake, nullptr);
  Oauth2SessionInfo info{};
  std::strcpy(info.openId, "open-1");
  ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(&info), 1);
}

// Undoes StartCloud, if it got as far as the fake.
inline void StopCloud(ZelkFake* fake) {
  if (fake == nullptr) return;
  Zelk_Stream_Exit();
  zelkfake_stop(fake);
}

// Pictures from `path` (which must outlive the script's use), sent `loops`
// times with no end event.
inline ZelkFakeStream VideoStream(const std::string& path, int format, int intervalMs, int loops) {
  ZelkFakeStream s{};
  s.videoPath = path.c_str();
  s.videoFormat = format;
  s.frameIntervalMs = intervalMs;
  s.loops = loops;
  s.endEvent = -1;
  return s;
}

// The fake's calls of one operation ("play.live", "thing.service" ...).
inline std::vector<std::string> Calls(ZelkFake* fake, const std::string& op) {
  std::vector<std::string> out;
  const int n = zelkfake_call_count(fake, nullptr);
  for (int i = 0; i < n; ++i) {
    char line[8192];
    if (zelkfake_call(fake, i, line, sizeof line) && std::string(line).rfind(op + " ", 0) == 0)
      out.push_back(line);
  }
  return out;
}

// Keeps the device's event texts; any thread.
class Events : public CameraDeviceCB {
 public:
  void OnDeviceEvent(CameraDevice*, CStringEx text) override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_.push_back(text.c_str());
  }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& t : texts_) n += t.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> lock(mu_);
    return texts_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;
};

}  // namespace vumotest
