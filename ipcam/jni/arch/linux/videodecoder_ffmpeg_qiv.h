#pragma once
// The FFmpeg-based implementation of VideoDecoder.
#include "autolock.h"
#include "videodecoder.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Serialises the opening and closing of every decoder of the process.
extern CCriticalSectionEx g_decoderLock;

class STRIVO_API VideoDecoder_ffmpeg_Qiv : public VideoDecoder {
 public:
  VideoDecoder_ffmpeg_Qiv() = default;
  ~VideoDecoder_ffmpeg_Qiv() override;
  VideoDecoder_ffmpeg_Qiv(const VideoDecoder_ffmpeg_Qiv&) = delete;
  VideoDecoder_ffmpeg_Qiv& operator=(const VideoDecoder_ffmpeg_Qiv&) = delete;

  int Create(int width, int height, int codecId, int multiThread) override;
  int Close() override;
  int Decode(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override;
  int DecodeOnce(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override;
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override;

  // Frame threads Create asked for (0: the library's single thread). For tests.
  int GetThreadCount() const { return m_nThreadCount; }

  // The threading rule of Create: 8 or 4 frame threads for local playback and
  // for H.265 at least 1280 wide (8 from 1920 on), else 0 (one thread).
  static int ChooseThreadCount(int width, int codecId, int multiThread);

 private:
  int DecodeFrame(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out, bool once);
  // Opens the library's decoder that Create chose; false (traced) on failure.
  bool Open();
  // One picture from the library into m_pFrame: 1 got one, 0 none yet, <0 error.
  int ReceivePicture();
  bool FillOutput(tagVideoDecodeOutputInfo* out);
  // The latest picture as 8-bit 4:2:0 in m_pConverted; false when the
  // conversion is impossible.
  bool ConvertPicture();

  bool mInitSuccess = false;
  const AVCodec* m_pCodec = nullptr;
  int m_nCodecId = 0;                     // the library's codec id Create chose
  AVCodecContext* m_pCodecCtx = nullptr;  // owned; made by the first unit
  AVFrame* m_pFrame = nullptr;            // owned; the latest picture, referenced by m_lastOutputInfo
  AVFrame* m_pRecvFrame = nullptr;        // owned; receives before it replaces m_pFrame
  AVPacket* m_pPacket = nullptr;          // owned; reused for every frame, never owns data
  // Pictures in other formats (10-bit, 4:2:2, 4:4:4, gray, full range) are
  // converted into m_pConverted, which then backs m_lastOutputInfo.
  SwsContext* m_pSws = nullptr;           // owned
  AVFrame* m_pConverted = nullptr;        // owned
  bool m_bConvertFailReported = false;
  int m_nGetPicture = 0;
  int m_nPixFmt = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nThreadCount = 0;
  tagVideoDecodeOutputInfo m_lastOutputInfo;
};
