// Playback control of a camera's recorded stream: RTSP requests on the
// stream's own connection. The camera counts positions in video frames at
// the frame rate its SDP announced.
#include <cstdio>
#include <memory>
#include <string>

#include "device.h"
#include "kxstring.h"
#include "kxtrace.h"

namespace kxnet {

namespace {

constexpr char kFrameKey[] = "videoframeno:";
constexpr char kLineEnd[] = "\r\n";
constexpr char kReplyOk[] = "200 OK";

// The caller's steps 0-10 as the camera's speeds; other steps play normally.
int SpeedValue(int step) {
  if (step >= 0 && step <= 5) return step;
  if (step >= 6 && step <= 10) return 5 - step;
  return 0;
}

bool SetterPassed(CStreamMediaChannel& stream, const char* body) {
  std::string reply;
  if (stream.SendVodCmd("SET_PARAMETER", body, &reply) != 0) return false;
  return reply.find(kReplyOk) != std::string::npos;
}

}  // namespace

std::shared_ptr<CStreamMediaChannel> CDevice::FindStreamLocked(KX_HANDLE stream) {
  if (stream == 0) return nullptr;
  CQxpChannelOverRtsp* login = LoginChannel();
  // The login channel belongs to the protocol, which lives as long as this
  // session: a handle that owns nothing.
  if (login != nullptr && login->Id() == stream) return std::shared_ptr<CStreamMediaChannel>(std::shared_ptr<void>(), login);
  auto it = m_streams.find(stream);
  return it != m_streams.end() ? it->second : nullptr;
}

int CDevice::VodPause(KX_HANDLE stream, int pause) {
  std::shared_ptr<CStreamMediaChannel> channel;
  {
    std::lock_guard<std::mutex> hold(m_lock);  // only for the look-up
    channel = FindStreamLocked(stream);
  }
  if (channel == nullptr) return -1;
  std::string reply;
  return channel->SendVodCmd(pause != 0 ? "PAUSE" : "PLAY", "", &reply);
}

int CDevice::VodGetDuration(KX_HANDLE stream, double* duration) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::shared_ptr<CStreamMediaChannel> channel = FindStreamLocked(stream);
  if (channel == nullptr) return -1;
  return channel->GetDuration(duration);
}

int CDevice::VodGetPlayPos(KX_HANDLE stream, double* seconds) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::shared_ptr<CStreamMediaChannel> channel = FindStreamLocked(stream);
  if (channel == nullptr) return -1;
  std::string reply;
  if (channel->SendVodCmd("GET_PARAMETER", "videoframeno\r\n", &reply) != 0) return -1;
  const double rate = channel->GetFrameRate();
  long frames = 0;
  if (!GetNamedKeyValueLong(CKxString(reply), kFrameKey, kLineEnd, frames)) return -1;
  if (!(rate > 0.0)) return -1;
  const uint32_t index = static_cast<uint32_t>(frames);
  KX_TRACE(kTraceInfo)("CDevice::VodGetPlayPos frames=%d, framerate=%.3f", static_cast<int>(index), rate);
  if (seconds != nullptr) *seconds = index / rate;
  return 0;
}

int CDevice::VodSetPlayPos(KX_HANDLE stream, double seconds) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::shared_ptr<CStreamMediaChannel> channel = FindStreamLocked(stream);
  if (channel == nullptr) return -1;
  const double at = seconds * channel->GetFrameRate();
  // A position past the camera's int frame counter (or not a number) is refused.
  if (!(at > -2147483648.0 && at < 2147483648.0)) return -1;
  const int frame = static_cast<int>(at);
  char body[48];
  snprintf(body, sizeof body, "videoframeno:%d\r\n", frame);
  return SetterPassed(*channel, body) ? 0 : -1;
}

int CDevice::VodSetSpeed(KX_HANDLE stream, int step) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::shared_ptr<CStreamMediaChannel> channel = FindStreamLocked(stream);
  if (channel == nullptr) return -1;
  char body[32];
  snprintf(body, sizeof body, "speed:%d\r\n", SpeedValue(step));
  return SetterPassed(*channel, body) ? 0 : -1;
}

}  // namespace kxnet
