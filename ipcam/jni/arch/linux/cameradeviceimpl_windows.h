#pragma once
// The platform binding of the camera device: the FFmpeg decoder, the software
// drawing renderer on the device's window and the SDL audio renderer, and the
// window switch.
#include "cameradeviceimpl.h"
#include "platform/winmsg.h"
#include "rtsptalkcapture.h"

class STRIVO_API CameraDeviceImpl_Windows : public CameraDeviceImpl {
 public:
  CameraDeviceImpl_Windows() = default;
  ~CameraDeviceImpl_Windows() override;

  bool UseCloudRecords() override { return true; }
  // Single-threaded decoding; null when the codec cannot be opened.
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override;
  // Null without a window; a renderer whose Init failed is still returned (its
  // Draw answers -1 and the device makes it again).
  CVideoRenderBase* CreateVideoRender(CSize size) override;
  CAudioRender* CreateAudioRender() override;

 protected:
  // Device thread. The current renderer keeps showing its last picture in the
  // old window until a renderer for the new one exists.
  int SetVideoWindow_Impl(long windowHandle) override;
  // JPEG of the last decoded picture; fires "EVT_SnapAck" with the result.
  int Snap_Impl(CStringEx path) override;
  // A device that has a window plays as soon as its stream is ready.
  void OnRtspMsg(IRtspClientHandler* client, eRtspMsg msg) override;

  HWND mVideoWnd = 0;  // device thread (read under the render lock elsewhere)

  // ---- talk inside the RTSP connection: timer 200 sends the captured sound
  // while the client talks; timer 101 also closes a capture left unread.
  int OnTimer(unsigned int id) override;
  void OnTalkStatusChanged(IRtspClientHandler* client);
  CRtspTalkCapture mTalkCapture;  // device thread
};
