#pragma once
// The options sheet: pages on tabs (general, disk, user), OK and Cancel, no
// Apply. Opens on the page remembered in [Setting] "nOptionActivePage" and
// stores the active page when it closes, by OK or Cancel. OK applies every
// page that was shown. UI thread.
#include <QDialog>
#include <vector>

class CIniConfig;
class CLangMan;
class OptionPage;
class QPushButton;
class QTabWidget;

class AppOptionSheet : public QDialog {
 public:
  // Caption string 4000; lang and ini are borrowed for the sheet's life.
  AppOptionSheet(QWidget* parent, CLangMan& lang, CIniConfig& ini);

  // Takes the page (an OptionPage is applied at OK; any other widget, such as
  // the user page, acts at once).
  void AddPage(QWidget* page);

  void done(int result) override;
  void accept() override;
  // The first show picks the remembered page before any page is shown.
  void setVisible(bool visible) override;

  QTabWidget* Tabs() const { return mTabs; }

 private:
  void InitDialog();

  CLangMan& mLang;
  CIniConfig& mIni;
  QTabWidget* mTabs;
  QPushButton* mOk;
  QPushButton* mCancel;
  bool mInitialised = false;
};
