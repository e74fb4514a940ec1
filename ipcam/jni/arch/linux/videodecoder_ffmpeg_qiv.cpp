#include "videodecoder_ffmpeg_qiv.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "debugtrace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

CCriticalSectionEx g_decoderLock;

namespace {

// The debugger's output channel of this platform is the trace: standard
// error belongs to the host program.
void DebugOutput(const char* text, int level = 3) { CDT_TRACE(level)("%s", text); }

// FFmpeg's own messages down to this level reach the trace; fatal ones as
// failures, the rest (a damaged slice concealed, a unit without a picture)
// as detail, since the decoder's results are traced where they are handled.
constexpr int kFfmpegLogLevel = AV_LOG_WARNING;
constexpr int kFfmpegTraceLevel = 6;

void FfmpegLog(void* avcl, int level, const char* fmt, va_list args) {
  if (level > kFfmpegLogLevel) return;
  char line[1024];
  int printPrefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n == 0) return;
  CDT_TRACE(level <= AV_LOG_FATAL ? 3 : kFfmpegTraceLevel)("ffmpeg: %s", line);
}

// Once per process, before the first decoder opens (the callback is global).
void RouteFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&FfmpegLog); });
}

// Byte i of the input, 0 past its end (the traces show the first bytes).
unsigned Byte(const unsigned char* data, unsigned len, unsigned i) { return i < len ? data[i] : 0; }

}  // namespace

VideoDecoder_ffmpeg_Qiv::~VideoDecoder_ffmpeg_Qiv() { Close(); }

int VideoDecoder_ffmpeg_Qiv::ChooseThreadCount(int width, int codecId, int multiThread) {
  bool hevc = codecId != kCodecH264;
  if (multiThread || (hevc && width >= 1280)) return width >= 1920 ? 8 : 4;
  return 0;
}

int VideoDecoder_ffmpeg_Qiv::Create(int width, int height, int codecId, int multiThread) {
  CDT_TRACE(5)("%s,size(%d,%d)", "VideoDecoder_ffmpeg_Qiv::Create", width, height);
  RouteFfmpegLog();
  CAutoLock lock(&g_decoderLock);
  Close();

  m_nCodecId = codecId == kCodecH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
  m_nPixFmt = AV_PIX_FMT_YUV420P;

  m_pCodec = avcodec_find_decoder(static_cast<AVCodecID>(m_nCodecId));
  if (!m_pCodec) {
    DebugOutput("解码器初始化错误(avcodec_find_decoder),导致解码器不能正常运行");
    Close();
    return -1;
  }
  m_nThreadCount = ChooseThreadCount(width, codecId, multiThread);
  // The library's decoder opens with the first unit: its context alone is
  // most of a megabyte, and a device whose stream no pane shows makes a
  // decoder but never decodes.
  mInitSuccess = true;
  return 0;
}

bool VideoDecoder_ffmpeg_Qiv::Open() {
  CAutoLock lock(&g_decoderLock);
  m_pFrame = av_frame_alloc();
  m_pRecvFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pFrame || !m_pRecvFrame || !m_pPacket) {
    DebugOutput("解码器初始化错误(avcodec_alloc_frame),导致解码器不能正常运行");
    return false;
  }

  int r = AVERROR(ENOMEM);
  m_pCodecCtx = avcodec_alloc_context3(m_pCodec);
  if (m_pCodecCtx) {
    m_pCodecCtx->codec_type = AVMEDIA_TYPE_VIDEO;
    m_pCodecCtx->codec_id = static_cast<AVCodecID>(m_nCodecId);
    m_pCodecCtx->width = 0;
    m_pCodecCtx->height = 0;
    m_pCodecCtx->pix_fmt = static_cast<AVPixelFormat>(m_nPixFmt);
    if (m_nThreadCount > 0) {
      m_pCodecCtx->thread_type = FF_THREAD_FRAME;
      m_pCodecCtx->thread_count = m_nThreadCount;
    }
    r = avcodec_open2(m_pCodecCtx, m_pCodec, nullptr);
  }
  if (r < 0) {
    char text[160];
    std::snprintf(text, sizeof(text), "解码器初始化错误(avcodec_open),导致解码器不能正常运行 %d", r);
    DebugOutput(text);
    return false;
  }
  return true;
}

int VideoDecoder_ffmpeg_Qiv::Close() {
  CAutoLock lock(&g_decoderLock);
  mInitSuccess = false;
  m_lastOutputInfo.Clear();
  avcodec_free_context(&m_pCodecCtx);  // also ends the frame threads
  av_frame_free(&m_pFrame);
  av_frame_free(&m_pRecvFrame);
  av_packet_free(&m_pPacket);
  av_frame_free(&m_pConverted);
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  m_bConvertFailReported = false;
  m_pCodec = nullptr;
  m_nCodecId = 0;
  m_nThreadCount = 0;
  return 0;
}

int VideoDecoder_ffmpeg_Qiv::Decode(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) {
  return DecodeFrame(data, len, out, false);
}

int VideoDecoder_ffmpeg_Qiv::DecodeOnce(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) {
  return DecodeFrame(data, len, out, true);
}

int VideoDecoder_ffmpeg_Qiv::ReceivePicture() {
  int r = avcodec_receive_frame(m_pCodecCtx, m_pRecvFrame);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
  if (r < 0) return r;
  // Keep the previous picture until a new one exists, so that the record of
  // the latest picture stays valid across frames without output.
  av_frame_unref(m_pFrame);
  av_frame_move_ref(m_pFrame, m_pRecvFrame);
  return 1;
}

// The send/receive interface takes each access unit once; the old "feed the
// same packet again when nothing came out" step is the receive that follows
// the send (feeding it again would decode the access unit twice).
int VideoDecoder_ffmpeg_Qiv::DecodeFrame(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out,
                                         bool once) {
  if (out) out->Clear();
  if (!data || len == 0 || !mInitSuccess || !out || len > INT_MAX) {
    if (once) CDT_TRACE(5)("mInitSuccess = %d,datalen = %d", mInitSuccess ? 1 : 0, static_cast<int>(len));
    return -1;
  }
  // A decoder that cannot open fails every unit from then on.
  if (m_pCodecCtx == nullptr && !Open()) {
    Close();
    return -1;
  }

  av_packet_unref(m_pPacket);
  m_pPacket->data = data;  // not reference counted: the library copies what it keeps
  m_pPacket->size = static_cast<int>(len);
  m_pPacket->stream_index = 0;
  m_pPacket->pts = 0;
  m_pPacket->dts = 0;
  // The H.265 test is made for H.264 streams as well; the flag is only a hint.
  m_pPacket->flags = (len > 4 && IsH265IFrame(data + 4)) ? AV_PKT_FLAG_KEY : 0;

  m_nGetPicture = 0;
  int n = avcodec_send_packet(m_pCodecCtx, m_pPacket);
  if (n == AVERROR(EAGAIN)) {
    // A picture is waiting: take it first, then the library accepts the unit.
    int got = ReceivePicture();
    if (got > 0) m_nGetPicture = 1;
    n = got < 0 ? got : avcodec_send_packet(m_pCodecCtx, m_pPacket);
  }
  if (n >= 0 && !m_nGetPicture) {
    int got = ReceivePicture();
    if (got > 0) m_nGetPicture = 1;
    if (got < 0) n = got;
  }
  m_pPacket->data = nullptr;
  m_pPacket->size = 0;

  if (n < 0 && !m_nGetPicture) {
    DebugOutput("Error while decoding frame", 5);
    CDT_TRACE(5)("len:%d,%d,data:%x,%x,%x", n, static_cast<int>(len), Byte(data, len, 2), Byte(data, len, 3),
                 Byte(data, len, 4));
    return -1;
  }
  if (!once && !m_nGetPicture) {
    CDT_TRACE(5)("len = %d,m_nGetPicture = %d,avpkt.flags = %d", n, m_nGetPicture, m_pPacket->flags);
  }
  if (m_nGetPicture && FillOutput(out)) {
    m_lastOutputInfo = *out;
    return 0;
  }
  CDT_TRACE(5)("nInputSize:%d,m_nGetPicture = %d,pInputBuffer:%x,%x,%x,%x,%x", static_cast<int>(len), 0,
               Byte(data, len, 0), Byte(data, len, 1), Byte(data, len, 2), Byte(data, len, 3), Byte(data, len, 4));
  return -1;
}

bool VideoDecoder_ffmpeg_Qiv::ConvertPicture() {
  const AVFrame* f = m_pFrame;
  const auto format = static_cast<AVPixelFormat>(f->format);
  // A full-range picture under a limited-range format name is handed to the
  // scaler under its full-range name: a same-format conversion would be a
  // plain copy that keeps the range.
  AVPixelFormat source = format;
  if (f->color_range == AVCOL_RANGE_JPEG) {
    if (format == AV_PIX_FMT_YUV420P) source = AV_PIX_FMT_YUVJ420P;
    if (format == AV_PIX_FMT_YUV422P) source = AV_PIX_FMT_YUVJ422P;
    if (format == AV_PIX_FMT_YUV444P) source = AV_PIX_FMT_YUVJ444P;
  }
  m_pSws = sws_getCachedContext(m_pSws, f->width, f->height, source, f->width, f->height, AV_PIX_FMT_YUV420P,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (m_pSws == nullptr) return false;
  // A range the stream states wins over the scaler's guess from the format.
  if (f->color_range != AVCOL_RANGE_UNSPECIFIED) {
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(m_pSws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0) {
      sws_setColorspaceDetails(m_pSws, invTable, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, table, 0, brightness,
                               contrast, saturation);
    }
  }
  if (m_pConverted == nullptr) m_pConverted = av_frame_alloc();
  if (m_pConverted == nullptr) return false;
  if (m_pConverted->width != f->width || m_pConverted->height != f->height || m_pConverted->data[0] == nullptr) {
    av_frame_unref(m_pConverted);
    m_pConverted->format = AV_PIX_FMT_YUV420P;
    m_pConverted->width = f->width;
    m_pConverted->height = f->height;
    if (av_frame_get_buffer(m_pConverted, 0) < 0) return false;
  } else if (av_frame_make_writable(m_pConverted) < 0) {
    return false;
  }
  return sws_scale(m_pSws, f->data, f->linesize, 0, f->height, m_pConverted->data, m_pConverted->linesize) ==
         f->height;
}

bool VideoDecoder_ffmpeg_Qiv::FillOutput(tagVideoDecodeOutputInfo* out) {
  const AVFrame* f = m_pFrame;
  out->Clear();
  if (!f->data[0] || f->width <= 0 || f->height <= 0) return false;
  // Callers read three 8-bit planes of limited-range 4:2:0; anything else is
  // converted first.
  const bool direct = f->format == AV_PIX_FMT_YUV420P && f->color_range != AVCOL_RANGE_JPEG && f->data[1] &&
                      f->data[2];
  if (!direct) {
    if (!ConvertPicture()) {
      if (!m_bConvertFailReported) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
        CDT_TRACE(3)("picture format cannot be converted, format=%s,size(%d,%d)", name != nullptr ? name : "?",
                     f->width, f->height);
        m_bConvertFailReported = true;
      }
      return false;
    }
    f = m_pConverted;
  }
  // The picture's own size: with frame threads the context may already hold the
  // size of a later unit.
  m_nWidth = f->width;
  m_nHeight = f->height;
  out->pData = f->data[0];
  out->nDataSize = static_cast<unsigned>(m_nWidth) * static_cast<unsigned>(m_nHeight) * 3u / 2u;
  out->nWidth = m_nWidth;
  out->nHeight = m_nHeight;
  out->pY = f->data[0];
  out->pU = f->data[1];
  out->pV = f->data[2];
  out->nYStride = f->linesize[0];
  out->nUStride = f->linesize[1];
  out->nVStride = f->linesize[2];
  // The conversion above keeps the matrix: the stream's own tells it.
  out->nColorMatrix = m_pFrame->colorspace == AVCOL_SPC_BT709 ? tagVideoDecodeOutputInfo::kMatrixBt709
                                                              : tagVideoDecodeOutputInfo::kMatrixBt601;
  return true;
}

int VideoDecoder_ffmpeg_Qiv::GetLastOutputInfo(tagVideoDecodeOutputInfo* out) {
  if (!out) return -1;
  out->Clear();
  if (!mInitSuccess || !m_lastOutputInfo.pY) return -1;
  *out = m_lastOutputInfo;
  return 0;
}

VideoDecoder* VideoDecoderFactory::CreateVideoDecoder() { return new (std::nothrow) VideoDecoder_ffmpeg_Qiv; }
