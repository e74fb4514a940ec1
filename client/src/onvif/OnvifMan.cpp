#include "OnvifMan.h"

#include <cinttypes>

#include "debugtrace.h"
#include "platform/clock.h"

OnvifMan::~OnvifMan() {
  if (mWnd) platform::DestroyWindowHandle(mWnd);
}

bool OnvifMan::Create() {
  mWnd = platform::CreateWindowHandle("OnvifMan", platform::Rect{}, this);
  return mWnd != 0;
}

void OnvifMan::Preclose() {
  const uint64_t start = platform::NowMs();
  CDT_TRACE(5)("%s#begin", "OnvifMan::Preclose");
  // No request runs yet: nothing to cancel or wait for.
  CDT_TRACE(5)("%s#end,tick=%" PRId64, "OnvifMan::Preclose", static_cast<int64_t>(platform::NowMs() - start));
  if (mWnd) platform::DestroyWindowHandle(mWnd);
  mWnd = 0;
}

int64_t OnvifMan::OnWindowMessage(platform::WindowMessage&) { return 0; }
