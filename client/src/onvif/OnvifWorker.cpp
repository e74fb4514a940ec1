#include "OnvifWorker.h"

#include <atomic>

#include "OnvifListener.h"
#include "OnvifMan.h"
#include "OnvifSession.h"

namespace {
std::atomic<void (*)()> gJobEndHook{nullptr};
}  // namespace

OnvifWorker::OnvifWorker(OnvifMan* manager, OnvifListener* listener, uint32_t id)
    : mManager(manager), mListener(listener), mId(id), mListenerSerial(listener ? listener->ListenerSerial() : 0) {}

bool OnvifWorker::Serves(const OnvifListener* listener) const {
  return listener == mListener && listener && listener->ListenerSerial() == mListenerSerial;
}

bool OnvifWorker::IsHeldByCamera(const std::string& command) { return command == "PullMessages"; }

const char* OnvifWorker::MoveStoppedBy(const std::string& command) {
  if (command == "Stop") return "ContinuousMove";
  if (command == "FocusStop") return "FocusMove";
  return nullptr;
}

void OnvifWorker::SetJobEndHook(void (*hook)()) { gJobEndHook = hook; }

void OnvifWorker::Cancel() {
  mCancelled = true;
  if (mRunningStop && mRunningHeld) mRunningStop->Stop();
}

void OnvifWorker::StopCall() {
  if (mRunningStop) mRunningStop->Stop();
  if (mStopLaneStop) mStopLaneStop->Stop();
}

namespace {
constexpr const char* kStopAgainKey = "__OnvifStopAgain";
}  // namespace

bool OnvifWorker::IsStopAgain(const KeyValueEx& bag) { return bag.GetInt(kStopAgainKey, 0) != 0; }

void OnvifWorker::Answered(int lane, const KeyValueEx* bag) {
  if (lane == kMainLane) {
    mMoveAnswered = true;
    return;
  }
  // The Stop's answer came first: the camera may have had it first.
  if (mRunning && !mMoveAnswered && mStopBag && bag && bag->GetInt(kStopFirstKey, 0) &&
      mRunningCommand == MoveStoppedBy(mStopBag->GetString("__OnvifCommand", "")))
    mStopAgain = true;
}

void OnvifWorker::SetIdle(int lane) {
  if (lane == kStopLane) {
    mStopRunning = false;
    mStopLaneStop.reset();
    if (!mStopAgain) mStopBag.reset();
    return;
  }
  if (mStopAgain && mStopBag) {
    mStopBag->SetInt(kStopAgainKey, 1);
    mQueue.push_front(std::move(mStopBag));
  }
  mStopAgain = false;
  mStopBag.reset();
  mRunning = false;
  mRunningStop.reset();
  mRunningHeld = false;
  mRunningCommand.clear();
  mRunningSent.reset();
}

void OnvifWorker::DropQueued(const char* command) {
  for (auto it = mQueue.begin(); it != mQueue.end();) {
    if ((*it)->GetString("__OnvifCommand", "") == command) it = mQueue.erase(it);
    else ++it;
  }
}

int OnvifWorker::Enqueue(KeyValueEx& bag) {
  if (mCancelled) return -1;
  auto queued = std::make_unique<KeyValueEx>();
  queued->TakeFrom(bag);
  const char* move = MoveStoppedBy(queued->GetString("__OnvifCommand", ""));
  if (move && mRunning && mRunningCommand == move && !mStopRunning) {
    // The moves queued behind the running one renew the same hold: after
    // the Stop they would move again.
    DropQueued(move);
    Start(std::move(queued), kStopLane);
    return 0;
  }
  mQueue.push_back(std::move(queued));
  StartNext();
  return 0;
}

void OnvifWorker::StartNext() {
  // Nothing passes a running Stop: what comes after it reaches the camera
  // after it.
  if (mRunning || mStopRunning || mQueue.empty()) return;
  std::unique_ptr<KeyValueEx> bag = std::move(mQueue.front());
  mQueue.pop_front();
  Start(std::move(bag), kMainLane);
}

void OnvifWorker::Start(std::unique_ptr<KeyValueEx> bag, Lane lane) {
  auto job = std::make_unique<OnvifJob>();
  job->worker = this;
  job->workerId = mId;
  job->lane = lane;
  job->listenerKey = reinterpret_cast<uintptr_t>(mListener);
  job->bag = std::move(bag);
  // A camera that answers slowly has a longer one of its own.
  const int own = job->bag->GetInt(OnvifSession::kTimeoutKey, 0);
  job->timeoutSec = own > 0 ? own : mManager->TimeoutSec();
  job->pullHoldSec = mManager->PullHoldSec();
  job->tls = mManager->Tls();
  job->window = mManager->GetSafeHwnd();
  const std::string command = job->bag->GetString("__OnvifCommand", "");
  if (lane == kStopLane) {
    mStopRunning = true;
    mStopLaneStop = job->stop;
    job->after = mRunningSent;
    job->moveCall = mRunningStop;
    mStopBag = std::make_unique<KeyValueEx>();
    mStopBag->CopyFrom(*job->bag);
    mStopAgain = false;
  } else {
    mRunning = true;
    mMoveAnswered = false;
    mRunningStop = job->stop;
    mRunningHeld = IsHeldByCamera(command);
    mRunningCommand = command;
    const bool move = command == "ContinuousMove" || command == "FocusMove";
    mRunningSent = move ? std::make_shared<OnvifSentGate>() : nullptr;
    job->sent = mRunningSent;
  }
  const HWND window = job->window;
  const uint64_t listenerKey = job->listenerKey;
  // A job blocks on the network for up to its time-outs: a thread of its own,
  // which the manager joins.
  if (mManager->StartJob(job)) return;
  // No thread: the request is dropped as a job that ran nothing, so the next
  // one still gets its turn.
  if (lane == kStopLane) {
    mStopLaneStop.reset();
  } else {
    mRunningStop.reset();
    mRunningHeld = false;
    if (mRunningSent) mRunningSent->Open();
  }
  platform::PostMessage(window, OnvifMan::kMsgWorkerDone, listenerKey, OnvifMan::DoneCode(mId, lane));
}

void OnvifWorker::JobProc(OnvifJob* raw) {
  std::unique_ptr<OnvifJob> job(raw);
  const HWND window = job->window;
  const uint64_t listenerKey = job->listenerKey;
  const int64_t done = OnvifMan::DoneCode(job->workerId, job->lane);
  // A move's request that never went out lets its Stop go all the same.
  const std::shared_ptr<OnvifSentGate> sent = job->sent;
  Dispatch(job.get());
  job.reset();
  if (sent) sent->Open();
  platform::PostMessage(window, OnvifMan::kMsgWorkerDone, listenerKey, done);
  if (void (*hook)() = gJobEndHook.load()) hook();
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
