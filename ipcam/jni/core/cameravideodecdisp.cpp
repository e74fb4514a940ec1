/*
 * Decodes H.264 or H.265 frames and shows the pictures in a window, either at once or through a
 * queue that a timer empties. VideoDecodeDisplay decodes and draws in the same call. DecodeRender
 * paces its caller, decodes and hands the picture to QueuePicture, and OnTimerDraw later draws it
 * through DrawYuvImage. InitVideoDec has to succeed first, and both paths drop frames until a key
 * frame opens the gate. Renderer, queues and timer id are shared with the timer's tick under
 * m_csImages, which is taken again by nested calls and so must be re-entrant.
 */
#include "cameravideodecdisp.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "debugtrace.h"
#include "platform/mmtimer.h"
#include "shelltool.h"

namespace {

constexpr int kImageQueueLimit = 15;     // pictures the display may run behind
constexpr unsigned kDrawTimerMs = 100;   // one queued picture per tick
constexpr unsigned kPacingGapMs = 40;    // calls closer than this are a burst
constexpr unsigned kPacingSleepMs = 120; // how long a burst call waits

// The timer callback must match the platform's callback type exactly.
static_assert(std::is_same_v<unsigned long, uintptr_t>, "user values are pointer-sized");
static_assert(std::is_same_v<unsigned int, uint32_t>);

// Bytes the three planes of a picture take with its strides.
}  // namespace

CameraVideoDecDisp::CameraVideoDecDisp() : m_nImageBufferThreshhold(kImageQueueLimit) {}

// The timer goes first, so no tick can reach the decoder, the renderer or the buffers while they
// are freed. Every buffer sits in one of the two queues, so emptying both releases them all.
CameraVideoDecDisp::~CameraVideoDecDisp() {
  DestroyTimer();
  UnInitVideoDec();
  CAutoLock lock(&m_csImages);
  FreeImages(m_images);
  FreeImages(m_freeImages);
}

VideoDecoder* CameraVideoDecDisp::NewVideoDecoder() { return VideoDecoderFactory::CreateVideoDecoder(); }

// Gives up the factory's ownership; callers put the raw pointer into m_videoRender or pass it on.
CVideoRenderBase* CameraVideoDecDisp::NewVideoRender() { return VideoRenderFactory::CreateVideoRender().release(); }

int CameraVideoDecDisp::InitFailed(int error) {
  CDT_TRACE(5)("nError=%d", error);
  UnInitVideoDec();
  return 0;
}

// Returns 1 when decoder and renderer are both ready, else 0. A failure after the window check
// goes through InitFailed, which removes whatever was already built, so no half-made pair remains.
int CameraVideoDecDisp::InitVideoDec(HWND hwnd, int isH265, int width, int height) {
  if (!hwnd) return 0;
  // The drawing timer may run: decoder and renderer change under its lock.
  CAutoLock lock(&m_csImages);
  if (m_videoDecoder) UnInitVideoDec();
  m_videoDecoder.reset(NewVideoDecoder());
  if (!m_videoDecoder) return InitFailed(10);
  if (m_videoDecoder->Create(width, height, isH265 ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264, 0) != 0) {
    return InitFailed(11);
  }
  m_videoRender.reset(NewVideoRender());
  if (!m_videoRender) return InitFailed(20);
  if (m_videoRender->Init(hwnd, width, height) != 0) return InitFailed(21);
  // A new decoder has no reference pictures, so decoding has to begin at a key frame again.
  m_bGotIFrame = 0;
  m_hVideoWnd = hwnd;
  return 1;
}

// Leaves timer and queues alone: later ticks still move buffers to the free queue, but
// DrawYuvImage draws nothing without a renderer.
void CameraVideoDecDisp::UnInitVideoDec() {
  CAutoLock lock(&m_csImages);
  if (m_videoDecoder) {
    m_videoDecoder.reset();
  }
  if (m_videoRender) {
    m_videoRender.reset();
  }
}

int CameraVideoDecDisp::IsIFrame(int isH265, unsigned char* nal) {
  return isH265 ? VideoDecoder::IsH265IFrame(nal) : VideoDecoder::IsH264IFrame(nal);
}

void CameraVideoDecDisp::ResetIFrame() { m_bGotIFrame = 0; }

// A missing renderer gives -1, just like a failed redraw.
int CameraVideoDecDisp::Redraw() {
  CAutoLock lock(&m_csImages);
  return m_videoRender && m_videoRender->Redraw() == 0 ? 0 : -1;
}

// 1 when the frame may be decoded, 0 when it is dropped before a key frame.
// A frame too short to hold a NAL header never opens the gate.
int CameraVideoDecDisp::KeyFrameGate(int isH265, unsigned char* data, unsigned int len) {
  // The NAL header is read behind a four-byte prefix, hence more than 4 bytes. Once open, the gate
  // stays open without looking at further frames until something resets m_bGotIFrame.
  if (!m_bGotIFrame) m_bGotIFrame = (data && len > 4) ? IsIFrame(isH265, data + 4) : 0;
  return m_bGotIFrame;
}

// Returns 0 without a renderer or when it cannot be set up for a new size, -1 for a frame dropped
// at the gate, and 1 otherwise, even if decoding failed.
int CameraVideoDecDisp::VideoDecodeDisplay(int isH265, unsigned char* data, unsigned int len,
                                           tagVideoDecodeOutputInfo& info) {
  {
    CAutoLock lock(&m_csImages);
    if (!m_videoRender) return 0;
  }
  if (!KeyFrameGate(isH265, data, len)) return -1;
  int r = m_videoDecoder->DecodeOnce(data, len, &info);
  if (r != 0) {
    CDT_TRACE(5)("vumo video Decode error nLen=%d", len);
    return 1;
  }
  if (info.pData) {
    CAutoLock lock(&m_csImages);
    if (m_videoRender->GetWidth() != info.nWidth || m_videoRender->GetHeight() != info.nHeight) {
      m_videoRender->UnInit();
      if (m_videoRender->Init(m_hVideoWnd, info.nWidth, info.nHeight) != 0) return 0;
      // This picture is still drawn, but the frames after it wait for the next key frame.
      m_bGotIFrame = 0;
    }
    m_videoRender->Draw(&info);
  }
  return 1;
}

int CameraVideoDecDisp::DecodeRender(int isH265, unsigned char* data, unsigned int len, int /*reserved*/,
                                     tagVideoDecodeOutputInfo& info) {
  {
    CAutoLock lock(&m_csImages);
    if (!m_videoRender) return 0;
  }
  if (!m_bGotIFrame) {
    if (!KeyFrameGate(isH265, data, len)) return -1;
    // Makes the gap measured below nearly 0 for the frame that opens the gate, so that frame takes
    // the 120 ms wait.
    m_dwLastTick = CShellTool::GetTickCount();
  }
  m_dwPrevTick = m_dwLastTick;
  m_dwLastTick = CShellTool::GetTickCount();
  // The tick was stored before the sleep, so the next gap includes it. With back-to-back calls,
  // one sleeps 120 ms, the next sees a gap of about 120 and goes straight on, and the one after
  // may sleep again.
  if (m_dwLastTick - m_dwPrevTick < kPacingGapMs) CShellTool::Sleep(kPacingSleepMs);

  int r = m_videoDecoder->DecodeOnce(data, len, &info);
  if (r != 0) {
    CDT_TRACE(5)("ret = %d,m_videoRender = 0x%" PRIxPTR, r, reinterpret_cast<uintptr_t>(m_videoRender.get()));
  }
  if (r == 0 && info.pData) QueuePicture(info);
  return r;
}

void CameraVideoDecDisp::QueuePicture(const tagVideoDecodeOutputInfo& info) {
  bool empty;
  int threshold;
  {
    CAutoLock lock(&m_csImages);
    if (!m_videoRender || m_nImageBufferThreshhold <= 0) return;
    // The first picture starts the timer. If that fails, the threshold becomes 0 and later
    // pictures are turned away by the check above.
    if (m_nTimerId == 0 && CreateTimer(kDrawTimerMs) == 0) m_nImageBufferThreshhold = 0;
    threshold = m_nImageBufferThreshhold;
    // Buffers only move between the two queues, so both being empty means no batch has been
    // allocated yet.
    empty = m_images.empty() && m_freeImages.empty();
  }

  const size_t need = QueuedPicture::BytesFor(info);
  if (empty) {
    // One batch, recycled from then on; the timer only moves buffers between
    // the queues, so they stay empty until the batch is added.
    size_t size = static_cast<size_t>(info.nWidth) * info.nHeight * 3;
    // Padded strides can need more than three bytes per pixel.
    if (size < need) size = need;
    std::deque<ImageBuffer*> batch;
    // A threshold of 5 gives 7 buffers; 15 would give 17 and is capped at 15.
    const int count = threshold + 2 < kImageQueueLimit ? threshold + 2 : kImageQueueLimit;
    for (int i = 0; i < count; ++i) {
      auto* buf = new (std::nothrow) ImageBuffer;
      if (!buf) continue;
      if (!buf->Reserve(size)) {
        delete buf;
        continue;
      }
      batch.push_back(buf);
    }
    CAutoLock lock(&m_csImages);
    m_freeImages.insert(m_freeImages.end(), batch.begin(), batch.end());
  }

  CAutoLock lock(&m_csImages);
  // At the limit the oldest picture is drawn here, on the decoding thread, which also frees a
  // buffer for the new one.
  while (m_images.size() >= static_cast<size_t>(kImageQueueLimit)) {
    CDT_TRACE(6)("image queue is full");
    ImageBuffer* oldest = m_images.front();
    DrawYuvImage(oldest);
    m_images.pop_front();
    m_freeImages.push_back(oldest);
  }
  // With no free buffer the new picture is dropped.
  if (m_freeImages.empty() || m_nImageBufferThreshhold > kImageQueueLimit) return;
  ImageBuffer* buf = m_freeImages.front();
  // The stream grew: this buffer grows with it instead of dropping pictures.
  if (!buf->Reserve(need) || !buf->CopyFrom(info)) return;
  // Moved only after a successful copy, so a failure leaves the buffer in the free queue.
  m_freeImages.pop_front();
  m_images.push_back(buf);
}

void CameraVideoDecDisp::OnTimerDraw() {
  CAutoLock lock(&m_csImages);
  // While prefilling, nothing is drawn until the threshold is reached; after that the flag stays
  // cleared here, even if the queue runs dry.
  if (m_bPrefill && m_images.size() < static_cast<size_t>(m_nImageBufferThreshhold)) return;
  m_bPrefill = 0;
  if (!m_images.empty()) {
    ImageBuffer* oldest = m_images.front();
    DrawYuvImage(oldest);
    m_images.pop_front();
    m_freeImages.push_back(oldest);
  }
  // Catches up after a burst: with a threshold of 5 and 7 queued, the draw above leaves 6 and this
  // loop draws one more.
  while (m_nImageBufferThreshhold > 0 && m_images.size() > static_cast<size_t>(m_nImageBufferThreshhold)) {
    ImageBuffer* oldest = m_images.front();
    DrawYuvImage(oldest);
    m_images.pop_front();
    m_freeImages.push_back(oldest);
    CDT_TRACE(5)("m_nImageBufferThreshhold = %d, m_images.size() = %d", m_nImageBufferThreshhold,
                 static_cast<int>(m_images.size()));
  }
}

CVideoRenderBase* CameraVideoDecDisp::RemakeRender(int width, int height) {
  // The old renderer is destroyed before its successor is created for the same window. If none can
  // be made, m_videoRender stays empty and null is returned.
  m_videoRender.reset();
  m_videoRender.reset(static_cast<CVideoRenderBase*>(CreateVideoRender(CSize(width, height))));
  return m_videoRender.get();
}

// Callers hold m_csImages and keep ownership of the buffer; they recycle it whether or not it was
// drawn.
void CameraVideoDecDisp::DrawYuvImage(ImageBuffer* buf) {
  if (!m_videoRender || !m_videoDecoder || !buf) return;
  // The picture is drawn with the geometry it was queued with.
  if (m_videoRender->GetWidth() != buf->width || m_videoRender->GetHeight() != buf->height) {
    if (!RemakeRender(buf->width, buf->height)) return;
  }
  tagVideoDecodeOutputInfo info;
  buf->Describe(&info);
  // A failed draw is retried once, with a new renderer if the size no longer matches.
  if (m_videoRender->Draw(&info) == -1) {
    if (m_videoRender->GetWidth() != buf->width || m_videoRender->GetHeight() != buf->height) {
      if (!RemakeRender(buf->width, buf->height)) return;
    }
    m_videoRender->Draw(&info);
  }
}

// The caller owns the result. It must be cast back to CVideoRenderBase*, the exact type converted
// to void* here.
void* CameraVideoDecDisp::CreateVideoRender(CSize size) {
  CAutoLock lock(&m_csImages);
  if (!m_hVideoWnd) return nullptr;
  CVideoRenderBase* render = NewVideoRender();
  if (render) render->Init(m_hVideoWnd, size.cx, size.cy);
  return render;
}

unsigned int CameraVideoDecDisp::CreateTimer(unsigned int delay) {
  platform::timeBeginPeriod(1);
  unsigned int id = platform::timeSetEvent(delay, 1, TimerHandler, reinterpret_cast<uintptr_t>(this),
                                           platform::TIME_PERIODIC);
  // The raised timer resolution is given back at once on failure; otherwise DestroyTimer does it,
  // keeping the calls paired.
  if (id == 0) platform::timeEndPeriod(1);
  CAutoLock lock(&m_csImages);
  m_nTimerId = id;
  return id;
}

void CameraVideoDecDisp::DestroyTimer() {
  unsigned int id;
  {
    CAutoLock lock(&m_csImages);
    id = m_nTimerId;
    // Clearing the id under the lock makes a second call return early, so the timer is killed
    // once.
    m_nTimerId = 0;
  }
  if (id == 0) return;
  // Killed outside the lock: the kill waits for a tick that may be waiting for it.
  platform::timeKillEvent(id);
  platform::timeEndPeriod(1);
}

void CameraVideoDecDisp::TimerHandler(unsigned int /*id*/, unsigned int /*msg*/, unsigned long user,
                                      unsigned long /*dw1*/, unsigned long /*dw2*/) {
  // The user value is the object pointer CreateTimer passed, so the object must outlive its timer.
  if (user) reinterpret_cast<CameraVideoDecDisp*>(user)->OnTimerDraw();
}

size_t CameraVideoDecDisp::GetQueuedImageCount() {
  CAutoLock lock(&m_csImages);
  return m_images.size();
}

size_t CameraVideoDecDisp::GetFreeImageCount() {
  CAutoLock lock(&m_csImages);
  return m_freeImages.size();
}

void CameraVideoDecDisp::FreeImages(std::deque<ImageBuffer*>& images) {
  for (ImageBuffer* buf : images) delete buf;
  images.clear();
}
