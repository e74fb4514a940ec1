#pragma once
// Decode-and-display for hosts that receive compressed video themselves: one
// H.264 or H.265 decoder and one renderer bound to one window. Pictures are
// either drawn at once (VideoDecodeDisplay) or queued and drawn by a 100 ms
// timer that runs up to 15 pictures behind the decoder (DecodeRender).
#include <cstddef>
#include <deque>

#include "StrivoExport.h"
#include "autolock.h"
#include "geometry.h"
#include "platform/winmsg.h"
#include "videodecoder.h"
#include "videorenderbase.h"
#include "queuedpicture.h"

class STRIVO_API CameraVideoDecDisp {
 public:
  CameraVideoDecDisp();
  virtual ~CameraVideoDecDisp();
  CameraVideoDecDisp(const CameraVideoDecDisp&) = delete;
  CameraVideoDecDisp& operator=(const CameraVideoDecDisp&) = delete;

  // Makes the decoder and the renderer for hwnd. 1, or 0 for a null window or
  // a failure (traced as error 10 no decoder, 11 decoder refused, 20 no
  // renderer, 21 renderer refused the window; nothing is kept then).
  int InitVideoDec(HWND hwnd, int isH265, int width, int height);
  // Releases decoder and renderer; window, timer and image buffers stay.
  void UnInitVideoDec();

  // Decodes one frame (4-byte start code first) and queues its picture for
  // the drawing timer, which starts with the first picture. The decoder's
  // result (0 picture, -1 none), 0 when not initialised, -1 while waiting for a
  // key frame. Calls less than 40 ms apart sleep 120 ms first.
  int DecodeRender(int isH265, unsigned char* data, unsigned int len, int reserved,
                   tagVideoDecodeOutputInfo& info);
  // Decodes one frame and draws its picture at once. 1 when handled (also on a
  // decoding error), 0 when not initialised or the renderer could not be made
  // again for a new width, -1 while waiting for a key frame.
  int VideoDecodeDisplay(int isH265, unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo& info);

  // Draws the last picture again into the window (a pane's repaint): 0, or -1
  // without a renderer or a picture.
  int Redraw();

  // The key-frame test on the NAL header (frame address plus 4).
  static int IsIFrame(int isH265, unsigned char* nal);
  // Drops frames again until the next key frame.
  void ResetIFrame();

  // Image buffers queued for drawing and free ones (tests).
  size_t GetQueuedImageCount();
  size_t GetFreeImageCount();

 protected:
  using ImageBuffer = QueuedPicture;

  // A renderer for the window (owned by the caller), null without a window.
  void* CreateVideoRender(CSize size);
  // Starts the drawing timer; its id, 0 when none started.
  unsigned int CreateTimer(unsigned int delay);
  void DestroyTimer();
  // Draws one queued picture; called with m_csImages held.
  void DrawYuvImage(ImageBuffer* buf);
  // One tick of the drawing timer (timer thread).
  void OnTimerDraw();
  static void TimerHandler(unsigned int id, unsigned int msg, unsigned long user, unsigned long dw1,
                           unsigned long dw2);

  // Where decoder and renderers come from; tests replace them.
  virtual VideoDecoder* NewVideoDecoder();
  virtual CVideoRenderBase* NewVideoRender();

 private:
  int InitFailed(int error);
  int KeyFrameGate(int isH265, unsigned char* data, unsigned int len);
  void QueuePicture(const tagVideoDecodeOutputInfo& info);
  CVideoRenderBase* RemakeRender(int width, int height);
  void FreeImages(std::deque<ImageBuffer*>& images);

  unsigned int m_dwPrevTick = 0;  // host thread only
  unsigned int m_dwLastTick = 0;  // host thread only
  int m_nImageBufferThreshhold;   // guarded by m_csImages
  CCriticalSectionEx m_csImages;
  unsigned int m_nTimerId = 0;  // guarded by m_csImages
  int m_bPrefill = 1;           // timer thread only
  std::deque<ImageBuffer*> m_images;      // guarded by m_csImages; oldest first
  std::deque<ImageBuffer*> m_freeImages;  // guarded by m_csImages
  VideoDecoderPtr m_videoDecoder;  // changed under m_csImages
  VideoRenderPtr m_videoRender;    // guarded by m_csImages
  HWND m_hVideoWnd = 0;                       // guarded by m_csImages
  int m_bGotIFrame = 1;                       // host thread only
};
