#pragma once
// The second page of the control pane: brightness, contrast and saturation
// of the camera shown in the selected video pane, read when the camera is
// selected and written when a slider comes to rest; "Default" puts them back
// to middle values. A camera reached directly gets device text commands; a
// channel of a LAN NVR goes through the device configuration library, whose
// answers come on its own threads and reach the page as a posted message.
// UI thread, except NvrConfigCallback.
#include <array>
#include <cstdint>
#include <vector>

#include "OnvifListener.h"
#include "OnvifPaneLink.h"
#include "PaneKit.h"
#include "platform/winmsg.h"

class ColorButton;
class QLabel;
class QSlider;

class OnvifSession;

class ImagePane : public ctlpane::DarkPage,
                  public QivCmdListener,
                  public platform::IWindowHandler,
                  public OnvifListener {
 public:
  static constexpr int kTemplateId = 251;
  static constexpr int kBrightness = 1154, kContrast = 1155, kSaturation = 1136, kDefault = 1005;
  // An answer of the library handed to the page (WM_USER + 1).
  static constexpr uint32_t kMsgNvrAnswer = platform::WM_USER + 1;
  static constexpr int kNvrImageSize = 8;

  ImagePane(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  ~ImagePane() override;

  void AttachCamera();
  // A slider came to rest (or, while dragged, moved: only the right check).
  void OnSliderEnd(int sliderId);
  void RestoreDefaults();
  void Retranslate();
  QSlider* Slider(int id) const;
  // What the page says of the camera's settings ("" when it shows them).
  QString Note() const;
  const std::array<uint8_t, kNvrImageSize>& NvrImage() const { return mNvrImage; }

  // The library's callback: user is the page's window handle. Any thread.
  static void NvrConfigCallback(int32_t command, const void* data, int32_t length, void* user);

  void OnQivCmdAck(CStringEx request, CStringEx ack) override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;

  // An ONVIF camera's brightness, contrast or saturation: its range from the
  // imaging options and the value last read. The slider's 0-254 spans the
  // range; a slider left where the read value put it writes that value.
  struct OnvifLevel {
    bool ranged = false;  // the options named a range (max above min)
    float min = 0, max = 0;
    bool read = false;
    float value = 0;
    int Position(float v) const;
    float ValueAt(int position) const;
  };
  // Brightness, contrast, saturation; reset on each attach.
  std::array<OnvifLevel, 3> mOnvifLevels{};
  std::string mVideoSourceToken;

 private:
  void SendImageCommand(const std::string& text);
  void WriteNvrImage(PaneCamera* camera, const uint8_t image[kNvrImageSize]);
  void ReadNvrImage(PaneCamera* camera);
  void SetSlider(int id, int value);
  // ONVIF cameras: the profiles on attach; the setting moved on a change.
  void AttachOnvif(PaneCamera* camera);
  // Forgets what was read of the camera and asks for its profiles again.
  void AskOnvif();
  // Writes the given slider positions (-1: left alone) of the settings
  // whose range is known.
  void SetOnvifImage(const std::array<int, 3>& positions);
  void ShowOnvifLevels();
  // Sliders take input only where they show a value the camera gave (or
  // takes one, for cameras reached by text commands and NVR channels); the
  // note says why the others are off (a language string, 0: none).
  void ShowState(bool enabled, int noteId);
  void ShowOnvifState();
  int mNoteId = 0;
  // What the camera's answer said, shown as the note: a refused certificate
  // or login, a service that cannot be reached.
  std::string mOnvifRefusal;
  QLabel* mNote = nullptr;
  // The camera's answers are in (its profiles, options and settings), or
  // it has no imaging to ask.
  bool mOnvifAnswered = false;
  bool mOnvifNoImaging = false;
  int mOnvifDue = 0;  // of the profiles' follow-up reads, not answered yet
  void SubmitOnvif(const char* command, KeyValueEx& bag);
  // A read the camera did not answer: said so, and asked again later
  // (OnvifPaneLink::AskAgainLater).
  void OnvifReadUnanswered(const std::string& command, int result);
  bool mOnvifUnanswered = false;

  ctlpane::OnvifPaneLink mOnvif{this, [this] { AskOnvif(); }};

  ctlpane::CameraGetter mCamera;
  std::array<uint8_t, kNvrImageSize> mNvrImage{};
  ColorButton* mDefaultButton = nullptr;
  QSlider* mSliders[3] = {};
};
