#pragma once
// The general page of the options (page 371): language list 1145, auto-start
// 3054, device time sync 3005, hidden red label 3000. A click on 3054 saves
// the auto-start choice at once; the rest waits for OK. UI thread.
#include <functional>

#include "OptionPage.h"

class AppConfig;
class CCheckComboBox;
class CIniConfig;
class CLangMan;
class QCheckBox;
class QLabel;

class GeneralOptionPage : public OptionPage {
 public:
  static constexpr unsigned kDialogId = 371;

  // lang, ini and config are borrowed for the page's life; saveAutoRun adds
  // or removes the start-up entry after "autoRun" was written (the
  // application's SaveAutoRun).
  GeneralOptionPage(QWidget* parent, CLangMan& lang, CIniConfig& ini, AppConfig* config,
                    std::function<bool()> saveAutoRun);

  bool OnApply() override;
  // Writes 3054's state to [Settings] "autoRun" and saves the start-up entry.
  void SaveAutoRunChoice();

  bool mLanguageChanged = false;

  CCheckComboBox* Languages() const { return mLanguages; }

 private:
  CLangMan& mLang;
  CIniConfig& mIni;
  AppConfig* mConfig;
  std::function<bool()> mSaveAutoRun;
  CCheckComboBox* mLanguages;
  QCheckBox* mAutoRun;
  QCheckBox* mAutoSync;
  QLabel* mReboot;
};
