#include "camerastreamsession.h"

#include <cstdio>
#include <memory>

#include "accessunit.h"
#include "mp4base64.h"
#include "videodecoder.h"

CStringEx CameraStreamSession::Url() {
  CAutoLock guard(&mLock);
  return mUrl;
}

void CameraStreamSession::SetUrl(const CStringEx& url) {
  CAutoLock guard(&mLock);
  mUrl = url;
}

CameraStreamStatus CameraStreamSession::StatusFor(CameraDeviceStatus device) const {
  return device == deviceStatus_Connected ? status.load() : streamStatus_Unknown;
}

// A generic RTSP server never confirms the camera's own login, so a stream
// plays (and pauses) while the device stays ChannelConnected: the pause is
// read there too, not only through the host's Connected-only status.
bool CameraStreamSession::IsPaused(CameraDeviceStatus device) const {
  return (device == deviceStatus_Connected || device == deviceStatus_ChannelConnected) &&
         status.load() == streamStatus_Paused;
}

bool CameraStreamSession::IsNvrPlayback() {
  CStringEx url = Url();
  int media = 0;
  // The value must stand at the very start: "media=2/..." plays a recording,
  // "media=0/channel=1&level=0" is live.
  return url.Find("media=") >= 0 && sscanf(url.c_str(), "media=%d", &media) == 1 && media > 0;
}

void CameraStreamSession::OnSessionStart() {
  paramSetsInjected = false;
  keyFrameReceived = false;
}

bool CameraStreamSession::OnConnected() {
  if (playWanted.load()) playing = true;
  return playing;
}

bool CameraStreamSession::StartPlaying() {
  if (playing) return false;
  keyFrameReceived = false;
  playing = true;
  return true;
}

void CameraStreamSession::Stop() {
  videoSize = CSize(0, 0);
  playing = false;
}

bool CameraStreamSession::NeedsParamSets(unsigned long codec, const unsigned char* data, int len) {
  if (paramSetsInjected || codec != VideoDecoder::kCodecH264 || len <= 5 || data == nullptr) return false;
  const int type = data[4] & 0x1F;
  // A stream that sends its own sets needs none.
  if (type == 5 || type == 7 || type == 8) paramSetsInjected = true;
  return type == 5;
}

namespace {

// Parameter-set text: every whole group of four characters gives three bytes
// (fill characters included, so they give trailing zero bytes).
std::vector<unsigned char> DecodeParamSetText(const std::string& text) {
  int len = 0;
  std::unique_ptr<unsigned char[]> bytes(Mp4Base64Decode(text.c_str(), &len, 0));
  if (bytes == nullptr) return {};
  return std::vector<unsigned char>(bytes.get(), bytes.get() + len);
}

}  // namespace

bool CameraStreamSession::ParseParamSets(const std::string& text, std::vector<unsigned char>* sps,
                                         std::vector<unsigned char>* pps) {
  const size_t comma = text.find(',');
  *sps = DecodeParamSetText(text.substr(0, comma));
  *pps = comma == std::string::npos ? std::vector<unsigned char>() : DecodeParamSetText(text.substr(comma + 1));
  return !sps->empty() && !pps->empty();
}

CameraStreamSession::Gate CameraStreamSession::PassPicture(const unsigned char* data, int len, unsigned long codec) {
  // Behind the stream: nothing is decoded up to the next picture that decodes
  // on its own, so the thread catches up instead of building a backlog.
  if (skipToKeyPicture) {
    if (!CDecodeBacklog::IsKeyPicture(data, len, codec)) return Gate::kDrop;
    skipToKeyPicture = false;
  }
  if ((codec != VideoDecoder::kCodecH264 && codec != VideoDecoder::kCodecH265) || keyFrameReceived) {
    return Gate::kPass;
  }
  if (len <= 4) return Gate::kDrop;
  // A whole picture may hold its key slice behind a delimiter or SEI.
  keyFrameReceived = AccessUnit::HasKeyFrame(static_cast<int>(codec), data, len);
  return keyFrameReceived ? Gate::kFirstKey : Gate::kDrop;
}

void CameraStreamSession::OnDecoded(CameraLiveVideo::Decoded decoded) {
  switch (decoded) {
    case CameraLiveVideo::Decoded::kNothing:
      break;
    case CameraLiveVideo::Decoded::kFailed:
      ++decodeFailCount;
      break;
    case CameraLiveVideo::Decoded::kPicture:
      decodeFailCount = 0;
      [[fallthrough]];
    case CameraLiveVideo::Decoded::kUndrawn:
      decodeFailReconnected = false;
      undecodableReported = false;
      break;
  }
}

bool CameraStreamSession::OnReadPass(bool inputWaiting, uint64_t nowMs) {
  if (!mBacklog.OnReadPass(inputWaiting, nowMs) || skipToKeyPicture || !skipWhenBehind.load()) return false;
  skipToKeyPicture = true;
  return true;
}

CameraStreamSession::FailureStep CameraStreamSession::CheckDecodeFailures() {
  if (decodeFailCount <= kMaxDecodeFailures) return FailureStep::kNone;
  decodeFailCount = 0;
  // A reconnect mends a decoder that broke down. A stream that gives no
  // picture on the fresh connection either cannot be decoded here: say so
  // once and keep the connection (sound, recording and callbacks go on)
  // instead of reconnecting for ever.
  if (decodeFailReconnected) {
    if (undecodableReported) return FailureStep::kNone;
    undecodableReported = true;
    return FailureStep::kReportUndecodable;
  }
  decodeFailReconnected = true;
  return FailureStep::kReconnect;
}
