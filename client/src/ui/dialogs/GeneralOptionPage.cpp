/*
 * Edits the language, auto-start and device time sync choices. The constructor loads them from the
 * language manager, the ini file and the configuration. A click on auto-start is written at once,
 * while OnApply handles the language and time sync and writes auto-start again.
 */
#include "GeneralOptionPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "AppConfig.h"
#include "CmdUI.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "checkcombobox.h"

GeneralOptionPage::GeneralOptionPage(QWidget* parent, CLangMan& lang, CIniConfig& ini, AppConfig* config,
                                     std::function<bool()> saveAutoRun)
    : OptionPage(parent), mLang(lang), mIni(ini), mConfig(config), mSaveAutoRun(std::move(saveAutoRun)) {
  SetCommandId(this, kDialogId);
  auto* grid = new QGridLayout(this);
  auto* languageLabel = new QLabel(QStringLiteral("Language:"), this);
  SetCommandId(languageLabel, 3003);
  mLanguages = new CCheckComboBox(this);
  SetCommandId(mLanguages, 1145);
  mAutoRun = new QCheckBox(QStringLiteral("Auto run"), this);
  SetCommandId(mAutoRun, 3054);
  mAutoSync = new QCheckBox(QStringLiteral("Auto sync device time when connected"), this);
  SetCommandId(mAutoSync, 3005);
  mReboot = new QLabel(QStringLiteral("Need Reboot?"), this);
  SetCommandId(mReboot, 3000);
  QPalette red = mReboot->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  mReboot->setPalette(red);
  mReboot->hide();
  grid->addWidget(languageLabel, 0, 0);
  grid->addWidget(mLanguages, 0, 1);
  grid->addWidget(mReboot, 0, 2);
  grid->addWidget(mAutoRun, 1, 0, 1, 3);
  grid->addWidget(mAutoSync, 2, 0, 1, 3);
  grid->setRowStretch(3, 1);

  mLang.TranslateWindow(this, kDialogId);
  for (int i = 0; i < mLang.GetLanguageCount(); ++i) {
    mLanguages->addItem(QString::fromStdString(mLang.GetLanguageDesc(i)));
    // Items are added in language order, so the box's index is also the language index that
    // OnApply looks up.
    if (mLang.GetLanguageLcid(i) == mLang.CurrentLcid()) mLanguages->setCurrentIndex(i);
  }
  mAutoSync->setChecked(mConfig != nullptr && mConfig->AutoSyncDeviceTime);
  // Without a stored value auto-start counts as on.
  mAutoRun->setChecked(mIni.GetInt("Settings", "autoRun", 1) != 0);
  // clicked comes from user action, not from setChecked, so loading the state writes nothing.
  connect(mAutoRun, &QCheckBox::clicked, this, [this] { SaveAutoRunChoice(); });
}

void GeneralOptionPage::SaveAutoRunChoice() {
  mIni.WriteInt("Settings", "autoRun", mAutoRun->isChecked() ? 1 : 0);
  if (mSaveAutoRun) mSaveAutoRun();
}

bool GeneralOptionPage::OnApply() {
  const int lcid = mLang.GetLanguageLcid(mLanguages->currentIndex());
  mIni.WriteInt("Settings", "lcid", lcid);
  // Selects the language only if it differs from the current one; mLanguageChanged then stays set
  // as a record for the sheet's owner.
  if (lcid != mLang.CurrentLcid()) {
    mLang.SelectLanguage(lcid);
    mLanguageChanged = true;
  }
  if (mConfig != nullptr) mConfig->AutoSyncDeviceTime = mAutoSync->isChecked();
  // Also stores the choice when the box was never clicked, so the default of 1 ends up in the ini
  // file.
  SaveAutoRunChoice();
  return true;
}
