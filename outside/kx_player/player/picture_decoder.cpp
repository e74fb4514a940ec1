/*
 * Turns one compressed frame at a time into Y, U and V planes described by a
 * tagVideoDecodeOutputInfo. Open picks one of two routes by codec number and records it in the
 * members: shared_ for one, ctx_ with its frames and packet for the other. Decode follows
 * whichever is set, so it returns false on a decoder that was not opened. On the ctx_ route the
 * planes stay inside frame_ or converted_, which the next picture reuses.
 */
#include "picture_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kxplayer {

namespace {
constexpr int kCodecMpeg4 = 3;
constexpr int kCodecH264 = 4;
constexpr int kCodecH265 = 5;
constexpr int kCodecJpeg = 6;
}  // namespace

// The libav free calls accept null, so this also serves a decoder that never opened or that uses
// only shared_.
PictureDecoder::~PictureDecoder() {
  sws_freeContext(sws_);
  av_frame_free(&converted_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&ctx_);
}

bool PictureDecoder::Open(int codec) {
  codec_ = codec;
  if (codec == kCodecH264 || codec == kCodecH265) {
    shared_.reset(VideoDecoderFactory::CreateVideoDecoder());
    if (shared_ == nullptr) return false;
    const int id = codec == kCodecH264 ? VideoDecoder::kCodecH264 : VideoDecoder::kCodecH265;
    return shared_->Create(0, 0, id, 0) == 0;
  }
  if (codec == kCodecMpeg4 || codec == kCodecJpeg) return OpenOwn(codec);
  return false;
}

bool PictureDecoder::OpenOwn(int codec) {
  const AVCodec* c = avcodec_find_decoder(codec == kCodecMpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_MJPEG);
  if (c == nullptr) return false;
  ctx_ = avcodec_alloc_context3(c);
  frame_ = av_frame_alloc();
  converted_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (ctx_ == nullptr || frame_ == nullptr || converted_ == nullptr || packet_ == nullptr) return false;
  // Frame threads would hold pictures back by a frame per extra thread, while DecodeOwn asks for
  // its picture right after sending each packet.
  ctx_->thread_count = 1;
  return avcodec_open2(ctx_, c, nullptr) == 0;
}

bool PictureDecoder::Decode(const uint8_t* data, int len, tagVideoDecodeOutputInfo* out) {
  out->Clear();
  if (shared_ != nullptr) return shared_->Decode(const_cast<uint8_t*>(data), static_cast<unsigned>(len), out) == 0;
  if (ctx_ == nullptr) return false;
  return DecodeOwn(data, len, out);
}

bool PictureDecoder::DecodeOwn(const uint8_t* data, int len, tagVideoDecodeOutputInfo* out) {
  // A JPEG picture behind the device's start code.
  if (codec_ == kCodecJpeg && len > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    data += 4;
    len -= 4;
  }
  // The packet only borrows the caller's bytes: with no reference-counted buffer attached,
  // libavcodec copies what it has to keep.
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = len;
  if (avcodec_send_packet(ctx_, packet_) < 0) return false;
  // A negative result also covers a packet that was accepted but has not produced a picture yet.
  if (avcodec_receive_frame(ctx_, frame_) < 0) return false;
  const int w = frame_->width, h = frame_->height;
  if (w <= 0 || h <= 0) return false;
  AVFrame* pic = frame_;
  // Only 4:2:0 that is not marked full range goes out without a copy. Full-range 4:2:0 has the
  // right layout but still needs its samples rescaled: luma 255 becomes 235.
  if (frame_->format != AV_PIX_FMT_YUV420P || frame_->color_range == AVCOL_RANGE_JPEG) {
    // JPEG's full-range formats: named by their layout, the range told apart
    // (libswscale warns about the old full-range names).
    AVPixelFormat src = static_cast<AVPixelFormat>(frame_->format);
    bool fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
    if (src == AV_PIX_FMT_YUVJ420P || src == AV_PIX_FMT_YUVJ422P || src == AV_PIX_FMT_YUVJ444P) {
      src = src == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P
                                       : (src == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P);
      fullRange = true;
    }
    // Reuses the context while size and format stay the same and replaces it when the stream
    // changes either.
    sws_ = sws_getCachedContext(sws_, w, h, src, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return false;
    const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
    // Both sides use the same matrix, so only the range changes; 1 << 16 is 1.0 in 16.16 fixed
    // point, leaving contrast and saturation alone.
    sws_setColorspaceDetails(sws_, coefs, fullRange ? 1 : 0, coefs, 0, 0, 1 << 16, 1 << 16);
    // The buffer is kept from picture to picture. On a new size av_frame_unref resets the fields,
    // so format and size must be set again before the allocation.
    if (converted_->width != w || converted_->height != h) {
      av_frame_unref(converted_);
      converted_->format = AV_PIX_FMT_YUV420P;
      converted_->width = w;
      converted_->height = h;
      if (av_frame_get_buffer(converted_, 0) < 0) return false;
    }
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, converted_->data, converted_->linesize);
    pic = converted_;
  }
  out->pData = out->pY = pic->data[0];
  out->pU = pic->data[1];
  out->pV = pic->data[2];
  out->nYStride = pic->linesize[0];
  out->nUStride = pic->linesize[1];
  out->nVStride = pic->linesize[2];
  out->nWidth = w;
  out->nHeight = h;
  // Counts the samples without stride padding: 352 x 288 gives 152064.
  out->nDataSize = static_cast<unsigned>(w) * h * 3 / 2;
  return true;
}

}  // namespace kxplayer
