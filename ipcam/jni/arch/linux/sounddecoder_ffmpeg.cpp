// The platform binding's decoder of compressed sound (AAC, AMR narrow band)
// over FFmpeg's decoders, to 16-bit interleaved PCM of at most two channels.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "debugtrace.h"
#include "iaudiodecoder.h"

namespace {

// Open must succeed once before the first Decode. Each Decode pads a packet, hands it to the
// library and drains the resulting frames through Append, which relies on SampleAt to bring every
// sample format to 16 bits. The channel count and rate come from the frames themselves and read 0
// until one has been appended.
class FfmpegSoundDecoder : public ISoundDecoder {
 public:
  ~FfmpegSoundDecoder() override {
    avcodec_free_context(&mContext);
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
  }

  // A false return can leave some of the three objects allocated; the destructor releases them, so
  // the object only has to be dropped.
  bool Open(AVCodecID id, const unsigned char* config, int configLength, int channels, int sampleRate) {
    const AVCodec* codec = avcodec_find_decoder(id);
    mContext = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    mFrame = av_frame_alloc();
    mPacket = av_packet_alloc();
    if (mContext == nullptr || mFrame == nullptr || mPacket == nullptr) return false;
    // The context takes ownership of extradata and frees it with the library's own allocator,
    // hence av_mallocz rather than new. The zeroed padding lets bitstream readers run past the
    // end.
    if (configLength > 0) {
      mContext->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(configLength) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (mContext->extradata == nullptr) return false;
      memcpy(mContext->extradata, config, static_cast<size_t>(configLength));
      mContext->extradata_size = configLength;
    }
    if (sampleRate > 0) mContext->sample_rate = sampleRate;
    if (channels > 0) av_channel_layout_default(&mContext->ch_layout, channels);
    return avcodec_open2(mContext, codec, nullptr) == 0;
  }

  // Appends to pcm without clearing it. The result is 0 only if at least one frame came out, so a
  // packet that the decoder accepts but still buffers also gives -1.
  int Decode(const unsigned char* packet, int length, std::vector<unsigned char>* pcm) override {
    if (packet == nullptr || length <= 0) return -1;
    // The decoder reads a little past the packet.
    mInput.assign(packet, packet + length);
    mInput.resize(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The packet only borrows mInput, and its size excludes the padding, so the zeros are not
    // taken for sound data.
    mPacket->data = mInput.data();
    mPacket->size = length;
    if (avcodec_send_packet(mContext, mPacket) < 0) return -1;
    int got = 0;
    // One packet may hold several frames. Draining until the library has no more leaves it ready
    // to accept the next packet.
    while (avcodec_receive_frame(mContext, mFrame) == 0) {
      Append(pcm);
      av_frame_unref(mFrame);
      ++got;
    }
    return got > 0 ? 0 : -1;
  }

  int Channels() const override { return mChannels; }
  int SampleRate() const override { return mSampleRate; }

 private:
  // One sample of channel c, frame position i, as 16 bits.
  int16_t SampleAt(int c, int i) const {
    const auto format = static_cast<AVSampleFormat>(mFrame->format);
    const int channels = mFrame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* base = planar ? mFrame->extended_data[c] : mFrame->extended_data[0];
    // Packed samples are interleaved over all the stream's channels, not just the two kept: with 6
    // channels, position 2 of channel 1 is at 2 * 6 + 1 = 13.
    const int at = planar ? i : i * channels + c;
    double v = 0;
    // Mapping planar formats to their packed names lets one case serve both layouts.
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at];
      case AV_SAMPLE_FMT_S32:
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(base)[at] >> 16);
      case AV_SAMPLE_FMT_FLT:
        v = reinterpret_cast<const float*>(base)[at];
        break;
      case AV_SAMPLE_FMT_DBL:
        v = reinterpret_cast<const double*>(base)[at];
        break;
      case AV_SAMPLE_FMT_U8:
        // Unsigned samples are centred on 128: 0 becomes -32768 and 255 becomes 32512.
        return static_cast<int16_t>((base[at] - 128) << 8);
      default:
        return 0;
    }
    // Clamping precedes the cast because decoded floats can exceed 1.0, and an out-of-range
    // conversion to int16_t would not be reliable.
    return static_cast<int16_t>(std::clamp(v * 32767.0, -32768.0, 32767.0));
  }

  // Channels past the second are dropped, not mixed in.
  void Append(std::vector<unsigned char>* pcm) {
    const int channels = std::min(mFrame->ch_layout.nb_channels, 2);
    if (channels <= 0) return;
    mChannels = channels;
    mSampleRate = mFrame->sample_rate;
    const size_t from = pcm->size();
    // 1024 stereo positions add 1024 * 2 * 2 = 4096 bytes. The write pointer is taken after the
    // resize, which may move the storage.
    pcm->resize(from + static_cast<size_t>(mFrame->nb_samples) * static_cast<size_t>(channels) * 2);
    unsigned char* out = pcm->data() + from;
    for (int i = 0; i < mFrame->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Stored low byte first, whatever the host's byte order.
        const int16_t s = SampleAt(c, i);
        *out++ = static_cast<unsigned char>(s & 0xFF);
        *out++ = static_cast<unsigned char>((s >> 8) & 0xFF);
      }
    }
  }

  AVCodecContext* mContext = nullptr;
  AVFrame* mFrame = nullptr;
  AVPacket* mPacket = nullptr;
  std::vector<uint8_t> mInput;
  int mChannels = 0;
  int mSampleRate = 0;
};

}  // namespace

std::unique_ptr<ISoundDecoder> AudioDecoderFactory::CreateSoundDecoder(int codec, const unsigned char* config,
                                                                       int configLength, int channels,
                                                                       int sampleRate) {
  AVCodecID id = AV_CODEC_ID_NONE;
  if (codec == ISoundDecoder::kAac) id = AV_CODEC_ID_AAC;
  // Narrow-band AMR is mono at 8000 Hz, so the caller's values are overridden.
  if (codec == ISoundDecoder::kAmrNb) {
    id = AV_CODEC_ID_AMR_NB;
    channels = 1;
    sampleRate = 8000;
  }
  if (id == AV_CODEC_ID_NONE) return nullptr;
  auto decoder = std::make_unique<FfmpegSoundDecoder>();
  if (!decoder->Open(id, config, configLength, channels, sampleRate)) {
    CDT_TRACE(3)("no sound decoder for codec %d", codec);
    return nullptr;
  }
  return decoder;
}
