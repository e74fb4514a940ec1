#pragma once
// NvrDownloadWorker: the download thread of the NVR record download dialog.
// For each job it asks the NVR (through the request function, set code
// 0x60000047) to send one recording to this machine, accepts the NVR's TCP
// connection on the listening port, reads the framed stream until the end
// marker, a 3-second silence or a closed connection, and writes the MP4 file
// through NvrRecordWriter. Progress goes to the events, on the worker's
// thread. Only the NVR's own address may deliver a recording.
//
// Threads: the public calls come from the UI thread; the worker runs its
// jobs on its own thread, started with the first jobs and joined by Stop or
// the destructor (a wake-up ends its waits at once).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NvrFrameReader.h"
#include "NvrRecordWriter.h"
#include "platform/wakeup.h"

// One record as the NVR lists it (48 bytes, sent back unchanged).
struct NvrRecordItem {
  std::array<uint8_t, 48> bytes{};

  int32_t BeginTime() const { return Int(4); }
  int32_t EndTime() const { return Int(8); }
  int32_t RecordType() const { return Int(40); }
  float SizeKb() const;
  int32_t Int(size_t at) const;
};

struct NvrDownloadJob {
  int row = 0;
  std::string path;  // without ".mp4"
  NvrRecordItem record;
};

class NvrDownloadWorker {
 public:
  static constexpr int kBacklog = 5;
  static constexpr int kReceiveWaitMs = 3000;
  static constexpr int kAcceptWaitMs = 10000;
  static constexpr int kRetryMs = 100;
  static constexpr size_t kReceiveSize = 262143;
  static constexpr char kEndMarker[] = "Down Load Record Success";
  static constexpr size_t kEndMarkerLength = sizeof kEndMarker - 1;
  static constexpr int kRequestCode = 0x60000047;
  static constexpr size_t kRequestSize = 64;

  enum class End { kComplete, kTimeout, kFailed };

  struct Events {
    std::function<void(int row, int percent)> progress;  // a whole percent more
    std::function<void(int row)> complete;               // the end marker came
    // The job is over (any way), its file closed.
    std::function<void(int row, End end, const std::string& mp4Path)> finished;
  };
  // Sends the 64-byte download request; true when the NVR accepted it.
  using RequestFn = std::function<bool(const uint8_t* request, size_t length)>;

  // localAddress: this machine's address on the NVR's network, as the NVR
  // connects to it; nvrAddress: the only address a recording is taken from.
  NvrDownloadWorker(RequestFn request, std::string localAddress, std::string nvrAddress, Events events);
  ~NvrDownloadWorker();
  NvrDownloadWorker(const NvrDownloadWorker&) = delete;
  NvrDownloadWorker& operator=(const NvrDownloadWorker&) = delete;

  // Replaces the waiting jobs (the running one goes on) and starts the thread
  // when it does not run yet.
  void SetJobs(std::vector<NvrDownloadJob> jobs);
  // True while a job waits or runs.
  bool HasJobs() const;
  // The MP4 path of the latest job ("" before the first).
  std::string CurrentPath() const;
  // The listening port once the thread listens (0 before, or when it could
  // not); waits up to timeoutMs for the thread to get there.
  uint16_t WaitListenPort(int timeoutMs) const;
  // Ends the thread (the running job ends as a failure); idempotent.
  void Stop();

 private:
  void Run();
  int OpenListener();
  bool NextJob(NvrDownloadJob* job);
  void RunJob(NvrDownloadJob job, int listener);
  int AcceptFromNvr(int listener);
  End Receive(int data, const NvrDownloadJob& job, int64_t expected);
  // Waits for the descriptor or the wake-up: 1 readable, 0 timed out, -1
  // failed or stopping.
  int WaitReadable(int fd, int timeoutMs);

  RequestFn mRequest;
  const std::string mLocalAddress;
  const std::string mNvrAddress;
  Events mEvents;

  mutable std::mutex mLock;
  mutable std::condition_variable mChanged;
  std::deque<NvrDownloadJob> mJobs;  // guarded by mLock
  bool mRunning = false;             // guarded by mLock: a job runs
  bool mStop = false;                // guarded by mLock
  std::string mCurrentPath;          // guarded by mLock
  uint16_t mListenPort = 0;          // guarded by mLock
  bool mListenDone = false;          // guarded by mLock: listening, or it failed
  bool mEnded = false;               // guarded by mLock: the thread could not listen and ended
  std::atomic<bool> mStopping{false};
  platform::WakeupEvent mWake;
  std::thread mThread;

  // The worker thread's own.
  NvrFrameReader mReader;
  NvrRecordWriter mWriter;
  std::vector<uint8_t> mReceive;
};
