/*
 * Shows and edits a camera's weekly recording plan: one daily time window and the weekdays it
 * applies to. Showing the page translates it and submits the list command. The matching answer
 * then fills the day boxes and the two pickers, while Save builds a fresh record from those
 * widgets and submits it with the set command. The widgets hold the whole state between the two,
 * so nothing of the received record is kept.
 */
#include "VumoRecordPlan.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstring>

#include "PageKit.h"

using devpage::Named;

namespace {
const char* const kDayNames[7] = {"Mon.", "Tue.", "Wed.", "Thi.", "Fri.", "Sat.", "Sun."};
constexpr int kSunday = 6;  // index of "Sun." among the boxes

QDateTimeEdit* TimePicker(int id, QTime time) {
  auto* picker = Named(new QDateTimeEdit(QDateTime(QDate::currentDate(), time)), id);
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return picker;
}

// Today at the "H:M:S" text; false when the text is not such a time.
bool TodayAt(const char* text, size_t size, QDateTime* out) {
  // The field need not end in a zero byte when the text fills it, so the length is bounded by the
  // field's size.
  const std::string s(text, strnlen(text, size));
  int h = 0, m = 0, sec = 0;
  if (std::sscanf(s.c_str(), "%d:%d:%d", &h, &m, &sec) != 3) return false;
  const QTime t(h, m, sec);
  // Three numbers are not enough: "24:00:00" parses but is no valid QTime, and the caller then
  // keeps the picker's old value.
  if (!t.isValid()) return false;
  *out = QDateTime(QDate::currentDate(), t);
  return true;
}

// N is deduced from the array, so snprintf is bounded by the real field size; "23:59:59" needs 9
// bytes with its terminator.
template <size_t N>
void Format(char (&field)[N], const QDateTimeEdit* picker) {
  const QTime t = picker->time();
  std::snprintf(field, N, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
}
}  // namespace

VumoRecordPlan::VumoRecordPlan() : VumoPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(3091, "Start"), 0, 0);
  mStart = TimePicker(3092, QTime(0, 0, 0));
  grid->addWidget(mStart, 0, 1, 1, 3);
  grid->addWidget(devpage::Label(1260, "End"), 1, 0);
  mEnd = TimePicker(3093, QTime(23, 59, 59));
  grid->addWidget(mEnd, 1, 1, 1, 3);
  for (int i = 0; i < 7; ++i) {
    mDays[i] = Named(new QCheckBox(QString::fromUtf8(kDayNames[i])), 3005 + i);
    // Four boxes to a row: i = 5 lands in row 3, column 1.
    grid->addWidget(mDays[i], 2 + i / 4, i % 4);
  }
  auto* save = Named(new QPushButton(QStringLiteral("Save")), 3104);
  grid->addWidget(save, 4, 0);
  grid->setRowStretch(5, 1);
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
}

void VumoRecordPlan::OnPageShown() {
  TranslatePage();
  SubmitVumo(kVumoRecordPlanList);
}

void VumoRecordPlan::OnVumoAnswer(const VumoCmdResult& result) {
  VumoRecordPlanRecord r;
  if (result.cmd != kVumoRecordPlanList || !ReadAnswer(result, &r)) return;
  for (QCheckBox* box : mDays) box->setChecked(false);
  // A count above 7 cannot be a list of weekdays; the boxes stay cleared and the pickers keep
  // their times.
  if (r.dayCount > 7) return;
  // The device numbers Sunday 1 .. Saturday 7.
  for (int i = 0; i < r.dayCount; ++i) {
    const int day = r.days[i];
    if (day == 1) mDays[kSunday]->setChecked(true);
    else if (day >= 2 && day <= 7) mDays[day - 2]->setChecked(true);
  }
  QDateTime at;
  if (TodayAt(r.startTime, sizeof r.startTime, &at)) mStart->setDateTime(at);
  if (TodayAt(r.endTime, sizeof r.endTime, &at)) mEnd->setDateTime(at);
}

void VumoRecordPlan::OnSave() {
  if (!devpage::UsableSelectedDevice()) return;
  // Zeroed first, because dayCount doubles as the write index below and has to start at 0.
  VumoRecordPlanRecord r{};
  // Sunday first, sent as 7; Monday .. Saturday as 1 .. 6.
  if (mDays[kSunday]->isChecked()) r.days[r.dayCount++] = 7;
  for (int i = 0; i < kSunday; ++i)
    if (mDays[i]->isChecked()) r.days[r.dayCount++] = i + 1;
  Format(r.startTime, mStart);
  Format(r.endTime, mEnd);
  r.enable = 1;
  // The tip comes with the device's answer.
  SubmitVumo(kVumoRecordPlanSet, r);
}
