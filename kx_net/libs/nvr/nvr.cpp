#include "nvr.h"

#include <cstring>

namespace kxnet {

CNvr::CNvr() { memset(&m_info, 0, sizeof m_info); }

CNvr::~CNvr() {
  std::shared_ptr<CNcpControlChannel> channel;
  {
    std::lock_guard<std::mutex> hold(m_channelLock);
    channel.swap(m_channel);
  }
  channel.reset();  // its destructor closes the connection
}

std::shared_ptr<CNcpControlChannel> CNvr::Channel() {
  std::lock_guard<std::mutex> hold(m_channelLock);
  return m_channel;
}

int CNvr::Login(const NVR_LOGIN_INFO* info) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (info == nullptr) return -3;
  m_info = *info;
  if (m_info.connectMode != 0) return -22;
  std::shared_ptr<CNcpControlChannel> channel;
  {
    std::lock_guard<std::mutex> ch(m_channelLock);
    if (m_channel == nullptr) m_channel = std::make_shared<CNcpControlChannel>();
    channel = m_channel;
  }
  return channel->Connect(this, &m_info);
}

int CNvr::CancelLogin() {
  std::shared_ptr<CNcpControlChannel> channel = Channel();
  if (channel == nullptr) return -1;
  channel->Close();
  return 0;
}

int CNvr::GetNvrConfig(int code, void* request, int requestLength, void* reply, int replySize,
                       int* replyLength) {
  std::shared_ptr<CNcpControlChannel> channel = Channel();
  if (channel == nullptr) return -1001;
  return channel->GetConfig(static_cast<uint32_t>(code), request, requestLength, reply, replySize,
                            replyLength);
}

int CNvr::SetNvrConfig(int code, void* data, int dataLength, void* reply, int replySize,
                       int* replyLength) {
  std::shared_ptr<CNcpControlChannel> channel = Channel();
  if (channel == nullptr) return -1001;
  return channel->SetConfig(static_cast<uint32_t>(code), data, dataLength, reply, replySize,
                            replyLength);
}

int CNvr::StartStream(KX_HANDLE* stream, uint16_t /*rtspPort*/, const char* channel, int /*kind*/,
                      KX_STREAM_INFO* /*param*/, KX_STREAM_CALLBACK /*dataCallback*/,
                      KX_STREAM_CALLBACK /*alarmCallback*/, void* /*userContext*/) {
  if (stream == nullptr || channel == nullptr) return -3;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_info.connectMode != 0) return -22;
  return -12;  // no RTSP stream channel in this build: the open fails
}

// No stream can be opened yet, so every stream handle is unknown to the session.
int CNvr::StopStream(KX_HANDLE /*stream*/) { return -1001; }
int CNvr::VodPause(KX_HANDLE /*stream*/) { return -1; }
int CNvr::VodPlay(KX_HANDLE /*stream*/) { return -1; }
int CNvr::VodGetPlayPos(KX_HANDLE /*stream*/, double* /*position*/) { return -1; }
int CNvr::VodSetPlayPos(KX_HANDLE /*stream*/, double /*position*/) { return -1; }
int CNvr::VodSetSpeed(KX_HANDLE /*stream*/, int /*step*/) { return -1; }
int CNvr::VodSetBackSpeed(KX_HANDLE /*stream*/, int /*step*/) { return -1; }

}  // namespace kxnet
