#pragma once
// Calls from other threads into objects of the UI thread (the thread of the
// QApplication). The call and what it captured travel through a lock of ours
// rather than through Qt's event queue alone, so a race detector sees the
// hand-over from the posting thread to the UI thread.
#include <functional>

class QObject;

namespace platform::qt {

// Runs fn on the UI thread from its event loop, in the order of the posts,
// unless `context` (an object of the UI thread) is destroyed first; then fn
// is dropped there, unrun. Any thread; nothing happens without an application.
void PostToUi(QObject* context, std::function<void()> fn);

}  // namespace platform::qt
