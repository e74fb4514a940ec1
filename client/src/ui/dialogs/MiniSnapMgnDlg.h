#pragma once
// One day's snapshots, of all sources or one channel, listed by path; the
// selected one (or any file opened) shown in the picture window 1149. Neither
// deletes nor exports. UI thread.
#include <QDialog>
#include <functional>
#include <string>

class CCheckComboBox;
class CDBMan;
class CLangMan;
class CPictureWnd;
class QDateEdit;
class QTreeWidget;

class CMiniSnapMgnDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 1047;
  static constexpr int kChannels = 64;
  static constexpr int kColumnWidth = 320;  // the list's one column

  // lang and db are borrowed for the dialog's life.
  CMiniSnapMgnDlg(QWidget* parent, CLangMan& lang, CDBMan& db);

  void Search();
  // Opens the chosen file; the chooser returns "" when cancelled.
  void OnOpen();
  // Makes path the current picture and shows it when it loads.
  void ShowFile(const std::string& path);

  // The file chooser (Qt's open dialog unless replaced, for tests), and the
  // folder that dialog opens in ("" for Qt's choice).
  std::function<std::string(QWidget*)> mChooseFile;
  std::string mFolder;

  const std::string& CurrentPicture() const { return mCurrent; }
  CPictureWnd* PictureWnd() const { return mPicture; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void OnSelectionChanged();

  CDBMan& mDB;
  std::string mCurrent;
  CPictureWnd* mPicture;
  QDateEdit* mDate;
  QTreeWidget* mList;
  CCheckComboBox* mChannel;
};
