#include "OnvifMan.h"

#include <algorithm>
#include <cinttypes>
#include <system_error>

#include "OnvifListener.h"
#include "debugtrace.h"
#include "platform/clock.h"

namespace {

// Posted input ranges that must not reach windows while the manager waits:
// keyboard, mouse, non-client mouse.
bool IsInput(uint32_t message) {
  return (message >= 0x100 && message <= 0x109) || (message >= 0x200 && message <= 0x20D) ||
         (message >= 0xA0 && message <= 0xA9);
}

OnvifMan* gNode = nullptr;  // UI thread only

}  // namespace

OnvifRequestNode* OnvifMan::Node() { return gNode; }

OnvifMan::~OnvifMan() {
  // Jobs name this manager's workers: none may outlive it.
  if (mWnd) Preclose();
}

bool OnvifMan::Create() {
  mWnd = platform::CreateWindowHandle("OnvifMan", platform::Rect{}, this);
  if (mWnd) gNode = this;
  return mWnd != 0;
}

int OnvifMan::Submit(OnvifListener* listener, std::string url, std::string command, KeyValueEx& bag) {
  if (!listener) return -1;
  bag.SetString("__OnvifUrl", url);
  bag.SetString("__OnvifCommand", command);
  auto it = mWorkers.find(listener);
  if (it != mWorkers.end() && !it->second->Serves(listener)) {
    // The worker of a listener gone from this address: its job ends on its
    // own and delivers nothing; the new listener gets a worker of its own.
    std::unique_ptr<OnvifWorker> left = std::move(it->second);
    left->Cancel();
    mWorkers.erase(it);
    mLeft.emplace(left->Id(), std::move(left));
    it = mWorkers.end();
  }
  if (it == mWorkers.end()) {
    if (++mLastWorkerId == 0) ++mLastWorkerId;  // ids are never 0
    it = mWorkers.emplace(listener, std::make_unique<OnvifWorker>(this, listener, mLastWorkerId)).first;
  }
  return it->second->Enqueue(bag);
}

int OnvifMan::Cancel(OnvifListener* listener) {
  auto it = mWorkers.find(listener);
  if (it == mWorkers.end() || !it->second->Serves(listener)) return -1;
  it->second->Cancel();
  return 0;
}

int64_t OnvifMan::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kMsgWorkerResult) {
    if (auto* job = dynamic_cast<OnvifJob*>(msg.payload)) OnWorkerResult(job);
  } else if (msg.message == kMsgWorkerDone) {
    const uint64_t code = static_cast<uint64_t>(msg.lparam);
    OnWorkerDone(msg.wparam, static_cast<uint32_t>(code), static_cast<int>(code >> 32));
  }
  return 0;
}

void OnvifMan::OnWorkerResult(OnvifJob* job) {
  // The worker stays in the map while its job runs, so the job's pointer is
  // good here.
  OnvifWorker* worker = job->worker;
  KeyValueEx* bag = job->bag.get();
  if (worker) worker->Answered(job->lane, bag);
  if (worker && bag && !worker->Cancelled() && worker->Serves(worker->Listener()) && !OnvifWorker::IsStopAgain(*bag)) {
    worker->Listener()->OnOnvifResult(bag->GetString("__OnvifCommand", ""), bag, bag->GetInt("__OnvifCommandRet", 0),
                                      job->response);
  }
  job->bag.reset();
}

bool OnvifMan::StartJob(std::unique_ptr<OnvifJob>& job) {
  const uint64_t id = JobKey(job->workerId, job->lane);
  JoinJob(id);
  try {
    OnvifJob* raw = job.get();
    mJobThreads.emplace(id, std::thread(&OnvifWorker::JobProc, raw));
  } catch (const std::system_error&) {
    return false;
  }
  job.release();
  return true;
}

void OnvifMan::JoinJob(uint64_t key) {
  auto it = mJobThreads.find(key);
  if (it == mJobThreads.end()) return;
  // The job has posted its end: its thread is returning.
  if (it->second.joinable()) it->second.join();
  mJobThreads.erase(it);
}

void OnvifMan::OnWorkerDone(uint64_t listenerKey, uint32_t workerId, int lane) {
  JoinJob(JobKey(workerId, lane));
  if (auto left = mLeft.find(workerId); left != mLeft.end()) {
    left->second->SetIdle(lane);
    if (!left->second->Running()) mLeft.erase(left);
    return;
  }
  auto it = mWorkers.find(reinterpret_cast<OnvifListener*>(static_cast<uintptr_t>(listenerKey)));
  if (it == mWorkers.end() || it->second->Id() != workerId) return;
  OnvifWorker* worker = it->second.get();
  worker->SetIdle(lane);
  if (!worker->Cancelled() && worker->HasQueued()) worker->StartNext();
  if (!worker->Running()) mWorkers.erase(it);
}

void OnvifMan::BeginProgramClose() {
  if (gNode != nullptr) gNode->BeginPreclose();
}

void OnvifMan::BeginPreclose() {
  if (mCloseStartMs == 0) mCloseStartMs = std::max<uint64_t>(platform::NowMs(), 1);
  for (auto& [listener, worker] : mWorkers) worker->Cancel();
}

void OnvifMan::Preclose() {
  CDT_TRACE(5)("%s#begin", "OnvifMan::Preclose");
  // Work submitted since a begun close is cancelled too.
  BeginPreclose();
  const uint64_t start = mCloseStartMs;
  // A camera that is silent or gone would hold the close for every request's
  // time-out.
  bool stopped = false;
  while (WorkerCount() != 0) {
    if (!stopped && platform::NowMs() - start >= kCloseGraceMs) {
      stopped = true;
      for (auto& [listener, worker] : mWorkers) worker->StopCall();
      for (auto& [id, worker] : mLeft) worker->StopCall();
    }
    platform::PumpWindowMessages(1, IsInput);
  }
  for (auto& [id, thread] : mJobThreads)
    if (thread.joinable()) thread.join();
  mJobThreads.clear();
  CDT_TRACE(5)("%s#end,tick=%" PRId64, "OnvifMan::Preclose", static_cast<int64_t>(platform::NowMs() - start));
  if (mWnd) platform::DestroyWindowHandle(mWnd);
  mWnd = 0;
  if (gNode == this) gNode = nullptr;
}
