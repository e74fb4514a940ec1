#pragma once
// What a device page test needs: the Qt application, private folders with the
// language packs, a language manager the pages read, a fake millisecond clock
// for the window timers, and a sheet that hands out a camera device and a
// camera item. UI thread.
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DevicePageSheet.h"
#include "LangMan.h"
#include "client/support/client_env.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"

namespace pagetest {

inline std::atomic<uint64_t>& FakeNow() {
  static std::atomic<uint64_t> now{5'000'000};
  return now;
}
inline uint64_t FakeNowMs() { return FakeNow().load(); }

class TestSheet : public QWidget, public DevicePageSheet {
 public:
  CameraDevice* GetCameraDevice() override { return device; }
  QivCmdEventSource* GetCmdEventSource() override { return source; }
  CameraDevice* device = nullptr;
  QivCmdEventSource* source = nullptr;
};

class PageEnv {
 public:
  // fakeClock: the window timers run on FakeNow (the camera core's own
  // timers need the real clock).
  explicit PageEnv(bool fakeClock = true) : fakeClock_(fakeClock) {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    std::filesystem::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"})
      std::filesystem::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                                 env_.res() + "/lang/" + pack);
    // The pictures the pages show.
    std::filesystem::create_directories(env_.res() + "/icon");
    for (const char* picture : {"icon/hexlume.png", "icon/hexlume_cloud.png", "tipbar.png"})
      std::filesystem::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/" + picture,
                                 env_.res() + "/" + picture);
    lang_.LoadLanguages(1033);
    LiveHost host;
    host.langMan = [this] { return &lang_; };
    SetLiveHost(host);
    if (fakeClock_) platform::SetNowMsSource(&FakeNowMs);
  }
  ~PageEnv() {
    if (fakeClock_) platform::SetNowMsSource(nullptr);
    SetLiveMessageBox({});
    ResetLiveHost();
  }
  // Moves the fake clock on and serves what came due.
  static void Advance(uint64_t ms) {
    FakeNow() += ms;
    platform::qt::PumpNow();
  }
  CLangMan& lang() { return lang_; }
  ClientEnv& env() { return env_; }

 private:
  bool fakeClock_;
  ClientEnv env_;
  CLangMan lang_;
};

}  // namespace pagetest
