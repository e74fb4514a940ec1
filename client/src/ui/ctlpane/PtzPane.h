#pragma once
// The first page of the control pane: moves the camera shown in the selected
// video pane while a direction, iris, focus or zoom control is held, at the
// speed of the slider. A camera reached directly gets device text commands
// on its active device; a channel of a LAN NVR goes through the device
// configuration library; a cloud camera gets the same texts as cloud
// commands on its active device. UI thread.
#include <array>
#include <memory>
#include <string>

#include "OnvifListener.h"
#include "OnvifPaneLink.h"
#include "PaneKit.h"
#include "platform/winmsg.h"

class CLSButton;
class CameraDevice;
class ImageStatic;
class QSlider;
class QTimer;

class OnvifSession;

class PtzPane : public ctlpane::DarkPage,
                public QivCmdListener,
                public platform::IWindowHandler,
                public OnvifListener {
 public:
  static constexpr int kTemplateId = 250;
  static constexpr int kSpeedSlider = 3036;
  static constexpr int kAuto = 1004;
  // The library's network messages to this page (WM_USER + 2049).
  static constexpr uint32_t kMsgNetMessage = platform::WM_USER + 2049;
  // The cloud command kind of a device text command.
  static constexpr unsigned int kVumoCmdText = 1;

  PtzPane(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  ~PtzPane() override;

  // Binds the page to the selected camera.
  void AttachCamera();
  // Runs the control's press or release.
  void OnPtzButton(int id, bool pressed);
  // The control whose press started the move now held, 0 when none.
  int HeldControl() const { return mHeld ? mHeldId : 0; }
  // Ends the held move: the release of the control that started it,
  // wherever the pointer is, or when the press is lost.
  void EndHeldMove();
  // An ONVIF move held this long renews itself before its Timeout ends it.
  void RenewHeldMove();
  static constexpr int kOnvifMoveTimeoutSec = 10;
  // The text to the selected camera's active device, without a right check.
  void SendCommand(const std::string& text);
  int Speed() const { return mSpeed; }
  void Retranslate();

  // The press or release text of a control, "" when it has none.
  static std::string CommandText(int id, bool pressed, int speed);
  // The library's control code of a control, 0 when it has none.
  static int ControlCode(int id);

  void OnQivCmdAck(CStringEx request, CStringEx ack) override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;

  // An ONVIF camera's PTZ limits (0 until read), the profile its moves name
  // and that profile's PTZ configuration.
  float mPanMax = 0, mPanMin = 0, mTiltMax = 0, mTiltMin = 0, mZoomMax = 0;
  std::string mProfileToken;
  std::string mPtzConfigToken;
  // What the ONVIF camera offers, as its replies told: PTZ (unknown until
  // its profiles came), focus moves and a manual iris (imaging options).
  enum class Offer { kUnknown, kNone, kOffered };
  Offer mPtzOffer = Offer::kUnknown;
  Offer mFocusOffer = Offer::kUnknown;
  Offer mIrisOffer = Offer::kUnknown;
  std::string mVideoSourceToken;
  float mFocusSpeedMax = 0;
  float mIrisMin = 0, mIrisMax = 0, mIris = 0;
  bool mIrisRead = false;
  std::string mOnvifRefusal;  // a refused certificate's text, told on a press

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  int ControlUnder(const QPointF& global) const;
  // A press or release text to a cloud camera's device ("" sends nothing).
  void SendCloudCommand(CameraDevice* device, std::string text);
  // ONVIF cameras: the profiles on attach, ContinuousMove / Stop per control.
  void AttachOnvif(PaneCamera* camera);
  // Forgets what was read of the camera and asks for its profiles again.
  void AskOnvif();
  void OnvifButton(int id, bool pressed);
  void SubmitOnvif(const char* command, KeyValueEx& bag);
  void OnOnvifProfiles(void* response);
  void OnOnvifImaging(const std::string& command, void* response);
  // The ONVIF press of a control; false when the camera does not offer it
  // (the pane said so and sent nothing).
  bool OnvifPress(int id);
  void SubmitMove();

  bool mHeld = false;
  int mHeldId = 0;
  // What the held ONVIF press sent, so that its release stops just that.
  std::string mOnvifStop;
  float mMove[3] = {0, 0, 0};  // x, y, zoom of the held ContinuousMove
  QTimer* mRenew = nullptr;

  ctlpane::OnvifPaneLink mOnvif{this, [this] { AskOnvif(); }};

  ctlpane::CameraGetter mCamera;
  int mSpeed = 30;
  ImageStatic* mBackground = nullptr;
  std::array<CLSButton*, 13> mButtons{};
  QSlider* mSlider = nullptr;
  QObject* mGrabber = nullptr;  // the receiver of the last press
};
