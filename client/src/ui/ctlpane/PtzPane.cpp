#include "PtzPane.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not the settings sheet
#include "LangMan.h"
#include "OnvifSession.h"
#include "QivTextProtocol.h"
#include "cameradevice.h"
#include "imagestatic.h"
#include "livehost.h"
#include "lsbutton.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"

namespace {

constexpr int kStrAutoTip = 167;
constexpr int kStrNvrPtz = 4473;
constexpr char kStop[] = "pelcod20ctrl   -type 1 -cmd 9";

struct ControlSpec {
  int id;
  const char* caption;
  const char* picture;
  int x, y;
  bool visible;
  int code;
  const char* press;
  const char* release;
};

// The camera's own spacing: three blanks after the family word, two before
// -data1 / -data2.
const ControlSpec kControls[] = {
    {1000, "Up", "ptz_up.png", 73, 19, true, DC_PTZ_UP, "pelcod20ctrl   -type 1 -cmd 1  -data2 %d", kStop},
    {1001, "Down", "ptz_down.png", 72, 105, true, DC_PTZ_DOWN, "pelcod20ctrl   -type 1 -cmd 2  -data2 %d", kStop},
    {1002, "Left", "ptz_left.png", 38, 53, true, DC_PTZ_LEFT, "pelcod20ctrl   -type 1 -cmd 3  -data1 %d", kStop},
    {1003, "Right", "ptz_right.png", 126, 53, true, DC_PTZ_RIGHT, "pelcod20ctrl   -type 1 -cmd 4  -data1 %d",
     kStop},
    {1004, "Auto", "ptz_auto.png", 76, 59, true, DC_PTZ_AUTO, "pelcod20ctrl   -type 2 -cmd 2  -data2 220", kStop},
    {1006, "-", "ptz_zoomin.png", 100, 170, true, DC_PTZ_IRIS_CLOSE, "pelcod20ctrl   -type 1 -cmd 17",
     "pelcod20ctrl   -type 1 -cmd 18"},
    {1007, "+", "ptz_zoomout.png", 150, 170, true, DC_PTZ_IRIS_OPEN, "pelcod20ctrl   -type 1 -cmd 16",
     "pelcod20ctrl   -type 1 -cmd 18"},
    {1008, "-", "ptz_zoomin.png", 100, 200, true, DC_PTZ_FOCUS_NEAR, "pelcod20ctrl   -type 1 -cmd 13",
     "pelcod20ctrl   -type 1 -cmd 15"},
    {1009, "+", "ptz_zoomout.png", 150, 200, true, DC_PTZ_FOCUS_FAR, "pelcod20ctrl   -type 1 -cmd 14",
     "pelcod20ctrl   -type 1 -cmd 15"},
    {1010, "-", "ptz_zoomin.png", 100, 230, true, DC_PTZ_ZOOM_OUT, "pelcod20ctrl   -type 1 -cmd 11",
     "pelcod20ctrl   -type 1 -cmd 12"},
    {1011, "+", "ptz_zoomout.png", 150, 230, true, DC_PTZ_ZOOM_IN, "pelcod20ctrl   -type 1 -cmd 10",
     "pelcod20ctrl   -type 1 -cmd 12"},
    {1012, "-", "ptz_zoomin.png", 100, 260, false, 0, nullptr, nullptr},
    {1013, "+", "ptz_zoomout.png", 150, 260, false, 0, nullptr, nullptr},
};

const ControlSpec* FindControl(int id) {
  for (const ControlSpec& c : kControls)
    if (c.id == id) return &c;
  return nullptr;
}

std::string Red(const char* name) { return platform::ResourcePath(std::string("red/") + name); }

}  // namespace

PtzPane::PtzPane(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(212, 318);
  mBackground = new ImageStatic(this);
  mBackground->SetImage(Red("ptz_back.png"));
  mBackground->move(25, 5);
  mBackground->lower();
  for (size_t i = 0; i < mButtons.size(); ++i) {
    const ControlSpec& c = kControls[i];
    auto* b = new CLSButton(this);
    b->setObjectName(QString::number(c.id));
    b->setText(QString::fromLatin1(c.caption));
    b->move(c.x, c.y);
    b->SetBitmapFile(Red(c.picture), 0, false);
    b->setVisible(c.visible);
    mButtons[i] = b;
  }
  int row = 170;
  for (int id : {3015, 3016, 3017}) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(id));
    label->setGeometry(20, row, 70, 20);
    row += 30;
  }
  mSlider = new QSlider(Qt::Horizontal, this);
  mSlider->setObjectName(QString::number(kSpeedSlider));
  mSlider->setGeometry(30, 135, 160, 22);
  mSlider->setRange(0, 60);
  mSlider->setValue(mSpeed);
  // The speed is taken when the slider comes to rest, not while dragged.
  connect(mSlider, &QSlider::sliderReleased, this, [this] { mSpeed = mSlider->value(); });
  connect(mSlider, &QSlider::valueChanged, this, [this](int v) {
    if (!mSlider->isSliderDown()) mSpeed = v;
  });
  mRenew = new QTimer(this);
  mRenew->setInterval(kOnvifMoveTimeoutSec * 1000 / 2);
  connect(mRenew, &QTimer::timeout, this, [this] { RenewHeldMove(); });
  Retranslate();
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  platform::qt::SetWidgetHandler(this, this);
}

PtzPane::~PtzPane() {
  platform::qt::ReleaseWindowFor(this);
}

void PtzPane::Retranslate() {
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  if (QWidget* autoButton = ctlpane::Control(this, kAuto))
    autoButton->setToolTip(QString::fromStdString(LiveString(kStrAutoTip)));
}

std::string PtzPane::CommandText(int id, bool pressed, int speed) {
  const ControlSpec* c = FindControl(id);
  const char* format = c ? (pressed ? c->press : c->release) : nullptr;
  if (!format) return {};
  return ctlpane::Printf(format, speed);
}

int PtzPane::ControlCode(int id) {
  const ControlSpec* c = FindControl(id);
  return c ? c->code : 0;
}

void PtzPane::AttachCamera() {
  // A move held on the camera shown before ends with it.
  EndHeldMove();
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (ctlpane::KindOf(camera) != ctlpane::CameraKind::kOnvif) mOnvif.Attach(nullptr);
  if (!camera) return;
  camera->AddListener(this);
  switch (ctlpane::KindOf(camera)) {
    case ctlpane::CameraKind::kDirect:
      SendCommand("version -act list");
      break;
    case ctlpane::CameraKind::kNvrChannel:
      ctlpane::SelectNvrChannel(camera, this);
      break;
    case ctlpane::CameraKind::kOnvif:
      AttachOnvif(camera);
      break;
    default:
      // Cloud cameras need nothing before their first command.
      break;
  }
}

void PtzPane::OnPtzButton(int id, bool pressed) {
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (!camera) return;
  if (!ctlpane::CheckRight("Auth.PtzControl")) return;
  switch (ctlpane::KindOf(camera)) {
    case ctlpane::CameraKind::kNvrChannel:
      ctlpane::SelectNvrChannel(camera, this);
      if (const int code = ControlCode(id)) {
        PTZ_Control(camera->GetNvrLogin().address.c_str(), code, pressed ? 1 : 0, mSpeed);
        // The library knows no channel PTZ command: the user hears so.
        if (pressed) LiveShowDesktopAlert(LiveString(kStrNvrPtz));
      }
      break;
    case ctlpane::CameraKind::kDirect: {
      const std::string text = CommandText(id, pressed, mSpeed);
      if (!text.empty()) SendCommand(text);
      break;
    }
    case ctlpane::CameraKind::kCloud:
      SendCloudCommand(camera->GetActiveDevice(), CommandText(id, pressed, mSpeed));
      break;
    case ctlpane::CameraKind::kOnvif:
      OnvifButton(id, pressed);
      break;
    default:
      break;
  }
}

void PtzPane::SendCloudCommand(CameraDevice* device, std::string text) {
  // The cloud device queues a copy and sends it through its cloud service.
  if (!device || text.empty()) return;
  device->SubmitVumoCmdAsync(kVumoCmdText, text.data(), static_cast<unsigned int>(text.size()),
                             ctlpane::WindowOf(this));
}

void PtzPane::SendCommand(const std::string& text) {
  ctlpane::SubmitToActiveDevice(mCamera ? mCamera() : nullptr, text);
}

void PtzPane::OnQivCmdAck(CStringEx request, CStringEx ack) {
  // The replies (the version list among them) are read and not used.
  QivProtocol reply;
  reply.Parse(request, ack);
}

int64_t PtzPane::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kMsgNetMessage) {
    PTZ_OnNetMessage(static_cast<uintptr_t>(msg.wparam), static_cast<intptr_t>(msg.lparam));
    return 0;
  }
  return 0;
}

int PtzPane::ControlUnder(const QPointF& global) const {
  const QWidget* w = childAt(mapFromGlobal(global.toPoint()));
  return ctlpane::ControlId(w);
}

void PtzPane::EndHeldMove() {
  if (!mHeld) return;
  mHeld = false;
  mRenew->stop();
  // An ONVIF move stops on the camera that took it, whichever is selected
  // now; the press that started it had the right.
  if (!mOnvifStop.empty()) OnvifButton(mHeldId, false);
  else OnPtzButton(mHeldId, false);
}

void PtzPane::hideEvent(QHideEvent* e) {
  // A press lost with the pane (its window closed, another tab) ends its move.
  EndHeldMove();
  DarkPage::hideEvent(e);
}

bool PtzPane::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  if (watched == this && type == QEvent::WindowDeactivate) {
    // Another window took the pointer and the keys: the release will not come.
    EndHeldMove();
    return DarkPage::eventFilter(watched, e);
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return DarkPage::eventFilter(watched, e);
  auto* me = static_cast<QMouseEvent*>(e);
  // An event a child ignored comes again to its parent: act on its first
  // receiver only, the widget under the pointer for a press and the
  // pressed one for a release.
  QObject* first = childAt(mapFromGlobal(me->globalPosition().toPoint()));
  if (!first) first = this;
  if (type == QEvent::MouseButtonPress) {
    if (watched != first) return false;
    mGrabber = watched;
    if (me->button() == Qt::LeftButton) {
      EndHeldMove();
      mHeldId = ControlUnder(me->globalPosition());
      mHeld = true;
      OnPtzButton(mHeldId, true);
    }
    return false;
  }
  if (watched != (mGrabber ? mGrabber : first)) return false;
  mGrabber = nullptr;
  // The release stops what the press started, wherever the pointer is now;
  // a right click stops "Auto" only.
  if (me->button() == Qt::LeftButton) EndHeldMove();
  else if (me->button() == Qt::RightButton && ControlUnder(me->globalPosition()) == kAuto) OnPtzButton(kAuto, false);
  return false;
}
