/*
 * Places the channel name and the clock of an ONVIF camera in one of four picture corners.
 * GetProfiles gives the video source token, which GetOSDs needs; its answer fills mName and mTime
 * with position and token and checks the matching radio buttons. Save goes the other way, from the
 * checked buttons to fixed pixel positions, and sends them with the tokens kept from loading. The
 * time is sent first, then the name.
 */
#include "OnvifOsdInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <strings.h>

#include "KeyValueEx.h"
#include "PageKit.h"
#include "soapStub.h"

using devpage::Button;
using devpage::Named;

namespace {

QRadioButton* Radio(int id, const char* text) { return Named(new QRadioButton(QString::fromUtf8(text)), id); }

// The four ids of a group follow the order of kCorners; CornerButton and Save count on the offsets
// 0 to 3.
constexpr int kNameFirst = 3038;  // Left Top, Left Bottom, Right Top, Right Bottom
constexpr int kTimeFirst = 3042;
const char* const kCorners[] = {"Left Top", "Left Bottom", "Right Top", "Right Bottom"};
}  // namespace

OnvifOsdInfo::OnvifOsdInfo() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(1159, "Channel Name"), 0, 0);
  mNameEdit = devpage::Edit(1101, false);
  grid->addWidget(mNameEdit, 0, 1, 1, 4);
  auto* nameBox = new QWidget(this);  // each radio group exclusive on its own
  auto* nameRow = new QHBoxLayout(nameBox);
  for (int i = 0; i < 4; ++i) nameRow->addWidget(Radio(kNameFirst + i, kCorners[i]));
  grid->addWidget(nameBox, 1, 0, 1, 5);
  grid->addWidget(devpage::Label(3013, "Time"), 2, 0);
  auto* timeBox = new QWidget(this);
  auto* timeRow = new QHBoxLayout(timeBox);
  for (int i = 0; i < 4; ++i) timeRow->addWidget(Radio(kTimeFirst + i, kCorners[i]));
  grid->addWidget(timeBox, 3, 0, 1, 5);
  QPushButton* save = Button(3046, "Save");
  grid->addWidget(save, 4, 0);
  grid->setRowStretch(5, 1);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
}

int OnvifOsdInfo::InitPage() {
  TranslatePage();
  AskCamera();
  return 0;
}

void OnvifOsdInfo::AskCamera() {
  KeyValueEx bag;
  Submit("GetProfiles", bag);
}

// The corner follows from the side of 500 on which each coordinate lies. With firstId 3038, left
// 480 and top 270 give 3038, Left Top; left 1440 and top 810 give 3041, Right Bottom.
int OnvifOsdInfo::CornerButton(int firstId, int left, int top) {
  if (left < 500 && top < 500) return firstId;
  if (left < 500 && top > 500) return firstId + 1;
  if (left > 500 && top < 500) return firstId + 2;
  if (left > 500 && top > 500) return firstId + 3;
  return 0;
}

void OnvifOsdInfo::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (SessionTakesRefusal(bag, result)) return;
  ShowIfLoginRefused(result, bag);
  if (result != 0 || !response) return;
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    if (r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoSourceConfiguration) return;
    mVideoSourceToken = r->Profiles[0]->VideoSourceConfiguration->token;
    // A new bag that hides the parameter, so the request starts without the values of the answer.
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    Submit("GetOSDs", bag);
  } else if (command == "GetOSDs") {
    for (const tt__OSDConfiguration* osd : static_cast<_trt__GetOSDsResponse*>(response)->OSDs) {
      if (!osd || osd->Type != tt__OSDType__Text || !osd->Position || !osd->Position->Pos || !osd->TextString)
        continue;
      // ONVIF positions run from -1 to 1 with y upwards; this maps them to 0 to 1920 and 0 to 1080
      // with y downwards. x 0.5 and y -0.5 give left 1440 and top 810.
      const int left = static_cast<int>(osd->Position->Pos->x * 960 + 960);
      const int top = static_cast<int>(540 - osd->Position->Pos->y * 540);
      const std::string& type = osd->TextString->Type;
      int first = 0;
      if (strcasecmp(type.c_str(), "DateAndTime") == 0) {
        mTime = {left, top, osd->token};
        first = kTimeFirst;
      } else if (strcasecmp(type.c_str(), "Plain") == 0) {
        mName = {left, top, osd->token};
        mNameEdit->setText(devpage::FromDevice(osd->TextString->PlainText ? *osd->TextString->PlainText : ""));
        first = kNameFirst;
      } else {
        continue;
      }
      // Set without clearing the others of its group, as the page always did.
      if (const int id = CornerButton(first, left, top))
        if (auto* b = findChild<QRadioButton*>(QString::number(id))) b->setChecked(true);
    }
  }
}

void OnvifOsdInfo::Save() {
  const QString name = mNameEdit->text();
  if (name.size() > kMaxNameChars) {
    ShowTipString(kStrNameTooLong, kTipMs, kTipImageWarning);
    return;
  }
  const auto checked = [this](int id) {
    // findChild goes by object name, which has to be the id in decimal.
    auto* b = findChild<QRadioButton*>(QString::number(id));
    return b && b->isChecked();
  };
  // Starts from Left Top, which also stands when no button of the group is checked. Right Bottom
  // for the name gives left 1880 and top 1000.
  const auto place = [&](int first, int topY, int bottomY, int* left, int* top) {
    *left = 10;
    *top = topY;
    if (checked(first + 1)) *top = bottomY;
    else if (checked(first + 2)) *left = 1880;
    else if (checked(first + 3)) *left = 1880, *top = bottomY;
  };
  int nameLeft, nameTop, timeLeft, timeTop;
  // Name and time lie 40 apart in height at either edge, so in the same corner they still get
  // different positions.
  place(kNameFirst, 50, 1000, &nameLeft, &nameTop);
  place(kTimeFirst, 10, 960, &timeLeft, &timeTop);
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  bag.SetString("timetoken", mTime.token);
  bag.SetFloat("timeleft", static_cast<float>(timeLeft));
  bag.SetFloat("timetop", static_cast<float>(timeTop));
  Submit("SetOSDTime", bag);
  // The bag came back empty from Submit, so the source token is set again.
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  bag.SetString("nametoken", mName.token);
  bag.SetString("name", devpage::ToDevice(name));
  bag.SetFloat("nameleft", static_cast<float>(nameLeft));
  bag.SetFloat("nametop", static_cast<float>(nameTop));
  Submit("SetOSDName", bag);
}
