#pragma once
// A password key derivation (or a few, one after the other) on the platform's
// work pool, so that the thread that asks (the UI thread above all) spends
// none of its time. The work is given at Start and runs once; its results are
// the caller's fields, written by the work before the task counts as done and
// read only after Ready() or Wait(). Any thread.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PasswordTask : public std::enable_shared_from_this<PasswordTask> {
 public:
  virtual ~PasswordTask() = default;

  bool Ready() const;
  // Blocks until the work is done.
  void Wait() const;
  // fn runs once the work is done: at once on this thread when it already
  // is, else on the worker's thread right after the work.
  void OnReady(std::function<void()> fn);

 protected:
  // Queues work on the pool; when no thread can be had it runs here, now.
  void Start(std::function<void()> work);

 private:
  void Finish();

  mutable std::mutex mMutex;
  mutable std::condition_variable mDone;
  bool mReady = false;                          // guarded by mMutex
  std::vector<std::function<void()>> mWaiters;  // guarded by mMutex
};

// The stored form of a password, made with a salt and count known at once
// (a check of the same password may run beside it, see PasswordCheck).
class PasswordHashTask : public PasswordTask {
 public:
  // "" salt: a new random one.
  static std::shared_ptr<PasswordHashTask> Start(std::string password, std::string salt = "", int iterations = 0);

  const std::string& salt() const { return mSalt; }
  int iterations() const { return mIterations; }
  // After Ready: the stored form, "" when hashing failed.
  const std::string& stored() const { return mStored; }

 private:
  std::string mSalt;
  int mIterations = 0;
  std::string mStored;
};
