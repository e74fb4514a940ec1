#include "directdraw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bgraconverter.h"
#include "debugtrace.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// Surfaces larger than this on a side are refused (no display shows them).
constexpr int kMaxSide = 16384;
constexpr int kAlign = 64;
// libswscale's vector conversion reads rows in whole groups of pixels: a
// caller's row must hold the picture's width rounded up to this, or its rows
// are copied into padded ones first.
constexpr int kReadGroup = 16;

int AlignUp(int v, int a) { return (v + a - 1) / a * a; }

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
  // Buffers come with the first picture; Repaint shows black until then.
  m_bSurface = 1;
  UpdateDestRect();
  return 1;
}

void CDIRECTXDraw::ReleaseSurface() {
  m_bSurface = 0;
  m_rgb.Release();
  m_nRgbWidth = m_nRgbHeight = m_nRgbStride = 0;
  m_scaled.Release();
  m_small.Release();
  m_padded.Release();
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  sws_freeContext(m_pRepaintSws);
  m_pRepaintSws = nullptr;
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
  UpdateDestRect();
  bool shown = Blit(y, u, v, nYStride, uStride, vStride);
  m_bDrawing = 0;
  if (!shown) {
    int bRes = Reinit();
    CDT_TRACE(5)("CDIRECTXDraw::DrawImageD3D Failed and InitDirectDraw Again bRes = %d", bRes);
    return 0;
  }
  return 1;
}

// The largest centred part of rc with the shape of src: bars above and below
// or left and right, so a round object stays round.
void CDIRECTXDraw::FitAspect(const RECT& src, RECT* rc) {
  const int64_t sw = src.Width(), sh = src.Height(), w = rc->Width(), h = rc->Height();
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  if (w * sh > h * sw) {
    const int fw = static_cast<int>(h * sw / sh);
    rc->left += static_cast<int>((w - fw) / 2);
    rc->right = rc->left + fw;
  } else {
    const int fh = static_cast<int>(w * sh / sw);
    rc->top += static_cast<int>((h - fh) / 2);
    rc->bottom = rc->top + fh;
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
  } else if (platform::KeepsAspect(m_hWnd)) {
    FitAspect(SourceRect(), &rc);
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

bool CDIRECTXDraw::Blit(const BYTE* y, const BYTE* u, const BYTE* v, int nYStride, int uStride, int vStride) {
  if (!platform::IsWindow(m_hWnd)) return false;
  const RECT src = SourceRect();
  // Zoom corners are multiples of 4 (or the clip of such), so chroma offsets are exact halves.
  const uint8_t* planes[3] = {y + static_cast<ptrdiff_t>(src.top) * nYStride + src.left,
                              u + static_cast<ptrdiff_t>(src.top / 2) * uStride + src.left / 2,
                              v + static_cast<ptrdiff_t>(src.top / 2) * vStride + src.left / 2};
  int strides[3] = {nYStride, uStride, vStride};
  const int cw = (src.Width() + 1) / 2;
  const bool readable = src.left + AlignUp(src.Width(), kReadGroup) <= nYStride &&
                        src.left / 2 + AlignUp(cw, kReadGroup) <= std::min(uStride, vStride);
  // Nothing to show in (a window too small for a picture, or one that no
  // pane shows yet): the picture is kept at its own size for a later Repaint.
  const bool show = !m_rcDest.IsEmpty() && platform::HasFrameSink(m_hWnd);
  const int dw = show ? m_rcDest.Width() : src.Width();
  const int dh = show ? m_rcDest.Height() : src.Height();
  if (!Convert(planes, strides, readable, src.Width(), src.Height(), dw, dh)) return false;
  return !show || Present(m_rgb.Data(), m_nRgbWidth, m_nRgbHeight, m_nRgbStride);
}

bool CDIRECTXDraw::CopyPadded(const uint8_t* planes[3], int strides[3], int width, int height) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int ys = AlignUp(width, kAlign), cs = AlignUp(cw, kAlign);
  if (!m_padded.Reserve(static_cast<size_t>(ys) * height + 2 * static_cast<size_t>(cs) * ch)) return false;
  uint8_t* const base = m_padded.Data();
  uint8_t* out[3] = {base, base + static_cast<size_t>(ys) * height,
                     base + static_cast<size_t>(ys) * height + static_cast<size_t>(cs) * ch};
  const int pitch[3] = {ys, cs, cs}, rows[3] = {height, ch, ch}, bytes[3] = {width, cw, cw};
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < rows[p]; ++r)
      std::memcpy(out[p] + static_cast<size_t>(r) * pitch[p],
                  planes[p] + static_cast<ptrdiff_t>(r) * strides[p], bytes[p]);
    planes[p] = out[p];
    strides[p] = pitch[p];
  }
  return true;
}

bool CDIRECTXDraw::Convert(const uint8_t* const source[3], const int sourceStrides[3], bool readable, int sw,
                           int sh, int dw, int dh) {
  m_nRgbWidth = 0;
  // Rows padded to whole vector widths: libswscale's SIMD conversion of an
  // unscaled picture writes whole groups of pixels and, given a tight row,
  // leaves the last few pixels of each row unwritten.
  const int stride = AlignUp(dw * 4, kAlign);
  if (!m_rgb.Reserve(static_cast<size_t>(stride) * dh)) return false;

  const uint8_t* planes[4] = {source[0], source[1], source[2], nullptr};
  int strides[4] = {sourceStrides[0], sourceStrides[1], sourceStrides[2], 0};
  // A general resampling filter costs several times the colour conversion:
  // shrink the planes first, then convert at the destination size.
  const int dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
  if (m_lumaScaler.Prepare(sw, sh, dw, dh) && m_chromaScaler.Prepare((sw + 1) / 2, (sh + 1) / 2, dcw, dch)) {
    const int ys = AlignUp(dw, kAlign), cs = AlignUp(dcw, kAlign);
    if (!m_small.Reserve(static_cast<size_t>(ys) * dh + 2 * static_cast<size_t>(cs) * dch)) return false;
    uint8_t* const base = m_small.Data();
    uint8_t* small[3] = {base, base + static_cast<size_t>(ys) * dh,
                         base + static_cast<size_t>(ys) * dh + static_cast<size_t>(cs) * dch};
    m_lumaScaler.Scale(planes[0], strides[0], small[0], ys);
    m_chromaScaler.Scale(planes[1], strides[1], small[1], cs);
    m_chromaScaler.Scale(planes[2], strides[2], small[2], cs);
    for (int i = 0; i < 3; ++i) planes[i] = small[i];
    strides[0] = ys, strides[1] = strides[2] = cs;
    sw = dw, sh = dh;
    readable = true;  // rows padded to kAlign
  }
  if (sw == dw && sh == dh && CBgraConverter::Available()) {
    CBgraConverter::Convert(planes, strides, dw, dh, m_rgb.Data(), stride);
  } else if (!ConvertWithSws(planes, strides, readable, sw, sh, dw, dh, stride)) {
    return false;
  }
  m_nRgbWidth = dw;
  m_nRgbHeight = dh;
  m_nRgbStride = stride;
  return true;
}

bool CDIRECTXDraw::ConvertWithSws(const uint8_t* planes[4], int strides[4], bool readable, int sw, int sh, int dw,
                                  int dh, int stride) {
  if (!readable && !CopyPadded(planes, strides, sw, sh)) return false;
  m_pSws = sws_getCachedContext(m_pSws, sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
  if (!m_pSws) return false;
  uint8_t* dst[4] = {m_rgb.Data(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {stride, 0, 0, 0};
  return sws_scale(m_pSws, planes, strides, 0, sh, dst, dstStrides) == dh;
}

bool CDIRECTXDraw::PresentKept() {
  if (!platform::IsWindow(m_hWnd)) return false;
  if (m_rcDest.IsEmpty() || !platform::HasFrameSink(m_hWnd)) return true;
  const int dw = m_rcDest.Width();
  const int dh = m_rcDest.Height();
  const int stride = AlignUp(dw * 4, kAlign);
  if (m_nRgbWidth == 0) {
    // No picture yet: black.
    if (!m_scaled.Reserve(static_cast<size_t>(stride) * dh)) return false;
    uint8_t* const black = m_scaled.Data();
    for (size_t i = 0; i < static_cast<size_t>(stride) * dh; i += 4)
      black[i] = black[i + 1] = black[i + 2] = 0, black[i + 3] = 0xFF;
    return Present(black, dw, dh, stride);
  }
  if (dw == m_nRgbWidth && dh == m_nRgbHeight) return Present(m_rgb.Data(), dw, dh, m_nRgbStride);
  if (!m_scaled.Reserve(static_cast<size_t>(stride) * dh)) return false;
  m_pRepaintSws = sws_getCachedContext(m_pRepaintSws, m_nRgbWidth, m_nRgbHeight, AV_PIX_FMT_BGRA, dw, dh,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_pRepaintSws) return false;
  const uint8_t* src[4] = {m_rgb.Data(), nullptr, nullptr, nullptr};
  const int srcStrides[4] = {m_nRgbStride, 0, 0, 0};
  uint8_t* dst[4] = {m_scaled.Data(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {stride, 0, 0, 0};
  if (sws_scale(m_pRepaintSws, src, srcStrides, 0, m_nRgbHeight, dst, dstStrides) != dh) return false;
  return Present(m_scaled.Data(), dw, dh, stride);
}

bool CDIRECTXDraw::Present(const uint8_t* pixels, int width, int height, int stride) {
  platform::FrameBGRA frame;
  frame.pixels = pixels;
  frame.width = width;
  frame.height = height;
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
  bool shown = PresentKept();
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
  // Not in the kept picture's buffer: Repaint still shows that one.
  const size_t need = static_cast<size_t>(rc.Width()) * rc.Height() * 4;
  if (!m_scaled.Reserve(need)) return;
  uint8_t* const black = m_scaled.Data();
  for (size_t i = 0; i < need; i += 4) black[i] = black[i + 1] = black[i + 2] = 0, black[i + 3] = 0xFF;
  platform::FrameBGRA frame{black, rc.Width(), rc.Height(), rc.Width() * 4, rc};
  platform::PresentFrame(m_hWnd, frame);
}

int CDIRECTXDraw::SetMargins(int left, int top, int right, int bottom) {
  CAutoLock lock(&m_csLock);
  m_rcMargin = RECT{left, top, right, bottom};
  return 1;
}
