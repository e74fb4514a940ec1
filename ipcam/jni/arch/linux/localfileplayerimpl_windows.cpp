// The platform binding of the local file player and the player factory.
#include "localfileplayerimpl_windows.h"

#include <new>

#include "audiorender_windows.h"
#include "bindinghooks.h"
#include "videorenderbase.h"

LocalFilePlayerImpl_Windows::~LocalFilePlayerImpl_Windows() {
  // The player thread calls our overrides: it must be gone first.
  Close();
}

int LocalFilePlayerImpl_Windows::SetVideoWindow_Impl(long window) {
  const HWND hwnd = static_cast<HWND>(window);
  // A renderer is made for the window current at that moment, so a changed window drops it, while
  // setting the same window again keeps it.
  if (hwnd != mPlayerWnd) mVideoRender.reset();
  mPlayerWnd = hwnd;
  return 0;
}

// The result goes out both in the event and as the return value, so a failed snapshot is announced
// as well.
int LocalFilePlayerImpl_Windows::Snap_Impl(CStringEx path) {
  int result = SnapLastPicture(mVideoDecoder.get(), mVideoRender.get(), path);
  CStringEx text;
  text.Format("event=EVT_SnapAck\r\nerror=%d\r\nfilePath=%s\r\n", result, path.c_str());
  FireEvent(text);
  return result;
}

VideoDecoder* LocalFilePlayerImpl_Windows::CreateVideoDecoder(unsigned long codec, CSize size) {
  return CreateOpenedVideoDecoder(codec, size, 1);
}

// Draws on the window set last; until SetVideoWindow_Impl has run, mPlayerWnd is still 0.
CVideoRenderBase* LocalFilePlayerImpl_Windows::CreateVideoRender(CSize size) {
  return CreateWindowVideoRender(mPlayerWnd, size);
}

CAudioRender* LocalFilePlayerImpl_Windows::CreateAudioRender() { return new (std::nothrow) CAudioRender_Windows(); }

LocalFilePlayer* LocalFilePlayerFactory::CreateLocalFilePlayer() {
  return new (std::nothrow) LocalFilePlayerImpl_Windows();
}
