#pragma once
// Message 1526: a recording downloaded from an NVR, told to the console
// window, which shows "File %s downloaded." or "Failed to download %s.".
#include <cstdint>
#include <string>

#include "platform/winmsg.h"

inline constexpr uint32_t kMsgDownloadDone = 1526;  // payload DownloadDonePayload, lparam the byte count

// Message 1526's file name; the layer frees it after the handler.
struct DownloadDonePayload : platform::MessagePayload {
  std::string fileName;
};

// The console page names its window here while it exists (0 when it is gone).
// Any thread.
void SetDownloadDoneWindow(platform::WindowHandle hwnd);
platform::WindowHandle GetDownloadDoneWindow();

// Posts 1526 with the file name and the byte count to that window; false when
// there is none or it is gone. Any thread.
bool PostDownloadDone(const std::string& fileName, int64_t bytes);
