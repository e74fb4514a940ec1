/*
 * Holds the playback position of a recording in three separate atomics and passes download
 * requests on to the RTSP client or the HTTP downloader. Each value is stored and loaded by
 * itself, so a reader on another thread may see a new time beside an old position. A total of zero
 * means the length is still unknown; ResetProgress brings that state back.
 */
#include "cameravodsession.h"

#include "byteorder.h"
#include "irtspclienthandler.h"

void CameraVodSession::UpdateProgress(const tagRTPExtension* ext, IRtspClientHandler* client) {
  if (ext == nullptr) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(ext);
  // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // The reads reach byte 19, so the record must hold at least 20 bytes.
  mTime = static_cast<int64_t>((static_cast<uint64_t>(GetBigEndian32(bytes + 4)) << 32) | GetBigEndian32(bytes + 8));
  mCur = GetBigEndian32(bytes + 16);
  // While the client answers 0, each further record asks again.
  if (mTotal.load() == 0 && client != nullptr) mTotal = client->GetDuration();
}

void CameraVodSession::SetProgress(uint32_t total, uint32_t cur) {
  mTotal = total;
  mCur = cur;
}

void CameraVodSession::ResetProgress() {
  mTotal = 0;
  mCur = 0;
  mTime = 0;
}

tagVodProgressInfo CameraVodSession::GetProgress() const {
  tagVodProgressInfo info;
  info.nTotal = mTotal.load();
  info.nCur = mCur.load();
  info.llTime = mTime.load();
  return info;
}

CStringEx CameraVodSession::ProgressText() const {
  CStringEx text;
  // Integer division drops the fraction: 225000 / 90000 gives 2.
  text.Format("totalSecond=%d\r\ncurSecond=%d\r\n", static_cast<int>(mTotal.load() / kClockRate),
              static_cast<int>(mCur.load() / kClockRate));
  return text;
}

int CameraVodSession::RequestDownload(IRtspClientHandler* client, const CStringEx& remotePath,
                                      const CStringEx& localPath, FILE* file) {
  // Adopting comes first, so a refused request never reaches the camera.
  if (!mDownload.Adopt(file, localPath)) return -1;
  if (client == nullptr) return 0;
  CStringEx body;
  body.Format("cmd=RequestDownloadFile\r\nsrcFilePath=%s\r\n\r\n", remotePath.c_str());
  return client->SendGetParameter(body.c_str());
}

void CameraVodSession::RequestCancel(IRtspClientHandler* client) {
  if (client != nullptr) client->SendGetParameter("cmd=CancelDownloadFile\r\n\r\n");
}

CHttpDownloader::Result CameraVodSession::HttpDownload(const CStringEx& url, const CStringEx& localPath,
                                                       std::function<bool()> cancel) {
  mHttpDownload.SetCancelCheck(std::move(cancel));
  return mHttpDownload.Download(url, localPath);
}
