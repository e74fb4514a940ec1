#pragma once
// Where the media paths' output lands in tests: an in-memory window that
// counts the pictures presented to it, and SDL's disk audio driver writing
// the sound card's PCM to a file.
#include <mutex>
#include <string>
#include <utility>

#include "platform/winmsg.h"

namespace avtest {

// Counts presented pictures and keeps the size and the centre pixel of the
// last one.
class SizeSink : public platform::IFrameSink {
 public:
  bool Present(const platform::FrameBGRA& f) override;
  int Count();
  std::pair<int, int> Size();
  // The green of the last picture's centre pixel (-1 before any).
  int CentreGreen();

 private:
  std::mutex mu_;
  int count_ = 0, width_ = 0, height_ = 0, centreGreen_ = -1;
};

// A window with a SizeSink attached. The picture is drawn inside a 2-pixel
// margin, so the default shows 320x240.
struct SinkWindow {
  explicit SinkWindow(int w = 324, int h = 244);
  ~SinkWindow();
  SinkWindow(const SinkWindow&) = delete;
  SinkWindow& operator=(const SinkWindow&) = delete;
  SizeSink sink;
  HWND hwnd = 0;
};

// Points SDL at its disk driver (16-bit PCM into `out`). Make it a global of
// the test so that it exists before SDL starts; the folder goes with it.
struct DiskAudio {
  DiskAudio();
  ~DiskAudio();
  std::string dir, out;
};

// Samples of the PCM file louder than 8000 either way.
int LoudSamples(const std::string& pcmPath);

}  // namespace avtest
