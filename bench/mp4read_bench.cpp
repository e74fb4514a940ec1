// MP4 reader against libavformat's demuxer, in process: on recordings of 1
// and 60 minutes at 25 fps made by our writer (repairable, as recordings
// are), open, then every video sample in order; on a mov written by the
// ffmpeg program (300 s of 640x360 H.264 with G.711 A-law in 40 ms packets,
// stored as one-byte samples), every video sample and every sound block,
// interleaved by time as a player reads them; on an mp4 written by the ffmpeg
// program as phones write theirs (300 s of 640x360 H.264 with B-frames, its
// parameter sets only in "avcC", 12,800 ticks a second, AAC sound), every
// sample the same way. Prints CPU seconds (user +
// system) of each side and the cost ratio ours/peer, the median of three
// alternating runs, and the ffmpeg command that made the mov. Both must
// deliver every sample: as many pictures, as many sound packets and bytes.
// $VYR_MP4READ_MOV, $VYR_MP4READ_MP4: a mov or mp4 to read instead of making
// one.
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
#include "support/media_fixtures.h"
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

// What a side delivered.
struct Count {
  long video = 0, sound = 0, soundBytes = 0;
  bool operator==(const Count& o) const {
    return video == o.video && sound == o.sound && soundBytes == o.soundBytes;
  }
};

double Ours(const std::string& path, Count* n) {
  const double t0 = procusage::CpuSeconds();
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return -1;
  static std::vector<char> buf(1 << 20);
  int length = 0, duration = 0;
  *n = {};
  MP4::tagMP4VideoInfo video{};
  reader.GetVideoInfo(&video);
  uint64_t soundTime = 0;  // video ticks
  bool videoLeft = true, soundLeft = true;
  while (videoLeft || soundLeft) {
    const bool sound = soundLeft && (!videoLeft || soundTime <= reader.GetVideoTime());
    if (sound) {
      soundLeft = reader.ReadAudioFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 &&
                  length > 0;
      if (!soundLeft) continue;
      ++n->sound;
      n->soundBytes += length;
      soundTime += static_cast<uint64_t>(duration) * static_cast<uint64_t>(video.nTimeScale) / reader.GetAudioTimeScale();
    } else {
      videoLeft = reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 &&
                  length > 0;
      n->video += videoLeft ? 1 : 0;
    }
  }
  reader.Close();
  return procusage::CpuSeconds() - t0;
}

double Peer(const std::string& path, Count* n) {
  const double t0 = procusage::CpuSeconds();
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  *n = {};
  while (av_read_frame(ic, pkt) >= 0) {
    if (ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++n->video;
    } else {
      ++n->sound;
      n->soundBytes += pkt->size;
    }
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

// Three alternating runs of each side; false when a side failed or the two
// delivered differently.
bool Compare(const char* what, const std::string& path, long frames) {
  std::vector<double> o, p, r;
  for (int run = 0; run < 3; ++run) {
    Count ours, peer;
    const bool oursFirst = run % 2 == 0;
    double a = oursFirst ? Ours(path, &ours) : 0;
    const double b = Peer(path, &peer);
    if (!oursFirst) a = Ours(path, &ours);
    if (a <= 0 || b <= 0 || !(ours == peer) || (frames > 0 && ours.video != frames)) {
      std::printf("mp4read %s: ours %ld pictures, %ld sound blocks of %ld bytes (%.3f s); peer %ld, %ld of %ld "
                  "(%.3f s)\n",
                  what, ours.video, ours.sound, ours.soundBytes, a, peer.video, peer.sound, peer.soundBytes, b);
      return false;
    }
    if (run == 0) {
      std::printf("mp4read %s: %ld pictures, %ld sound packets of %ld bytes on both sides\n", what, ours.video,
                  ours.sound, ours.soundBytes);
    }
    o.push_back(a);
    p.push_back(b);
    r.push_back(a / b);
  }
  std::printf("mp4read %s: ours %.3f s CPU, libavformat %.3f s CPU, ours/peer %.2f (median of 3; goal <= 1.00)\n",
              what, Median(o), Median(p), Median(r));
  return true;
}

// The foreign mov: 40 ms packets of A-law beside 25 pictures a second, as a
// camera sends them.
const std::vector<std::string> kMovCommand = {
    "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
    "sine=frequency=440:sample_rate=8000:samples_per_frame=320", "-t", "300", "-c:v", "libx264", "-preset",
    "ultrafast", "-g", "50", "-threads", "2", "-c:a", "pcm_alaw"};

// The mp4: as a phone or another recorder writes it.
const std::vector<std::string> kMp4Command = {
    "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
    "sine=frequency=440:sample_rate=48000", "-t", "300", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2",
    "-g", "50", "-threads", "2", "-c:a", "aac", "-b:a", "64k"};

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
    const std::string what = std::to_string(minutes) + " min (" + std::to_string(frames) + " samples)";
    if (!Compare(what.c_str(), path, frames)) ++failed;
    unlink(path.c_str());
  }

  struct Foreign {
    const char* what;
    const char* env;
    const char* ext;
    const std::vector<std::string>* command;
  };
  for (const Foreign& f : {Foreign{"ffmpeg mov with G.711", "VYR_MP4READ_MOV", ".mov", &kMovCommand},
                           Foreign{"ffmpeg mp4 (avcC, B-frames, 12800)", "VYR_MP4READ_MP4", ".mp4", &kMp4Command}}) {
    const char* given = getenv(f.env);
    const bool make = given == nullptr || *given == '\0';
    std::string path = make ? TempPath("vyr-mp4read-ffmpeg-") : given;
    if (make) path.replace(path.size() - 4, 4, f.ext);
    std::string command;
    for (const std::string& a : *f.command) command += (command.empty() ? "" : " ") + a;
    if (make) {
      std::printf("mp4read: making the %s: %s %s\n", f.ext + 1, command.c_str(), path.c_str());
      std::fflush(stdout);
      std::vector<std::string> argv = *f.command;
      argv.push_back(path);
      if (media_fixtures::Run(argv) != 0) {
        std::printf("mp4read: ffmpeg could not make the %s\n", f.ext + 1);
        ++failed;
        continue;
      }
    }
    if (!Compare(f.what, path, 0)) ++failed;
    if (make) unlink(path.c_str());
  }
  return failed == 0 ? 0 : 1;
}
