// What a camera sends the device library's RTSP client. The first byte picks
// the reader: 0 the SDP of a DESCRIBE reply (SDP keys and parameter sets), 1
// the running-state stream cut into reads (interleaved packets, replies,
// alarms, then frame assembly), 2 RTP packets straight into frame assembly.
// Bytes 1 and 2 choose the encoding and the read or packet sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preview.h"
#include "kxsdphelper.h"

namespace {

int64_t g_sum = 0;

// Reads every byte handed on, so that a frame running past its data shows.
void OnData(KX_HANDLE, int, const unsigned char* data, int length, int64_t, const KX_STREAM_INFO*, void*) {
  for (int i = 0; i < length; ++i) g_sum += data[i];
}

// CSeq is the camera's number, anything up to INT_MAX: summed in 64 bits.
void OnReply(const char* reply, int cseq, void*) { g_sum += int64_t{cseq} + int64_t(std::string(reply).size()); }

constexpr int kCodecs[4] = {2, 7, 4, 5};

// A session as a new connection leaves it, with the encoding and picture
// size a description would have given. One per size is reused for every
// input: its frame and receive buffers are made once (a frame buffer that
// grew for a large frame is made again at its first size).
class Session : public kxnet::CPreview {
 public:
  Session(int width, int height) : width_(width), height_(height) {
    SetCodecForTest(2, width, height);
    SetStreamCallbacks(1, &OnData, &OnData, nullptr);
    SetReplyCallback(&OnReply, nullptr);
  }
  void Start(int codec) {
    FullReset();
    if (Capacity() != 0 && Capacity() != CapacityFor(int64_t(width_) * height_)) SetCodecForTest(codec, width_, height_);
    m_video = {};
    m_video.width = width_;
    m_video.height = height_;
    m_codecId = codec;
    m_h265 = codec == 7 ? 1 : 0;
  }

 private:
  int width_, height_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int mode = data[0] % 3;
  const int codec = kCodecs[data[1] % 4];
  const size_t chunk = 1 + data[2] * 7u;
  data += 3;
  size -= 3;
  static Session sized(320, 240), unsized(0, 240);
  Session& session = (data[0] & 1) ? unsized : sized;
  session.Start(codec);
  if (mode == 0) {
    std::string text(reinterpret_cast<const char*>(data), size);
    kxnet::CSdpHelper sdp(text.c_str());
    kxnet::SdpVideoInfo v;
    kxnet::SdpAudioInfo a;
    sdp.GetVideoInfo(&v);
    sdp.GetAudioInfo(&a);
    std::string reply = "RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\n\r\n" + text;
    session.HandleDescribeReply(reply.c_str());
    KX_STREAM_INFO info;
    session.GetStreamInfo(&info);
  } else if (mode == 1) {
    for (size_t at = 0; at < size; at += chunk) {
      size_t n = size - at < chunk ? size - at : chunk;
      session._ThreadRTSP(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
      session.DeliverQueuedReply();
    }
  } else {
    for (size_t at = 0; at < size; at += chunk) {
      size_t n = size - at < chunk ? size - at : chunk;
      std::vector<uint8_t> packet(data + at, data + at + n);
      session.OnRecvData(packet.data(), static_cast<int>(packet.size()), data[at] & 1);
    }
  }
  return 0;
}
