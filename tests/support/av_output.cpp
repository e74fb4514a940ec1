/*
 * Collects what media code draws and plays so that tests can check it. Frames reach SizeSink
 * through the window it is attached to, and a mutex lets a test read the results while another
 * thread presents. DiskAudio sets SDL's environment variables, so it has to exist before SDL opens
 * its audio, and LoudSamples then reads the PCM file.
 */
#include "av_output.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "media_fixtures.h"

namespace avtest {

bool SizeSink::Present(const platform::FrameBGRA& f) {
  std::lock_guard<std::mutex> lock(mu_);
  ++count_;
  width_ = f.width;
  height_ = f.height;
  if (f.pixels != nullptr && f.width > 0 && f.height > 0) {
    // Pixels are 4 bytes in B, G, R, A order, so +1 picks green. For 320x240 this reads row 120,
    // byte 160 * 4 + 1 = 641.
    centreGreen_ = f.pixels[static_cast<size_t>(f.height / 2) * f.stride + static_cast<size_t>(f.width / 2) * 4 + 1];
  }
  return true;
}

int SizeSink::CentreGreen() {
  std::lock_guard<std::mutex> lock(mu_);
  return centreGreen_;
}

int SizeSink::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

std::pair<int, int> SizeSink::Size() {
  std::lock_guard<std::mutex> lock(mu_);
  return {width_, height_};
}

SinkWindow::SinkWindow(int w, int h) {
  hwnd = platform::CreateWindowHandle("sink", platform::Rect{0, 0, w, h});
  platform::AttachFrameSink(hwnd, &sink);
}

SinkWindow::~SinkWindow() { platform::DestroyWindowHandle(hwnd); }

DiskAudio::DiskAudio() {
  dir = media_fixtures::MakeTempDir("disk-audio");
  out = dir + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "4", 1);
}

DiskAudio::~DiskAudio() { media_fixtures::RemoveTree(dir); }

int LoudSamples(const std::string& pcmPath) {
  std::ifstream f(pcmPath, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int n = 0;
  // Samples are little-endian pairs; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t s = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
    n += (s > 8000 || s < -8000) ? 1 : 0;
  }
  return n;
}

}  // namespace avtest
