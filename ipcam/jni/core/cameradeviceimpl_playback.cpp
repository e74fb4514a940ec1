// CameraDeviceImpl: playback of recorded streams (position, seeking,
// progress) and file downloads, inside the RTSP connection and over HTTP.
#include <cinttypes>
#include <cstdio>

#include "byteorder.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "objectmessagedata_device.h"
#include "platform/secrets.h"
#include "rtspclienthandler.h"

// ---------------------------------------------------------------- playback

bool CameraDeviceImpl::IsNvrPlaybackStream() {
  CStringEx url = StreamUrl();
  int media = 0;
  // The value must stand at the very start: "media=2/..." plays a recording,
  // "media=0/channel=1&level=0" is live.
  return url.Find("media=") >= 0 && sscanf(url.c_str(), "media=%d", &media) == 1 && media > 0;
}

CStringEx CameraDeviceImpl::GetVodProgressInfo() {
  CStringEx text;
  text.Format("totalSecond=%d\r\ncurSecond=%d\r\n", static_cast<int>(mVodTotal.load() / 90000u),
              static_cast<int>(mVodCur.load() / 90000u));
  return text;
}

int CameraDeviceImpl::GetVodProgressInfo(tagVodProgressInfo& info) {
  info.nTotal = mVodTotal.load();
  info.nCur = mVodCur.load();
  info.llTime = mVodTime.load();
  return 0;
}

void CameraDeviceImpl::UpdateVodProgress(IRtspClientHandler* client, const tagRTPExtension* ext) {
  if (ext == nullptr) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(ext);
  mVodTime = static_cast<int64_t>((static_cast<uint64_t>(GetBigEndian32(bytes + 4)) << 32) | GetBigEndian32(bytes + 8));
  mVodCur = GetBigEndian32(bytes + 16);
  if (mVodTotal.load() == 0 && client != nullptr) mVodTotal = client->GetDuration();
}

void CameraDeviceImpl::ResetVodProgress() {
  mVodTotal = 0;
  mVodCur = 0;
  mVodTime = 0;
}

int CameraDeviceImpl::SeekNvr(CStringEx url) {
  SetStreamUrlValue(url);
  auto* data = new ObjectMessageData(static_cast<CObjBase*>(this));
  int r = SendMessage(kMsgSeekNvr, data);
  if (r == 0) Dispose(data);
  return r;
}

int CameraDeviceImpl::SeekNvr_Impl() {
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return -1;
  client->Teardown();
  client->SetStreamPath(StreamUrl());
  return client->Play();
}

int CameraDeviceImpl::GetPlayPos_Impl() {
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return -1;
  // The answer comes back as a command acknowledgement.
  if (auto* rtsp = dynamic_cast<CRtspClientHandler*>(client)) rtsp->AddQivCmdListener(this);
  return client->QueryVodPosition();
}

// ---------------------------------------------------------------- download inside the RTSP connection

int CameraDeviceImpl::RequestDownloadFile(CStringEx remotePath, CStringEx localPath) {
  CStringEx path = CDownloadFile::SafeLocalPath(localPath);
  FILE* file = nullptr;
  // Opening ("wb") would truncate a file that may be the one being written.
  if (!path.IsEmpty() && mDownload.IsBusy()) {
    CDT_TRACE(3)("current is downloading files,fail to download file again");
    return 0;
  }
  if (!path.IsEmpty()) {
    file = CDownloadFile::OpenLocal(path);
    if (file == nullptr) return -1;
  }
  auto* data = new ObjectMessageData_RequestDownloadFile(static_cast<CObjBase*>(this));
  data->remotePath = remotePath;
  data->localPath = path;
  data->file = file;
  int r = SendMessage(kMsgRequestDownloadFile, data);
  if (r == 0) {
    Dispose(data);
    return 0;
  }
  // Nobody took the file: close it and leave no empty file behind.
  if (file != nullptr) {
    fclose(file);
    remove(path.c_str());
  }
  return r;
}

int CameraDeviceImpl::RequestDownloadFile_Impl(CStringEx remotePath, CStringEx localPath, FILE* file) {
  if (!mDownload.Adopt(file, localPath)) return -1;
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return 0;
  CStringEx body;
  body.Format("cmd=RequestDownloadFile\r\nsrcFilePath=%s\r\n\r\n", remotePath.c_str());
  return client->SendGetParameter(body.c_str());
}

int CameraDeviceImpl::RequestCancelDownloadFile_Impl() {
  // Local clean-up waits for the device's confirmation.
  if (IRtspClientHandler* client = GetClient()) client->SendGetParameter("cmd=CancelDownloadFile\r\n\r\n");
  return 0;
}

int CameraDeviceImpl::GetDownloadFileInfo(tagDownloadFileInfo& info) {
  info = mDownload.GetInfo();
  return 0;
}

CStringEx CameraDeviceImpl::OnDownloadAccepted(IRtspClientHandler* client) {
  tagDownloadFileAck ack;
  if (auto* rtsp = dynamic_cast<CRtspClientHandler*>(client)) rtsp->GetBoard().GetDownloadAck(ack);
  mDownload.OnStarted(static_cast<uint32_t>(ack.srcFileSize));
  CStringEx text;
  text.Format(EVT_FMT_StartDownloadFile, ack.srcFilePath.c_str(), static_cast<unsigned long>(ack.srcFileSize));
  return text;
}

int CameraDeviceImpl::OnDemuxDownloadFile(IRtspClientHandler* client, unsigned char* data, int len, bool end,
                                          bool abort) {
  if (!IsCurrentClient(client)) return 0;
  CDownloadFile::Step step = mDownload.OnData(data, len, end, abort);
  if (step.sendCancel) client->SendGetParameter("cmd=CancelDownloadFile\r\n\r\n");
  if (step.deliver) {
    if (CameraDeviceFileCB* cb = mFileCB.load()) cb->OnFileData(this, data, len, end, abort);
  }
  if (step.stopped) {
    CStringEx text;
    text.Format(EVT_FMT_StopDownloadFile, step.error);
    FireEvent(text);
  }
  return 0;
}

void CameraDeviceImpl::EmptyDownloadInfo() { mDownload.Empty(); }

// ---------------------------------------------------------------- HTTP download

int CameraDeviceImpl::VodDownload_Impl(CStringEx localPath) {
  CStringEx url;
  url.Format("http://%s/%s", mConnectInfo.addr.c_str(), StreamUrl().c_str());
  CStringEx path = CDownloadFile::SafeLocalPath(localPath);
  // StopConnect clears the reconnect wish before it waits for this thread.
  mHttpDownload.SetCancelCheck([this] { return !mAutoReconnect.load(); });
  CHttpDownloader::Result result = mHttpDownload.Download(url, path);
  CDT_TRACE(5)("VodDownload,url=%s,result=%d", platform::MaskSecrets(url.c_str()).c_str(), static_cast<int>(result));
  return 0;
}
