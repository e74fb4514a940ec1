/*
 * Builds the record-time dialog around working copies of one camera's three week masks, of which
 * the grid shows one at a time. The reader fills the copies once at construction, and the combo
 * box picks the copy that is on screen. Each change message from the grid writes the grid's mask
 * back into that copy, so switching kinds loses nothing. The camera is touched only on OK or
 * apply-to-all, which hand the copies to the writer.
 */
#include "EditRecordTimeDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "CWeekTimeWnd.h"
#include "LangMan.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"

namespace {

const char* KindName(int kind) {
  switch (kind) {
    case 2: return "schedule";
    case 3: return "motionAlarm";
    case 4: return "ioAlarm";
    default: return "none";
  }
}

QString Text(int id) { return QString::fromStdString(LiveString(id)); }

}  // namespace

EditRecordTimeDlg::EditRecordTimeDlg(TreeItemData_IPCam* camera, MaskReader read, MaskWriter write, QWidget* parent)
    : QDialog(parent), mCamera(camera), mRead(std::move(read)), mWrite(std::move(write)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QStringLiteral("录像时段"));
  auto* type = new QLabel(QStringLiteral("类型"), this);
  type->setObjectName(QStringLiteral("1166"));
  mKinds = new QComboBox(this);
  mKinds->setObjectName(QStringLiteral("1145"));
  mGrid = new CWeekTimeWnd(this);
  mGrid->setObjectName(QStringLiteral("1000"));
  mGrid->setMinimumSize(CWeekTimeWnd::kLabelWidth + CWeekTimeWnd::kSlots * 16 + 2,
                        CWeekTimeWnd::kHeaderHeight + CWeekTimeWnd::kDays * 28 + 2);
  auto* applyAll = new QPushButton(QStringLiteral("应用到所有设备"), this);
  applyAll->setObjectName(QStringLiteral("1140"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));

  auto* top = new QHBoxLayout;
  top->addWidget(type);
  top->addWidget(mKinds, 1);
  top->addStretch(2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(applyAll);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* grid = new QGridLayout(this);
  grid->addLayout(top, 0, 0);
  grid->addWidget(mGrid, 1, 0);
  grid->addLayout(buttons, 2, 0);
  grid->setRowStretch(1, 1);

  connect(ok, &QPushButton::clicked, this, &EditRecordTimeDlg::OnOk);
  connect(applyAll, &QPushButton::clicked, this, &EditRecordTimeDlg::OnApplyToAll);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  InitDialog();
}

EditRecordTimeDlg::~EditRecordTimeDlg() { platform::qt::ReleaseWindowFor(this); }

void EditRecordTimeDlg::InitDialog() {
  LiveLang().TranslateWindow(this, kDialogId);
  if (mRead) {
    mSchedule = mRead(2);
    mMotion = mRead(3);
    mIo = mRead(4);
  }
  // The kind travels as item data, so CurrentMask works from 2, 3 or 4 and not from the row index.
  // The label ids follow from it: kind 3 takes text 4043.
  for (int kind : {2, 3, 4}) mKinds->addItem(Text(4040 + kind), kind);
  // findData gives -1 for a kind that is not in the list, and the first row is then chosen.
  const int first = mKinds->findData(mFirstKind);
  mKinds->setCurrentIndex(first < 0 ? 0 : first);
  platform::qt::SetWidgetHandler(this, this);
  mGrid->mNotifyWnd = platform::qt::WindowFor(this);
  mGrid->mNotifyMsg = kGridChanged;
  for (int d = 0; d < CWeekTimeWnd::kDays; ++d) mGrid->mDayNames[d] = LiveString(4045 + d);
  mGrid->mMask = CurrentMask();
  mGrid->update();
  // Connected last, so filling the combo box above does not call OnKindChanged; that is why the
  // first mask is loaded by hand.
  connect(mKinds, &QComboBox::currentIndexChanged, this, &EditRecordTimeDlg::OnKindChanged);
}

EditRecordTimeDlg::Mask& EditRecordTimeDlg::MaskOf(int kind) {
  switch (kind) {
    case 3: return mMotion;
    case 4: return mIo;
    default: return mSchedule;
  }
}

EditRecordTimeDlg::Mask& EditRecordTimeDlg::CurrentMask() {
  const int kind = mKinds->currentData().toInt();
  CDT_TRACE(3)("current mask is %s", KindName(kind));
  return MaskOf(kind);
}

int64_t EditRecordTimeDlg::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kGridChanged) CurrentMask() = mGrid->mMask;
  return 0;
}

void EditRecordTimeDlg::OnKindChanged() {
  // The grid's mask can be overwritten without saving it first, because OnWindowMessage has
  // already copied reported edits into the previous kind's mask.
  mGrid->mMask = CurrentMask();
  mGrid->update();
}

void EditRecordTimeDlg::OnOk() {
  if (mWrite) {
    // Stores all three kinds, edited or not. Without a writer the dialog still closes as accepted.
    for (int kind : {2, 3, 4}) mWrite(kind, MaskOf(kind));
  }
  done(QDialog::Accepted);
}

void EditRecordTimeDlg::OnApplyToAll() {
  // Set before OnOk, since done() ends the dialog and the caller then reads the flag.
  mApplyToAll = true;
  OnOk();
}
