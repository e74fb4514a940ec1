#pragma once
// The renderer interface of every video path, and the JPEG snapshot writer.
#include <memory>

#include "StrivoExport.h"
#include "platform/winmsg.h"
#include "videodecoder.h"

// A renderer draws decoded pictures into one window. It is used by one thread
// at a time; its owner serialises drawing and release. The base is never used
// on its own: its unsupported operations report a debug assertion and fail.
class STRIVO_API CVideoRenderBase {
 public:
  CVideoRenderBase() = default;
  CVideoRenderBase(const CVideoRenderBase&) = delete;
  CVideoRenderBase& operator=(const CVideoRenderBase&) = delete;
  virtual ~CVideoRenderBase();

  // Non-zero when the drawing resources exist.
  virtual int IsInited();
  // Creates the drawing resources for the window and picture size; 0 or -1.
  virtual int Init(HWND hwnd, int width, int height);
  virtual int UnInit();
  // Draws a decoded picture; 0 or -1 (callers re-make the renderer on -1).
  virtual int Draw(tagVideoDecodeOutputInfo* info);
  // Draws a packed buffer: Y (width x height), then Cb, then Cr, chroma stride
  // width / 2. len is not used.
  virtual int DrawYV12(unsigned char* buf, int len, int width, int height);
  virtual int DrawReserved(int, int, int, int);
  // Draws the last picture again.
  virtual int Redraw();
  // 1: the picture fills the drawing area; 0: native size, centred.
  virtual int SetStretch(int stretch);
  virtual int IsStretch();
  virtual int SetMargins(int left, int top, int right, int bottom);
  virtual int SnapshotToFile(int reserved, int width, int height, const char* path, int quality);
  virtual int SetZoom(const float& zoom);

  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }

  // Writes the picture as a JPEG file at path (the folder must exist). quality
  // has no effect: snapshots are encoded at 94. 0, or -1 when the picture is
  // refused, the encoder fails or the file cannot be written (no file is left
  // behind then). Any thread; several snapshots may run at once.
  static int Snapshot(const tagVideoDecodeOutputInfo* info, const char* path, int quality);

  // The largest picture side Snapshot accepts.
  static constexpr int kMaxSnapshotSide = 16384;

 protected:
  int m_bStretch = 1;
  float m_fZoom = 1.0f;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

// Owns a renderer and releases its drawing resources before deleting it.
struct VideoRenderReleaser {
  void operator()(CVideoRenderBase* render) const {
    render->UnInit();
    delete render;
  }
};
using VideoRenderPtr = std::unique_ptr<CVideoRenderBase, VideoRenderReleaser>;

class STRIVO_API VideoRenderFactory {
 public:
  // A new renderer of the platform binding, not yet set up (Init); null when
  // out of memory.
  static std::unique_ptr<CVideoRenderBase> CreateVideoRender();
};
