// CameraDeviceImpl: playback of recorded streams (position, seeking,
// progress) and file downloads, inside the RTSP connection and over HTTP.
#include <cinttypes>
#include <cstdio>

#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "objectmessagedata_device.h"
#include "platform/secrets.h"
#include "rtspclienthandler.h"

// ---------------------------------------------------------------- playback

bool CameraDeviceImpl::IsNvrPlaybackStream() {
  return mStream->IsNvrPlayback();
}

CStringEx CameraDeviceImpl::GetVodProgressInfo() { return mVod->ProgressText(); }

// The progress is copied out whole, so info stays as it was at this call while playback goes on.
int CameraDeviceImpl::GetVodProgressInfo(tagVodProgressInfo& info) {
  info = mVod->GetProgress();
  return 0;
}

void CameraDeviceImpl::UpdateVodProgress(IRtspClientHandler* client, const tagRTPExtension* ext) {
  mVod->UpdateProgress(ext, client);
}

int CameraDeviceImpl::SeekNvr_Impl() {
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return -1;
  // The running session is closed before the path changes, and Play then starts on whatever path
  // StreamUrl() returns at this moment, so anything the seek alters must already show there.
  client->Teardown();
  client->SetStreamPath(StreamUrl());
  return client->Play();
}

int CameraDeviceImpl::GetPlayPos_Impl() {
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return -1;
  // The answer comes back as a command acknowledgement.
  GetClient()->AddQivCmdListener(this);
  // Sent only after the listener is registered, so that a quick answer finds its receiver. The
  // return value is the query's own result; the position itself arrives later.
  return client->QueryVodPosition();
}

// ---------------------------------------------------------------- download inside the RTSP connection

int CameraDeviceImpl::RequestDownloadFile_Impl(CStringEx remotePath, CStringEx localPath, FILE* file) {
  return mVod->RequestDownload(GetClient(), remotePath, localPath, file);
}

int CameraDeviceImpl::RequestCancelDownloadFile_Impl() {
  // Local clean-up waits for the device's confirmation.
  CameraVodSession::RequestCancel(GetClient());
  return 0;
}

int CameraDeviceImpl::GetDownloadFileInfo(tagDownloadFileInfo& info) {
  info = mVod->Download().GetInfo();
  return 0;
}

CStringEx CameraDeviceImpl::OnDownloadAccepted() {
  tagDownloadFileAck ack;
  if (CRtspClientHandler* client = GetClient()) client->GetBoard().GetDownloadAck(ack);
  mVod->Download().OnStarted(static_cast<uint32_t>(ack.srcFileSize));
  CStringEx text;
  text.Format(EVT_FMT_StartDownloadFile, ack.srcFilePath.c_str(), static_cast<unsigned long>(ack.srcFileSize));
  return text;
}

int CameraDeviceImpl::OnDemuxDownloadFile(IRtspClientHandler* client, unsigned char* data, int len, bool end,
                                          bool abort) {
  // Data still coming from a replaced connection must not touch the current download's state, so
  // it is dropped with result 0.
  if (!IsCurrentClient(client)) return 0;
  // OnData decides and the lines below act on its three flags separately, so one chunk can be
  // delivered and also end the download. The callback then gets that last chunk before the stop
  // event is fired.
  CDownloadFile::Step step = mVod->Download().OnData(data, len, end, abort);
  if (step.sendCancel) CameraVodSession::RequestCancel(client);
  if (step.deliver) {
    // The pointer is loaded once, so the null test and the call use the same callback even if it
    // is exchanged meanwhile.
    if (CameraDeviceFileCB* cb = mFileCB.load()) cb->OnFileData(this, data, len, end, abort);
  }
  if (step.stopped) {
    CStringEx text;
    text.Format(EVT_FMT_StopDownloadFile, step.error);
    FireEvent(text);
  }
  return 0;
}

void CameraDeviceImpl::EmptyDownloadInfo() { mVod->Download().Empty(); }

// ---------------------------------------------------------------- HTTP download

int CameraDeviceImpl::VodDownload_Impl(CStringEx localPath) {
  CStringEx url;
  url.Format("http://%s/%s", mConnectInfo.addr.c_str(), StreamUrl().c_str());
  CStringEx path = CDownloadFile::SafeLocalPath(localPath);
  // StopConnect clears the reconnect wish before it waits for this thread.
  CHttpDownloader::Result result = mVod->HttpDownload(url, path, [this] { return !mConnection->AutoReconnect(); });
  CDT_TRACE(5)("VodDownload,url=%s,result=%d", platform::MaskSecrets(url.c_str()).c_str(), static_cast<int>(result));
  // How the download ended shows only in the trace; the caller gets 0 either way.
  return 0;
}
