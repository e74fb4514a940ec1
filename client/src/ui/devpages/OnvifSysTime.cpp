/*
 * Reads an ONVIF camera's clock into two pickers, keeps them running and sends a chosen time back.
 * InitPage asks for the clock, and OnOnvifResult tells the replies apart by command name. From
 * then on the pickers show a base time plus the time elapsed since it was set, redrawn by a
 * one-second timer. The flags mSyncOn, mFollowing and mShowing decide whether the PC, that running
 * time or the pickers themselves supply the time Save sends.
 */
#include "OnvifSysTime.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <ctime>

#include "KeyValueEx.h"
#include "OnvifClock.h"
#include "OnvifPageBase.h"
#include "OnvifSession.h"
#include "PageKit.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "soapStub.h"

using devpage::Button;
using devpage::Named;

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
  connect(mSync, &QCheckBox::toggled, this, [this](bool on) { SetSync(on); });
  // What the operator types stays put and is what Save sends.
  const auto edited = [this] {
    // Both change signals also fire when ShowTime sets the pickers; without the mShowing test the
    // page's own redraw would count as an edit and stop the clock.
    if (!mShowing) mFollowing = false;
  };
  connect(mDate, &QDateEdit::dateChanged, this, edited);
  connect(mTime, &QTimeEdit::timeChanged, this, edited);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
}

int OnvifSysTime::InitPage() {
  TranslatePage();
  AskCamera();
  return 0;
}

void OnvifSysTime::AskCamera() {
  KeyValueEx bag;
  Submit("GetSystemDateAndTime", bag);
}

void OnvifSysTime::ShowTime(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return;
  mShowing = true;
  mDate->setDate(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  mTime->setTime(QTime(tm.tm_hour, tm.tm_min, tm.tm_sec));
  mShowing = false;
}

time_t OnvifSysTime::PcNow() { return static_cast<time_t>(platform::WallClockMs() / 1000); }

// Calling this again only moves the base time; mTicking keeps a second timer from being started.
void OnvifSysTime::Follow(time_t t) {
  mFollowing = true;
  mFollowFrom = t;
  mFollowFromMs = platform::NowMs();
  ShowTime(t);
  if (!mTicking) mTicking = platform::SetTimer(Hwnd(), kSyncTimerId, kSyncMs);
}

time_t OnvifSysTime::Running() const {
  // Counted from the base, not added up per tick, so late ticks lose nothing: 2500 ms after the
  // base gives base + 2 s.
  return mFollowFrom + static_cast<time_t>((platform::NowMs() - mFollowFromMs) / 1000);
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
  if (SessionTakesRefusal(bag, result)) return;
  ShowIfLoginRefused(result, bag);
  if (command == "SetSystemDateAndTime") {
    if (result != 0) {
      TraceFault(5, result, bag);
      return;
    }
    CDT_TRACE(5)("%s", "");
    // Later tokens are made at the clock the camera now has.
    if (bag) Session().SetClockOffsetSec(bag->GetInt(kSavedOffsetKey, 0));
    return;
  }
  if (command != "GetSystemDateAndTime" || result != 0 || !response) return;
  const tt__SystemDateTime* s = static_cast<_tds__GetSystemDateAndTimeResponse*>(response)->SystemDateAndTime;
  time_t utc = 0;
  // A time that can't be converted leaves the pickers as they were.
  if (!CameraUtc(s, &utc)) return;
  // The camera keeps UTC: shown in the PC's zone, whatever zone it has.
  if (!mSyncOn) Follow(utc);
  CDT_TRACE(5)("TZ=%s", s->TimeZone ? s->TimeZone->TZ.c_str() : "");
}

void OnvifSysTime::Save() {
  // What is shown now: the pickers move only once a second.
  time_t shown = mSyncOn ? PcNow() : mFollowing ? Running() : Shown();
  if (shown == static_cast<time_t>(-1)) return;
  KeyValueEx bag;
  if (!SystemDateAndTimeBag(shown, &bag)) return;
  // The offset travels with the request and is applied only when the camera reports success. A
  // shown time five minutes ahead of the PC gives 300.
  bag.SetInt(kSavedOffsetKey, static_cast<int32_t>(shown - PcNow()));
  Submit("SetSystemDateAndTime", bag);
  // The camera's clock runs on from what it was given.
  Follow(shown);
}

void OnvifSysTime::SetSync(bool on) {
  mSyncOn = on;
  // Unchecked, the pickers run on from the PC's time they show.
  if (on) Follow(PcNow());
}

void OnvifSysTime::OnTimer(uint32_t id) {
  if (id != kSyncTimerId) return;
  // With sync on, an edit lasts only until the next tick. With sync off, an edit clears mFollowing
  // and the next tick stops the timer; mTicking is cleared so that Follow can start it again.
  if (mSyncOn) Follow(PcNow());
  else if (mFollowing) ShowTime(Running());
  else if (platform::KillTimer(Hwnd(), kSyncTimerId)) mTicking = false;
}
