#pragma once
// The drawing engine: shows decoded 4:2:0 pictures in one window on a software
// surface. A picture is converted once, straight from the caller's planes, into
// BGRA at the destination rectangle (downscaled plane by plane with
// CPlaneScaler, then converted at the small size with CBgraConverter, which
// converts a picture shown at its own size too; anything else bilinear
// through libswscale) and presented to the window's frame sink. The converted
// picture is kept for Repaint, which presents it again (scaled when the
// destination changed size). A failed present tears the surface down and sets
// it up again; set-up is refused while the desktop is locked or the screen
// saver runs, and retried with the following pictures.
#include <cstdint>

#include "StrivoExport.h"
#include "autolock.h"
#include "picturememory.h"
#include "planescaler.h"
#include "platform/winmsg.h"

struct SwsContext;

class STRIVO_API CDIRECTXDraw {
 public:
  using BYTE = uint8_t;
  using RECT = platform::Rect;

  CDIRECTXDraw() = default;
  ~CDIRECTXDraw();
  CDIRECTXDraw(const CDIRECTXDraw&) = delete;
  CDIRECTXDraw& operator=(const CDIRECTXDraw&) = delete;

  // Sets up the surface for pictures of width x height in hwnd. 1, or 0 when
  // refused (locked desktop, screen saver, no such window, bad size).
  int InitDirectDraw(HWND hwnd, int width, int height, int reserved = 0);
  // Draws one picture. 1 on success (also after the destructor started, then
  // without drawing); 0 when refused (luma stride below the width, chroma
  // strides below half of it), when set-up is impossible, or when the present
  // failed (the engine then set itself up again: draw the picture once more).
  // With a picture size (width, height > 0), a picture of another size than
  // the surface is refused too: only the picture's own rows are ever read.
  int DrawImageFromYUVBuf(int reserved, const BYTE* y, const BYTE* u, const BYTE* v, int nYStride, int uStride,
                          int vStride, int width = 0, int height = 0);
  // Shows the last picture again at the current destination (black before
  // the first picture of a surface): 1, or 0 without a surface or when the
  // present failed.
  int Repaint();
  // Source rectangle inside the picture; an empty one shows the whole picture.
  // 1, or 0 when refused.
  int SetVideoZoomRect(RECT rc);
  int SetStretch(int stretch);
  int SetMargins(int left, int top, int right, int bottom);
  // Releases the surface; the owner calls it when no draw of this engine runs.
  int ReleaseAll();
  // Releases everything and sets up again for the remembered window and size.
  int Reinit();

  int IsInited() const { return m_bInited; }
  int IsStretch() const { return m_bStretch; }
  RECT GetZoomRect() const { return m_rcZoom; }
  // The destination of the last blit, in client coordinates.
  RECT GetDestRect() const { return m_rcDest; }

 private:
  int IsDesktopLocked();
  int IsScreenSaverRunning();
  int CreateSurface(HWND hwnd, int width, int height);
  void ReleaseSurface();
  bool SurfaceLive() const { return m_bSurface != 0; }
  bool StridesAccepted(int nYStride, int uStride, int vStride) const;
  void UpdateDestRect();
  static void FitAspect(const RECT& src, RECT* rc);
  RECT SourceRect() const;
  // Converts the picture's source rectangle into the kept BGRA picture, at
  // m_rcDest's size when it will be presented, else at its own size; then
  // presents it. False when the window is gone, memory ran out or the sink
  // refused the picture.
  bool Blit(const BYTE* y, const BYTE* u, const BYTE* v, int nYStride, int uStride, int vStride);
  // Copies rows too short for libswscale's reads into padded ones and points
  // planes and strides there; false when out of memory.
  bool CopyPadded(const uint8_t* planes[3], int strides[3], int width, int height);
  // Converts sw x sh planes into the kept BGRA picture at dw x dh. `readable`:
  // the planes' rows hold the width rounded up to libswscale's read groups
  // (else they are copied first, when libswscale reads them).
  bool Convert(const uint8_t* const planes[3], const int strides[3], bool readable, int sw, int sh, int dw, int dh);
  bool ConvertWithSws(const uint8_t* planes[4], int strides[4], bool readable, int sw, int sh, int dw, int dh,
                      int stride);
  // Presents the kept picture at m_rcDest, scaled when its size differs;
  // black when no picture was kept. True when nothing is to be shown.
  bool PresentKept();
  bool Present(const uint8_t* pixels, int width, int height, int stride);
  void ClearWindow();

  int m_bStretch = 1;
  RECT m_rcZoom;
  HWND m_hWnd = 0;
  RECT m_rcDest;
  RECT m_rcMargin;
  int m_nVideoWidth = 720;
  int m_nVideoHeight = 576;
  int m_bDrawing = 0;
  int m_bClosing = 0;
  CCriticalSectionEx m_csLock;  // guards everything below and the draw path
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_bInited = 0;  // set by the first successful set-up, never cleared

  // The software surface (one resource set).
  int m_bSurface = 0;
  CPictureMemory m_rgb;  // the kept BGRA picture, handed to the sink
  int m_nRgbWidth = 0;  // 0: no picture kept
  int m_nRgbHeight = 0;
  int m_nRgbStride = 0;
  SwsContext* m_pSws = nullptr;
  CPictureMemory m_scaled;  // the kept picture at another size, for Repaint
  SwsContext* m_pRepaintSws = nullptr;
  CPlaneScaler m_lumaScaler;
  CPlaneScaler m_chromaScaler;
  CPictureMemory m_small;   // the downscaled I420 picture
  CPictureMemory m_padded;  // a picture whose rows were too short, copied
};
