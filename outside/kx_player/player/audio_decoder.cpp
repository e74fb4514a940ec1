/*
 * Turns compressed audio packets into 16-bit samples through one libavcodec context. Open picks
 * the decoder and fixes the sample rate, and must succeed before Decode; Decode then reuses the
 * same packet and frame for each call.
 */
#include "audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace kxplayer {

namespace {

AVCodecID CodecId(int codec) {
  switch (codec) {
    case 1: return AV_CODEC_ID_PCM_ALAW;
    case 2: return AV_CODEC_ID_PCM_MULAW;
    case 5: return AV_CODEC_ID_AMR_NB;
    default: return AV_CODEC_ID_NONE;
  }
}

// Float samples are clamped to -1..1 first, because converting an out-of-range float to int16_t is
// undefined: 0.5 gives 16383, 1.7 gives 32767. Formats not handled here become silence.
int16_t ToS16(const AVFrame* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->data[0])[i];
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
      float v = reinterpret_cast<const float*>(f->data[0])[i];
      v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
      return static_cast<int16_t>(v * 32767.0f);
    }
    default: return 0;
  }
}

}  // namespace

AudioDecoder::~AudioDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&ctx_);
}

bool AudioDecoder::Available(int codec) {
  const AVCodecID id = CodecId(codec);
  return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

// A rate outside 1..48000 falls back to 8000, so 96000 opens at 8000. On failure, whatever was
// allocated stays in the members for the destructor to free.
bool AudioDecoder::Open(int codec, int sampleRate) {
  const AVCodecID id = CodecId(codec);
  const AVCodec* c = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  if (c == nullptr) return false;
  ctx_ = avcodec_alloc_context3(c);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (ctx_ == nullptr || frame_ == nullptr || packet_ == nullptr) return false;
  // AMR-NB is 8 kHz by definition; G.711 plays at the stream's rate.
  rate_ = (codec == 5 || sampleRate <= 0 || sampleRate > 48000) ? 8000 : sampleRate;
  ctx_->sample_rate = rate_;
  av_channel_layout_default(&ctx_->ch_layout, 1);
  return avcodec_open2(ctx_, c, nullptr) == 0;
}

bool AudioDecoder::Decode(const uint8_t* data, int len, std::vector<int16_t>* pcm) {
  if (ctx_ == nullptr) return false;
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = len;
  if (avcodec_send_packet(ctx_, packet_) < 0) return false;
  bool any = false;
  // One packet may yield several frames or none, so this drains the decoder until it has no more.
  while (avcodec_receive_frame(ctx_, frame_) == 0) {
    // Mono: the first channel only.
    for (int i = 0; i < frame_->nb_samples; ++i) pcm->push_back(ToS16(frame_, i));
    any = true;
  }
  return any;
}

}  // namespace kxplayer
