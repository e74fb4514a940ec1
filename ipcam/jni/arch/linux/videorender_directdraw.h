#pragma once
// The renderer that the camera paths create for a video window: the render
// interface mapped onto one software drawing engine.
#include "directdraw.h"
#include "videorenderbase.h"

class STRIVO_API CVideoRender_DirectDraw : public CVideoRenderBase {
 public:
  CVideoRender_DirectDraw() = default;
  ~CVideoRender_DirectDraw() override = default;

  int IsInited() override;
  // Stores the size and sets the engine up; 0, or -1 when refused (the engine
  // then sets up with one of the following pictures).
  int Init(HWND hwnd, int width, int height) override;
  int UnInit() override;
  // Draws the picture; when the engine refuses or had to set itself up again,
  // draws it once more. 0 when either attempt succeeded, else -1; -1 at once
  // for a picture of another size than the renderer's (rebuild it at that size).
  int Draw(tagVideoDecodeOutputInfo* info) override;
  int DrawYV12(unsigned char* buf, int len, int width, int height) override;
  int Redraw() override;
  int SetStretch(int stretch) override;
  int IsStretch() override;
  int SetMargins(int left, int top, int right, int bottom) override;
  // Not supported by this renderer: writes nothing, -1.
  int SnapshotToFile(int reserved, int width, int height, const char* path, int quality) override;

  CDIRECTXDraw& Engine() { return m_draw; }

 private:
  CDIRECTXDraw m_draw;
};
