/*
 * Runs one NVR session: it logs in over a control channel, passes configuration calls to that
 * channel, and opens, drives and closes streams. Login, playback commands and changes to the
 * stream map are serialised by m_lock, while configuration calls only copy the channel pointer and
 * run beside them. Where both locks are held, m_lock is taken first. StartStream works from the
 * record that Login stored, and playback calls need a stream that StartStream has put in the map.
 */
#include "nvr.h"

#include <cstdio>
#include <cstring>

#include "kxstring.h"
#include "kxtrace.h"

namespace kxnet {

CNvr::CNvr() { memset(&m_info, 0, sizeof m_info); }

CNvr::~CNvr() {
  // The map is swapped out under the lock and closed outside it, and the streams are gone before
  // the channel is released.
  std::map<KX_HANDLE, std::unique_ptr<CStreamMediaChannel>> streams;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    streams.swap(m_streams);
  }
  for (auto& [id, stream] : streams) stream->Close();
  streams.clear();
  std::shared_ptr<CNcpControlChannel> channel;
  {
    std::lock_guard<std::mutex> hold(m_channelLock);
    channel.swap(m_channel);
  }
  channel.reset();  // its destructor closes the connection
}

// The returned copy shares ownership, so the channel outlives a call in progress even if the
// session drops its own pointer.
std::shared_ptr<CNcpControlChannel> CNvr::Channel() {
  std::lock_guard<std::mutex> hold(m_channelLock);
  return m_channel;
}

int CNvr::Login(const NVR_LOGIN_INFO* info) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (info == nullptr) return -3;
  // The record is stored before the mode check, so after a -22 here StartStream answers -22 as
  // well.
  m_info = *info;
  if (m_info.connectMode != 0) return -22;
  std::shared_ptr<CNcpControlChannel> channel;
  {
    std::lock_guard<std::mutex> ch(m_channelLock);
    // A later login reuses the existing channel object.
    if (m_channel == nullptr) m_channel = std::make_shared<CNcpControlChannel>();
    channel = m_channel;
  }
  // m_lock stays held through Connect, which keeps m_info unchanged while the channel reads it,
  // but also makes stream calls wait for the login to finish.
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

int CNvr::StartStream(KX_HANDLE* stream, uint16_t rtspPort, const char* channel, int kind,
                      KX_STREAM_INFO* param, KX_STREAM_CALLBACK dataCallback,
                      KX_STREAM_CALLBACK alarmCallback, void* userContext) {
  if (stream == nullptr || channel == nullptr) return -3;
  NVR_LOGIN_INFO info;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_info.connectMode != 0) return -22;
    info = m_info;
  }
  // The id reaches the caller before Open runs and is set back to 0 when Open fails.
  auto made = std::make_unique<CStreamMediaChannel>();
  *stream = made->Id();
  // Opened without the lock: set-up waits up to 5 s for the device.
  int r = made->Open(info.address, channel, rtspPort, info.transport, info.userName, info.password, kind,
                     param, dataCallback, alarmCallback, info.statusCallback, info.userContext, userContext);
  if (r != 0) {
    *stream = 0;
    made->Close();
    return -12;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  // std::move is only a cast here, so made->Id() is still valid whichever argument is evaluated
  // first.
  m_streams.emplace(made->Id(), std::move(made));
  return 0;
}

int CNvr::StopStream(KX_HANDLE stream) {
  // Declared outside the locked block, so the stream object is destroyed after m_lock is released,
  // although Close runs under it.
  std::unique_ptr<CStreamMediaChannel> gone;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return -1001;
    gone = std::move(it->second);
    m_streams.erase(it);
    gone->Close();
  }
  return 0;
}

// The caller must hold m_lock: it keeps StopStream from removing the stream while the command
// waits for its reply.
int CNvr::VodCommandLocked(KX_HANDLE stream, const char* command, const char* param, std::string* reply) {
  auto it = m_streams.find(stream);
  if (it == m_streams.end()) return -1;
  return it->second->SendVodCmd(command, param, reply);
}

int CNvr::VodPause(KX_HANDLE stream) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::string reply;
  return VodCommandLocked(stream, "PAUSE", "", &reply);
}

int CNvr::VodPlay(KX_HANDLE stream) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::string reply;
  return VodCommandLocked(stream, "PLAY", "", &reply);
}

int CNvr::VodGetPlayPos(KX_HANDLE stream, double* position) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::string reply;
  if (VodCommandLocked(stream, "GET_PARAMETER", "frametime\r\n", &reply) != 0) return -1;
  long value = 0;
  if (!GetNamedKeyValueLong(CKxString(reply), "frametime:", "\r\n", value)) return -1;
  // The cast through uint32_t keeps the position from going negative: a parsed -1 becomes
  // 4294967295.
  if (position != nullptr) *position = static_cast<double>(static_cast<uint32_t>(value));
  return 0;
}

namespace {

// A setter succeeds only when the NVR said so.
int SetParameter(const std::string& reply) { return reply.find("200 OK") != std::string::npos ? 0 : -1; }

}  // namespace

int CNvr::VodSetPlayPos(KX_HANDLE stream, double position) {
  std::lock_guard<std::mutex> hold(m_lock);
  char param[64];
  // The fraction is cut, so 12.9 sends seektime:12.
  snprintf(param, sizeof param, "seektime:%d\r\n", static_cast<int>(position));  // toward zero
  std::string reply;
  if (VodCommandLocked(stream, "SET_PARAMETER", param, &reply) != 0) return -1;
  return SetParameter(reply);
}

int CNvr::VodSetSpeed(KX_HANDLE stream, int step) {
  // Steps 1 to 5 give speeds 1 to 5 and steps 6 to 10 give -1 to -5, so step 7 sends speed:-2. A
  // step outside the table sends 0.
  static constexpr int kSpeeds[11] = {0, 1, 2, 3, 4, 5, -1, -2, -3, -4, -5};
  std::lock_guard<std::mutex> hold(m_lock);
  char param[64];
  snprintf(param, sizeof param, "speed:%d\r\n", step >= 0 && step <= 10 ? kSpeeds[step] : 0);
  std::string reply;
  if (VodCommandLocked(stream, "SET_PARAMETER", param, &reply) != 0) return -1;
  return SetParameter(reply);
}

int CNvr::VodSetBackSpeed(KX_HANDLE stream, int step) {
  // The same layout as in VodSetSpeed with magnitudes from 10: step 3 sends speed:13, step 8 sends
  // speed:-13, and a step outside the table sends 10.
  static constexpr int kSpeeds[11] = {10, 11, 12, 13, 14, 15, -11, -12, -13, -14, -15};
  std::lock_guard<std::mutex> hold(m_lock);
  char param[64];
  snprintf(param, sizeof param, "speed:%d\r\n", step >= 0 && step <= 10 ? kSpeeds[step] : 10);
  KX_TRACE(kTraceInfo)("%s", param);
  std::string reply;
  if (VodCommandLocked(stream, "SET_PARAMETER", param, &reply) != 0) return -1;
  return SetParameter(reply);
}

}  // namespace kxnet
