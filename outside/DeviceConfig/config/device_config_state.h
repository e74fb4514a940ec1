#pragma once
// What the device configuration library was told, and its NVR_Config workers.
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_config_control.h"

namespace device_config {

struct Device {
  std::string address;
  std::string user;
  std::string password;  // memory only, never traced
  int32_t port = 0;
  int32_t flag = 0;      // isNvr, or the "one" argument of PTZ_SetDeviceInfo
  int32_t channel = -1;
  uint32_t window = 0;
};

class State {
 public:
  static State& Get();
  ~State();  // joins the workers

  void Record(const char* call);
  std::mutex& lock() { return lock_; }

  int32_t language = 0;            // guarded by lock()
  uint32_t videoWnd = 0;           // guarded by lock()
  std::optional<Device> device;    // guarded by lock(): DC_SetDeviceInfo
  std::optional<Device> ptzDevice; // guarded by lock(): PTZ_SetDeviceInfo
  std::vector<DCTestPtzControl> controls;          // guarded by lock()
  std::vector<std::string> calls;                  // guarded by lock()
  std::map<int32_t, std::string> nvrAnswers;       // guarded by lock()
  bool failNvr = false;                            // guarded by lock()
  DCTestPageMaker pageMaker = nullptr;             // guarded by lock()
  void* pageMakerUser = nullptr;                   // guarded by lock()

  // Runs fn on a worker thread of its own; joined by WaitIdle or at exit.
  // The caller holds lock().
  void RunWorkerLocked(std::function<void()> fn);
  bool WaitIdle(int timeoutMs);
  void ClearLocked();

 private:
  State() = default;
  std::mutex lock_;
  std::condition_variable idle_;
  int running_ = 0;                    // guarded by lock_
  std::vector<std::thread> workers_;   // guarded by lock_
};

}  // namespace device_config
