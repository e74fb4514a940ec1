#pragma once
// VumoCmdWorker: runs the settings commands of one cloud camera on a thread
// of its own. Each command becomes a device text command sent through the
// cloud streaming library's thing service "DataServicesByQXP" (stream quality
// through the device property "StreamVideoQuality"); the answer goes back to
// the window that asked, as message 1724 with a VumoCmdResult. A command whose
// call fails, or a list whose reply the device rejected, posts nothing. The
// cloud camera device owns one.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VumoCmdResult.h"

class VumoCmdWorker {
 public:
  // deviceId: the camera's cloud id. nvr: the commands of a cloud NVR's
  // channels (record plans through their own services, no raw commands).
  explicit VumoCmdWorker(std::string deviceId, bool nvr = false);
  // Joins the thread; commands still queued are dropped.
  ~VumoCmdWorker();
  VumoCmdWorker(const VumoCmdWorker&) = delete;
  VumoCmdWorker& operator=(const VumoCmdWorker&) = delete;

  // Any thread. Queues a copy of the length bytes at data: 0; -1 for an empty
  // device id or an unknown window.
  int Submit(int cmd, int channel, const void* data, unsigned length, HWND window);

  // The device text command a set record asks for (tests and traces); "" for
  // a code that is not a set or a record that is too short.
  static std::string SetCommandText(int cmd, const std::vector<uint8_t>& data);

 private:
  struct Job {
    std::unique_ptr<VumoCmdResult> request;
    HWND window = 0;
  };
  void Run();
  // The answer record of a job, or null when nothing is to be posted.
  std::unique_ptr<VumoCmdResult> Execute(const VumoCmdResult& request);

  std::unique_ptr<VumoCmdResult> ExecuteNvr(const VumoCmdResult& request);
  std::unique_ptr<VumoCmdResult> RawCommand(const VumoCmdResult& request);

  const std::string mDeviceId;
  const bool mNvr;
  HWND mRawWindow = 0;  // worker thread only: the window of the last raw command
  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Job> mJobs;  // guarded by mMutex
  bool mStop = false;     // guarded by mMutex
  std::thread mThread;
};
