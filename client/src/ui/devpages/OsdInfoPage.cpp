/*
 * Shows and changes where a camera draws its channel name and the time, using "osdcfg" text
 * commands. QueryConfig requests the settings, OnCmdReply puts them into the controls, and OnSave
 * builds one set command from all the controls. A corner is a button id from 0 to 3 that also
 * indexes the coordinate tables. Reported coordinates are reduced to a corner and saving sends
 * that corner's table entry, so an in-between position is not kept.
 */
#include "OsdInfoPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "osdcfg";
constexpr int kStrNameTooLong = 181;
constexpr int kStrInvalidData = 101;
constexpr int kMiddle = 500;
const char* const kCorners[4] = {"Left Top", "Left Bottom", "Right Top", "Right Bottom"};

struct Point {
  int left, top;
};
// Where each corner puts the text on the device's 1920 x 1080 grid.
constexpr Point kNameAt[4] = {{10, 50}, {10, 1040}, {1880, 50}, {1880, 1040}};
// In each corner the time sits 40 units above the name, so both can share a corner.
constexpr Point kTimeAt[4] = {{10, 10}, {10, 1000}, {1880, 10}, {1880, 1000}};

QButtonGroup* Corners(QWidget* owner, QGridLayout* grid, int row, int firstId) {
  auto* group = new QButtonGroup(owner);
  for (int i = 0; i < 4; ++i) {
    auto* radio = Named(new QRadioButton(QString::fromUtf8(kCorners[i])), firstId + i);
    group->addButton(radio, i);
    // Two buttons to a line: both left corners on the first, both right ones on the second. Button
    // 2, "Right Top", lands at row + 1, column 1.
    grid->addWidget(radio, row + i / 2, 1 + i % 2);
  }
  return group;
}

// The corner of (x, y), or -1 on the middle line.
int CornerOf(int x, int y) {
  if (x == kMiddle || y == kMiddle) return -1;
  // (1880, 50) gives 2 + 0 = 2, right top. Each entry of the two tables maps back to its own
  // index, which keeps a saved corner the same when it is read again.
  return (x > kMiddle ? 2 : 0) + (y > kMiddle ? 1 : 0);
}

void Choose(QButtonGroup* group, int corner) {
  // With -1 the buttons stay as they were.
  if (corner >= 0) group->button(corner)->setChecked(true);
}

Point At(const QButtonGroup* group, const Point (&table)[4]) {
  const int id = group->checkedId();
  // checkedId is -1 while no button is chosen; left top is used then.
  return table[id >= 0 && id < 4 ? id : 0];
}
}  // namespace

OsdInfoPage::OsdInfoPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mShowName = Named(new QCheckBox(QStringLiteral("Show Channel Name")), 3005);
  mName = devpage::Edit(1101, false);
  grid->addWidget(mShowName, 0, 0);
  grid->addWidget(mName, 0, 1, 1, 2);
  mNamePos = Corners(this, grid, 1, 3038);
  mShowTime = Named(new QCheckBox(QStringLiteral("Show Time")), 3006);
  grid->addWidget(mShowTime, 3, 0);
  mTimePos = Corners(this, grid, 4, 3042);
  auto* save = Named(new QPushButton(QStringLiteral("Save")), 3046);
  grid->addWidget(save, 6, 0);
  grid->setRowStretch(7, 1);
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
}

int OsdInfoPage::InitPage() {
  TranslatePage();
  return 0;
}

void OsdInfoPage::QueryConfig() { SendCmd("osdcfg -act list"); }

void OsdInfoPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  p.Parse(command, reply);
  if (p.mCommandName != kCmdWord || !p.mSuccess) return;
  if (p.mIsSet) {
    ShowTipString(kStrSaveSuccess);
    return;
  }
  if (!p.mIsList) return;
  std::string name;
  // If the reply has no name, the string stays empty and the box is cleared.
  devpage::RawValue(reply.c_str(), "name=", &name);
  mName->setText(QString::fromStdString(name));
  mShowName->setChecked(p.GetBool("nameen", false));
  Choose(mNamePos, CornerOf(p.GetInt("nameleft", -1), p.GetInt("nametop", -1)));
  mShowTime->setChecked(p.GetBool("timeen", false));
  Choose(mTimePos, CornerOf(p.GetInt("timeleft", -1), p.GetInt("timetop", -1)));
}

void OsdInfoPage::OnSave() {
  const QString name = mName->text();
  // Counts code points, so a character that takes two UTF-16 units still counts as one.
  if (name.toUcs4().size() > kMaxNameChars) {
    ShowTipString(kStrNameTooLong, kTipMs, kTipImageWarning);
    return;
  }
  // The name goes between single quotes in the command, so a quote inside it would end it early.
  if (name.contains(QLatin1Char('\''))) {
    ShowTipString(kStrInvalidData, kTipMs, kTipImageWarning);
    return;
  }
  const Point n = At(mNamePos, kNameAt);
  const Point t = At(mTimePos, kTimeAt);
  char tail[160];
  // Begins with the quote that closes the name. The numbers have at most four digits, so the text
  // fits the buffer.
  std::snprintf(tail, sizeof tail, "' -nameen %d -nameleft %d -nametop %d -timeen %d -timeleft %d -timetop %d",
                mShowName->isChecked() ? 1 : 0, n.left, n.top, mShowTime->isChecked() ? 1 : 0, t.left, t.top);
  const std::string command = "osdcfg -act set -name '" + devpage::ToDevice(name) + tail;
  SendCmd(command.c_str());
}
