#pragma once
// The ONVIF request manager, one per program: runs every ONVIF request in
// the background and hands each result to its requester on the UI thread.
// A listener's requests run one after the other in submission order (a Stop
// of a running move beside it, OnvifWorker::Enqueue), those of different
// listeners in parallel, each job on a thread of its own. Everything here is
// UI-thread only; jobs reach it through the message-only window "OnvifMan"
// (1025 sent with the result, 1026 posted when a job ends, with the
// listener's address and DoneCode of the worker's id and the job's lane).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "OnvifRequestNode.h"
#include "OnvifWorker.h"
#include "platform/winmsg.h"

class OnvifMan : public platform::IWindowHandler, public OnvifRequestNode {
 public:
  enum : uint32_t { kMsgWorkerResult = platform::WM_USER + 1, kMsgWorkerDone = platform::WM_USER + 2 };
  static constexpr int kTimeoutSec = 8;  // connect, send and receive of every request
  static constexpr int kPullHoldSec = 10;  // a PullMessages' time-out at the camera
  // At close, how long running requests (an Unsubscribe) may still take
  // before their calls are ended.
  static constexpr uint64_t kCloseGraceMs = 1000;

  OnvifMan() = default;
  ~OnvifMan() override;

  // Makes the message-only window "OnvifMan"; false when it cannot.
  bool Create();
  // Cancels every listener's work (the pulls cameras hold end at once),
  // serves the window until no job runs (posted keyboard and mouse input
  // dropped), ending the calls still running after kCloseGraceMs, joins
  // every job's thread and destroys the window.
  void Preclose();
  // The start of Preclose without its wait: every listener's work is
  // cancelled now and the grace counts from here, so that the close of the
  // cameras and the end of their requests overlap. Once; UI thread.
  void BeginPreclose();
  // BeginPreclose of the program's manager, if there is one. UI thread.
  static void BeginProgramClose();
  HWND GetSafeHwnd() const { return mWnd; }
  // The program's manager while its window exists (the last one created),
  // else null: what requesters submit to.
  static OnvifRequestNode* Node();

  int Submit(OnvifListener* listener, std::string url, std::string command, KeyValueEx& bag) override;
  int Cancel(OnvifListener* listener) override;

  int TimeoutSec() const { return mTimeoutSec; }
  // Tests: a shorter time-out for the requests started from now on.
  void SetTimeoutSec(int seconds) { mTimeoutSec = seconds; }
  // How https service addresses are reached; for the requests started from
  // now on.
  const OnvifTlsSettings& Tls() const { return mTls; }
  void SetTls(OnvifTlsSettings tls) { mTls = std::move(tls); }
  int PullHoldSec() const { return mPullHoldSec; }
  // Tests: a shorter hold for the pulls started from now on.
  void SetPullHoldSec(int seconds) { mPullHoldSec = seconds; }
  // Workers with a running job, left ones included; for tests and Preclose.
  size_t WorkerCount() const { return mWorkers.size() + mLeft.size(); }
  // Job threads not joined yet.
  size_t JobThreads() const { return mJobThreads.size(); }
  // Starts the job on a thread of its own, which owns it from then on;
  // false (the job kept by the caller) when no thread can be made.
  bool StartJob(std::unique_ptr<OnvifJob>& job);

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  // The lParam of a job's end: the worker's id and the job's lane.
  static int64_t DoneCode(uint32_t workerId, int lane) {
    return static_cast<int64_t>((static_cast<uint64_t>(lane) << 32) | workerId);
  }

 private:
  uint64_t mCloseStartMs = 0;  // 0: no close begun
  void OnWorkerResult(OnvifJob* job);
  void OnWorkerDone(uint64_t listenerKey, uint32_t workerId, int lane);
  void JoinJob(uint64_t key);
  static uint64_t JobKey(uint32_t workerId, int lane) { return (static_cast<uint64_t>(workerId) << 1) | (lane & 1); }

  HWND mWnd = 0;
  int mTimeoutSec = kTimeoutSec;
  int mPullHoldSec = kPullHoldSec;
  OnvifTlsSettings mTls;
  uint32_t mLastWorkerId = 0;
  std::map<OnvifListener*, std::unique_ptr<OnvifWorker>> mWorkers;
  // Cancelled workers of listeners gone, whose address a new listener took,
  // by id: kept until their running job ends.
  std::map<uint32_t, std::unique_ptr<OnvifWorker>> mLeft;
  // The thread of each running job, by JobKey: joined when the job has told
  // its end, so that none outlives the manager.
  std::map<uint64_t, std::thread> mJobThreads;
};
