/*
 * Shows a cloud camera's identity and storage in read-only rows. OnPageShown fills the id, name
 * and type at once from the selected camera, then, if the device query is on, asks the device for
 * the rest. OnVumoAnswer fills the version, channel count and disk sizes when the answer arrives.
 */
#include "VumoDeviceInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <cinttypes>
#include <cstring>

#include "PageKit.h"
#include "DBRows.h"
#include "PaneCamera.h"

namespace {
struct Row {
  int labelId;
  const char* label;
  int editId;
};
// Table order is row order on the page. Both edit() helpers use the looked-up control without a
// null test, so the edit ids they name must stay in this table.
constexpr Row kRows[] = {{3096, "ID", 1101},      {3087, "Version", 1102},  {1159, "Name", 1010},
                         {1166, "Type", 1104},    {3088, "Channels", 1105}, {3089, "Space", 1106},
                         {3090, "Space Free", 1107}};

QString Megabytes(int64_t mb) { return QString::asprintf("%" PRId64 " M", mb); }
}  // namespace

VumoDeviceInfo::VumoDeviceInfo() : VumoPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  int row = 0;
  for (const Row& r : kRows) {
    grid->addWidget(devpage::Label(r.labelId, r.label), row, 0);
    grid->addWidget(devpage::Edit(r.editId, true), row, 1);
    ++row;
  }
  grid->setRowStretch(row, 1);
}

void VumoDeviceInfo::OnPageShown() {
  TranslatePage();
  PaneCamera* camera = nullptr;
  // Without a usable selected camera the page keeps its texts and sends nothing.
  if (!devpage::UsableSelectedDevice(&camera)) return;
  auto edit = [this](int id) { return findChild<QLineEdit*>(QString::number(id)); };
  edit(1101)->setText(devpage::FromDevice(camera->GetRow().deviceAddress));
  edit(1010)->setText(devpage::FromDevice(camera->GetName()));
  edit(1104)->setText(camera->IsNvrChannel() ? QStringLiteral("NVR") : QStringLiteral("IPCamera"));
  if (mQueryDevice) SubmitVumo(kVumoDeviceInfo);
}

void VumoDeviceInfo::OnVumoAnswer(const VumoCmdResult& result) {
  VumoDeviceInfoRecord r;
  if (result.cmd != kVumoDeviceInfo || !ReadAnswer(result, &r)) return;
  auto edit = [this](int id) { return findChild<QLineEdit*>(QString::number(id)); };
  // strnlen() stops at the array's end, so a version that fills the whole field without a
  // terminating zero is still read within bounds.
  edit(1102)->setText(devpage::FromDevice(std::string(r.version, strnlen(r.version, sizeof r.version))));
  edit(1105)->setText(QString::number(r.channelCount));
  edit(1106)->setText(Megabytes(r.diskTotalMb));
  edit(1107)->setText(Megabytes(r.diskFreeMb));
}
