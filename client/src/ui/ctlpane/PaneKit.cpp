/*
 * Shared helpers of the control pane's pages: they build dark pages and their controls, and carry
 * commands to the selected camera. A control's id is kept as decimal text in its Qt object name,
 * which is how Control and ControlId find it again. Device text commands pass through
 * SubmitToActiveDevice, with SendPtzCommand adding the rights check and turning ONVIF cameras
 * away. For those, OnvifSessionOf supplies the session and ChoosePtzProfile the profile to move.
 */
#include "PaneKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegion>
#include <QRegularExpressionValidator>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not the settings sheet
#include "cameradevice.h"
#include "checkcombobox.h"
#include "colorbutton.h"
#include "OnvifProfiles.h"
#include "OnvifSession.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "KeyValueEx.h"
#include "debugtrace.h"
#include "soapStub.h"

namespace ctlpane {
namespace {
constexpr int kStrNoPermission = 116;
const QColor kPageColour(0x26, 0x26, 0x26);
const QColor kTextColour(0xC8, 0xC8, 0xC8);
const QColor kButtonActive(0x7A, 0xBC, 0x27);  // 0x27BC7A as a COLORREF
}  // namespace

std::string CertificateRefusal(int result, const KeyValueEx* bag) {
  if (result != SOAP_SSL_ERROR || !bag) return "";
  const std::string why = bag->GetString("__OnvifFaultDetail", "");
  // An empty detail or the bare word TLS names no reason worth showing, so the result is empty, as
  // for other errors.
  if (why.empty() || why == "TLS") return "";
  std::string text = LiveString(kStrCertificate);
  // The reason is put in by replacement, not by formatting, so a percent sign inside it stays
  // plain text.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, why);
  CDT_TRACE(3)("%s", text.c_str());
  return text;
}

std::shared_ptr<OnvifSession> OnvifSessionOf(PaneCamera* camera) {
  if (!camera) return nullptr;
  if (std::shared_ptr<OnvifSession> own = camera->GetOnvifSession()) return own;
  // The camera's address, port and login, as the NVR channels' are read.
  const PaneCamera::NvrLogin l = camera->GetNvrLogin();
  // Reached when the camera has no session of its own; each call then makes a separate one, so the
  // caller should keep the pointer it gets.
  auto session = std::make_shared<OnvifSession>(
      "http://" + l.address + ":" + std::to_string(l.port) + "/onvif/device_service", l.user, l.password);
  session->Open(false);
  return session;
}

// Prefers a profile of the stream on show, else the first one with PTZ, else -1. With main wanted
// and the profiles no PTZ, sub with PTZ, main with PTZ, first becomes 1 but 2 is returned; without
// the last one the answer is 1.
int ChoosePtzProfile(const _trt__GetProfilesResponse* profiles, bool showsMainStream) {
  if (!profiles) return -1;
  const int wanted = showsMainStream ? kOnvifProfileMain : kOnvifProfileSub;
  int first = -1;
  for (size_t i = 0; i < profiles->Profiles.size(); ++i) {
    const tt__Profile* p = profiles->Profiles[i];
    if (!p || !p->PTZConfiguration) continue;
    if (ClassifyOnvifProfile(profiles, static_cast<int>(i)) == wanted) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

CameraKind KindOf(const PaneCamera* camera) { return camera ? camera->GetPaneKind() : CameraKind::kNone; }

// Shows an alert when the right is missing, so call it once for a user's action, not to decide how
// a control looks.
bool CheckRight(const char* right) {
  if (LiveHasRight(right)) return true;
  LiveShowDesktopAlert(LiveString(kStrNoPermission));
  return false;
}

// True means the text was handed to a device, not that the camera carried it out.
bool SubmitToActiveDevice(PaneCamera* camera, const std::string& text) {
  CameraDevice* device = camera ? camera->GetActiveDevice() : nullptr;
  if (!device) return false;
  device->SubmitQivCmd(text.c_str());
  return true;
}

void SendPtzCommand(PaneCamera* camera, const std::string& text) {
  if (!CheckRight("Auth.PtzControl")) return;
  // An ONVIF camera's stream device knows no device text command.
  if (KindOf(camera) == CameraKind::kOnvif) {
    LiveShowDesktopAlert(LiveString(kStrNotOffered));
    return;
  }
  SubmitToActiveDevice(camera, text);
}

uint32_t WindowOf(QWidget* page) { return platform::qt::WindowFor(page); }

// The camera is used without a check, so the caller must have one.
void SelectNvrChannel(PaneCamera* camera, QWidget* page) {
  const PaneCamera::NvrLogin login = camera->GetNvrLogin();
  PTZ_SetDeviceInfo(camera->GetNvrChannel(), login.address.c_str(), login.user.c_str(), login.password.c_str(),
                    login.port, 1, WindowOf(page));
}

std::string Printf(const char* format, ...) {
  // Text beyond 319 characters is cut to fit, with the closing zero in the last byte.
  char text[320];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

DarkPage::DarkPage(int controlId, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(controlId));
  // Without this a child widget would not fill itself with the Window colour set below.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kPageColour);
  pal.setColor(QPalette::WindowText, kTextColour);
  setPalette(pal);
}

ColorButton* MakeButton(QWidget* page, int id, int x, int y, int w, int h, bool visible, const QString& caption) {
  auto* b = new ColorButton(page);
  b->CreateWithRgn(caption, QRegion(0, 0, w, h), page, static_cast<unsigned>(id), x, y);
  b->SetColor(ColorButton::kPushed, kButtonActive);
  b->SetColor(ColorButton::kHover, kButtonActive);
  b->setVisible(visible);
  return b;
}

void MakeButtons(QWidget* page, std::initializer_list<ButtonSpec> specs, const std::function<void(int)>& onClick) {
  for (const ButtonSpec& s : specs) {
    ColorButton* b = MakeButton(page, s.id, s.x, s.y, s.w, s.h, s.visible);
    // Copied because the list of specs is gone by the time a click comes. The page as context ends
    // the connection when the page is destroyed.
    const int id = s.id;
    QObject::connect(b, &QAbstractButton::clicked, page, [onClick, id] { onClick(id); });
  }
}

QLabel* MakeLabel(QWidget* page, int id, const QRect& rect, bool visible) {
  auto* label = new QLabel(page);
  label->setObjectName(QString::number(id));
  label->setGeometry(rect);
  label->setVisible(visible);
  return label;
}

CCheckComboBox* MakeNumberedList(QWidget* page, int id, const QRect& rect, int stringId, int count) {
  auto* box = new CCheckComboBox(page);
  box->Create(rect, page, static_cast<unsigned>(id));
  const std::string word = LiveString(stringId);
  for (int i = 1; i <= count; ++i) box->addItem(QString::fromStdString(word + " " + std::to_string(i)));
  // Set after the rows are in, as a Qt combo box selects the first row added to an empty list.
  box->setCurrentIndex(-1);
  return box;
}

// Reads at most three characters: "12 Gate" gives "12", "007" gives "7", "1234" gives "123", and a
// row without a leading number gives "0".
std::string LeadingNumber(const QString& row) { return std::to_string(std::atoi(row.left(3).toStdString().c_str())); }

namespace {
QLineEdit* MakeEdit(QWidget* page, int id, const QRect& rect, bool visible, const QString& pattern) {
  auto* e = new QLineEdit(page);
  e->setObjectName(QString::number(id));
  e->setGeometry(rect);
  // The edit is the validator's parent and so deletes it. The pattern has to match the whole text,
  // which limits length as well as characters.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
  e->setVisible(visible);
  return e;
}
}  // namespace

QLineEdit* MakeNumberEdit(QWidget* page, int id, const QRect& rect, bool visible) {
  // Nine digits reach 999999999, which still fits a 32-bit int; the field may also be empty.
  return MakeEdit(page, id, rect, visible, QStringLiteral("[0-9]{0,9}"));
}

QLineEdit* MakeTitleEdit(QWidget* page, int id, const QRect& rect, bool visible) {
  // Keeps out double quotes and line breaks. The limit of 63 counts characters, which can take
  // more bytes once encoded.
  return MakeEdit(page, id, rect, visible, QStringLiteral("[^\"\\r\\n]{0,63}"));
}

// Searches nested children too and returns the first match. Do not ask for 0: widgets without a
// numeric name also count as 0.
QWidget* Control(const QWidget* page, int id) {
  for (QWidget* w : page->findChildren<QWidget*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

// The name "1154" gives 1154; a null widget or a name that is no number gives 0.
int ControlId(const QWidget* w) {
  bool ok = false;
  const int id = w ? w->objectName().toInt(&ok) : 0;
  return ok ? id : 0;
}

}  // namespace ctlpane
