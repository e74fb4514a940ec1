// Feeds arbitrary bytes, cut into pieces by the input itself, to the RTSP
// demultiplexer (H.264 or H.265 by the first byte).
#include <cstddef>
#include <cstdint>

#include "rtspdemux.h"

namespace {

class Sink : public IRtspDemuxCB {
 public:
  int OnDemuxError(const char*) override { return 0; }
  int OnRtspText(const char* text) override { return text[0]; }
  int OnVideoFrame(int, unsigned char* data, int length, unsigned long, tagRTPExtension*) override {
    return length > 0 ? data[length - 1] : 0;
  }
  int OnAudioFrame(int, unsigned char* data, int length, unsigned long) override {
    return length > 0 ? data[length - 1] : 0;
  }
  int OnDownloadData(unsigned char* data, int length, bool, bool) override {
    return length > 0 ? data[length - 1] : 0;
  }
  int OnAlarmText(CStringEx text) override { return text.GetLength(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // One demultiplexer for the process, emptied before each input: its 3 MB
  // frame buffer is taken once, not once per input.
  static Sink sink;
  static CRtspDemux demux;
  static const int inited = (demux.Init(), demux.SetCB(&sink), 0);
  (void)inited;
  demux.Reset();
  demux.SetH265(data[0] & 1);
  demux.SetDynamicAudio((data[0] & 2) != 0 ? 100 : -1, 8);
  const size_t piece = 1 + data[1] * 16;
  for (size_t at = 2; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    demux.Input(const_cast<uint8_t*>(data + at), static_cast<int>(n));
  }
  return 0;
}
