#include "platform/qt/qtpost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace platform::qt {

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct Call {
  QPointer<QObject> context;
  std::function<void()> fn;
};

// Lives as long as the process on the UI thread: posts may come from other
// threads at any time, also while the application shuts down.
class Relay : public QObject {
 public:
  void Post(QObject* context, std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(Call{context, std::move(fn)});
    }
    if (pending_.exchange(true)) return;  // one queued event serves any number of posts
    auto* e = new QEvent(kRunEvent);
    // Published through an atomic of ours: the event is made here and read on
    // the UI thread, and Qt's queue hands it over through locks that a race
    // detector cannot see.
    posted_.store(e, std::memory_order_release);
    QCoreApplication::postEvent(this, e);
  }

  bool event(QEvent* e) override {
    if (e != posted_.load(std::memory_order_acquire) || e->type() != kRunEvent) return QObject::event(e);
    posted_.store(nullptr, std::memory_order_relaxed);
    pending_ = false;
    for (;;) {
      Call call;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) break;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      if (call.context) call.fn();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<Call> calls_;  // guarded by mutex_
  std::atomic<bool> pending_{false};
  std::atomic<QEvent*> posted_{nullptr};  // the run event in the queue, if any
};

}  // namespace

void PostToUi(QObject* context, std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || context == nullptr || !fn) return;
  static Relay* relay = [app] {
    auto* r = new Relay;
    // Made on whichever thread posts first; pushed to the UI thread before use.
    r->moveToThread(app->thread());
    return r;
  }();
  relay->Post(context, std::move(fn));
}

}  // namespace platform::qt
