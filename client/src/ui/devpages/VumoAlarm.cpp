/*
 * Shows a cloud camera's motion sensitivity and sound level as radio groups of four steps. Each
 * show asks for the motion record; OnVumoAnswer turns its values into steps, and OnSave turns the
 * chosen steps back into a record. The sound buttons are hidden but still filled, so a save sends
 * back the sound step that was last read.
 */
#include "VumoAlarm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "PageKit.h"

using devpage::Named;

namespace {
const char* const kSteps[4] = {"Off", "Low", "Medium", "High"};
// The value sent for each step. StepOfSensitivity uses the same numbers as its lower bounds, so
// change both together.
constexpr int kSensitivity[4] = {0, 20, 50, 80};

// Builds one row of radios: the button ids 0 to 3 are the steps, while the control ids count up
// from firstId, so Motion takes 3077 to 3080 and Sound 3081 to 3084. Column 0 is left for the
// label.
QButtonGroup* Steps(QWidget* owner, QGridLayout* grid, int row, int firstId) {
  auto* group = new QButtonGroup(owner);
  for (int i = 0; i < 4; ++i) {
    auto* radio = Named(new QRadioButton(QString::fromUtf8(kSteps[i])), firstId + i);
    group->addButton(radio, i);
    grid->addWidget(radio, row, 1 + i);
  }
  return group;
}

// Rounds down to a step: 35 is Low and 80 or more is High. Saving sends the step's own value, so a
// 35 that was read goes back as 20.
int StepOfSensitivity(int s) { return s < 20 ? 0 : s < 50 ? 1 : s < 80 ? 2 : 3; }
int StepOfSound(int level) { return level >= 1 && level <= 3 ? level : 0; }

void Select(QButtonGroup* group, int id) {
  // An exclusive group refuses to uncheck its checked button, so exclusivity is off while all are
  // cleared. id must be 0 to 3, because button() returns null for an id the group does not have.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
  group->button(id)->setChecked(true);
}
}  // namespace

VumoAlarm::VumoAlarm() : VumoPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(3085, "Motion"), 0, 0);
  mMotion = Steps(this, grid, 0, 3077);
  grid->addWidget(devpage::Label(3086, "Sound"), 1, 0);
  mSound = Steps(this, grid, 1, 3081);
  auto* save = Named(new QPushButton(QStringLiteral("Save")), 3046);
  grid->addWidget(save, 2, 0);
  grid->setRowStretch(3, 1);
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
}

int VumoAlarm::InitPage() {
  TranslatePage();
  findChild<QLabel*>(QStringLiteral("3086"))->hide();
  for (QAbstractButton* b : mSound->buttons()) b->hide();
  return 0;
}

void VumoAlarm::OnPageShown() { SubmitVumo(kVumoMotionList); }

void VumoAlarm::OnVumoAnswer(const VumoCmdResult& result) {
  VumoMotionRecord r;
  if (result.cmd != kVumoMotionList || !ReadAnswer(result, &r)) return;
  Select(mMotion, StepOfSensitivity(r.sensitivity));
  Select(mSound, StepOfSound(r.soundLevel));
}

void VumoAlarm::OnSave() {
  if (!devpage::UsableSelectedDevice()) return;
  VumoMotionRecord r{};
  const int motion = mMotion->checkedId();
  const int sound = mSound->checkedId();
  // checkedId() is -1 while nothing is chosen; that counts as step 0, which sends 0 for the value.
  r.sensitivity = kSensitivity[motion >= 0 ? motion : 0];
  r.soundLevel = sound >= 0 ? sound : 0;
  SubmitVumo(kVumoMotionSet, r);
}
