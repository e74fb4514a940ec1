/*
 * Sets a camera's clock from a date picker and a time picker. The pickers start at the PC's
 * current time, and while the sync box is checked a repeating timer moves them on. Save sends what
 * they show at that moment, whether typed in or synced.
 */
#include "VumoTime.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "PageKit.h"

using devpage::Named;

VumoTime::VumoTime() : VumoPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(1259, "Date"), 0, 0);
  mDate = Named(new QDateEdit, 1037);
  mDate->setCalendarPopup(true);
  grid->addWidget(mDate, 0, 1);
  grid->addWidget(devpage::Label(1260, "Time"), 1, 0);
  mTime = Named(new QTimeEdit, 1038);
  mTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  grid->addWidget(mTime, 1, 1);
  mSync = Named(new QCheckBox(QStringLiteral("Sync. with PC")), 1052);
  grid->addWidget(mSync, 2, 1);
  auto* save = Named(new QPushButton(QStringLiteral("Save")), 1054);
  grid->addWidget(save, 3, 0);
  grid->setRowStretch(4, 1);
  connect(mSync, &QCheckBox::clicked, this, [this] { OnSyncClicked(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
}

int VumoTime::InitPage() {
  SetPickersToNow();
  TranslatePage();
  return 0;
}

void VumoTime::SetPickersToNow() {
  // One reading serves both pickers, so date and time cannot fall on different sides of midnight.
  const QDateTime now = QDateTime::currentDateTime();
  mDate->setDate(now.date());
  mTime->setTime(now.time());
}

QDateTime VumoTime::Shown() const {
  const QTime t = mTime->time();
  // Drops the milliseconds that SetPickersToNow may have left in the time picker.
  return QDateTime(mDate->date(), QTime(t.hour(), t.minute(), t.second()));
}

void VumoTime::OnSyncClicked() {
  if (mSync->isChecked()) platform::SetTimer(Hwnd(), kSyncTimerId, kSyncMs);
  else platform::KillTimer(Hwnd(), kSyncTimerId);
}

void VumoTime::OnTimer(uint32_t id) {
  if (id == kSyncTimerId) SetPickersToNow();
}

void VumoTime::OnSave() {
  if (!devpage::UsableSelectedDevice()) return;
  VumoTimeRecord r{};
  // The shown time is local to the PC: 08:00 at UTC+8 is sent as the epoch second of 00:00 UTC.
  r.seconds = Shown().toSecsSinceEpoch();
  SubmitVumo(kVumoTimeSet, r);
}
