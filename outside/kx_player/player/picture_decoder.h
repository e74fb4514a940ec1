#pragma once
// One decoder for a player's video: H.264 and H.265 through the camera core's
// decoder, MPEG-4 Visual and Motion JPEG through libavcodec directly. Pictures
// come out as 8-bit 4:2:0 planes. One thread at a time.
#include <cstdint>

#include "videodecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kxplayer {

class PictureDecoder {
 public:
  PictureDecoder() = default;
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // Device codec numbers: 3 MPEG-4, 4 H.264, 5 H.265, 6 JPEG. False when the
  // codec is unknown or cannot be opened.
  bool Open(int codec);
  // One frame (with its 4-byte start code). True with *out describing the
  // picture (valid until the next call); false when none came out.
  bool Decode(const uint8_t* data, int len, tagVideoDecodeOutputInfo* out);

 private:
  bool OpenOwn(int codec);
  bool DecodeOwn(const uint8_t* data, int len, tagVideoDecodeOutputInfo* out);

  VideoDecoderPtr shared_;
  AVCodecContext* ctx_ = nullptr;  // owned; MPEG-4 and JPEG
  AVFrame* frame_ = nullptr;       // owned
  AVFrame* converted_ = nullptr;   // owned; 4:2:0 copy when the codec gives another format
  AVPacket* packet_ = nullptr;     // owned
  SwsContext* sws_ = nullptr;      // owned
  int codec_ = 0;
};

}  // namespace kxplayer
