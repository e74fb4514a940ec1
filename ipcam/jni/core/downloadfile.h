#pragma once
// CDownloadFile: the local side of a file download that runs inside the RTSP
// connection: the file being written, its path and the progress record. One
// download at a time. The owner (the device thread) drives it; the progress
// record may be read from any thread.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "StrivoExport.h"
#include "cameradevicedefs.h"
#include "stringex.h"

class STRIVO_API CDownloadFile {
 public:
  // What the owner has to do after a piece of data.
  struct Step {
    bool sendCancel = false;  // the local write failed: tell the device to stop
    bool deliver = false;     // hand the piece to the host's file callback
    bool stopped = false;     // the download is over: fire the stop event
    int error = 0;            // its error: 0, or -1 when it failed
  };

  CDownloadFile() = default;
  ~CDownloadFile();  // Empty
  CDownloadFile(const CDownloadFile&) = delete;
  CDownloadFile& operator=(const CDownloadFile&) = delete;

  // The operator's path made safe: its file name is sanitised (control
  // characters, "/", "\", "." and ".." replaced). "" stays "".
  static CStringEx SafeLocalPath(const CStringEx& localPath);
  // Creates the missing folders and opens the path for writing ("wb"); null
  // after the trace "fail to create/open %s".
  static FILE* OpenLocal(const CStringEx& localPath);

  // Takes over an opened file (may be null) and its path. false when a file
  // is held already: then the given file is closed and nothing changes.
  bool Adopt(FILE* file, const CStringEx& localPath);
  // The device accepted: the record restarts with bStarted and the length.
  void OnStarted(uint32_t totalLength);
  // One piece from the device; see Step.
  Step OnData(const unsigned char* data, int len, bool end, bool abort);
  // Closes the file, deletes it when a path is held, clears the record.
  void Empty();

  bool HasFile() const { return mFile != nullptr; }
  // Whether a local file is held; any thread.
  bool IsBusy() const { return mBusy.load(); }
  const CStringEx& GetLocalPath() const { return mLocalPath; }
  tagDownloadFileInfo GetInfo() const;

 private:
  // Closes the file (false when its last bytes could not be written) and
  // forgets the path; deletes the file when asked.
  bool CloseFile(bool remove);
  // Deletes the file of a close that failed.
  void RemovePath();

  FILE* mFile = nullptr;  // owner's thread only
  std::atomic<bool> mBusy{false};
  CStringEx mLocalPath;   // owner's thread only
  std::string mRemoveOnFail;  // owner's thread only
  mutable std::mutex mInfoLock;
  tagDownloadFileInfo mInfo{};  // guarded by mInfoLock
};
