/*
 * Edits where a cloud camera's name and time appear on the picture, and its stream quality. Each
 * show requests both settings, and OnVumoAnswer fills the matching controls by command number. The
 * two save buttons work separately, each sending its own record. The order of mPos is shared by
 * the layout, the reading and the saving code, so it must change in all three together.
 */
#include "VumoOsd.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "PageKit.h"
#include "livehost.h"

using devpage::Named;

namespace {
struct Quality {
  int id;
  const char* text;
  int value;
};
// The order here is left to right on the page. value becomes the button's id in the group and is
// what the device sends and receives; id is the control's own number.
constexpr Quality kQualities[3] = {{3126, "流畅", 0}, {3125, "高清", 1}, {3124, "超清", 2}};

// Accepts spaces around the number, so " 12 " gives 12. Empty text, "12a" or a number too big for
// int returns false and leaves *out unchanged.
bool ReadInt(const QLineEdit* edit, int32_t* out) {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok);
  if (ok) *out = v;
  return ok;
}
}  // namespace

VumoOsd::VumoOsd() : VumoPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mShowName = Named(new QCheckBox(QStringLiteral("Show Name")), 3005);
  mShowTime = Named(new QCheckBox(QStringLiteral("Show Time")), 3006);
  grid->addWidget(mShowName, 0, 0);
  grid->addWidget(mShowTime, 1, 0);
  for (int i = 0; i < 4; ++i) {
    mPos[i] = devpage::Edit(1101 + i, false);
    // Two edits to a row, beside the check box they belong to: i = 2 (time x) lands in row 1,
    // column 1, next to the time switch.
    grid->addWidget(mPos[i], i / 2, 1 + i % 2);
  }
  auto* saveOsd = Named(new QPushButton(QStringLiteral("Save")), 3103);
  grid->addWidget(saveOsd, 2, 0);
  grid->addWidget(devpage::Label(3098, "Video Quality"), 3, 0);
  mQuality = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto* radio = Named(new QRadioButton(QString::fromUtf8(kQualities[i].text)), kQualities[i].id);
    mQuality->addButton(radio, kQualities[i].value);
    grid->addWidget(radio, 3, 1 + i);
  }
  auto* saveQuality = Named(new QPushButton(QStringLiteral("Save")), 1055);
  grid->addWidget(saveQuality, 4, 0);
  grid->addWidget(Named(new QSlider(Qt::Horizontal), 1133), 5, 1);
  grid->addWidget(devpage::Label(3123, ""), 5, 2);
  grid->setRowStretch(6, 1);
  HideSlider();
  connect(saveOsd, &QPushButton::clicked, this, [this] { OnSaveOsd(); });
  connect(saveQuality, &QPushButton::clicked, this, [this] { OnSaveQuality(); });
}

// Runs when the page is built and at each show and hide, so the slider and its label are hidden
// again even if something made them visible in between.
void VumoOsd::HideSlider() {
  for (const char* id : {"1133", "3123"})
    if (QWidget* w = findChild<QWidget*>(QString::fromLatin1(id))) w->hide();
}

void VumoOsd::OnPageShown() {
  HideSlider();
  TranslatePage();
  SubmitVumo(kVumoOsdList);
  SubmitVumo(kVumoQualityGet);
}

void VumoOsd::hideEvent(QHideEvent* e) {
  HideSlider();
  VumoPageBase::hideEvent(e);
}

void VumoOsd::OnVumoAnswer(const VumoCmdResult& result) {
  if (result.cmd == kVumoOsdList) {
    VumoOsdRecord r;
    // An answer that is too short leaves the controls as they were.
    if (!ReadAnswer(result, &r)) return;
    mShowName->setChecked(r.nameShown != 0);
    mShowTime->setChecked(r.timeShown != 0);
    const int32_t values[4] = {r.nameLeft, r.nameTop, r.timeLeft, r.timeTop};
    for (int i = 0; i < 4; ++i) mPos[i]->setText(QString::number(values[i]));
  } else if (result.cmd == kVumoQualityGet) {
    int32_t quality = -1;
    if (!ReadAnswer(result, &quality)) return;
    // button() returns null for a value other than 0, 1 or 2; the earlier choice then stays.
    if (QAbstractButton* b = mQuality->button(quality)) b->setChecked(true);
  }
}

void VumoOsd::OnSaveOsd() {
  VumoOsdRecord r{};
  // Same order as mPos, so edit i is written to field i.
  int32_t* fields[4] = {&r.nameLeft, &r.nameTop, &r.timeLeft, &r.timeTop};
  for (int i = 0; i < 4; ++i) {
    // The edits are checked in order and the first bad one gets the focus. The return comes before
    // the submit, so no partly filled record is sent.
    if (!ReadInt(mPos[i], fields[i])) {
      LiveMessageBox(kNotIntegerText, false);
      mPos[i]->setFocus();
      return;
    }
  }
  r.nameShown = mShowName->isChecked() ? 1 : 0;
  r.timeShown = mShowTime->isChecked() ? 1 : 0;
  // The tip comes with the device's answer.
  SubmitVumo(kVumoOsdSet, r);
}

void VumoOsd::OnSaveQuality() {
  // With nothing chosen checkedId() is -1, and quality 0 is sent instead.
  const int32_t quality = mQuality->checkedId() >= 0 ? mQuality->checkedId() : 0;
  SubmitVumo(kVumoQualitySet, quality);
}
