/*
 * Keeps one window handle in an atomic, so that any thread can post a finished download to it.
 */
#include "DownloadDoneNotice.h"

#include <atomic>

namespace {
std::atomic<platform::WindowHandle> gWindow{0};
}  // namespace

void SetDownloadDoneWindow(platform::WindowHandle hwnd) { gWindow = hwnd; }
platform::WindowHandle GetDownloadDoneWindow() { return gWindow.load(); }

bool PostDownloadDone(const std::string& fileName, int64_t bytes) {
  // Read once, so the test and the post use the same handle.
  const platform::WindowHandle hwnd = gWindow.load();
  if (hwnd == 0) return false;
  auto* payload = new DownloadDonePayload;
  payload->fileName = fileName;
  if (platform::PostMessage(hwnd, kMsgDownloadDone, 0, bytes, payload)) return true;
  delete payload;
  return false;
}
