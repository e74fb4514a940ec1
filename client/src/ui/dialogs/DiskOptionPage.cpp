/*
 * Lets the user choose the recording drives and settings, and writes them to the application's
 * configuration on OK. The constructor copies the drive settings into mDisks, and the drive list,
 * the reset and the choice of a current drive work on that copy. Ticks made by hand stay in the
 * tree until OnApply collects them. OnApply then checks the drives, makes the two folders, saves
 * the configuration, and stops running recordings if a change affects them.
 */
#include "DiskOptionPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <cctype>
#include <cstdlib>

#include "AppConfig.h"
#include "CmdUI.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "fileex.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

// Reduces the text to its first character in upper case; an empty text comes back unchanged. The
// cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(const std::string& letter) {
  return letter.empty() ? letter : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))));
}

// Formats free and total space, for example 250 of 1000 MB as 25.0%. A total of 0 gives zeros
// instead of a division by zero, and multiplying by 100.0 keeps the product out of int range
// trouble on large disks.
std::string SizeText(const std::string& letter) {
  int freeToCaller = 0, total = 0, totalFree = 0;
  GetDiskSpaceMB(letter, &freeToCaller, &total, &totalFree);
  // What recording may use: root's reserve is no room for it.
  const double percent = total == 0 ? 0.0 : freeToCaller * 100.0 / total;
  if (total == 0) freeToCaller = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%6d MB / %6d MB (%.1f%%)", freeToCaller, total, percent);
  return text;
}

}  // namespace

// Builds the widgets first, then loads the configuration into them, and fills the drive list last
// because that reads mDisks. A null config is allowed: the fields stay without stored values and
// OnApply has nothing to write.
DiskOptionPage::DiskOptionPage(QWidget* parent, CLangMan& lang, AppConfig* config,
                               std::function<void()> stopAllRecording)
    : OptionPage(parent), mLang(lang), mConfig(config), mStopAllRecording(std::move(stopAllRecording)) {
  SetCommandId(this, kDialogId);
  auto Label = [this](const char* text, int id) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    SetCommandId(label, id);
    return label;
  };
  mCurrent = Label("", 1137);
  mList = new QTreeWidget(this);
  SetCommandId(mList, 1004);
  auto* reset = new QPushButton(QStringLiteral("重置所有磁盘"), this);
  SetCommandId(reset, 1136);
  auto* setCurrent = new QPushButton(QStringLiteral("设为当前磁盘"), this);
  SetCommandId(setCurrent, 1002);
  mStream = new QComboBox(this);
  SetCommandId(mStream, 1139);
  mSwitch = new QComboBox(this);
  SetCommandId(mSwitch, 1140);
  mStorage = new QComboBox(this);
  SetCommandId(mStorage, 1138);
  mReserved = new QLineEdit(this);
  SetCommandId(mReserved, 1101);
  // At most nine digits, so the largest value, 999999999, still fits the int it is stored in. An
  // empty field is accepted too.
  mReserved->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), mReserved));
  mSnapFolder = new QLineEdit(this);
  SetCommandId(mSnapFolder, 1102);
  mRecordFolder = new QLineEdit(this);
  SetCommandId(mRecordFolder, 1103);

  auto* grid = new QGridLayout(this);
  grid->addWidget(mCurrent, 0, 0, 1, 3);
  grid->addWidget(mList, 1, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(reset);
  buttons->addWidget(setCurrent);
  buttons->addStretch(1);
  grid->addLayout(buttons, 2, 0, 1, 3);
  const std::pair<QLabel*, QWidget*> rows[] = {{Label("录像码流:", 1160), mStream},   {Label("录像切换(分钟):", 1161), mSwitch},
                                               {Label("存储策略:", 1162), mStorage},  {Label("保留空间(MB):", 1163), mReserved},
                                               {Label("拍照文件夹:", 1164), mSnapFolder}, {Label("录像文件夹:", 1165), mRecordFolder}};
  int row = 3;
  for (const auto& [label, field] : rows) {
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row++, 1);
  }
  grid->setColumnStretch(2, 1);
  connect(reset, &QPushButton::clicked, this, &DiskOptionPage::OnResetDisk);
  connect(setCurrent, &QPushButton::clicked, this, &DiskOptionPage::OnSetCurrent);

  mLang.TranslateWindow(this, kDialogId);
  if (mConfig) {
    mDisks.diskConfig = mConfig->diskConfig;
    mDisks.disk = mConfig->disk;
  }
  auto Text = [this](int id) { return QString::fromStdString(mLang.GetString(id)); };
  mStorage->addItems({Text(4029), Text(4030)});
  mStream->addItems({Text(4031), Text(4032)});
  // The minutes are stored as item data as well as text, so the lookup and OnApply work with
  // numbers, not list positions.
  for (int minutes : {1, 2, 5, 10, 20, 30}) mSwitch->addItem(QString::number(minutes), minutes);
  if (mConfig) {
    mStorage->setCurrentIndex(mConfig->RecycleStorage ? 0 : 1);
    mStream->setCurrentIndex(mConfig->RecordMainStream ? 0 : 1);
    // findData gives -1 for a stored period that is not in the list. The box then shows no choice,
    // and OnApply keeps the stored value unless the user picks one.
    mSwitch->setCurrentIndex(mSwitch->findData(mConfig->RecordSwitchMinute));
    mReserved->setText(QString::number(mConfig->DiskReservedSpace));
    mRecordFolder->setText(QString::fromStdString(mConfig->RecordFolderName));
    mSnapFolder->setText(QString::fromStdString(mConfig->SnapFolderName));
  }
  mList->setRootIsDecorated(false);
  mList->setSelectionMode(QAbstractItemView::SingleSelection);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  mList->setAllColumnsShowFocus(true);
  mList->header()->setSectionsMovable(true);
  mList->setHeaderLabels({Text(4036), Text(4037), Text(4038)});
  const int widths[] = {80, 100, 200};
  for (int c = 0; c < 3; ++c) {
    mList->setColumnWidth(c, widths[c]);
    mList->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  }
  FillDiskList();
}

// Replaces the first "%s" by hand instead of using the translated text as a printf format, so a
// translation without the marker is simply shown as it is.
void DiskOptionPage::ShowCurrentDrive() {
  std::string pattern = mLang.GetString(4035);
  const size_t at = pattern.find("%s");
  if (at != std::string::npos) pattern.replace(at, 2, mDisks.disk);
  mCurrent->setText(QString::fromStdString(pattern));
}

// Rebuilds the tree from mDisks, asking for drives by position until an empty letter ends the
// list. Ticks that were set by hand and not yet applied are lost. The row of the current drive
// becomes the current item.
void DiskOptionPage::FillDiskList() {
  mList->clear();
  for (int i = 0;; ++i) {
    const std::string letter = mDisks.GetDriveAt(i);
    if (letter.empty()) break;
    auto* item = new QTreeWidgetItem(mList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setText(0, QString::fromStdString(letter));
    item->setText(1, QString::fromStdString(mDisks.GetVolumeLabel(i)));
    item->setText(2, QString::fromStdString(SizeText(letter)));
    for (int c = 0; c < 3; ++c) item->setTextAlignment(c, Qt::AlignCenter);
    item->setCheckState(0, mDisks.IsDriveEnabled(letter) ? Qt::Checked : Qt::Unchecked);
    if (Upper(letter) == mDisks.disk) mList->setCurrentItem(item);
  }
  ShowCurrentDrive();
}

// Makes the selected drive the current one. It is ticked in the tree and enabled in mDisks
// together, so that the tree and the copy agree that the current drive is in use.
void DiskOptionPage::OnSetCurrent() {
  QTreeWidgetItem* item = mList->currentItem();
  // A tree can have a current item that is not selected; such a row does not count as a choice.
  if (!item || !item->isSelected()) return;
  const std::string letter = Upper(item->text(0).toStdString().substr(0, 1));
  const std::string before = mDisks.disk;
  item->setCheckState(0, Qt::Checked);
  mDisks.SetDriveEnabled(letter, true);
  mDisks.disk = letter;
  ShowCurrentDrive();
  mCurrentDriveChanged = mDisks.disk != before;
}

void DiskOptionPage::OnResetDisk() {
  mDisks.Reset();
  FillDiskList();
}

// Needs a non-null mConfig, which OnApply has checked, and builds the path on mConfig->disk.
bool DiskOptionPage::MakeFolder(QLineEdit* edit) {
  const std::string name = edit->text().toStdString();
  // One plain folder on the drive, as the recorder uses it.
  bool ok = !name.empty() && platform::SanitizePathComponent(name) == name;
  if (ok) {
    const std::string path = platform::MapDrivePath(mConfig->disk + ":/" + name);
    ok = !path.empty() && CFileEx::mkdir(path.c_str(), 0777) == 0;
  }
  if (!ok) {
    edit->setFocus();
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(4033)));
  }
  return ok;
}

bool DiskOptionPage::OnApply() {
  if (!mConfig) return true;
  const bool mainStream = mStream->currentIndex() == 0;
  std::string text;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = mList->topLevelItem(i);
    // Each row adds its letter and a flag: C ticked and D not gives "C1D0". The text comes from
    // the tree, so ticks made by hand are included.
    text += Upper(item->text(0).toStdString().substr(0, 1));
    text += item->checkState(0) == Qt::Checked ? '1' : '0';
  }
  if (text.find('1') == std::string::npos) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(4034)));
    return false;
  }
  DiskConfig chosen;
  chosen.diskConfig = text;
  chosen.disk = mDisks.disk;
  // The current drive may have been unticked. With "C1D0" and D as current, the search moves the
  // current drive to C, the first enabled one.
  if (!chosen.IsDriveEnabled(chosen.disk)) {
    for (int i = 0;; ++i) {
      const std::string letter = chosen.GetDriveAt(i);
      if (letter.empty()) break;
      if (chosen.IsDriveEnabled(letter)) {
        chosen.disk = Upper(letter);
        break;
      }
    }
  }
  mConfig->diskConfig = chosen.diskConfig;
  // Has to come before MakeFolder, which would otherwise make the folders on the previously
  // current drive.
  mConfig->disk = chosen.disk;
  // An empty field yields 0.
  mConfig->DiskReservedSpace = static_cast<int>(std::strtoul(mReserved->text().toStdString().c_str(), nullptr, 10));
  if (!MakeFolder(mSnapFolder) || !MakeFolder(mRecordFolder)) return false;

  // Tracks the stream and the recording folder; a change to the snapshot folder, storage policy,
  // switch period or reserved space does not stop recordings by itself.
  bool changed = false;
  if (mainStream != mConfig->RecordMainStream) {
    mConfig->RecordMainStream = mainStream;
    changed = true;
  }
  const std::string recordFolder = mRecordFolder->text().toStdString();
  if (recordFolder != mConfig->RecordFolderName) {
    mConfig->RecordFolderName = recordFolder;
    changed = true;
  }
  mConfig->SnapFolderName = mSnapFolder->text().toStdString();
  mConfig->RecycleStorage = mStorage->currentIndex() == 0;
  if (mSwitch->currentIndex() >= 0) mConfig->RecordSwitchMinute = mSwitch->currentData().toInt();
  mConfig->Save();
  // Runs after Save, so the new settings are already stored when recordings stop. The callback is
  // tested because calling an empty std::function throws.
  if ((changed || mCurrentDriveChanged) && mStopAllRecording) mStopAllRecording();
  mCurrentDriveChanged = false;
  return true;
}
