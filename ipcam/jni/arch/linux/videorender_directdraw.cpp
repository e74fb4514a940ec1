/*
 * Forwards the render interface to the drawing engine m_draw and turns its boolean results into 0
 * or -1. Init fixes the picture size that both Draw and DrawYV12 insist on; a picture of another
 * size is refused without reaching the engine. Stretch and margins pass straight through to the
 * engine.
 */
#include "videorender_directdraw.h"

#include <new>

int CVideoRender_DirectDraw::IsInited() { return m_draw.IsInited() ? 1 : 0; }

int CVideoRender_DirectDraw::Init(HWND hwnd, int width, int height) {
  // The size is kept even if the engine refuses, so later pictures of this size still pass the
  // check in Draw.
  m_nWidth = width;
  m_nHeight = height;
  return m_draw.InitDirectDraw(hwnd, width, height) ? 0 : -1;
}

int CVideoRender_DirectDraw::UnInit() {
  m_draw.ReleaseAll();
  return 0;
}

int CVideoRender_DirectDraw::Draw(tagVideoDecodeOutputInfo* info) {
  if (!info || info->nWidth <= 0 || info->nHeight <= 0) return -1;
  // A picture of another size than the renderer's: the caller rebuilds the
  // renderer at the picture's size.
  if (info->nWidth != m_nWidth || info->nHeight != m_nHeight) return -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (m_draw.DrawImageFromYUVBuf(0, info->pY, info->pU, info->pV, info->nYStride, info->nUStride,
                                   info->nVStride, info->nWidth, info->nHeight)) {
      return 0;
    }
  }
  return -1;
}

int CVideoRender_DirectDraw::DrawYV12(unsigned char* buf, int /*len*/, int width, int height) {
  if (!buf || width <= 0 || height <= 0 || width != m_nWidth || height != m_nHeight) return -1;
  // The planes are packed without row padding, U before V. For 640x480, luma takes 307200 bytes,
  // so U starts at 307200 and V at 384000.
  const size_t luma = static_cast<size_t>(width) * height;
  unsigned char* u = buf + luma;
  unsigned char* v = buf + luma * 5 / 4;
  return m_draw.DrawImageFromYUVBuf(0, buf, u, v, width, width / 2, width / 2, width, height) ? 0 : -1;
}

int CVideoRender_DirectDraw::Redraw() { return m_draw.Repaint() ? 0 : -1; }

int CVideoRender_DirectDraw::SetStretch(int stretch) {
  m_bStretch = stretch;
  m_draw.SetStretch(stretch);
  return 0;
}

int CVideoRender_DirectDraw::IsStretch() { return m_draw.IsStretch() ? 1 : 0; }

int CVideoRender_DirectDraw::SetMargins(int left, int top, int right, int bottom) {
  m_draw.SetMargins(left, top, right, bottom);
  return 0;
}

int CVideoRender_DirectDraw::SnapshotToFile(int, int, int, const char*, int) { return -1; }

// The result is null when memory runs out, as nothrow suppresses the exception.
std::unique_ptr<CVideoRenderBase> VideoRenderFactory::CreateVideoRender() {
  return std::unique_ptr<CVideoRenderBase>(new (std::nothrow) CVideoRender_DirectDraw());
}
