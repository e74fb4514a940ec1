/*
 * Drives four pages that turn button clicks into device text commands. They all go out through
 * SendPtzCommand, which checks the user's right and finds the camera at that moment. The preset
 * and track pages also share PresetPage: AttachCamera registers for replies and requests the
 * preset list of a directly connected camera, OnQivCmdAck parses the reply into mPresets, and the
 * virtual ShowPresets displays it. A successful reply to certain changes requests the list again,
 * so the pages follow the device instead of editing their own copy.
 */
#include "PtzTabs.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not the settings sheet
#include "LangMan.h"
#include "QivTextProtocol.h"
#include "cameradevice.h"
#include "checkcombobox.h"
#include "colorbutton.h"
#include "livehost.h"

namespace {

// One button of a page: its control id, its place and size within the page, and whether it starts
// out visible.
struct ButtonSpec {
  int id, x, y, w, h;
  bool visible;
};

void MakeButtons(QWidget* page, std::initializer_list<ButtonSpec> specs, const std::function<void(int)>& onClick) {
  for (const ButtonSpec& s : specs) {
    ColorButton* b = ctlpane::MakeButton(page, s.id, s.x, s.y, s.w, s.h, s.visible);
    // The id is copied because the lambda outlives the loop's reference to the spec. The page
    // serves as the connection's context, so the connection ends when the page is destroyed.
    const int id = s.id;
    QObject::connect(b, &QAbstractButton::clicked, page, [onClick, id] { onClick(id); });
  }
}

QLabel* MakeLabel(QWidget* page, int id, const QRect& rect, bool visible = true) {
  auto* label = new QLabel(page);
  label->setObjectName(QString::number(id));
  label->setGeometry(rect);
  label->setVisible(visible);
  return label;
}

// "<string> 1" to "<string> N", nothing chosen.
CCheckComboBox* MakeNumberedList(QWidget* page, int id, const QRect& rect, int stringId, int count) {
  auto* box = new CCheckComboBox(page);
  box->Create(rect, page, static_cast<unsigned>(id));
  const std::string word = LiveString(stringId);
  for (int i = 1; i <= count; ++i) box->addItem(QString::fromStdString(word + " " + std::to_string(i)));
  box->setCurrentIndex(-1);
  return box;
}

// The overloads are chosen by argument type and order, which must match the conversions in the
// format: an int for "%d", a string for "%s". The compiler does not check this, as the format is
// passed on as a variable. Output that does not fit is cut, here after 159 characters.
std::string Format(const char* format, int a) {
  char text[160];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

std::string Format(const char* format, const std::string& a, int b) {
  char text[320];
  std::snprintf(text, sizeof text, format, a.c_str(), b);
  return text;
}

std::string Format(const char* format, int a, const std::string& b) {
  char text[320];
  std::snprintf(text, sizeof text, format, a, b.c_str());
  return text;
}

std::string Format(const char* format, const std::string& a) {
  char text[160];
  std::snprintf(text, sizeof text, format, a.c_str());
  return text;
}

std::string Format(const char* format, const std::string& a, const std::string& b) {
  char text[320];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  return text;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Title(const QLineEdit* edit) { return AnsiToUtf8(edit->text().toStdString().c_str()).c_str(); }

// The preset number in the first three characters of a row, as "%d".
std::string LeadingNumber(const QString& row) { return std::to_string(std::atoi(row.left(3).toStdString().c_str())); }

}  // namespace

// Starts from an empty list, so a reply without a complete "num=N;" leaves no presets. For
// "num=2;1:Door;2:;" the first round cuts "num=2;" and stores 1 with "Door"; the second cuts
// "1:Door;" and stores 2 with an empty name.
void PresetList::Parse(const std::string& reply) {
  clear();
  const size_t num = reply.find("num=");
  if (num == std::string::npos) return;
  const size_t end = reply.find(';', num + 4);
  if (end == std::string::npos) return;
  const long count = std::strtol(reply.substr(num + 4, end - num - 4).c_str(), nullptr, 10);
  std::string rest = reply;
  for (long i = 0; i < count; ++i) {
    const size_t cut = rest.find(';');
    // Without a ";" every further round does nothing either.
    if (cut == std::string::npos) break;
    rest.erase(0, cut + 1);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) continue;
    const size_t semi = rest.find(';', colon + 1);
    if (semi == std::string::npos) continue;
    // After the cut the text begins with the number, and strtol stops at the colon. Text that is
    // no number gives 0 and is dropped by the range check.
    const long number = std::strtol(rest.c_str(), nullptr, 10);
    if (number >= 1 && number <= kMaxPreset)
      push_back({static_cast<int>(number), rest.substr(colon + 1, semi - colon - 1)});
  }
}

void SendPtzCommand(const ctlpane::CameraGetter& camera, const std::string& text) {
  // Without the right nothing is sent and the camera is not even looked up.
  if (!ctlpane::CheckRight("Auth.PtzControl")) return;
  ctlpane::SubmitToActiveDevice(camera ? camera() : nullptr, text);
}

// ---- the preset and track pages

PresetPage::PresetPage(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
}

// The padding makes the number exactly three characters wide for values up to kMaxPreset, which
// LeadingNumber relies on: {7, "Door"} becomes "007 Door", whose first three characters read back
// as 7.
QString PresetPage::RowText(const PresetEntry& e) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d ", e.number);
  return QString::fromStdString(number + e.name);
}

// Call this when the selected camera changes. With no camera the page is just emptied; otherwise
// what happens depends on how the camera is connected.
void PresetPage::AttachCamera() {
  TreeItemData_IPCam* camera = mCamera ? mCamera() : nullptr;
  if (!camera) {
    ClearPresets();
    return;
  }
  // The page has to be a listener before the list is requested, or it could miss the reply.
  camera->AddListener(this);
  switch (ctlpane::KindOf(camera)) {
    case ctlpane::CameraKind::kDirect:
      // Send applies the PTZ right to this request too, so a user without it gets no list.
      Send(kPresetListCommand);
      break;
    case ctlpane::CameraKind::kNvrChannel: {
      const DeviceRow& row = camera->row;
      // A recorder's channel gets no list request here. The address, login and port from its row
      // are handed over instead, with the channel counted from 0: a subDeviceCount of 3 is passed
      // as 2.
      PTZ_SetDeviceInfo(row.subDeviceCount - 1, row.deviceAddress.c_str(), row.deviceUser.c_str(),
                        row.devicePassword.c_str(), row.devicePort, 1, ctlpane::WindowOf(this));
      break;
    }
    default:
      break;
  }
  CameraDevice* device = camera->GetActiveDevice();
  if (!device) return;
  // A playing camera keeps its list until the reply replaces it.
  if (device->GetStreamStatus() != streamStatus_Playing) ClearPresets();
}

// Failed replies are ignored, so the list on show survives them. The request text tells what a
// reply belongs to, and it is searched for a fragment because the numbers and titles after it
// vary.
void PresetPage::OnQivCmdAck(CStringEx request, CStringEx ack) {
  QivProtocol reply;
  reply.Parse(request, ack);
  if (!reply.mSuccess) return;
  const std::string command = request.c_str();
  if (command.find(kPresetListCommand) != std::string::npos) {
    mPresets.Parse(ack.c_str());
    ShowPresets();
    return;
  }
  // The delete command (-type 2 -cmd 3) is not among these; the -type 9 command sent right after
  // it triggers the reload. The list request must stay out too, or each list reply would ask for
  // another.
  for (const char* change : {"pelcod20ctrl -type 2 -cmd 1 -data2", "pelcod20ctrl -type 9 -cmd 17 -data2 0",
                             "pelcod20ctrl -type 14 -cmd 7 -packet"}) {
    if (command.find(change) != std::string::npos) {
      Send(kPresetListCommand);
      return;
    }
  }
}

PtzPreset::PtzPreset(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : PresetPage(controlId, std::move(camera), parent) {
  MakeButtons(this,
              {{1002, 136, 14, 46, 24, true},
               {1003, 88, 153, 42, 24, true},
               {1004, 139, 153, 42, 24, true},
               {3058, 139, 184, 42, 24, true}},
              [this](int id) { OnButton(id); });
  MakeLabel(this, 3063, QRect(13, 153, 22, 24));
  mId = ctlpane::MakeNumberEdit(this, 1101, QRect(37, 153, 46, 24));
  MakeLabel(this, 3064, QRect(13, 184, 30, 24));
  mTitle = ctlpane::MakeTitleEdit(this, 1102, QRect(45, 184, 88, 24));
  mList = new QTreeWidget(this);
  mList->setObjectName(QStringLiteral("3057"));
  mList->setGeometry(13, 45, 170, 100);
  mList->setColumnCount(1);
  mList->setHeaderLabels({QString()});
  mList->setColumnWidth(0, 180);
  mList->setRootIsDecorated(false);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Choosing "007 Door" puts 7 into the ID field, which the go, delete and name buttons read.
  // Clearing the list signals a null row, and the field is then left alone.
  connect(mList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
    if (row) mId->setText(QString::fromStdString(LeadingNumber(row->text(0))));
  });
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mNumbers = MakeNumberedList(this, 1145, QRect(13, 14, 115, 24), 209, PresetList::kMaxPreset);
}

void PtzPreset::OnButton(int id) {
  switch (id) {
    case 1002:
      // Storing uses the numbered list, not the ID field. The index counts from 0 and presets from
      // 1, hence the added 1.
      Send(Format("pelcod20ctrl -type 2 -cmd 1 -data2 %d", mNumbers->currentIndex() + 1));
      break;
    case 1003:
      Send(Format("pelcod20ctrl -type 2 -cmd 2 -data2 %s", Text(mId)));
      break;
    case 1004:
      Send(Format("pelcod20ctrl -type 2 -cmd 3 -data2 %s", Text(mId)));
      // Must follow the delete: its successful reply is what makes OnQivCmdAck request the list
      // again.
      Send("pelcod20ctrl -type 9 -cmd 17 -data2 0");
      break;
    case 3058:
      // With ID 7 and title Door the packet reads "7-Door".
      Send(Format("pelcod20ctrl -type 14 -cmd 7 -packet \"%s-%s\"", Text(mId), Title(mTitle)));
      break;
    default:
      break;
  }
}

void PtzPreset::ClearPresets() { mList->clear(); }

void PtzPreset::ShowPresets() {
  mList->clear();
  for (const PresetEntry& e : mPresets) mList->addTopLevelItem(new QTreeWidgetItem(QStringList{RowText(e)}));
}

PtzTrack::PtzTrack(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : PresetPage(controlId, std::move(camera), parent) {
  MakeButtons(this,
              {{1134, 13, 41, 58, 24, true},
               {1135, 72, 41, 56, 24, true},
               {1004, 129, 41, 56, 24, true},
               {3062, 12, 102, 86, 24, true},
               {1002, 99, 102, 85, 24, true}},
              [this](int id) { OnButton(id); });
  MakeLabel(this, 3061, QRect(13, 72, 50, 24));
  // Stays empty until a list reply arrives and ShowPresets fills it.
  mPresetBox = new CCheckComboBox(this);
  mPresetBox->Create(QRect(65, 72, 120, 24), this, 3060);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mTracks = MakeNumberedList(this, 1145, QRect(13, 10, 172, 24), 210, 4);
}

void PtzTrack::OnButton(int id) {
  // Unlike preset numbers, the track index is sent counted from 0, so the first track is 0.
  const int n = mTracks->currentIndex();
  const int chosen = mPresetBox->currentIndex();
  // The preset number is taken from the row's text, not its position, since the device's list may
  // have gaps: "012 Gate" gives "12" even as the first row. With nothing chosen it is "0".
  const std::string p = chosen < 0 ? "0" : LeadingNumber(mPresetBox->itemText(chosen));
  switch (id) {
    case 1134:
      Send(Format("pelcod20ctrl -type 3 -cmd 1  -data2 %d", n));
      break;
    case 1135:
      Send("pelcod20ctrl -type 1 -cmd 9");
      break;
    case 1004:
      Send(Format("pelcod20ctrl -type 3 -cmd 3  -data2 %d", n));
      break;
    case 3062:
      // The preset goes into -data1 and the track into -data2; with preset 12 and the first track
      // the command ends in "-data1 12 -data2 0".
      Send(Format("pelcod20ctrl -type 3 -cmd 5 -data1 %s -data2 %d", p, n));
      break;
    case 1002:
      Send(Format("pelcod20ctrl -type 3 -cmd 6 -data1 %s -data2 %d", p, n));
      break;
    default:
      break;
  }
}

void PtzTrack::ClearPresets() { mPresetBox->clear(); }

void PtzTrack::ShowPresets() {
  mPresetBox->clear();
  for (const PresetEntry& e : mPresets) mPresetBox->addItem(RowText(e));
  // Leaves nothing chosen after a reload, so a choice made in the previous list is not carried
  // over to a different preset.
  mPresetBox->setCurrentIndex(-1);
}

// ---- the pattern and auto-pan pages

PtzPattern::PtzPattern(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
  MakeButtons(this,
              {{3067, 16, 43, 50, 24, true},
               {3068, 77, 43, 50, 24, true},
               {3069, 137, 43, 50, 24, true},
               {3070, 16, 79, 86, 24, true},
               {3071, 110, 79, 78, 24, true},
               {3072, 79, 149, 108, 24, false}},
              [this](int id) { OnButton(id); });
  MakeLabel(this, 3073, QRect(16, 115, 60, 24), false);
  mTitle = ctlpane::MakeTitleEdit(this, 3074, QRect(79, 115, 108, 24), false);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mPatterns = MakeNumberedList(this, 3066, QRect(16, 10, 171, 24), 211, 4);
}

void PtzPattern::OnButton(int id) {
  const int n = mPatterns->currentIndex();
  // Cases that need just the pattern index set a format and fall out to the common send. The
  // others return, so the format is not null when it is used.
  const char* format = nullptr;
  switch (id) {
    case 3067: format = "pelcod20ctrl -type 5 -cmd 1  -data2 %d"; break;
    case 3068: format = "pelcod20ctrl -type 5 -cmd 2  -data2 %d"; break;
    case 3069: format = "pelcod20ctrl -type 5 -cmd 3  -data2 %d"; break;
    case 3070: format = "pelcod20ctrl -type 5 -cmd 4  -data2 %d"; break;
    case 3071: format = "pelcod20ctrl -type 5 -cmd 5  -data2 %d"; break;
    case 3072:
      // This packet needs the index and the title, so it is sent on its own: the first pattern
      // with title Yard gives "0-Yard".
      SendPtzCommand(mCamera, Format("pelcod20ctrl -type 14 -cmd 10 -packet \"%d-%s\"", n, Title(mTitle)));
      return;
    default: return;
  }
  SendPtzCommand(mCamera, Format(format, n));
}

PtzPan::PtzPan(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
  MakeButtons(this,
              {{3076, 13, 43, 50, 24, true},
               {1002, 74, 43, 50, 24, true},
               {1003, 134, 43, 52, 24, true},
               {1134, 13, 79, 78, 24, true},
               {1135, 107, 79, 78, 24, true},
               {3065, 13, 112, 78, 24, true},
               {3058, 13, 146, 78, 24, false}},
              [this](int id) { OnButton(id); });
  mSpeed = ctlpane::MakeNumberEdit(this, 1101, QRect(98, 112, 87, 24));
  mTitle = ctlpane::MakeTitleEdit(this, 1102, QRect(98, 146, 87, 24), false);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mPans = MakeNumberedList(this, 3075, QRect(13, 10, 172, 24), 212, 4);
}

// Control ids are unique only within a page: 1002 stores a preset on the preset page but sends
// -type 4 -cmd 2 here. The ids must therefore be read together with the page that owns them.
void PtzPan::OnButton(int id) {
  const int n = mPans->currentIndex();
  const char* format = nullptr;
  switch (id) {
    case 3076: format = "pelcod20ctrl -type 4 -cmd 1  -data2 %d"; break;
    case 1002: format = "pelcod20ctrl -type 4 -cmd 2  -data2 %d"; break;
    case 1003: format = "pelcod20ctrl -type 4 -cmd 3  -data2 %d"; break;
    case 1134: format = "pelcod20ctrl -type 4 -cmd 4  -data2 %d"; break;
    case 1135: format = "pelcod20ctrl -type 4 -cmd 5  -data2 %d"; break;
    case 3065:
      // The speed is passed on as the text in its field: 20 with the second pan chosen gives
      // "-data1 20  -data2 1".
      SendPtzCommand(mCamera, Format("pelcod20ctrl -type 4 -cmd 7 -data1 %s  -data2 %d", Text(mSpeed), n));
      return;
    case 3058:
      SendPtzCommand(mCamera, Format("pelcod20ctrl -type 14 -cmd 8 -packet \"%d-%s\"", n, Title(mTitle)));
      return;
    default: return;
  }
  // Reached only with a format holding a single "%d"; a new case with other arguments has to send
  // and return by itself, like the two above.
  SendPtzCommand(mCamera, Format(format, n));
}
