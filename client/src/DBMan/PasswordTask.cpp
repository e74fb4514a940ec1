/*
 * Runs work on the platform's pool and reports its end: Start queues it, and Finish sets mReady,
 * then wakes blocked threads and runs the waiting callbacks.
 */
#include "PasswordTask.h"

#include "PasswordHash.h"
#include "platform/workitem.h"

bool PasswordTask::Ready() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReady;
}

void PasswordTask::Wait() const {
  std::unique_lock<std::mutex> lock(mMutex);
  mDone.wait(lock, [this] { return mReady; });
}

void PasswordTask::OnReady(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mReady) {
      mWaiters.push_back(std::move(fn));
      return;
    }
  }
  // Called with the lock released, as in Finish, so fn may use this task again without deadlocking
  // on mMutex.
  fn();
}

void PasswordTask::Start(std::function<void()> work) {
  // The closure owns a reference, so the task outlives its work even if the caller drops it. It
  // must therefore be held by a shared_ptr already.
  auto self = shared_from_this();
  auto run = [self, work = std::move(work)] {
    work();
    self->Finish();
  };
  if (!platform::QueueWorkItem(run, false)) run();
}

void PasswordTask::Finish() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mReady = true;
    waiters.swap(mWaiters);
  }
  mDone.notify_all();
  for (auto& fn : waiters) fn();
}

std::shared_ptr<PasswordHashTask> PasswordHashTask::Start(std::string password, std::string salt, int iterations) {
  auto task = std::make_shared<PasswordHashTask>();
  task->mSalt = salt.empty() ? NewPasswordSalt() : std::move(salt);
  task->mIterations = iterations > 0 ? iterations : PasswordHashIterations();
  PasswordHashTask* t = task.get();
  // A raw pointer is enough, since the closure made in Start keeps the task alive.
  task->PasswordTask::Start([t, password = std::move(password)] {
    if (!t->mSalt.empty()) t->mStored = HashPasswordWith(password, t->mSalt, t->mIterations);
  });
  return task;
}
