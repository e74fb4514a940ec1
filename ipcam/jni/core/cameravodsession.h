#pragma once
// CameraVodSession: a camera device's playback session, apart from the
// device: the progress of a recorded stream (from each video frame's
// extension record), the file download inside the RTSP connection and the
// HTTP download of a recording. The device thread drives it; the progress
// and the download record may be read on any thread.
#include <atomic>
#include <cstdint>
#include <functional>

#include "StrivoExport.h"
#include "downloadfile.h"
#include "httpdownloader.h"
#include "rtspdemux.h"
#include "stringex.h"
#include "vodprogressinfo.h"

class IRtspClientHandler;

class STRIVO_API CameraVodSession {
 public:
  // 90 kHz units per second.
  static constexpr uint32_t kClockRate = 90000;

  CameraVodSession() = default;
  CameraVodSession(const CameraVodSession&) = delete;
  CameraVodSession& operator=(const CameraVodSession&) = delete;

  // ---- progress
  // Time and position from a frame's extension record (nothing without one);
  // the length from the client while it is still unknown.
  void UpdateProgress(const tagRTPExtension* ext, IRtspClientHandler* client);
  // Length and position as given, the time kept.
  void SetProgress(uint32_t total, uint32_t cur);
  void ResetProgress();
  tagVodProgressInfo GetProgress() const;
  // "totalSecond=%d\r\ncurSecond=%d\r\n", whole seconds.
  CStringEx ProgressText() const;

  // ---- the download inside the RTSP connection (CDownloadFile's owner is
  // the device thread; IsBusy and GetInfo answer anywhere)
  CDownloadFile& Download() { return mDownload; }
  const CDownloadFile& Download() const { return mDownload; }
  // Takes file (may be null) and asks the client for remotePath. -1 when a
  // download is held already (file closed); 0 without a client (the file
  // waits for the next request or Empty); else the client's send result.
  int RequestDownload(IRtspClientHandler* client, const CStringEx& remotePath, const CStringEx& localPath,
                      FILE* file);
  // Asks the client to cancel; the local side waits for its confirmation.
  static void RequestCancel(IRtspClientHandler* client);

  // ---- HTTP download of a recording (blocks the device thread until it
  // ends or cancel answers true)
  CHttpDownloader::Result HttpDownload(const CStringEx& url, const CStringEx& localPath,
                                       std::function<bool()> cancel);

 private:
  std::atomic<uint32_t> mTotal{0};
  std::atomic<uint32_t> mCur{0};
  std::atomic<int64_t> mTime{0};
  CDownloadFile mDownload;
  CHttpDownloader mHttpDownload;
};
