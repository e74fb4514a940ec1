#pragma once
// A command to a cloud device's worker, and the in-process queue that carries
// them (in place of a pipe of record pointers).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/winmsg.h"

struct VumoDeviceCommand {
  enum : int {
    kSetWindow = 0,
    kClearWindow = 1,
    kAudioOn = 2,
    kAudioOff = 3,
    kTalkOpen = 4,
    kTalkClose = 5,
    kRecordStart = 6,
    kRecordStop = 7,
    kSnap = 8,
    kPlay = 9,
    kPause = 10,
    kSeek = 11,
    kSpeed = 12,
    kAttach = 13,  // NVR object: a channel shows
    kDetach = 14,
    kSettings = 15,
    kLibraryEvent = 100,  // an event of the streaming library, run on the worker
  };
  int command = 0;
  uint32_t posted = 0;  // Tick32 when posted
  platform::WindowHandle window = 0;
  std::string text;  // a path, or an event's text
  int value = 0;     // channel, handle or event type
  int value2 = 0;    // seconds, speed index or handle
};

// Any thread may Post; one worker Takes. Commands still queued are freed with
// the queue.
class VumoCommandQueue {
 public:
  void Post(std::unique_ptr<VumoDeviceCommand> cmd) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mQueue.push_back(std::move(cmd));
    }
    mWake.notify_all();
  }
  std::unique_ptr<VumoDeviceCommand> TryTake() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQueue.empty()) return nullptr;
    auto cmd = std::move(mQueue.front());
    mQueue.pop_front();
    return cmd;
  }
  // Sleeps up to ms or until a command is posted or Wake is called.
  void WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mQueue.empty() || mWoken) {
      mWoken = false;
      return;
    }
    mWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !mQueue.empty() || mWoken; });
    mWoken = false;
  }
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mWoken = true;
    }
    mWake.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<std::unique_ptr<VumoDeviceCommand>> mQueue;  // guarded by mMutex
  bool mWoken = false;                                    // guarded by mMutex
};
