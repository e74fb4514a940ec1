// MP4 writer against libavformat's muxer, in process, on the same access
// units in memory: 720p25 pictures, 20 minutes on tmpfs (/dev/shm) and 10 on
// a disk file system (VYR_BENCH_DISK_DIR, else /var/tmp; checked not to be
// tmpfs) in one run. Streams: random-payload pictures of one unit, without
// and with G.711 mu-law (50 packets of 160 bytes a second), and a real
// 4-slice 720p H.264 stream (ffmpeg's testsrc2 through libx264 at 3 Mbit/s,
// a 10 s clip looped, SPS/PPS/SEI in band) with G.711. Our writer gets one
// NAL unit a call and makes one sample of each picture; the muxer gets the
// picture. Our writer runs in repairable mode, as recordings do (every
// picture is in the file once the next one starts); the muxer gets
// length-prefixed packets and an avcC record, so it does no start-code scan
// our writer would not do either. Prints CPU seconds (user + system) of each
// side over the same work and the cost ratio ours/peer, the median of five
// alternating runs after one untimed run of each side (page cache and
// allocator warmed alike); each run writes a fresh file and removes it.
#include <sys/vfs.h>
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

#include "mp4write.h"
#include "support/media_fixtures.h"
#include "support/proc_usage.h"

namespace mf = media_fixtures;

namespace {

constexpr int kTmpfsFrames = 20 * 60 * 25;  // a tmpfs run writes 20 minutes
constexpr int kDiskFrames = 10 * 60 * 25;   // a disk run 10 (the disk may be nearly full)
constexpr int kTurns = 5;
constexpr int kSyntheticFrames = 5 * 60 * 25;  // looped
constexpr int kClipFrames = 250;  // the real stream: 10 s, looped
constexpr int kPacketsPerFrame = 2;  // 50 G.711 packets a second at 25 fps
constexpr int kPacket = 160;
constexpr long kTmpfsMagic = 0x01021994;
// SPS and PPS of a 1280x720 High profile stream (as in the recordings).
const uint8_t kSps[] = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10, 0x00,
                        0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xF1, 0x83, 0x19, 0x60};
const uint8_t kPps[] = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};

using Bytes = std::vector<uint8_t>;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (i + 1 < n) v |= uint32_t{p[i + 1]} << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kBase64[v & 63] : '=';
  }
  return out;
}

struct Frames {
  const char* name = "";
  // What the live path hands our writer: the NAL units of each picture, one
  // call each, with 4-byte start codes.
  std::vector<std::vector<Bytes>> annexB;
  std::vector<Bytes> lengthPrefixed;  // each picture's units, for the muxer
  std::vector<bool> key;
  Bytes sps, pps;
  Bytes packet = Bytes(kPacket, 0xFF);
  size_t clipBytes = 0;  // of Count() pictures
  int slices = 1;
  bool audio = false;

  size_t Count() const { return annexB.size(); }
  std::string ParamText() const { return Base64(sps.data(), sps.size()) + "," + Base64(pps.data(), pps.size()); }
  void Add(std::vector<Bytes> units, bool isKey) {
    Bytes p;
    for (const Bytes& u : units) {
      const size_t nal = u.size() - 4;
      p.insert(p.end(), {static_cast<uint8_t>(nal >> 24), static_cast<uint8_t>(nal >> 16),
                         static_cast<uint8_t>(nal >> 8), static_cast<uint8_t>(nal)});
      p.insert(p.end(), u.begin() + 4, u.end());
    }
    annexB.push_back(std::move(units));
    lengthPrefixed.push_back(std::move(p));
    key.push_back(isKey);
  }
  void CountBytes() {
    clipBytes = 0;
    for (const Bytes& p : lengthPrefixed) clipBytes += p.size();
  }
  double BytesOf(int frames) const { return static_cast<double>(clipBytes) * frames / static_cast<double>(Count()); }
};

// Random payload behind slice headers, about 2 Mbit/s, one unit a picture
// (5 minutes, looped).
Frames Synthetic(bool audio) {
  Frames f;
  f.name = audio ? "random 1-slice + G.711" : "random 1-slice, video only";
  f.audio = audio;
  f.sps.assign(kSps, kSps + sizeof kSps);
  f.pps.assign(kPps, kPps + sizeof kPps);
  std::mt19937 rng(7);
  for (int i = 0; i < kSyntheticFrames; ++i) {
    const bool key = i % 50 == 0;
    const size_t size = key ? 60000 + rng() % 8000 : 6000 + rng() % 6000;
    Bytes u(4 + size);
    for (auto& b : u) b = static_cast<uint8_t>(rng());
    u[0] = 0, u[1] = 0, u[2] = 0, u[3] = 1;
    u[4] = key ? 0x65 : 0x41;
    u[5] = key ? 0x88 : 0x9A;  // first_mb_in_slice 0
    u[6] = key ? 0x84 : 0x00;
    f.Add({std::move(u)}, key);
  }
  f.CountBytes();
  return f;
}

// Splits an access unit (every unit behind a 4-byte start code) into units.
std::vector<Bytes> SplitUnits(const Bytes& au) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1) starts.push_back(i);
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : au.size();
    units.emplace_back(au.begin() + static_cast<long>(starts[k]), au.begin() + static_cast<long>(end));
  }
  return units;
}

// A real camera-like stream: a busy moving pattern, 4 slices a picture.
bool Real(Frames& f) {
  f.name = "real 4-slice + G.711";
  f.audio = true;
  f.slices = 4;
  const std::string dir = mf::MakeTempDir("vyr-mp4write-clip");
  const std::string clip = dir + "/clip.h264";
  const int r = mf::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1280x720:rate=25", "-frames:v", std::to_string(kClipFrames), "-pix_fmt",
                         "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "50", "-b:v", "3M",
                         "-x264-params", "slices=4:repeat-headers=1", "-f", "h264", clip});
  const Bytes stream = r == 0 ? mf::ReadFile(clip) : Bytes();
  mf::RemoveTree(dir);
  if (stream.empty()) return false;
  for (const Bytes& au : mf::SplitAccessUnits(stream, false)) {
    std::vector<Bytes> units = SplitUnits(au);
    bool key = false;
    for (const Bytes& u : units) {
      if (u.size() < 5) continue;
      const int type = u[4] & 0x1F;
      if (type == 5) key = true;
      if (type == 7 && f.sps.empty()) f.sps.assign(u.begin() + 4, u.end());
      if (type == 8 && f.pps.empty()) f.pps.assign(u.begin() + 4, u.end());
    }
    f.Add(std::move(units), key);
  }
  if (f.Count() == 0 || f.sps.size() < 4 || f.pps.empty()) return false;
  f.CountBytes();
  return true;
}

double Ours(const Frames& in, int frames, const std::string& path) {
  unlink(path.c_str());
  const double t0 = procusage::CpuSeconds();
  MP4::CMP4Write w;
  if (w.Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) != 0) return -1;
  w.AddVideoTrack(96, 1280, 720, in.ParamText().c_str());
  if (in.audio) w.AddAudioTrack(0);
  for (int i = 0; i < frames; ++i) {
    for (const Bytes& unit : in.annexB[static_cast<size_t>(i) % in.Count()]) {
      auto& f = const_cast<Bytes&>(unit);
      if (w.WriteFrame(1, f.data(), static_cast<int>(f.size()), static_cast<unsigned>(i * 3600)) != 0) return -1;
    }
    for (int k = 0; in.audio && k < kPacketsPerFrame; ++k) {
      auto& p = const_cast<Bytes&>(in.packet);
      w.WriteFrame(0, p.data(), kPacket, static_cast<unsigned>((i * kPacketsPerFrame + k) * kPacket));
    }
  }
  w.Close();
  const double cpu = procusage::CpuSeconds() - t0;
  unlink(path.c_str());
  return cpu;
}

Bytes AvcC(const Frames& in) {
  Bytes c = {1, in.sps[1], in.sps[2], in.sps[3], 0xFF, 0xE1, static_cast<uint8_t>(in.sps.size() >> 8),
             static_cast<uint8_t>(in.sps.size())};
  c.insert(c.end(), in.sps.begin(), in.sps.end());
  c.push_back(1);
  c.push_back(static_cast<uint8_t>(in.pps.size() >> 8));
  c.push_back(static_cast<uint8_t>(in.pps.size()));
  c.insert(c.end(), in.pps.begin(), in.pps.end());
  return c;
}

double Peer(const Frames& in, int frames, const std::string& path) {
  unlink(path.c_str());
  const double t0 = procusage::CpuSeconds();
  AVFormatContext* oc = nullptr;
  // G.711 in MP4 needs the QuickTime flavour, as our writer's brands say.
  if (avformat_alloc_output_context2(&oc, nullptr, in.audio ? "mov" : "mp4", path.c_str()) < 0) return -1;
  AVStream* vs = avformat_new_stream(oc, nullptr);
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  vs->codecpar->codec_id = AV_CODEC_ID_H264;
  vs->codecpar->width = 1280;
  vs->codecpar->height = 720;
  const Bytes avcc = AvcC(in);
  vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(avcc.begin(), avcc.end(), vs->codecpar->extradata);
  vs->codecpar->extradata_size = static_cast<int>(avcc.size());
  vs->time_base = AVRational{1, 90000};
  AVStream* as = nullptr;
  if (in.audio) {
    as = avformat_new_stream(oc, nullptr);
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_MULAW;
    as->codecpar->sample_rate = 8000;
    av_channel_layout_default(&as->codecpar->ch_layout, 1);
    as->time_base = AVRational{1, 8000};
  }
  if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) {
    avformat_free_context(oc);
    return -1;
  }
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < frames; ++i) {
    const size_t n = static_cast<size_t>(i) % in.Count();
    const Bytes& f = in.lengthPrefixed[n];
    pkt->data = const_cast<uint8_t*>(f.data());
    pkt->size = static_cast<int>(f.size());
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = av_rescale_q(int64_t{i} * 3600, AVRational{1, 90000}, vs->time_base);
    pkt->duration = av_rescale_q(3600, AVRational{1, 90000}, vs->time_base);
    pkt->flags = in.key[n] ? AV_PKT_FLAG_KEY : 0;
    if (av_write_frame(oc, pkt) < 0) break;
    for (int k = 0; in.audio && k < kPacketsPerFrame; ++k) {
      pkt->data = const_cast<uint8_t*>(in.packet.data());
      pkt->size = kPacket;
      pkt->stream_index = 1;
      pkt->pts = pkt->dts =
          av_rescale_q(int64_t{i * kPacketsPerFrame + k} * kPacket, AVRational{1, 8000}, as->time_base);
      pkt->duration = av_rescale_q(kPacket, AVRational{1, 8000}, as->time_base);
      pkt->flags = AV_PKT_FLAG_KEY;
      av_write_frame(oc, pkt);
    }
  }
  av_packet_free(&pkt);
  av_write_trailer(oc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  const double cpu = procusage::CpuSeconds() - t0;
  unlink(path.c_str());
  return cpu;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double FreeBytes(const std::string& dir) {
  struct statfs st{};
  return statfs(dir.c_str(), &st) == 0 ? static_cast<double>(st.f_bavail) * static_cast<double>(st.f_bsize) : 0;
}

bool IsTmpfs(const std::string& dir) {
  struct statfs st{};
  return statfs(dir.c_str(), &st) == 0 && static_cast<long>(st.f_type) == kTmpfsMagic;
}

std::string PathIn(const std::string& dir, const char* name) {
  return dir + "/" + name + std::to_string(getpid()) + ".mp4";
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<Frames> streams;
  streams.push_back(Synthetic(false));
  streams.push_back(Synthetic(true));
  Frames real;
  if (!mf::HaveFfmpeg() || !Real(real)) {
    std::printf("mp4write: could not make the real 4-slice stream (ffmpeg with libx264 needed)\n");
    return 1;
  }
  streams.push_back(std::move(real));
  const char* diskEnv = getenv("VYR_BENCH_DISK_DIR");
  struct Place {
    const char* name;
    std::string dir;
    bool tmpfs;
    int frames;
  };
  const std::vector<Place> places = {
      {"tmpfs", "/dev/shm", true, kTmpfsFrames},
      {"disk", diskEnv != nullptr && *diskEnv ? diskEnv : "/var/tmp", false, kDiskFrames}};
  // "ours" or "peer" [tmpfs|disk]: only that side on the real stream, ten
  // times (for a profiler).
  if (argc > 1) {
    const std::string side = argv[1];
    const Place& place = argc > 2 && std::string(argv[2]) == "disk" ? places[1] : places[0];
    for (int i = 0; i < 10; ++i) {
      if (side == "ours") Ours(streams[2], place.frames, PathIn(place.dir, "vyr-mp4write-ours-"));
      if (side == "peer") Peer(streams[2], place.frames, PathIn(place.dir, "vyr-mp4write-peer-"));
    }
    return 0;
  }
  int failed = 0;
  for (const Place& place : places) {
    if (IsTmpfs(place.dir) != place.tmpfs) {
      std::printf("mp4write: %s is %s tmpfs; skipped (set VYR_BENCH_DISK_DIR to a disk folder)\n",
                  place.dir.c_str(), place.tmpfs ? "not" : "");
      ++failed;
      continue;
    }
    const std::string ours = PathIn(place.dir, "vyr-mp4write-ours-");
    const std::string peer = PathIn(place.dir, "vyr-mp4write-peer-");
    for (const Frames& in : streams) {
      const int frames = place.frames;
      // One file at a time, with room to spare for the others on the machine.
      if (FreeBytes(place.dir) < 3 * in.BytesOf(frames)) {
        std::printf("mp4write %s, %s: skipped, %.0f MB free in %s\n", place.name, in.name,
                    FreeBytes(place.dir) / 1e6, place.dir.c_str());
        ++failed;
        continue;
      }
      Ours(in, frames, ours);
      Peer(in, frames, peer);
      std::vector<double> o, p, r;
      for (int turn = 0; turn < kTurns; ++turn) {
        // Alternate which side goes first, so neither always finds a warm cache.
        const bool oursFirst = turn % 2 == 0;
        double a = oursFirst ? Ours(in, frames, ours) : 0;
        const double b = Peer(in, frames, peer);
        if (!oursFirst) a = Ours(in, frames, ours);
        if (a <= 0 || b <= 0) {
          std::printf("mp4write %s, %s: a side failed (ours %.3f, peer %.3f)\n", place.name, in.name, a, b);
          ++failed;
          break;
        }
        o.push_back(a);
        p.push_back(b);
        r.push_back(a / b);
      }
      if (r.size() == kTurns) {
        std::printf("mp4write %-5s %s (%s): %d pictures%s, %.0f MB: ours %.3f s CPU, libavformat %.3f s CPU, "
                    "ours/peer %.2f (median of %d; goal <= 1.00)\n",
                    place.name, in.name, place.dir.c_str(), frames, in.audio ? " + 2 G.711 packets each" : "",
                    in.BytesOf(frames) / 1e6, Median(o), Median(p), Median(r), kTurns);
        std::fflush(stdout);
      }
    }
  }
  return failed == 0 ? 0 : 1;
}
