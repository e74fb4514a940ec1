// MP4 reader against libavformat's demuxer, in process, on recordings of 1
// and 60 minutes at 25 fps made by our writer (repairable, as recordings
// are): open, then every video sample in order. Prints CPU seconds (user +
// system) of each side and the cost ratio ours/peer, the median of three
// alternating runs. Both must deliver every sample.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mp4read.h"
#include "mp4write.h"
#include "support/proc_usage.h"

namespace {

constexpr char kParamText[] = "Z2QAH6zZQFAFuwEQAAADABAAAAMDIPGDGWA=,aOvjyyLA";

std::string TempPath(const std::string& name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid()) + ".mp4";
}

bool Make(const std::string& path, int frames) {
  std::mt19937 rng(11);
  std::vector<uint8_t> f(40000);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  MP4::CMP4Write w;
  if (w.Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) != 0) return false;
  w.AddVideoTrack(96, 1280, 720, kParamText);
  for (int i = 0; i < frames; ++i) {
    const bool key = i % 50 == 0;
    const int size = key ? 30000 : 800 + static_cast<int>(rng() % 1500);
    f[0] = 0, f[1] = 0, f[2] = 0, f[3] = 1;
    // Slice headers that name the stream's parameter sets, so the peer's
    // parser reads them as a real stream's.
    f[4] = key ? 0x65 : 0x41;
    f[5] = key ? 0x88 : 0x9A;
    f[6] = key ? 0x84 : 0x00;
    if (w.WriteFrame(1, f.data(), size, static_cast<unsigned>(i * 3600)) != 0) return false;
  }
  return w.Close() == 0;
}

double Ours(const std::string& path, int* samples) {
  const double t0 = procusage::CpuSeconds();
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return -1;
  static std::vector<char> buf(1 << 20);
  int length = 0, duration = 0;
  *samples = 0;
  while (reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 && length > 0)
    ++*samples;
  reader.Close();
  return procusage::CpuSeconds() - t0;
}

double Peer(const std::string& path, int* samples) {
  const double t0 = procusage::CpuSeconds();
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  *samples = 0;
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == 0) ++*samples;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return procusage::CpuSeconds() - t0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_QUIET);
  int failed = 0;
  for (int minutes : {1, 60}) {
    const int frames = minutes * 60 * 25;
    const std::string path = TempPath("vyr-mp4read-" + std::to_string(minutes) + "min-");
    if (!Make(path, frames)) {
      std::printf("mp4read %d min: could not write the recording\n", minutes);
      ++failed;
      continue;
    }
    std::vector<double> o, p, r;
    for (int run = 0; run < 3; ++run) {
      int ourSamples = 0, peerSamples = 0;
      const bool oursFirst = run % 2 == 0;
      double a = oursFirst ? Ours(path, &ourSamples) : 0;
      const double b = Peer(path, &peerSamples);
      if (!oursFirst) a = Ours(path, &ourSamples);
      if (a <= 0 || b <= 0 || ourSamples != frames || peerSamples != frames) {
        std::printf("mp4read %d min: ours %d samples (%.3f s), peer %d samples (%.3f s), expected %d\n", minutes,
                    ourSamples, a, peerSamples, b, frames);
        ++failed;
        break;
      }
      o.push_back(a);
      p.push_back(b);
      r.push_back(a / b);
    }
    if (r.size() == 3) {
      std::printf("mp4read %d min (%d samples): ours %.3f s CPU, libavformat %.3f s CPU, ours/peer %.2f "
                  "(median of 3; goal <= 1.00)\n",
                  minutes, frames, Median(o), Median(p), Median(r));
    }
    unlink(path.c_str());
  }
  return failed == 0 ? 0 : 1;
}
