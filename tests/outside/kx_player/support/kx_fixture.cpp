/*
 * Builds test media by running ffmpeg, reads the result back and cuts it into the units a device
 * would deliver: pictures for video, 20 ms packets for sound. The clips carry their size and
 * codec, which callers pass to StreamInfo to describe the stream before feeding it. A clip whose
 * encoding failed comes back with no frames, so callers check that before using it.
 */
#include "kx_fixture.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace kxtest {

Clip MakeClip(const std::string& dir, const char* encoder, int width, int height, int frames, int gop) {
  Clip clip;
  const bool hevc = std::string(encoder) == "libx265";
  // The name holds the width but not the height, so two clips of one width and codec in the same
  // folder share a path. The frames returned earlier are copies in memory and do not depend on the
  // file.
  const std::string path = dir + "/clip-" + std::to_string(width) + (hevc ? ".h265" : ".h264");
  media_fixtures::ClipSpec spec{encoder, width, height, frames, gop};
  if (!media_fixtures::MakeClip(spec, path)) return clip;
  clip.frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(path), hevc);
  clip.width = width;
  clip.height = height;
  clip.codec = hevc ? 5 : 4;
  return clip;
}

Clip MakeOtherClip(const std::string& dir, int codec, int width, int height, int frames) {
  Clip clip;
  const bool jpeg = codec == 6;
  const std::string path = dir + (jpeg ? "/clip.mjpeg" : "/clip.m4v");
  if (media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
                           "-frames:v", std::to_string(frames), "-c:v", jpeg ? "mjpeg" : "mpeg4", "-pix_fmt",
                           jpeg ? "yuvj420p" : "yuv420p", "-f", jpeg ? "mjpeg" : "m4v", path}) != 0) {
    return clip;
  }
  const Bytes all = media_fixtures::ReadFile(path);
  // Each JPEG starts at its SOI marker; each MPEG-4 picture at its VOP start
  // code, the stream headers going with the first.
  auto starts = [&](size_t i) {
    return jpeg ? all[i] == 0xFF && all[i + 1] == 0xD8 && all[i + 2] == 0xFF
                : all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 1 && all[i + 3] == 0xB6;
  };
  std::vector<size_t> cuts;
  // The test reads up to i + 3, so the last position tried is size - 4. Written as a sum, the
  // bound also holds for files under four bytes, where a subtraction would wrap around.
  for (size_t i = 0; i + 4 <= all.size(); ++i) {
    if (starts(i)) cuts.push_back(i);
  }
  // Moving the first cut to 0 keeps the headers with the first picture. With starts at 40 and 900
  // in 1500 bytes, the cuts become 0, 900, 1500 and give two frames. With no start found, the end
  // is the only cut and no frame results.
  if (!cuts.empty()) cuts[0] = 0;
  cuts.push_back(all.size());
  for (size_t k = 0; k + 1 < cuts.size(); ++k) clip.frames.emplace_back(all.begin() + cuts[k], all.begin() + cuts[k + 1]);
  clip.width = width;
  clip.height = height;
  clip.codec = codec;
  return clip;
}

KX_STREAM_INFO StreamInfo(int videoCodec, int width, int height, int audioCodec) {
  KX_STREAM_INFO info;
  memset(&info, 0, sizeof info);
  info.videoCodec = videoCodec;
  info.videoWidth = width;
  info.videoHeight = height;
  info.frameRate = 25;
  info.audioCodec = audioCodec;
  info.audioSampleRate = 8000;
  info.audioBits = 16;
  info.audioChannels = 1;
  return info;
}

std::vector<Bytes> MakeG711(const std::string& dir, const char* format, double seconds) {
  const std::string path = dir + "/tone." + format;
  media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc=0.8*sin(2*PI*1000*t):s=8000:d=" + std::to_string(seconds), "-f", format, path});
  const Bytes all = media_fixtures::ReadFile(path);
  std::vector<Bytes> packets;
  // G.711 takes one byte a sample, so 160 bytes are 20 ms at 8000 Hz, and two seconds give 100
  // packets. A shorter remainder at the end is dropped.
  for (size_t at = 0; at + 160 <= all.size(); at += 160) packets.emplace_back(all.begin() + at, all.begin() + at + 160);
  return packets;
}

bool DecodeJpeg(const uint8_t* data, size_t len, int* width, int* height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  if (ctx != nullptr && frame != nullptr && packet != nullptr && avcodec_open2(ctx, codec, nullptr) == 0) {
    // The packet only borrows the caller's bytes: it has no buffer reference, so av_packet_free
    // leaves them alone.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(len);
    if (avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0) {
      *width = frame->width;
      *height = frame->height;
      ok = true;
    }
  }
  // The libav free functions accept null pointers, so this one exit serves a failed allocation as
  // well as success.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return ok;
}

bool FeedVideo(unsigned player, const Clip& clip) {
  int64_t ts = 0;
  for (const Bytes& f : clip.frames) {
    if (KX_PLAYER_InputData(player, KX_PLAYER_KIND_VIDEO, f.data(), static_cast<int>(f.size()), ts) != 0) return false;
    // 3600 a picture makes 90000 ticks a second at the 25 pictures StreamInfo declares.
    ts += 3600;
  }
  return true;
}

}  // namespace kxtest
