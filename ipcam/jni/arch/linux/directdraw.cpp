#include "directdraw.h"

#include <algorithm>
#include <cstring>

#include "debugtrace.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// Surfaces larger than this on a side are refused (no display shows them).
constexpr int kMaxSide = 16384;
constexpr int kAlign = 64;

int AlignUp(int v, int a) { return (v + a - 1) / a * a; }

// Grows an av_malloc buffer to `need` bytes; false (buffer gone) when out of memory.
bool Reserve(uint8_t*& buf, size_t& have, size_t need) {
  if (need <= have) return true;
  av_freep(&buf);
  have = 0;
  buf = static_cast<uint8_t*>(av_malloc(need));
  if (!buf) return false;
  have = need;
  return true;
}

}  // namespace

CDIRECTXDraw::~CDIRECTXDraw() {
  CAutoLock lock(&m_csLock);
  if (!m_bClosing) {
    m_bClosing = 1;
    ReleaseSurface();
  }
}

int CDIRECTXDraw::IsDesktopLocked() {
  if (!platform::IsDesktopLocked()) return 0;
  CDT_TRACE(5)("Desktop  locked");
  return 1;
}

int CDIRECTXDraw::IsScreenSaverRunning() { return platform::IsScreenSaverRunning() ? 1 : 0; }

int CDIRECTXDraw::InitDirectDraw(HWND hwnd, int width, int height, int /*reserved*/) {
  CAutoLock lock(&m_csLock);
  if (IsDesktopLocked() || IsScreenSaverRunning()) {
    if (m_nWidth == 0 && m_nHeight == 0) {
      m_hWnd = hwnd;
      m_nVideoWidth = width;
      m_nVideoHeight = height;
    }
    return 0;
  }
  CDT_TRACE(5)("CDIRECTXDraw::InitDirectDraw (%d, %d)\n", width, height);
  m_hWnd = hwnd;
  m_nVideoWidth = width;
  m_nVideoHeight = height;
  m_nWidth = width;
  m_nHeight = height;
  if (!CreateSurface(hwnd, width, height)) return 0;
  m_bInited = 1;
  return 1;
}

int CDIRECTXDraw::CreateSurface(HWND hwnd, int width, int height) {
  ReleaseSurface();
  if (!platform::IsWindow(hwnd) || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    CDT_TRACE(3)("CDIRECTXDraw::CreateSurface failed,hwnd=%u,size(%d,%d)", hwnd, width, height);
    return 0;
  }
  m_nBackYPitch = AlignUp(width, kAlign);
  m_nBackCPitch = AlignUp((width + 1) / 2, kAlign);
  const size_t ySize = static_cast<size_t>(m_nBackYPitch) * height;
  const size_t cSize = static_cast<size_t>(m_nBackCPitch) * ((height + 1) / 2);
  m_pBack = static_cast<uint8_t*>(av_malloc(ySize + 2 * cSize));
  if (!m_pBack) {
    CDT_TRACE(3)("CDIRECTXDraw::CreateSurface out of memory,size(%d,%d)", width, height);
    return 0;
  }
  // Black until the first picture arrives.
  std::memset(m_pBack, 16, ySize);
  std::memset(m_pBack + ySize, 128, 2 * cSize);
  UpdateDestRect();
  return 1;
}

void CDIRECTXDraw::ReleaseSurface() {
  av_freep(&m_pBack);
  av_freep(&m_pRgb);
  m_nRgbBytes = 0;
  av_freep(&m_pSmall);
  m_nSmallBytes = 0;
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
}

int CDIRECTXDraw::ReleaseAll() {
  CAutoLock lock(&m_csLock);
  ReleaseSurface();
  m_bDrawing = 0;
  return 1;
}

int CDIRECTXDraw::Reinit() {
  CAutoLock lock(&m_csLock);
  ReleaseSurface();
  m_bDrawing = 0;
  return InitDirectDraw(m_hWnd, m_nVideoWidth, m_nVideoHeight);
}

// Decoders pad rows to their own alignment (704 comes with 768), so any row
// pitch that holds a whole row is accepted.
bool CDIRECTXDraw::StridesAccepted(int nYStride, int uStride, int vStride) const {
  const int chroma = (m_nWidth + 1) / 2;
  return nYStride >= m_nWidth && uStride >= chroma && vStride >= chroma;
}

int CDIRECTXDraw::DrawImageFromYUVBuf(int /*reserved*/, const BYTE* y, const BYTE* u, const BYTE* v, int nYStride,
                                      int uStride, int vStride, int width, int height) {
  CAutoLock lock(&m_csLock);
  if (!y || !u || !v) return 0;
  const auto sizeDiffers = [&] { return width > 0 && height > 0 && (width != m_nWidth || height != m_nHeight); };
  if (m_bInited && !StridesAccepted(nYStride, uStride, vStride)) {
    CDT_TRACE(3)("DrawImageFromYUVBuf invalid width,m_nWidth=%d,nYStride=%d", m_nWidth, nYStride);
    return 0;
  }
  if (m_bInited && sizeDiffers()) {
    CDT_TRACE(3)("DrawImageFromYUVBuf picture %dx%d on a %dx%d surface", width, height, m_nWidth, m_nHeight);
    return 0;
  }
  if (!m_bInited) {
    if (!InitDirectDraw(m_hWnd, m_nVideoWidth, m_nVideoHeight)) return 0;
    // Set up just now for the remembered size: the picture must fit it.
    if (!StridesAccepted(nYStride, uStride, vStride)) {
      CDT_TRACE(3)("DrawImageFromYUVBuf invalid width,m_nWidth=%d,nYStride=%d", m_nWidth, nYStride);
      return 0;
    }
    if (sizeDiffers()) return 0;
  }
  if (!SurfaceLive()) {
    CDT_TRACE(5)("D3D 不可用，使用DirectDraw");
    Reinit();
    if (!SurfaceLive()) return 0;
  }
  if (m_bClosing) return 1;

  m_bDrawing = 1;
  CopyToBack(y, u, v, nYStride, uStride, vStride);
  UpdateDestRect();
  bool shown = Blit();
  m_bDrawing = 0;
  if (!shown) {
    int bRes = Reinit();
    CDT_TRACE(5)("CDIRECTXDraw::DrawImageD3D Failed and InitDirectDraw Again bRes = %d", bRes);
    return 0;
  }
  return 1;
}

void CDIRECTXDraw::CopyToBack(const BYTE* y, const BYTE* u, const BYTE* v, int nYStride, int uStride,
                              int vStride) {
  const int cw = (m_nWidth + 1) / 2;
  const int ch = (m_nHeight + 1) / 2;
  uint8_t* dy = m_pBack;
  uint8_t* dv = m_pBack + static_cast<size_t>(m_nBackYPitch) * m_nHeight;
  uint8_t* du = dv + static_cast<size_t>(m_nBackCPitch) * ch;
  for (int r = 0; r < m_nHeight; ++r) {
    std::memcpy(dy + static_cast<size_t>(r) * m_nBackYPitch, y + static_cast<ptrdiff_t>(r) * nYStride, m_nWidth);
  }
  for (int r = 0; r < ch; ++r) {
    std::memcpy(dv + static_cast<size_t>(r) * m_nBackCPitch, v + static_cast<ptrdiff_t>(r) * vStride, cw);
    std::memcpy(du + static_cast<size_t>(r) * m_nBackCPitch, u + static_cast<ptrdiff_t>(r) * uStride, cw);
  }
}

void CDIRECTXDraw::UpdateDestRect() {
  RECT rc;
  if (!platform::GetClientRect(m_hWnd, &rc)) rc = RECT{};
  rc.left += 2, rc.top += 2, rc.right -= 2, rc.bottom -= 2;
  rc.left += m_rcMargin.left, rc.top += m_rcMargin.top;
  rc.right -= m_rcMargin.right, rc.bottom -= m_rcMargin.bottom;
  if (!m_bStretch && rc.Width() >= m_nVideoWidth && rc.Height() >= m_nVideoHeight) {
    const int dx = (rc.Width() - m_nVideoWidth) / 2;
    const int dy = (rc.Height() - m_nVideoHeight) / 2;
    rc.left += dx, rc.right -= dx, rc.top += dy, rc.bottom -= dy;
  }
  m_rcDest = rc;
}

// The zoom rectangle clipped to the picture (a zoom set for another picture
// size must not read outside the surface); the whole picture when empty.
CDIRECTXDraw::RECT CDIRECTXDraw::SourceRect() const {
  RECT whole{0, 0, m_nWidth, m_nHeight};
  if (m_rcZoom.IsEmpty()) return whole;
  RECT rc{std::max(m_rcZoom.left, 0), std::max(m_rcZoom.top, 0), std::min(m_rcZoom.right, m_nWidth),
          std::min(m_rcZoom.bottom, m_nHeight)};
  return rc.IsEmpty() ? whole : rc;
}

bool CDIRECTXDraw::Blit() {
  if (!platform::IsWindow(m_hWnd)) return false;
  // Nothing to show in: a window too small for a picture, or one that no pane
  // shows yet. The picture stays in the surface for a later Repaint.
  if (m_rcDest.IsEmpty() || !platform::HasFrameSink(m_hWnd)) return true;

  const RECT src = SourceRect();
  const int dw = m_rcDest.Width();
  const int dh = m_rcDest.Height();
  // Rows padded to whole vector widths: libswscale's SIMD conversion of an
  // unscaled picture writes whole groups of pixels and, given a tight row,
  // leaves the last few pixels of each row unwritten.
  const int stride = AlignUp(dw * 4, kAlign);
  if (!Reserve(m_pRgb, m_nRgbBytes, static_cast<size_t>(stride) * dh)) return false;

  const int ch = (m_nHeight + 1) / 2;
  const uint8_t* y = m_pBack;
  const uint8_t* v = m_pBack + static_cast<size_t>(m_nBackYPitch) * m_nHeight;
  const uint8_t* u = v + static_cast<size_t>(m_nBackCPitch) * ch;
  // Zoom corners are multiples of 4 (or the clip of such), so chroma offsets are exact halves.
  const uint8_t* planes[4] = {y + static_cast<size_t>(src.top) * m_nBackYPitch + src.left,
                              u + static_cast<size_t>(src.top / 2) * m_nBackCPitch + src.left / 2,
                              v + static_cast<size_t>(src.top / 2) * m_nBackCPitch + src.left / 2, nullptr};
  int strides[4] = {m_nBackYPitch, m_nBackCPitch, m_nBackCPitch, 0};
  int sw = src.Width(), sh = src.Height();
  // A general resampling filter costs several times the colour conversion:
  // shrink the planes first, then convert at the destination size.
  const int dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
  if (m_lumaScaler.Prepare(sw, sh, dw, dh) && m_chromaScaler.Prepare((sw + 1) / 2, (sh + 1) / 2, dcw, dch)) {
    const int ys = AlignUp(dw, kAlign), cs = AlignUp(dcw, kAlign);
    if (!Reserve(m_pSmall, m_nSmallBytes, static_cast<size_t>(ys) * dh + 2 * static_cast<size_t>(cs) * dch)) {
      return false;
    }
    uint8_t* small[3] = {m_pSmall, m_pSmall + static_cast<size_t>(ys) * dh,
                         m_pSmall + static_cast<size_t>(ys) * dh + static_cast<size_t>(cs) * dch};
    m_lumaScaler.Scale(planes[0], strides[0], small[0], ys);
    m_chromaScaler.Scale(planes[1], strides[1], small[1], cs);
    m_chromaScaler.Scale(planes[2], strides[2], small[2], cs);
    for (int i = 0; i < 3; ++i) planes[i] = small[i];
    strides[0] = ys, strides[1] = strides[2] = cs;
    sw = dw, sh = dh;
  }
  m_pSws = sws_getCachedContext(m_pSws, sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
  if (!m_pSws) return false;
  uint8_t* dst[4] = {m_pRgb, nullptr, nullptr, nullptr};
  const int dstStrides[4] = {stride, 0, 0, 0};
  if (sws_scale(m_pSws, planes, strides, 0, sh, dst, dstStrides) != dh) return false;

  platform::FrameBGRA frame;
  frame.pixels = m_pRgb;
  frame.width = dw;
  frame.height = dh;
  frame.stride = stride;
  frame.dest = m_rcDest;
  return platform::PresentFrame(m_hWnd, frame);
}

int CDIRECTXDraw::Repaint() {
  CAutoLock lock(&m_csLock);
  if (!SurfaceLive()) return 0;
  if (m_bClosing) return 1;
  m_bDrawing = 1;
  UpdateDestRect();
  bool shown = Blit();
  m_bDrawing = 0;
  return shown ? 1 : 0;
}

int CDIRECTXDraw::SetVideoZoomRect(RECT rc) {
  CAutoLock lock(&m_csLock);
  if (rc.IsEmpty()) {
    m_rcZoom = RECT{};
    return 1;
  }
  const int w = rc.Width();
  const int h = rc.Height();
  if (rc.left < 0 || rc.top < 0 || w <= 0 || w > m_nVideoWidth || h <= 0 || h > m_nVideoHeight) return 0;
  RECT z;
  z.left = rc.left & ~3;
  z.top = rc.top & ~3;
  z.right = z.left + (w & ~3);
  z.bottom = z.top + (h & ~3);
  m_rcZoom = z;
  InitDirectDraw(m_hWnd, m_nVideoWidth, m_nVideoHeight);
  CDT_TRACE(5)("CDIRECTXDraw::SetVideoZoomRect (%d, %d, %d, %d)", z.left, z.top, z.right, z.bottom);
  return 1;
}

// The option setters take the lock as well: the drawing thread reads them
// while it computes the destination.
int CDIRECTXDraw::SetStretch(int stretch) {
  CAutoLock lock(&m_csLock);
  if (stretch != m_bStretch) {
    m_bStretch = stretch;
    ClearWindow();
  }
  return 1;
}

// Paints the whole drawing area black, so that the part a centred picture no
// longer covers does not keep old pixels.
void CDIRECTXDraw::ClearWindow() {
  CAutoLock lock(&m_csLock);
  if (!SurfaceLive() || !platform::HasFrameSink(m_hWnd)) return;
  RECT rc;
  if (!platform::GetClientRect(m_hWnd, &rc) || rc.IsEmpty()) return;
  const size_t need = static_cast<size_t>(rc.Width()) * rc.Height() * 4;
  if (!Reserve(m_pRgb, m_nRgbBytes, need)) return;
  for (size_t i = 0; i < need; i += 4) m_pRgb[i] = m_pRgb[i + 1] = m_pRgb[i + 2] = 0, m_pRgb[i + 3] = 0xFF;
  platform::FrameBGRA frame{m_pRgb, rc.Width(), rc.Height(), rc.Width() * 4, rc};
  platform::PresentFrame(m_hWnd, frame);
}

int CDIRECTXDraw::SetMargins(int left, int top, int right, int bottom) {
  CAutoLock lock(&m_csLock);
  m_rcMargin = RECT{left, top, right, bottom};
  return 1;
}
