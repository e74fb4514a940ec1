/*
 * Browses the log rows of one day and one type, page by page. A short timer after the first show
 * starts the first query; later ones follow a change of date or type. Each query replaces mEntries
 * and returns to the first page, and the page buttons only move mPageStart within the rows already
 * loaded. ShowPage then redraws the list from that position.
 */
#include "MiniLogMgnDlg.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>

#include "CmdUI.h"
#include "DBMan.h"
#include "DayTime.h"
#include "LangMan.h"
#include "checkcombobox.h"

CMiniLogMgnDlg::CMiniLogMgnDlg(QWidget* parent, CLangMan& lang, CDBMan& db) : QDialog(parent), mDB(db) {
  setWindowTitle(QStringLiteral("Log Management"));
  auto* grid = new QGridLayout(this);
  mDate = new QDateEdit(QDate::currentDate(), this);
  mDate->setCalendarPopup(true);
  SetCommandId(mDate, 1142);
  mType = new CCheckComboBox(this);
  SetCommandId(mType, 1145);
  auto* up = new QPushButton(QStringLiteral("Page Up"), this);
  SetCommandId(up, 1002);
  auto* down = new QPushButton(QStringLiteral("Page Down"), this);
  SetCommandId(down, 3035);
  mList = new QTreeWidget(this);
  SetCommandId(mList, 1004);
  grid->addWidget(mDate, 0, 0);
  grid->addWidget(mType, 0, 1);
  grid->addWidget(up, 0, 2);
  grid->addWidget(down, 0, 3);
  grid->addWidget(mList, 1, 0, 1, 4);
  resize(480, 520);

  lang.TranslateWindow(this, kDialogId);
  mType->addItem(QString::fromStdString(lang.GetString(169)));
  mType->addItem(QString::fromStdString(lang.GetString(170)));
  mType->setCurrentIndex(0);
  mList->setColumnCount(2);
  mList->setHeaderLabels({QString::fromStdString(lang.GetString(159)), QString::fromStdString(lang.GetString(160))});
  // The time column holds a whole "yyyy-MM-dd hh:mm:ss" in any font.
  const int timeWidth = mList->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
  mList->setColumnWidth(0, std::max(120, timeWidth));
  mList->setColumnWidth(1, 320);
  mList->setRootIsDecorated(false);
  mList->setSelectionMode(QAbstractItemView::SingleSelection);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  mList->header()->setSectionsMovable(true);
  mList->header()->setStretchLastSection(false);

  // Connected after the type box is filled, because adding its first item changes the current
  // index and would already start a query.
  connect(mDate, &QDateEdit::dateChanged, this, [this] { QueryPickerDay(); });
  connect(mType, &QComboBox::currentIndexChanged, this, [this] { QueryPickerDay(); });
  connect(down, &QPushButton::clicked, this, [this] { PageDown(); });
  connect(up, &QPushButton::clicked, this, [this] { PageUp(); });
  mFirstQuery.setSingleShot(true);
  mFirstQuery.setInterval(kFirstQueryMs);
  connect(&mFirstQuery, &QTimer::timeout, this, [this] { Query(static_cast<int64_t>(std::time(nullptr))); });
}

void CMiniLogMgnDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The dialog can be hidden and shown again; the first query is started once, and later shows
  // keep the rows and page.
  if (mStarted) return;
  mStarted = true;
  mFirstQuery.start();
}

void CMiniLogMgnDlg::Query(int64_t day) {
  const std::string type = mType->currentIndex() == 0 ? "SYSTEM" : "ALARM";
  // Starts from an empty list so rows of the previous day or type cannot remain. The page start is
  // reset below, since the old position could lie beyond the new rows.
  mEntries.clear();
  mDB.QueryLogs(type, day, mEntries);
  mPageStart = 0;
  ShowPage();
}

void CMiniLogMgnDlg::QueryPickerDay() { Query(vyrdlg::DayOf(mDate->date())); }

void CMiniLogMgnDlg::PageDown() {
  // Moves on only if a row exists at the new start. With 45 rows and a step of, say, 20 the start
  // goes 0, 20, 40 and then stays, as 60 is past the end.
  if (mPageStart + kPageStep < static_cast<int>(mEntries.size())) mPageStart += kPageStep;
  ShowPage();
}

void CMiniLogMgnDlg::PageUp() {
  // Clamped at 0, so a start smaller than one step cannot become a negative index.
  mPageStart = mPageStart < kPageStep ? 0 : mPageStart - kPageStep;
  ShowPage();
}

void CMiniLogMgnDlg::ShowPage() {
  mList->clear();
  // The last page may be short; with no rows the end is 0 and the list stays empty.
  const int end = std::min<int>(mPageStart + kPageSize, static_cast<int>(mEntries.size()));
  QList<QTreeWidgetItem*> items;
  for (int i = mPageStart; i < end; ++i) {
    const LogRow& row = mEntries[i];
    items.append(new QTreeWidgetItem({QString::fromStdString(vyrdlg::LocalTimeText(row.time)),
                                      QString::fromStdString(row.log)}));
  }
  // Added in one call; the tree takes ownership of the items and deletes them at the next clear().
  mList->addTopLevelItems(items);
}
