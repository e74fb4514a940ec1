/*
 * Writes a download to a local file piece by piece and tells the owner, through Step, what to do
 * next. A path goes through SafeLocalPath and OpenLocal, Adopt takes over the open file, OnStarted
 * arms the record and OnData consumes pieces until the end, an abort or a write error. Reaching
 * any of these closes the file and clears the record, so the outcome is found in Step and not in
 * GetInfo.
 */
#include "downloadfile.h"

#include <string>

#include "debugtrace.h"
#include "fileex.h"
#include "platform/path.h"

CDownloadFile::~CDownloadFile() { Empty(); }

CStringEx CDownloadFile::SafeLocalPath(const CStringEx& localPath) {
  if (localPath.IsEmpty()) return localPath;
  std::string_view path(localPath.c_str());
  std::string_view name = platform::PathFileName(path);
  // Everything before the file name is kept unchanged: "/sdcard/a.jpg" has 13 characters and its
  // name 5, so the first 8, "/sdcard/", are copied and only "a.jpg" is sanitised.
  std::string safe(path.substr(0, path.size() - name.size()));
  safe += platform::SanitizePathComponent(name);
  return CStringEx(safe.c_str());
}

FILE* CDownloadFile::OpenLocal(const CStringEx& localPath) {
  CFileEx::CreateFolderForFile(localPath.c_str());
  FILE* file = CFileEx::fopen(localPath.c_str(), "wb");
  if (file == nullptr) CDT_TRACE(3)("fail to create/open %s", localPath.c_str());
  return file;
}

bool CDownloadFile::Adopt(FILE* file, const CStringEx& localPath) {
  if (mFile != nullptr) {
    if (file != nullptr) fclose(file);
    CDT_TRACE(3)("current is downloading files,fail to download file again");
    return false;
  }
  mFile = file;
  mLocalPath = localPath;
  mBusy = file != nullptr;
  return true;
}

void CDownloadFile::OnStarted(uint32_t totalLength) {
  std::lock_guard<std::mutex> guard(mInfoLock);
  mInfo = tagDownloadFileInfo{};
  mInfo.bStarted = true;
  mInfo.nTotalLength = totalLength;
  mInfo.nReceived = 0;
}

CDownloadFile::Step CDownloadFile::OnData(const unsigned char* data, int len, bool end, bool abort) {
  Step step;
  // Works on a copy, so the lock is not held during disk writes and readers of GetInfo do not wait
  // for them. The copy goes back under the lock at the end.
  tagDownloadFileInfo info = GetInfo();
  if (end) info.bFinished = true;
  if (abort) info.bFailed = true;
  if (mFile != nullptr && data != nullptr && len > 0 && info.bStarted && !info.bFailed) {
    size_t written = fwrite(data, 1, static_cast<size_t>(len), mFile);
    if (written == static_cast<size_t>(len)) {
      info.nReceived += static_cast<uint32_t>(len);
    } else {
      // A short write ends the download: if 400 of 1000 bytes reach the file, the piece is not
      // counted, the owner must cancel at the device and the stop carries -1. An abort from the
      // device fails the record too, but asks for no cancel.
      info.bStarted = false;
      info.bFailed = true;
      step.sendCancel = true;
    }
  }
  // Decided before the close, so a last piece is still delivered when only the final flush fails
  // and error becomes -1.
  step.deliver = !info.bFailed;
  if (end || info.bFailed) {
    // Buffered bytes that cannot be flushed make the file short as well.
    if (!CloseFile(info.bFailed) && !info.bFailed) {
      info.bFailed = true;
      RemovePath();
    }
    step.stopped = true;
    step.error = info.bFailed ? -1 : 0;
    info = tagDownloadFileInfo{};
  }
  std::lock_guard<std::mutex> guard(mInfoLock);
  mInfo = info;
  return step;
}

void CDownloadFile::Empty() {
  CloseFile(true);
  mRemoveOnFail.clear();
  std::lock_guard<std::mutex> guard(mInfoLock);
  mInfo = tagDownloadFileInfo{};
}

tagDownloadFileInfo CDownloadFile::GetInfo() const {
  std::lock_guard<std::mutex> guard(mInfoLock);
  return mInfo;
}

bool CDownloadFile::CloseFile(bool remove) {
  bool ok = true;
  if (mFile != nullptr) {
    ok = fclose(mFile) == 0;
    mFile = nullptr;
  }
  mBusy = false;
  std::string path = mLocalPath.c_str();
  mLocalPath = CStringEx();
  // A failed download leaves no partial file behind.
  if (remove && !path.empty()) CFileEx::DeleteFileA(path.c_str());
  // mLocalPath is already cleared here, so the path is kept aside for RemovePath, which OnData
  // calls once it has marked the download as failed.
  if (!ok && !remove) mRemoveOnFail = path;
  return ok;
}

void CDownloadFile::RemovePath() {
  if (!mRemoveOnFail.empty()) CFileEx::DeleteFileA(mRemoveOnFail.c_str());
  mRemoveOnFail.clear();
}
