/*
 * Implements the settings pages of an ONVIF camera: device information, on-screen text, clock and
 * motion detection. A page hands a command and a bag of values to Submit, which queues them at the
 * request node with the page as listener. The answer arrives in OnOnvifResult under the same
 * command name, and that name decides which soap type the untyped response is cast to. Where a
 * request needs a token, the page takes it from an earlier answer and keeps it in a member, so
 * loading has to come before saving. Requests still out are cancelled when the page is destroyed.
 */
#include "OnvifPages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimeEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KeyValueEx.h"
#include "MotionAreaWnd.h"
#include "OnvifMan.h"
#include "PageKit.h"
#include "debugtrace.h"
#include "platform/winmsg.h"
#include "soapStub.h"

using devpage::Named;

namespace {

QRadioButton* Radio(int id, const char* text) { return Named(new QRadioButton(QString::fromUtf8(text)), id); }

QPushButton* Button(int id, const char* text) { return Named(new QPushButton(QString::fromUtf8(text)), id); }

// Accepts a null bag, which traces empty code and text beside the result number.
void TraceFault(int level, int result, const KeyValueEx* bag) {
  const std::string code = bag ? bag->GetString("__OnvifFaultCode", "") : "";
  const std::string text = bag ? bag->GetString("__OnvifFaultString", "") : "";
  CDT_TRACE(level)("soap error: %d, %s, %s\n", result, code.c_str(), text.c_str());
}

}  // namespace

// ---- OnvifPageBase

OnvifPageBase::~OnvifPageBase() { CancelRequests(); }

// The node is given the page's address as listener, so it must be told to drop it before the page
// goes.
void OnvifPageBase::CancelRequests() {
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

// Sends one command to the page's camera address and empties the bag, so a caller that reuses the
// bag must set its values again, tokens included. The login goes into the same bag, only when
// withLogin is set. Without a node it returns at once: no request goes out and the bag keeps its
// values.
void OnvifPageBase::Submit(const char* command, KeyValueEx& bag, bool withLogin) {
  OnvifRequestNode* node = OnvifMan::Node();
  if (!node) return;
  if (withLogin) {
    bag.SetString("user", mUser);
    bag.SetString("password", mPassword);
  }
  node->Submit(this, mUrl, command, bag);
  bag.Clear();
}

// ---- OnvifDeviceInfo

OnvifDeviceInfo::OnvifDeviceInfo() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  const struct {
    int label;
    const char* text;
    int edit;
    // Points at the member that is to receive the editor, so one loop can create and store all the
    // fields.
    QLineEdit** field;
  } rows[] = {{3047, "Type", 1102, &mModel},
              {3051, "Serial", 1103, &mSerial},
              {3052, "Firmware", 1104, &mFirmware},
              {3053, "Hardware", 1105, &mHardware}};
  int r = 0;
  for (const auto& row : rows) {
    grid->addWidget(devpage::Label(row.label, row.text), r, 0);
    *row.field = devpage::Edit(row.edit, true);
    // r moves on only after the editor is placed, so label and editor share a row; after the loop
    // it is 4, the empty row that takes the stretch.
    grid->addWidget(*row.field, r++, 1);
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(r, 1);
}

void OnvifDeviceInfo::Ask() {
  KeyValueEx bag;
  Submit("GetDeviceInformation", bag, true);
}

void OnvifDeviceInfo::showEvent(QShowEvent* e) {
  OnvifPageBase::showEvent(e);
  // Only a show made by the application asks the camera; one from the window system, such as a
  // restore, does not.
  if (!e->spontaneous()) Ask();
}

void OnvifDeviceInfo::hideEvent(QHideEvent* e) {
  OnvifPageBase::hideEvent(e);
  if (!e->spontaneous()) Ask();
}

void OnvifDeviceInfo::OnOnvifResult(std::string command, KeyValueEx*, int result, void* response) {
  // A failed or empty answer leaves the last values in the fields.
  if (command != "GetDeviceInformation" || result != 0 || !response) return;
  auto* r = static_cast<_tds__GetDeviceInformationResponse*>(response);
  CDT_TRACE(5)("FirmwareVersion=[%s],Model=[%s]", r->FirmwareVersion.c_str(), r->Model.c_str());
  mModel->setText(devpage::FromDevice(r->Model));
  mFirmware->setText(devpage::FromDevice(r->FirmwareVersion));
  mSerial->setText(devpage::FromDevice(r->SerialNumber));
  mHardware->setText(devpage::FromDevice(r->HardwareId));
}

// ---- OnvifOsdInfo

namespace {
// The ids of each group are consecutive and in the order of kCorners: first + 1 is Left Bottom,
// first + 2 Right Top. CornerButton and Save rely on this.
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
  KeyValueEx bag;
  Submit("GetProfiles", bag, true);
  return 0;
}

// Turns a position into the id of a corner button, or 0 when a coordinate is exactly 500. For the
// time group, left 480 and top 810 give 3042 + 1 = 3043, Left Bottom.
int OnvifOsdInfo::CornerButton(int firstId, int left, int top) {
  if (left < 500 && top < 500) return firstId;
  if (left < 500 && top > 500) return firstId + 1;
  if (left > 500 && top < 500) return firstId + 2;
  if (left > 500 && top > 500) return firstId + 3;
  return 0;
}

void OnvifOsdInfo::OnOnvifResult(std::string command, KeyValueEx*, int result, void* response) {
  if (result != 0 || !response) return;
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    // Without a video source there is no token to ask for overlays with, so loading ends here.
    if (r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoSourceConfiguration) return;
    mVideoSourceToken = r->Profiles[0]->VideoSourceConfiguration->token;
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    Submit("GetOSDs", bag, false);
  } else if (command == "GetOSDs") {
    for (const tt__OSDConfiguration* osd : static_cast<_trt__GetOSDsResponse*>(response)->OSDs) {
      // Only text overlays with a position can be shown; the pointers are checked because the
      // lines below follow them.
      if (!osd || osd->Type != tt__OSDType__Text || !osd->Position || !osd->Position->Pos || !osd->TextString)
        continue;
      // Maps the ONVIF range of -1 to 1, y upwards, to pixels of a 1920 x 1080 picture, y
      // downwards. x -0.5 gives 480 and y 0.5 gives 270, which CornerButton takes as Left Top.
      const int left = static_cast<int>(osd->Position->Pos->x * 960 + 960);
      const int top = static_cast<int>(540 - osd->Position->Pos->y * 540);
      const std::string& type = osd->TextString->Type;
      int first = 0;
      if (strcasecmp(type.c_str(), "DateAndTime") == 0) {
        // The token is what Save later uses to name this overlay to the camera.
        mTime = {left, top, osd->token};
        first = kTimeFirst;
      } else if (strcasecmp(type.c_str(), "Plain") == 0) {
        mName = {left, top, osd->token};
        // PlainText is optional in the answer; a missing one empties the name field.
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
  // Checked before any request, so a name of 13 characters stops the time from being sent too.
  if (name.size() > kMaxNameChars) {
    ShowTipString(kStrNameTooLong, kTipMs);
    return;
  }
  const auto checked = [this](int id) {
    auto* b = findChild<QRadioButton*>(QString::number(id));
    return b && b->isChecked();
  };
  // Gives the pixel position of the checked corner. Left Top is the starting value and stands when
  // nothing is checked; the other three change only the coordinate that differs. Right Top for the
  // time gives left 1880 and top 10.
  const auto place = [&](int first, int topY, int bottomY, int* left, int* top) {
    *left = 10;
    *top = topY;
    if (checked(first + 1)) *top = bottomY;
    else if (checked(first + 2)) *left = 1880;
    else if (checked(first + 3)) *left = 1880, *top = bottomY;
  };
  int nameLeft, nameTop, timeLeft, timeTop;
  // The rows of the name lie 40 below those of the time, so the two do not get the same position
  // in a shared corner.
  place(kNameFirst, 50, 1000, &nameLeft, &nameTop);
  place(kTimeFirst, 10, 960, &timeLeft, &timeTop);
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  bag.SetString("timetoken", mTime.token);
  bag.SetFloat("timeleft", static_cast<float>(timeLeft));
  bag.SetFloat("timetop", static_cast<float>(timeTop));
  Submit("SetOSDTime", bag, false);
  // Submit emptied the bag after the time request, so the source token is needed again for the
  // name.
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  bag.SetString("nametoken", mName.token);
  bag.SetString("name", devpage::ToDevice(name));
  bag.SetFloat("nameleft", static_cast<float>(nameLeft));
  bag.SetFloat("nametop", static_cast<float>(nameTop));
  Submit("SetOSDName", bag, false);
}

// ---- OnvifSysTime

OnvifSysTime::OnvifSysTime() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(1259, "Date"), 0, 0);
  mDate = Named(new QDateEdit(), 1037);
  mDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  grid->addWidget(mDate, 0, 1);
  grid->addWidget(devpage::Label(1260, "Time"), 1, 0);
  mTime = Named(new QTimeEdit(), 1038);
  mTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  grid->addWidget(mTime, 1, 1);
  mSync = Named(new QCheckBox(QStringLiteral("Sync. with PC")), 1052);
  grid->addWidget(mSync, 2, 1);
  QPushButton* save = Button(1054, "Save");
  grid->addWidget(save, 3, 0);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
  // toggled also fires when the code changes the box, so the timer follows its state however it
  // was set.
  connect(mSync, &QCheckBox::toggled, this, [this](bool on) { SetSync(on); });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
}

int OnvifSysTime::InitPage() {
  TranslatePage();
  KeyValueEx bag;
  Submit("GetSystemDateAndTime", bag, true);
  return 0;
}

// Splits a time into date and clock fields in the PC's time zone. Shown does the reverse, and the
// two must use the same zone for a loaded time to be saved unchanged.
void OnvifSysTime::ShowTime(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return;
  mDate->setDate(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  mTime->setTime(QTime(tm.tm_hour, tm.tm_min, tm.tm_sec));
}

time_t OnvifSysTime::Shown() const {
  const QDate d = mDate->date();
  const QTime t = mTime->time();
  struct tm tm {};
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = d.month() - 1;
  tm.tm_mday = d.day();
  tm.tm_hour = t.hour();
  tm.tm_min = t.minute();
  tm.tm_sec = t.second();
  // -1 lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void OnvifSysTime::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  // The answer to Save is only traced; the fields keep what the user entered.
  if (command == "SetSystemDateAndTime") {
    if (result != 0) TraceFault(5, result, bag);
    else CDT_TRACE(5)("%s", "");
    return;
  }
  if (command != "GetSystemDateAndTime" || result != 0 || !response) return;
  const tt__SystemDateTime* s = static_cast<_tds__GetSystemDateAndTimeResponse*>(response)->SystemDateAndTime;
  // Each level of the answer is a pointer that may be null, and only the UTC time is used.
  if (!s || !s->UTCDateTime || !s->UTCDateTime->Date || !s->UTCDateTime->Time) return;
  const std::string tz = s->TimeZone ? s->TimeZone->TZ : "";
  char prefix[4] = {};
  int hours = 0;
  // Takes up to three characters as the zone name and the number after them as hours: "CST-8"
  // gives "CST" and -8. With a name alone the hours stay 0; with an empty string the old prefix is
  // kept and the hours become 0.
  if (std::sscanf(tz.c_str(), "%3s%d", prefix, &hours) >= 1) mTzPrefix = prefix;
  mTzHours = hours;
  const tt__Date* d = s->UTCDateTime->Date;
  const tt__Time* t = s->UTCDateTime->Time;
  // mktime would carry values out of range over instead of refusing them, so month 13 would turn
  // into January of the next year. Such an answer is dropped whole.
  if (d->Year < 1900 || d->Month < 1 || d->Month > 12 || d->Day < 1 || d->Day > 31 || t->Hour < 0 || t->Hour > 23 ||
      t->Minute < 0 || t->Minute > 59 || t->Second < 0 || t->Second > 59)
    return;
  struct tm tm {};
  tm.tm_year = d->Year - 1900;
  tm.tm_mon = d->Month - 1;
  tm.tm_mday = d->Day;
  tm.tm_hour = t->Hour;
  tm.tm_min = t->Minute;
  tm.tm_sec = t->Second;
  tm.tm_isdst = -1;
  // mktime reads the UTC fields as if they were local time. ShowTime splits the result with
  // localtime_r, so the PC's own zone drops out again and only the camera's offset counts.
  const time_t utc = mktime(&tm);
  if (utc == static_cast<time_t>(-1)) return;
  // The sign is that of a POSIX zone string, where hours east of Greenwich are negative, so the
  // hours are subtracted. With "CST-8", 04:00 UTC is shown as 12:00.
  ShowTime(utc - static_cast<time_t>(mTzHours) * 3600);
  CDT_TRACE(5)("TZ=%s", tz.c_str());
}

void OnvifSysTime::Save() {
  const time_t shown = Shown();
  if (shown == static_cast<time_t>(-1)) return;
  // The reverse of the step in OnOnvifResult: with -8 hours, 12:00 in the fields is sent as 04:00
  // UTC.
  const time_t t = shown + static_cast<time_t>(mTzHours) * 3600;
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return;
  KeyValueEx bag;
  bag.SetInt("Year", tm.tm_year + 1900);
  bag.SetInt("Month", tm.tm_mon + 1);
  bag.SetInt("Day", tm.tm_mday);
  bag.SetInt("Hour", tm.tm_hour);
  bag.SetInt("Minute", tm.tm_min);
  bag.SetInt("Second", tm.tm_sec);
  char zone[32];
  // Puts the zone back together as it was read, such as "CST" and -8 to "CST-8", so saving the
  // time does not change the camera's zone.
  std::snprintf(zone, sizeof zone, "%s%d", mTzPrefix.c_str(), mTzHours);
  bag.SetString("TimeZone", zone);
  // The camera asks for its login here as for every clock request.
  Submit("SetSystemDateAndTime", bag, true);
}

// While the box is checked a timer of the page's window keeps the fields at the PC's time.
// Unchecking stops it and leaves the last time standing; nothing reaches the camera before Save.
void OnvifSysTime::SetSync(bool on) {
  if (on) platform::SetTimer(Hwnd(), kSyncTimerId, kSyncMs);
  else platform::KillTimer(Hwnd(), kSyncTimerId);
}

void OnvifSysTime::OnTimer(uint32_t id) {
  // The id is compared so that another timer of the window does not overwrite the fields.
  if (id == kSyncTimerId) ShowTime(std::time(nullptr));
}

// ---- OnvifMotionAlarm

OnvifMotionAlarm::OnvifMotionAlarm() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mEnabled = Named(new QCheckBox(QStringLiteral("Motion Detect")), 1121);
  grid->addWidget(mEnabled, 0, 0, 1, 2);
  grid->addWidget(devpage::Label(1220, "Sensitivity"), 1, 0);
  mSensitivity = devpage::Edit(1123, false);
  mSensitivity->setValidator(new QIntValidator(0, 999999, mSensitivity));
  grid->addWidget(mSensitivity, 1, 1);
  grid->addWidget(devpage::Label(3049, "1-100"), 1, 2);
  QPushButton* save = Button(1067, "Save");
  grid->addWidget(save, 1, 3);
  grid->addWidget(devpage::Label(3050, "Drag mouse to select"), 2, 0, 1, 2);
  QPushButton* clear = Button(1011, "Clear All");
  grid->addWidget(clear, 2, 3);
  mGrid = Named(new MotionAreaWnd(this), 1144);
  mGrid->setObjectName(QStringLiteral("1144"));
  mGrid->setMinimumSize(440, 360);
  grid->addWidget(mGrid, 3, 0, 1, 5);
  grid->setColumnStretch(4, 1);
  // Connected to clicked, which setChecked does not raise. With toggled, showing the camera's
  // state would run SetEnabled and overwrite the sensitivity just read.
  connect(mEnabled, &QCheckBox::clicked, this, [this](bool on) { SetEnabled(on); });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearAll(); });
}

// Cancels before the members of this class are destroyed, as OnOnvifResult writes to its widgets.
OnvifMotionAlarm::~OnvifMotionAlarm() { CancelRequests(); }

int OnvifMotionAlarm::InitPage() {
  TranslatePage();
  mGrid->show();
  KeyValueEx bag;
  Submit("GetProfiles", bag, true);
  return 0;
}

// A closed widget is not necessarily destroyed, so the requests are cancelled here as well as in
// the destructor.
void OnvifMotionAlarm::closeEvent(QCloseEvent* e) {
  CancelRequests();
  OnvifPageBase::closeEvent(e);
}

int OnvifMotionAlarm::Sensitivity() const { return mSensitivity->text().toInt(); }

void OnvifMotionAlarm::ShowEnabled(bool on) {
  mEnabled->setChecked(on);
  mSensitivity->setEnabled(on);
  mGrid->setEnabled(on);
}

// Being on is expressed through the sensitivity alone: checking the box enters 50, unchecking it
// 0. A value typed earlier is replaced.
void OnvifMotionAlarm::SetEnabled(bool on) {
  mSensitivity->setText(QString::number(on ? 50 : 0));
  ShowEnabled(on);
}

void OnvifMotionAlarm::ClearAll() {
  // Cells and rectangles go together, because Save merges the rectangles into the cells through
  // RectsToCells.
  mGrid->mCells.fill(0);
  mGrid->mRects.clear();
  update();
  mGrid->update();
}

void OnvifMotionAlarm::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    // Without an analytics configuration there is no token, so neither rules nor modules are
    // asked.
    if (result != 0 || !r || r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoAnalyticsConfiguration)
      return;
    mAnalyticsToken = r->Profiles[0]->VideoAnalyticsConfiguration->token;
    KeyValueEx next;
    next.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
    Submit("GetRules", next, false);
  } else if (command == "GetRules") {
    if (result != 0) {
      TraceFault(3, result, bag);
    } else if (response) {
      for (const tt__Config* rule : static_cast<_tan__GetRulesResponse*>(response)->Rule) {
        if (!rule || rule->Type != "tt:CellMotionDetector" || !rule->Parameters) continue;
        for (const _tt__ItemList_SimpleItem& item : rule->Parameters->SimpleItem) {
          if (item.Name != "ActiveCells") continue;
          uint8_t cells[kMotionCells];
          ActiveCellsToCells(item.Value, cells);
          // Replaces the whole grid; if several items match, the last one stands.
          std::copy(cells, cells + kMotionCells, mGrid->mCells.begin());
        }
      }
    }
    // Sent after a failed GetRules too, since the sensitivity does not depend on the cells.
    KeyValueEx next;
    next.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
    Submit("GetAnalyticsModules", next, false);
  } else if (command == "GetAnalyticsModules") {
    if (result != 0 || !response) return;
    for (const tt__Config* module : static_cast<_tan__GetAnalyticsModulesResponse*>(response)->AnalyticsModule) {
      if (!module || module->Type != "tt:CellMotionEngine" || !module->Parameters) continue;
      for (const _tt__ItemList_SimpleItem& item : module->Parameters->SimpleItem) {
        if (item.Name != "Sensitivity") continue;
        const int sensitivity = std::atoi(item.Value.c_str());
        mSensitivity->setText(QString::number(sensitivity));
        // A sensitivity of 0 clears the box and disables the editor and the grid; 50 enables them.
        ShowEnabled(sensitivity != 0);
      }
    }
    // The cells set by the GetRules answer are painted from here, at the end of the chain.
    mGrid->update();
  }
}

void OnvifMotionAlarm::Save() {
  bool ok = false;
  const int sensitivity = mSensitivity->text().toInt(&ok);
  // toInt fails on an empty editor, and then neither request is sent.
  if (!ok || !OnvifMan::Node()) return;
  mGrid->RectsToCells();
  const std::string cells = CellsToActiveCells(mGrid->mCells.data());
  // An empty encoding ends the save before the first request, so the sensitivity is not sent
  // without the cells.
  if (cells.empty()) return;
  KeyValueEx bag;
  bag.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
  bag.SetString("Value", cells);
  Submit("ModifyRules", bag, false);
  // The token is set anew because Submit cleared the bag; "Value" now carries the sensitivity
  // instead of the cells.
  bag.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
  bag.SetString("Value", std::to_string(sensitivity));
  Submit("ModifyAnalyticsModules", bag, false);
}
