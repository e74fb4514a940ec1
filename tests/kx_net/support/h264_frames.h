#pragma once
// Decodes the H.264 or H.265 frames a stream callback received (Annex B units,
// one picture's slices or one parameter set each) with libavcodec. The caller
// links libavcodec.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace h264test {

// Drops the frames ahead of the first sequence parameter set (a live stream
// is joined mid-way).
inline void FromFirstSps(std::vector<std::vector<uint8_t>>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].size() > 4 && (frames[i][4] & 0x1F) == 7) {
      frames.erase(frames.begin(), frames.begin() + static_cast<long>(i));
      return;
    }
  }
  frames.clear();
}

// Pictures decoded at width x height; -1 and *why when the decoder refused a
// frame. H.264 units other than slices go with the next picture's slice.
inline int DecodeFrames(AVCodecID id, const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                        std::string* why) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr || avcodec_open2(ctx, codec, nullptr) != 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int good = 0;
  std::vector<uint8_t> pending;
  for (const auto& f : frames) {
    if (f.size() < 5) continue;
    const int type = f[4] & 0x1F;
    if (id == AV_CODEC_ID_H264 && type != 1 && type != 5) {
      pending.insert(pending.end(), f.begin(), f.end());
      continue;
    }
    std::vector<uint8_t> data(pending);
    pending.clear();
    data.insert(data.end(), f.begin(), f.end());
    pkt->size = static_cast<int>(data.size());
    data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = data.data();
    if (avcodec_send_packet(ctx, pkt) < 0) {
      *why = "frame " + std::to_string(&f - &frames[0]) + " was refused by the decoder";
      good = -1;
      break;
    }
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (frame->width == width && frame->height == height) ++good;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return good;
}

inline int DecodeH264(const std::vector<std::vector<uint8_t>>& frames, int width, int height, std::string* why) {
  return DecodeFrames(AV_CODEC_ID_H264, frames, width, height, why);
}

}  // namespace h264test
