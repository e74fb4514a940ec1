/*
 * Hosts option pages on tabs and decides when they are applied. Pages are added before the first
 * show, which selects the remembered tab and sets the translated texts. OK asks the pages in tab
 * order to apply themselves and closes only if none refuses; either way of closing ends in done(),
 * which stores the active tab.
 */
#include "AppOptionSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CmdUI.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "OptionPage.h"

namespace {
constexpr int kTabTexts[] = {4053, 4036, 4039};
}

AppOptionSheet::AppOptionSheet(QWidget* parent, CLangMan& lang, CIniConfig& ini)
    : QDialog(parent), mLang(lang), mIni(ini) {
  setWindowTitle(QString::fromStdString(mLang.GetString(4000)));
  auto* layout = new QVBoxLayout(this);
  mTabs = new QTabWidget(this);
  SetCommandId(mTabs, 12320);
  layout->addWidget(mTabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  mOk = new QPushButton(this);
  SetCommandId(mOk, 1);
  mOk->setDefault(true);
  mCancel = new QPushButton(this);
  SetCommandId(mCancel, 2);
  buttons->addWidget(mOk);
  buttons->addWidget(mCancel);
  layout->addLayout(buttons);
  connect(mOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AppOptionSheet::AddPage(QWidget* page) { mTabs->addTab(page, QString()); }

void AppOptionSheet::setVisible(bool visible) {
  if (visible && !mInitialised) InitDialog();
  QDialog::setVisible(visible);
}

void AppOptionSheet::InitDialog() {
  mInitialised = true;
  const int active = mIni.GetInt("Setting", "nOptionActivePage", 0);
  // A remembered index may no longer fit: with three tabs, 3 is ignored and the current tab stays.
  if (active >= 0 && active < mTabs->count()) mTabs->setCurrentIndex(active);
  for (int i = 0; i < mTabs->count() && i < static_cast<int>(std::size(kTabTexts)); ++i) {
    mTabs->setTabText(i, QString::fromStdString(mLang.GetString(kTabTexts[i])));
  }
  mOk->setText(QString::fromStdString(mLang.GetString(4040)));
  mCancel->setText(QString::fromStdString(mLang.GetString(4041)));
}

void AppOptionSheet::accept() {
  for (int i = 0; i < mTabs->count(); ++i) {
    auto* page = dynamic_cast<OptionPage*>(mTabs->widget(i));
    // Widgets that are no OptionPage, and pages that were not shown, are passed over. A refusal
    // brings that page to the front and leaves the sheet open; earlier pages stay applied, later
    // ones are not asked.
    if (page != nullptr && page->WasShown() && !page->OnApply()) {
      mTabs->setCurrentIndex(i);
      return;
    }
  }
  QDialog::accept();
}

void AppOptionSheet::done(int result) {
  mIni.WriteInt("Setting", "nOptionActivePage", mTabs->currentIndex());
  QDialog::done(result);
}
