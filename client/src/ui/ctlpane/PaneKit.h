#pragma once
// What the control pane's pages share: the camera they act on, how its kind
// is told, the right check with its alert, the dark page look and the
// coloured buttons. UI thread.
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "PaneCamera.h"

class CCheckComboBox;
class ColorButton;
class _trt__GetProfilesResponse;
class QLabel;
class QLineEdit;

class KeyValueEx;

namespace ctlpane {

// The camera shown in the selected video pane, or null.
using CameraGetter = std::function<PaneCamera*()>;

// How a page reaches its camera.
using CameraKind = PaneCamera::Kind;
CameraKind KindOf(const PaneCamera* camera);

// True when the user holds the right; otherwise the no-permission alert.
bool CheckRight(const char* right);
// The camera's active device gets the text command; false when there is
// none (no camera, or not shown).
bool SubmitToActiveDevice(PaneCamera* camera, const std::string& text);
// The right "Auth.PtzControl", then the text to the camera's active device.
void SendPtzCommand(PaneCamera* camera, const std::string& text);
// The window handle given to the device configuration library.
uint32_t WindowOf(QWidget* page);
// Selects the camera's NVR channel in the device configuration library for
// its next PTZ control or image request; its messages go to the page.
void SelectNvrChannel(PaneCamera* camera, QWidget* page);
// The ONVIF camera's session (its own, or one opened from its address and
// login when it has none); null without a camera.
std::shared_ptr<OnvifSession> OnvifSessionOf(PaneCamera* camera);
// Marks a page's ONVIF requests with the camera they were made for: the
// replies of one the page showed before still come back to it.
inline constexpr const char* kOnvifAttachKey = "__PaneAttach";
// The profile a page's PTZ requests name: the shown stream's when it has a
// PTZ configuration, else the first that has one; -1 when none has.
int ChoosePtzProfile(const _trt__GetProfilesResponse* profiles, bool showsMainStream);
// What a page says when a control cannot act (language strings).
inline constexpr int kStrNoPtz = 4470;        // the camera has no PTZ
inline constexpr int kStrNotOffered = 4471;   // nor this control
inline constexpr int kStrNotAnswered = 4472;  // its replies are not in yet
inline constexpr int kStrNoImage = 4474;      // no image settings
inline constexpr int kStrRefused = 4475;      // the camera refused, "%s" its reason
inline constexpr int kStrCertificate = 4477;  // its certificate is not accepted, "%s" why
// A request's certificate refusal as a page shows it (OpenSSL's reason and
// the setting that would take it); "" for any other result.
std::string CertificateRefusal(int result, const KeyValueEx* bag);
// A command text from its printf format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A page of the pane: background 0x262626, light grey text on its labels.
class DarkPage : public QWidget {
 public:
  explicit DarkPage(int controlId, QWidget* parent = nullptr);
};

// A ColorButton of the pages: rectangular region of the size at the place
// (pixels), pushed and hover colour 0x27BC7A; hidden when asked.
ColorButton* MakeButton(QWidget* page, int id, int x, int y, int w, int h, bool visible = true,
                        const QString& caption = {});
// A page's buttons at their places (pixels); a click runs onClick(id).
struct ButtonSpec {
  int id, x, y, w, h;
  bool visible;
};
void MakeButtons(QWidget* page, std::initializer_list<ButtonSpec> specs, const std::function<void(int)>& onClick);
QLabel* MakeLabel(QWidget* page, int id, const QRect& rect, bool visible = true);
// A drop-down list of "<string> 1" to "<string> N", nothing chosen.
CCheckComboBox* MakeNumberedList(QWidget* page, int id, const QRect& rect, int stringId, int count);
// The leading number of a preset row ("%03d name"), as "%d".
std::string LeadingNumber(const QString& row);
// A line edit that takes digits only (a number the command carries as typed).
QLineEdit* MakeNumberEdit(QWidget* page, int id, const QRect& rect, bool visible = true);
// A line edit for a title: no double quote or line break can be typed, so a
// title cannot end the command's quoted packet.
QLineEdit* MakeTitleEdit(QWidget* page, int id, const QRect& rect, bool visible = true);

// The control with that id (objectName) under the page, or null.
QWidget* Control(const QWidget* page, int id);
// The id of a control (its objectName), 0 when it has none.
int ControlId(const QWidget* w);

}  // namespace ctlpane
