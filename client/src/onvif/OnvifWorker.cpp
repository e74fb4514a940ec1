#include "OnvifWorker.h"

#include "OnvifListener.h"
#include "OnvifMan.h"

OnvifWorker::OnvifWorker(OnvifMan* manager, OnvifListener* listener, uint32_t id)
    : mManager(manager), mListener(listener), mId(id), mListenerSerial(listener ? listener->ListenerSerial() : 0) {}

bool OnvifWorker::Serves(const OnvifListener* listener) const {
  return listener == mListener && listener && listener->ListenerSerial() == mListenerSerial;
}

bool OnvifWorker::IsHeldByCamera(const std::string& command) { return command == "PullMessages"; }

void OnvifWorker::Cancel() {
  mCancelled = true;
  if (mRunningStop && mRunningHeld) mRunningStop->Stop();
}

void OnvifWorker::StopCall() {
  if (mRunningStop) mRunningStop->Stop();
}

void OnvifWorker::SetIdle() {
  mRunning = false;
  mRunningStop.reset();
  mRunningHeld = false;
}

int OnvifWorker::Enqueue(KeyValueEx& bag) {
  if (mCancelled) return -1;
  auto queued = std::make_unique<KeyValueEx>();
  queued->TakeFrom(bag);
  mQueue.push_back(std::move(queued));
  StartNext();
  return 0;
}

void OnvifWorker::StartNext() {
  if (mRunning || mQueue.empty()) return;
  mRunning = true;
  auto job = std::make_unique<OnvifJob>();
  job->worker = this;
  job->workerId = mId;
  job->listenerKey = reinterpret_cast<uintptr_t>(mListener);
  job->bag = std::move(mQueue.front());
  mQueue.pop_front();
  job->timeoutSec = mManager->TimeoutSec();
  job->pullHoldSec = mManager->PullHoldSec();
  job->window = mManager->GetSafeHwnd();
  mRunningStop = job->stop;
  mRunningHeld = IsHeldByCamera(job->bag->GetString("__OnvifCommand", ""));
  const HWND window = job->window;
  const uint64_t listenerKey = job->listenerKey;
  // A job blocks on the network for up to its time-outs: a thread of its own,
  // which the manager joins.
  if (mManager->StartJob(job)) return;
  // No thread: the request is dropped as a job that ran nothing, so the next
  // one still gets its turn.
  mRunningStop.reset();
  mRunningHeld = false;
  platform::PostMessage(window, OnvifMan::kMsgWorkerDone, listenerKey, mId);
}

void OnvifWorker::JobProc(OnvifJob* raw) {
  std::unique_ptr<OnvifJob> job(raw);
  const HWND window = job->window;
  const uint64_t listenerKey = job->listenerKey;
  const uint32_t workerId = job->workerId;
  Dispatch(job.get());
  job.reset();
  platform::PostMessage(window, OnvifMan::kMsgWorkerDone, listenerKey, workerId);
}

void OnvifWorker::ReturnResult(OnvifJob* job, int result, void* response) {
  job->bag->SetInt("__OnvifWorker", static_cast<int32_t>(job->workerId));
  job->bag->SetInt("__OnvifCommandRet", result);
  job->response = response;
  // Waits until the UI thread has called the listener; a manager already gone
  // leaves the bag to the job's end.
  platform::SendMessage(job->window, OnvifMan::kMsgWorkerResult, 0, 0, job);
  job->response = nullptr;
}
