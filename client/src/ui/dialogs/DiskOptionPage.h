#pragma once
// The disk page of the options sheet (367): which drives recordings may use
// and the current one, the stream to record, the file switch period, the
// storage policy, the reserved space and the two folder names. It works on
// its own copy of the drives until OK. UI thread.
#include <functional>
#include <string>

#include "DiskConfig.h"
#include "OptionPage.h"

class AppConfig;
class CLangMan;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

class DiskOptionPage : public OptionPage {
 public:
  static constexpr unsigned kDialogId = 367;

  // lang and config are borrowed for the page's life; stopAllRecording
  // stops every local recording (the device tree's), run after an apply that
  // changed where or what is recorded.
  DiskOptionPage(QWidget* parent, CLangMan& lang, AppConfig* config, std::function<void()> stopAllRecording);

  // False (nothing written, the sheet stays open) when no drive is checked or
  // a folder cannot be made.
  bool OnApply() override;

  void FillDiskList();
  void OnSetCurrent();
  void OnResetDisk();

  DiskConfig mDisks;  // the page's copy
  bool mCurrentDriveChanged = false;

  QTreeWidget* Disks() const { return mList; }

 private:
  void ShowCurrentDrive();
  // Makes "<drive>:/<name>"; false (message 4033, focus on the edit) when the
  // name is not one plain folder name or the folder cannot be made.
  bool MakeFolder(QLineEdit* edit);

  CLangMan& mLang;
  AppConfig* mConfig;
  std::function<void()> mStopAllRecording;
  QLabel* mCurrent;
  QTreeWidget* mList;
  QComboBox* mStorage;
  QComboBox* mStream;
  QComboBox* mSwitch;
  QLineEdit* mReserved;
  QLineEdit* mSnapFolder;
  QLineEdit* mRecordFolder;
};
