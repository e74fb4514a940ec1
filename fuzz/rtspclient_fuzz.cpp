// Arbitrary bytes from a camera into a running RTSP client session (replies,
// pushed messages, interleaved frames), or as a parameter, OPTIONS or
// DESCRIBE reply text for the board; the first byte says which.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board.h"
#include "rtspclienthandler.h"

namespace {

class Sink : public IRtspClientHandlerCB {
 public:
  int OnRtspVideoFrame(IRtspClientHandler*, unsigned long, unsigned char*, int, unsigned long,
                       tagRTPExtension*) override {
    return 0;
  }
  int OnRtspAudioFrame(IRtspClientHandler*, unsigned long, unsigned char*, int, unsigned long) override { return 0; }
  int OnDemuxDownloadFile(IRtspClientHandler*, unsigned char*, int, bool, bool) override { return 0; }
  int OnAlarmMessage(IRtspClientHandler*, CStringEx) override { return 0; }
  int OnRtspError(IRtspClientHandler*, int) override { return 0; }
  int Output(IRtspClientHandler*, unsigned char* const, int) override { return 0; }
  void OnRtspMsg(IRtspClientHandler*, eRtspMsg) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reader: 0 the session, 1-3 one of the board's.
  const int mode = data[0] % 4;
  ++data;
  --size;
  if (mode == 0) {
    Sink sink;
    CRtspClientHandler h;
    h.SetCallback(&sink);
    h.SetServer("127.0.0.1", 554);
    h.SetStreamPath("media=0/channel=1&level=0");
    h.Play();
    h.StartSession("user", "pw");
    h.InputData(data, static_cast<int>(size));
    h.StartTalk();
    h.SendTalkAudio(data, static_cast<int>(size));
    h.Pause();
    h.Teardown();
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  CBoard board;
  if (mode == 1) board.ParseCmdAck(text.c_str());
  if (mode == 2) board.ParseOptionsAck(text.c_str());
  if (mode == 3) {
    // A description without a size, then the same bytes as the stream's SPS.
    board.ParseDescribeAck(text.c_str());
    board.TakeVideoSizeFromSps(96, data, static_cast<int>(size));
    board.TakeVideoSizeFromSps(99, data, static_cast<int>(size));
  }
  return 0;
}
