#pragma once
// Waiting on a condition in a test that owns the Qt event loop: the loop's
// events (deferred deletions too, as a running loop would) and the window
// messages are served between looks, so work posted to this thread gets done
// while the test waits.
#include <QCoreApplication>

#include "platform/qt/qtwinmsg.h"
#include "support/wait.h"

namespace clienttest {

// True once cond holds (anything that tests as a bool); false when it still
// does not after ms. The default is generous: a sanitizer build on a loaded
// machine takes seconds for a round trip, and a passing wait ends early.
template <class Cond>
bool PumpUntil(Cond&& cond, int ms = 30000) {
  return vyrtest::WaitUntil(
      [&]() -> bool {
        if (cond()) return true;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::qt::PumpNow();
        return static_cast<bool>(cond());
      },
      ms);
}

}  // namespace clienttest
