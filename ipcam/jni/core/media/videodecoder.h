#pragma once
// The video decoder interface of the camera core: one H.264 or H.265 access
// unit in byte-stream form in, one planar YUV 4:2:0 picture out.
#include <memory>

#include "StrivoExport.h"

// One decoded picture. The planes are not owned: they belong to the decoder
// that filled the record and stay valid until its next Decode, DecodeOnce or
// Close. pData is non-null exactly when the record describes a picture.
struct STRIVO_API tagVideoDecodeOutputInfo {
  unsigned char* pData;    // same address as pY
  unsigned int nDataSize;  // nWidth * nHeight * 3 / 2 (unsigned 32-bit)
  int nWidth;
  int nHeight;
  unsigned char* pY;  // nHeight rows
  unsigned char* pU;  // Cb, (nHeight + 1) / 2 rows of (nWidth + 1) / 2 samples
  unsigned char* pV;  // Cr, like Cb
  int nYStride;       // at least nWidth
  int nUStride;
  int nVStride;
  // The YCbCr colour matrix the stream states; BT.601 when it states none.
  // The samples are always limited range (16-235, 16-240).
  static constexpr int kMatrixBt601 = 0;
  static constexpr int kMatrixBt709 = 1;
  int nColorMatrix;

  tagVideoDecodeOutputInfo() { Clear(); }
  void Clear() {
    pData = nullptr;
    nDataSize = 0;
    nWidth = nHeight = 0;
    pY = pU = pV = nullptr;
    nYStride = nUStride = nVStride = 0;
    nColorMatrix = kMatrixBt601;
  }
};

// One decoder instance is used by one thread at a time; Create and Close of all
// instances are serialised process-wide.
class STRIVO_API VideoDecoder {
 public:
  // Codec ids used throughout the system.
  static constexpr int kCodecH264 = 96;
  static constexpr int kCodecH265 = 99;

  VideoDecoder() = default;
  VideoDecoder(const VideoDecoder&) = default;
  VideoDecoder& operator=(const VideoDecoder&) = default;
  virtual ~VideoDecoder();

  // Opens the codec: 96 is H.264, any other id H.265. width and height only
  // choose the threading (the stream gives the real size); multiThread asks for
  // frame threads (local file playback). 0, or -1 with the decoder closed.
  virtual int Create(int width, int height, int codecId, int multiThread) = 0;
  // Releases the codec; always 0.
  virtual int Close() = 0;
  // Decodes one access unit (starting with a 4-byte start code). 0 with `out`
  // describing the picture, or -1 with `out` all zero when no picture came out
  // (not open, empty input, a decoding error, or a decoder still filling its
  // pipeline).
  virtual int Decode(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) = 0;
  virtual int DecodeOnce(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) = 0;
  // The latest picture again: 0, or -1 with `out` zeroed when closed or none yet.
  virtual int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) = 0;

  // Key-frame tests on the NAL unit header at p (the frame's address plus 4):
  // 1 for a key frame or a parameter set that starts one, else 0.
  static int IsH264IFrame(unsigned char* p);
  static int IsH265IFrame(unsigned char* p);
};

class STRIVO_API VideoDecoderFactory {
 public:
  VideoDecoderFactory& operator=(const VideoDecoderFactory&) = default;
  // A new decoder owned by the caller (delete it after Close), null when out of
  // memory.
  static VideoDecoder* CreateVideoDecoder();
};

// Owns a decoder and closes it before deleting it.
struct VideoDecoderCloser {
  void operator()(VideoDecoder* decoder) const {
    decoder->Close();
    delete decoder;
  }
};
using VideoDecoderPtr = std::unique_ptr<VideoDecoder, VideoDecoderCloser>;
