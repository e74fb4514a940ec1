/*
 * Shows a camera's brightness, contrast and saturation on three sliders and writes back the one
 * the user moves, by a different path for each kind of camera. AttachCamera sets the sliders to 0
 * and asks for the current values. The answers come later, as command text in OnQivCmdAck or as a
 * posted message in OnWindowMessage, and both move the sliders through SetSlider, which raises no
 * signal. User changes run the other way, through OnSliderEnd. An NVR channel is written as one
 * whole record, so mNvrImage keeps the last one read.
 */
#include "ImagePane.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cstring>

#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not the settings sheet
#include "LangMan.h"
#include "OnvifSession.h"
#include "QivTextProtocol.h"
#include "colorbutton.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"

namespace {

constexpr int kStrDefault = 208;
// The order counts: a slider's place here is also its place in mSliders, in the NVR record and in
// the positions given to SetOnvifImage.
constexpr int kSliderIds[3] = {ImagePane::kBrightness, ImagePane::kContrast, ImagePane::kSaturation};

// An answer of the library, copied within the callback.
struct NvrAnswer : platform::MessagePayload {
  // Lets OnWindowMessage tell the answer to a read from the answer to a write, as both come
  // through the same callback.
  int32_t command = 0;
  std::vector<uint8_t> data;
};

}  // namespace

ImagePane::ImagePane(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(446, 479);
  const int labels[3] = {3018, 3019, 3020};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(labels[i]));
    label->setGeometry(15, 20 + 45 * i, 180, 18);
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QString::number(kSliderIds[i]));
    slider->setGeometry(15, 40 + 45 * i, 190, 22);
    // SetSlider relies on this range to clamp: 255 from an NVR shows as 254, and -1 for a missing
    // value shows as 0.
    slider->setRange(0, 254);
    const int id = kSliderIds[i];
    // While dragged only the right is checked; a slider at rest writes.
    connect(slider, &QSlider::sliderMoved, this, [] { ctlpane::CheckRight("Auth.ImageSetting"); });
    // A drag is written once, at its end, with the value the slider was left at.
    connect(slider, &QSlider::sliderReleased, this, [this, id] { OnSliderEnd(id); });
    // Covers the changes made without dragging, by key, wheel or a click beside the handle. During
    // a drag the slider is down and this does nothing, so the release alone writes.
    connect(slider, &QSlider::valueChanged, this, [this, id, slider] {
      if (!slider->isSliderDown()) OnSliderEnd(id);
    });
    mSliders[i] = slider;
  }
  mNote = new QLabel(this);
  mNote->setObjectName(QStringLiteral("note"));
  mNote->setGeometry(15, 185, 180, 54);
  mNote->setWordWrap(true);
  mDefaultButton = ctlpane::MakeButton(this, kDefault, 90, 155, 80, 22, true);
  connect(mDefaultButton, &QAbstractButton::clicked, this, [this] { RestoreDefaults(); });
  // Needs the button and the note, so it runs after both are made.
  Retranslate();
  // From here messages posted to the page's window, the NVR answers among them, arrive in
  // OnWindowMessage.
  platform::qt::SetWidgetHandler(this, this);
}

ImagePane::~ImagePane() {
  platform::qt::ReleaseWindowFor(this);
}

void ImagePane::Retranslate() {
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mDefaultButton->setText(QString::fromStdString(LiveString(kStrDefault)));
  // The note is kept as a string id, so it can be shown again in the new language; id 0 means no
  // note.
  mNote->setText(mNoteId ? QString::fromStdString(LiveString(mNoteId)) : QString());
}

QString ImagePane::Note() const { return mNote->text(); }

// Switches the three sliders and the button together, and remembers the note for Retranslate.
void ImagePane::ShowState(bool enabled, int noteId) {
  for (QSlider* s : mSliders) s->setEnabled(enabled);
  mDefaultButton->setEnabled(enabled);
  mNoteId = noteId;
  mNote->setText(noteId ? QString::fromStdString(LiveString(noteId)) : QString());
}

QSlider* ImagePane::Slider(int id) const {
  for (int i = 0; i < 3; ++i)
    if (kSliderIds[i] == id) return mSliders[i];
  // SetSlider and OnSliderEnd use the result without a check, so they must be called with one of
  // the three slider ids.
  return nullptr;
}

void ImagePane::SetSlider(int id, int value) {
  QSlider* slider = Slider(id);
  // Without the blocker valueChanged would run OnSliderEnd, as the slider is not down, and a value
  // just read would be written straight back to the camera.
  const QSignalBlocker quiet(slider);
  slider->setValue(value);
}

// The right is checked here for reading too, so without it the list requests of AttachCamera are
// not sent and the sliders stay at 0.
void ImagePane::SendImageCommand(const std::string& text) {
  if (!ctlpane::CheckRight("Auth.ImageSetting")) return;
  ctlpane::SubmitToActiveDevice(mCamera ? mCamera() : nullptr, text);
}

void ImagePane::ReadNvrImage(PaneCamera* camera) {
  // The library gets the window handle and not the page's pointer: an answer may come after the
  // page is gone, and posting to a handle can then simply fail.
  const int32_t channel = camera->GetNvrChannel();
  NVR_Config(DC_NVR_GET_IMAGE, &channel, sizeof channel, &ImagePane::NvrConfigCallback,
             reinterpret_cast<void*>(static_cast<uintptr_t>(ctlpane::WindowOf(this))));
}

void ImagePane::WriteNvrImage(PaneCamera* camera, const uint8_t image[kNvrImageSize]) {
  const uint32_t channel = static_cast<uint32_t>(camera->GetNvrChannel());
  uint8_t record[4 + kNvrImageSize];
  // The channel goes in front of the settings, lowest byte first whatever the machine's own order:
  // channel 258 becomes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(channel >> (8 * i));
  std::memcpy(record + 4, image, kNvrImageSize);
  NVR_Config(DC_NVR_SET_IMAGE, record, sizeof record, &ImagePane::NvrConfigCallback,
             reinterpret_cast<void*>(static_cast<uintptr_t>(ctlpane::WindowOf(this))));
}

void ImagePane::AttachCamera() {
  // The levels of the camera shown before must not be applied to the next one.
  mOnvifLevels = {};
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  // Nothing of the camera shown before stays: an ONVIF camera's sliders
  // move only once its values are read.
  for (int id : kSliderIds) SetSlider(id, 0);
  const ctlpane::CameraKind kind = ctlpane::KindOf(camera);
  // A cloud camera has no image settings; an ONVIF one shows a slider once
  // the camera gave its value; the others take what the sliders say.
  if (kind == ctlpane::CameraKind::kCloud) ShowState(false, ctlpane::kStrNoImage);
  else if (kind == ctlpane::CameraKind::kNone) ShowState(false, 0);  // nothing to set
  else if (kind != ctlpane::CameraKind::kOnvif) ShowState(true, 0);
  // For the other kinds the ONVIF side lets go of its camera, which may be the one selected
  // before.
  if (kind != ctlpane::CameraKind::kOnvif) mOnvif.Attach(nullptr);
  if (!camera) return;
  // Registered before anything is asked, so that the page is listening when the replies come.
  camera->AddListener(this);
  switch (kind) {
    case ctlpane::CameraKind::kDirect:
      // Both lists are asked for, since either may carry the levels; OnQivCmdAck decides which
      // value a slider takes.
      SendImageCommand("vicfg -act list");
      SendImageCommand("pelcod20cfg -act list -cmd 38");
      break;
    case ctlpane::CameraKind::kNvrChannel:
      // The PTZ page's attach, just before, selected the channel.
      ReadNvrImage(camera);
      break;
    case ctlpane::CameraKind::kOnvif:
      AttachOnvif(camera);
      break;
    default:
      // Cloud cameras get no image control.
      break;
  }
}

// Runs at the end of a drag and for each change made without one. The camera is fetched anew, so
// the write goes to the one selected now.
void ImagePane::OnSliderEnd(int sliderId) {
  if (!ctlpane::CheckRight("Auth.ImageSetting")) return;
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (!camera) return;
  const int v = Slider(sliderId)->value();
  const int index = sliderId == kBrightness ? 0 : sliderId == kContrast ? 1 : 2;
  switch (ctlpane::KindOf(camera)) {
    case ctlpane::CameraKind::kDirect: {
      // The setting is sent in both command forms. Contrast at 200 has index 1, which gives "vicfg
      // -act set -contrast 200" and then "pelcod20ctrl -type 15 -cmd 5 -data1 9 -data2 200".
      static const char* const kSet[3] = {"vicfg -act set -bright ", "vicfg -act set -contrast ",
                                          "vicfg -act set -saturation "};
      SendImageCommand(kSet[index] + std::to_string(v));
      SendImageCommand("pelcod20ctrl -type 15 -cmd 5 -data1 " + std::to_string(8 + index) + " -data2 " +
                       std::to_string(v));
      break;
    }
    case ctlpane::CameraKind::kNvrChannel:
      // The channel is selected before the write, as in RestoreDefaults.
      ctlpane::SelectNvrChannel(camera, this);
      // The record carries all settings at once, so one byte is replaced in the kept copy and the
      // whole copy is sent. The slider's range of 0 to 254 fits the byte.
      mNvrImage[static_cast<size_t>(index)] = static_cast<uint8_t>(v);
      WriteNvrImage(camera, mNvrImage.data());
      break;
    case ctlpane::CameraKind::kOnvif: {
      // Only the setting moved: the others stay as the camera has them.
      std::array<int, 3> positions = {-1, -1, -1};
      positions[static_cast<size_t>(index)] = v;
      SetOnvifImage(positions);
      break;
    }
    default:
      break;
  }
}

void ImagePane::RestoreDefaults() {
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (!camera) return;
  switch (ctlpane::KindOf(camera)) {
    // SendImageCommand checks the right for each of these, so this case has no check of its own.
    // The list requests follow the settings they read back, and their replies move the sliders.
    case ctlpane::CameraKind::kDirect:
      // The camera's own scale puts saturation's middle at 140.
      for (const char* text : {"vicfg -act set -bright 128 -contrast 128 -saturation 128", "vicfg -act list",
                               "pelcod20ctrl -type 15 -cmd 5 -data1 8 -data2 128",
                               "pelcod20ctrl -type 15 -cmd 5 -data1 9 -data2 128",
                               "pelcod20ctrl -type 15 -cmd 5 -data1 10 -data2 140", "pelcod20cfg -act list -cmd 38"})
        SendImageCommand(text);
      break;
    case ctlpane::CameraKind::kNvrChannel: {
      if (!ctlpane::CheckRight("Auth.ImageSetting")) return;
      ctlpane::SelectNvrChannel(camera, this);
      const uint8_t middle[kNvrImageSize] = {128, 128, 128, 128, 128, 0, 0, 0};
      WriteNvrImage(camera, middle);
      // The answer to a write moves nothing in OnWindowMessage; this read is what brings the
      // sliders and mNvrImage to the new values.
      ReadNvrImage(camera);
      break;
    }
    case ctlpane::CameraKind::kOnvif:
      if (!ctlpane::CheckRight("Auth.ImageSetting")) return;
      SetOnvifImage({128, 128, 128});
      break;
    default:
      break;
  }
}

void ImagePane::OnQivCmdAck(CStringEx request, CStringEx ack) {
  QivProtocol reply;
  reply.Parse(request, ack);
  // Only successful list replies carry levels; the acknowledgement of a set command ends here.
  if (!reply.mSuccess || !reply.mIsList) return;
  if (reply.mCommandName == "vicfg") {
    SetSlider(kBrightness, reply.GetInt("bright", -1));
    SetSlider(kContrast, reply.GetInt("contrast", -1));
    SetSlider(kSaturation, reply.GetInt("saturation", -1));
  } else if (reply.mCommandName == "pelcod20cfg") {
    const std::pair<int, const char*> values[] = {
        {kBrightness, "image_bright"}, {kContrast, "image_contrst"}, {kSaturation, "image_saturation"}};
    for (const auto& [id, name] : values) {
      // A level that is missing or 0 leaves the slider alone: if vicfg gave brightness 100 and
      // image_bright is 0, the slider stays at 100.
      const int v = reply.GetInt(name, 0);
      if (v > 0) SetSlider(id, v);
    }
  }
}

void ImagePane::NvrConfigCallback(int32_t command, const void* data, int32_t length, void* user) {
  if (!user) return;
  // The library's buffer is copied into a message of our own, and the widgets are touched only
  // when OnWindowMessage handles it. Once posted, the answer no longer belongs to this function.
  auto* answer = new NvrAnswer;
  answer->command = command;
  if (data && length > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    answer->data.assign(bytes, bytes + length);
  }
  const auto window = static_cast<platform::WindowHandle>(reinterpret_cast<uintptr_t>(user));
  // A page gone meanwhile takes nothing: the answer stays ours to free.
  if (!platform::PostMessage(window, kMsgNvrAnswer, 0, 0, answer)) delete answer;
}

int64_t ImagePane::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message != kMsgNvrAnswer) return 0;
  const auto* answer = dynamic_cast<const NvrAnswer*>(msg.payload);
  // An answer to a write, an empty one or one of another length is dropped, so the three reads and
  // the copy below stay within the data.
  if (!answer || answer->command != DC_NVR_GET_IMAGE || answer->data.size() != kNvrImageSize) return 0;
  SetSlider(kBrightness, answer->data[0]);
  SetSlider(kContrast, answer->data[1]);
  SetSlider(kSaturation, answer->data[2]);
  // Kept whole, with the bytes that have no slider, because OnSliderEnd sends them back along with
  // the changed one.
  std::memcpy(mNvrImage.data(), answer->data.data(), kNvrImageSize);
  return 0;
}
