#pragma once
// One day of the system or alarm log, 25 entries a page; consecutive pages
// share one entry. Read only. UI thread.
#include <QDialog>
#include <QTimer>
#include <string>

#include "DBRows.h"

class CCheckComboBox;
class CDBMan;
class CLangMan;
class QDateEdit;
class QTreeWidget;

class CMiniLogMgnDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 1051;
  static constexpr int kPageSize = 25;
  static constexpr int kPageStep = 24;
  static constexpr int kFirstQueryMs = 10;  // timer 100: the first query once shown

  // lang and db are borrowed for the dialog's life.
  CMiniLogMgnDlg(QWidget* parent, CLangMan& lang, CDBMan& db);

  // Queries the day (local calendar day of t) for the selected type.
  void Query(int64_t day);
  void QueryPickerDay();
  void PageDown();
  void PageUp();

  const LogRows& Entries() const { return mEntries; }
  int PageStart() const { return mPageStart; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowPage();

  CDBMan& mDB;
  LogRows mEntries;
  int mPageStart = 0;
  QTreeWidget* mList;
  CCheckComboBox* mType;
  QDateEdit* mDate;
  QTimer mFirstQuery;
  bool mStarted = false;
};
