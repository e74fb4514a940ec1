// MP4 writer against libavformat's muxer, in process, on the same access
// units in memory: 5 minutes of 720p25 H.264-sized pictures, without and with
// G.711 mu-law (50 packets of 160 bytes a second), and in four slices a
// picture (our writer gets one NAL unit a call and makes one sample of each
// picture; the muxer gets the picture). Our writer runs in repairable
// mode, as recordings do (every accepted sample is in the file at once);
// the muxer gets length-prefixed packets and an avcC record, so it does no
// start-code scan our writer would not do either. Prints CPU seconds (user +
// system) of each side over the same work and the cost ratio ours/peer, the
// median of three alternating runs after one untimed run of each side (page
// cache, allocator and huge pages warmed alike).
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
#include "support/proc_usage.h"

namespace {

constexpr int kFrames = 5 * 60 * 25;
constexpr int kPacketsPerFrame = 2;  // 50 G.711 packets a second at 25 fps
constexpr int kPacket = 160;
// SPS and PPS of a 1280x720 High profile stream (as in the recordings).
const uint8_t kSps[] = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10, 0x00,
                        0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xF1, 0x83, 0x19, 0x60};
const uint8_t kPps[] = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
constexpr char kParamText[] = "Z2QAH6zZQFAFuwEQAAADABAAAAMDIPGDGWA=,aOvjyyLA";

struct Frames {
  // What the live path hands our writer: the NAL units of each picture, one
  // call each.
  std::vector<std::vector<std::vector<uint8_t>>> annexB;
  std::vector<std::vector<uint8_t>> lengthPrefixed;  // each picture's units, for the muxer
  std::vector<uint8_t> packet = std::vector<uint8_t>(kPacket, 0xFF);
  size_t bytes = 0;
  int slices = 1;
  explicit Frames(int slicesPerPicture) : slices(slicesPerPicture) {
    std::mt19937 rng(7);
    for (int i = 0; i < kFrames; ++i) {
      const bool key = i % 50 == 0;
      const size_t size = key ? 60000 + rng() % 8000 : 6000 + rng() % 6000;  // about 2 Mbit/s
      std::vector<std::vector<uint8_t>> units;
      std::vector<uint8_t> p;
      for (int s = 0; s < slices; ++s) {
        const size_t nal = size / static_cast<size_t>(slices);
        std::vector<uint8_t> f(4 + nal);
        for (auto& b : f) b = static_cast<uint8_t>(rng());
        f[0] = 0, f[1] = 0, f[2] = 0, f[3] = 1;
        f[4] = key ? 0x65 : 0x41;
        // first_mb_in_slice 0 in the first slice only.
        f[5] = s == 0 ? (key ? 0x88 : 0x9A) : 0x40;
        f[6] = key ? 0x84 : 0x00;
        bytes += f.size();
        p.insert(p.end(), {static_cast<uint8_t>(nal >> 24), static_cast<uint8_t>(nal >> 16),
                           static_cast<uint8_t>(nal >> 8), static_cast<uint8_t>(nal)});
        p.insert(p.end(), f.begin() + 4, f.end());
        units.push_back(std::move(f));
      }
      annexB.push_back(std::move(units));
      lengthPrefixed.push_back(std::move(p));
    }
  }
};

std::string TempPath(const char* name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid()) + ".mp4";
}

double Ours(const Frames& in, bool audio, const std::string& path) {
  const double t0 = procusage::CpuSeconds();
  MP4::CMP4Write w;
  if (w.Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) != 0) return -1;
  w.AddVideoTrack(96, 1280, 720, kParamText);
  if (audio) w.AddAudioTrack(0);
  for (int i = 0; i < kFrames; ++i) {
    for (const auto& unit : in.annexB[i]) {
      auto& f = const_cast<std::vector<uint8_t>&>(unit);
      if (w.WriteFrame(1, f.data(), static_cast<int>(f.size()), static_cast<unsigned>(i * 3600)) != 0) return -1;
    }
    for (int k = 0; audio && k < kPacketsPerFrame; ++k) {
      auto& p = const_cast<std::vector<uint8_t>&>(in.packet);
      w.WriteFrame(0, p.data(), kPacket, static_cast<unsigned>((i * kPacketsPerFrame + k) * kPacket));
    }
  }
  w.Close();
  return procusage::CpuSeconds() - t0;
}

std::vector<uint8_t> AvcC() {
  std::vector<uint8_t> c = {1, kSps[1], kSps[2], kSps[3], 0xFF, 0xE1, 0, sizeof kSps};
  c.insert(c.end(), kSps, kSps + sizeof kSps);
  c.push_back(1);
  c.push_back(0);
  c.push_back(sizeof kPps);
  c.insert(c.end(), kPps, kPps + sizeof kPps);
  return c;
}

double Peer(const Frames& in, bool audio, const std::string& path) {
  const double t0 = procusage::CpuSeconds();
  AVFormatContext* oc = nullptr;
  // G.711 in MP4 needs the QuickTime flavour, as our writer's brands say.
  if (avformat_alloc_output_context2(&oc, nullptr, audio ? "mov" : "mp4", path.c_str()) < 0) return -1;
  AVStream* vs = avformat_new_stream(oc, nullptr);
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  vs->codecpar->codec_id = AV_CODEC_ID_H264;
  vs->codecpar->width = 1280;
  vs->codecpar->height = 720;
  const std::vector<uint8_t> avcc = AvcC();
  vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(avcc.begin(), avcc.end(), vs->codecpar->extradata);
  vs->codecpar->extradata_size = static_cast<int>(avcc.size());
  vs->time_base = AVRational{1, 90000};
  AVStream* as = nullptr;
  if (audio) {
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
  for (int i = 0; i < kFrames; ++i) {
    const auto& f = in.lengthPrefixed[i];
    pkt->data = const_cast<uint8_t*>(f.data());
    pkt->size = static_cast<int>(f.size());
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = av_rescale_q(int64_t{i} * 3600, AVRational{1, 90000}, vs->time_base);
    pkt->duration = av_rescale_q(3600, AVRational{1, 90000}, vs->time_base);
    pkt->flags = i % 50 == 0 ? AV_PKT_FLAG_KEY : 0;
    if (av_write_frame(oc, pkt) < 0) break;
    for (int k = 0; audio && k < kPacketsPerFrame; ++k) {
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
  return procusage::CpuSeconds() - t0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  const Frames whole(1);
  const Frames sliced(4);
  // "ours" or "peer": only that side, ten times (for a profiler).
  if (argc > 1) {
    const std::string side = argv[1];
    for (int i = 0; i < 10; ++i) {
      if (side == "ours") Ours(whole, true, TempPath("vyr-mp4write-ours-"));
      if (side == "peer") Peer(whole, true, TempPath("vyr-mp4write-peer-"));
    }
    return 0;
  }
  const std::string ours = TempPath("vyr-mp4write-ours-");
  const std::string peer = TempPath("vyr-mp4write-peer-");
  int failed = 0;
  struct Run {
    const Frames& in;
    bool audio;
  };
  for (const Run& run : {Run{whole, false}, Run{whole, true}, Run{sliced, true}}) {
    const Frames& in = run.in;
    const bool audio = run.audio;
    Ours(in, audio, ours);
    Peer(in, audio, peer);
    std::vector<double> o, p, r;
    for (int turn = 0; turn < 3; ++turn) {
      // Alternate which side goes first, so neither always finds a warm cache.
      const bool oursFirst = turn % 2 == 0;
      double a = oursFirst ? Ours(in, audio, ours) : 0;
      const double b = Peer(in, audio, peer);
      if (!oursFirst) a = Ours(in, audio, ours);
      if (a <= 0 || b <= 0) {
        std::printf("mp4write%s: a side failed (ours %.3f, peer %.3f)\n", audio ? "+g711" : "", a, b);
        ++failed;
        break;
      }
      o.push_back(a);
      p.push_back(b);
      r.push_back(a / b);
    }
    if (r.size() == 3) {
      std::printf("mp4write %s%s: %d pictures%s, %.0f MB: ours %.3f s CPU, libavformat %.3f s CPU, "
                  "ours/peer %.2f (median of 3; goal <= 1.00)\n",
                  audio ? "video+G.711" : "video only", in.slices > 1 ? ", 4 slices a picture" : "", kFrames,
                  audio ? " + 15000 packets" : "",
                  static_cast<double>(in.bytes) / 1e6, Median(o), Median(p), Median(r));
    }
  }
  unlink(ours.c_str());
  unlink(peer.c_str());
  return failed == 0 ? 0 : 1;
}
