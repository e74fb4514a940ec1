#pragma once
// CHttpDownloader: fetches one URL over HTTP into a local file, as the camera
// device's plain file download does. The body is written piece by piece
// (pieces of at most kPieceSize bytes) as it arrives.
//
// A transfer ends on its own: the connection must be made within the connect
// time-out, and a transfer slower than kLowSpeedBytes per second for the
// low-speed time is dropped. Abort (from any thread) ends a running transfer
// at once; a file left incomplete by a failure or an abort is deleted.
#include <atomic>
#include <cstdint>
#include <functional>

#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CHttpDownloader {
 public:
  static constexpr const char* kAgent = " Fenwik/1.0 ";
  static constexpr int kPieceSize = 102399;
  static constexpr long kDefaultConnectTimeoutMs = 10000;
  static constexpr long kDefaultLowSpeedSeconds = 30;
  static constexpr long kLowSpeedBytes = 1;

  enum Result {
    kOk = 0,            // the whole body is in the file
    kOpenFailed = -1,   // no answer from the server: nothing written
    kFileFailed = -2,   // the local file could not be created or written
    kTransferFailed = -3,  // the connection broke or stalled: file deleted
    kAborted = -4,      // Abort: file deleted
  };

  CHttpDownloader();
  ~CHttpDownloader();
  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;

  void SetConnectTimeoutMs(long ms) { mConnectTimeoutMs = ms; }
  void SetLowSpeedSeconds(long seconds) { mLowSpeedSeconds = seconds; }
  // Asked while a transfer runs (at least once a second, also while it
  // stalls); true aborts it as Abort does.
  void SetCancelCheck(std::function<bool()> check) { mCancelCheck = std::move(check); }

  // Blocks until the transfer ends. The local file is created when the
  // server answers (an empty body leaves an empty file).
  Result Download(const CStringEx& url, const CStringEx& localPath);
  // Ends the running Download (and the next one, until Reset).
  void Abort() { mAbort = true; }
  void Reset() { mAbort = false; }
  bool IsAborted() const { return mAbort.load(); }
  int64_t GetReceived() const { return mReceived.load(); }
  // The status code of the last answer (0 without one). An error page is
  // written like any body: callers that need the file check it.
  long GetHttpStatus() const { return mHttpStatus; }
  // Largest piece handed to the file so far (tests).
  int GetLargestPiece() const { return mLargestPiece; }

 private:
  struct Transfer;
  static size_t OnWrite(char* data, size_t size, size_t count, void* user);
  bool Cancelled() const { return mAbort.load() || (mCancelCheck && mCancelCheck()); }
  static int OnProgress(void* user, int64_t, int64_t, int64_t, int64_t);

  long mConnectTimeoutMs = kDefaultConnectTimeoutMs;
  long mLowSpeedSeconds = kDefaultLowSpeedSeconds;
  std::function<bool()> mCancelCheck;
  std::atomic<bool> mAbort{false};
  std::atomic<int64_t> mReceived{0};
  int mLargestPiece = 0;
  long mHttpStatus = 0;
};
