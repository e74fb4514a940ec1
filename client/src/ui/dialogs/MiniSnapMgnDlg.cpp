/*
 * Lists the snapshot paths that the database holds for one day and shows a chosen picture. Search
 * fills the list from the date and channel controls; selecting a row and opening a file from disk
 * both end in ShowFile, which records the path in mCurrent and loads it into the picture window.
 * paintEvent loads mCurrent again, so that member decides what the dialog shows after a repaint.
 * No search runs on construction: the list stays empty until Search is called.
 */
#include "MiniSnapMgnDlg.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "CmdUI.h"
#include "DBMan.h"
#include "DayTime.h"
#include "LangMan.h"
#include "PictureWnd.h"
#include "checkcombobox.h"

namespace {

// Runs a modal dialog and returns "" on cancel, which OnOpen takes as "keep the current picture".
// The second filter lets the user pick a file that is not a JPEG.
std::string ChooseJpeg(QWidget* parent, const std::string& folder) {
  QFileDialog dlg(parent, QString(), QString::fromStdString(folder));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("jpg"));
  dlg.setNameFilters({QStringLiteral("JPG Files(*.jpg)"), QStringLiteral("All Files (*.*)")});
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return "";
  return dlg.selectedFiles().first().toStdString();
}

}  // namespace

// The default chooser reads mFolder when it is called, not here, so a folder set after
// construction still takes effect. It captures this, so it must not outlive the dialog.
CMiniSnapMgnDlg::CMiniSnapMgnDlg(QWidget* parent, CLangMan& lang, CDBMan& db)
    : QDialog(parent), mChooseFile([this](QWidget* parent) { return ChooseJpeg(parent, mFolder); }), mDB(db) {
  setWindowTitle(QStringLiteral("Snapshot Management"));
  auto* grid = new QGridLayout(this);
  auto* timeLabel = new QLabel(QStringLiteral("Time"), this);
  SetCommandId(timeLabel, 3013);
  mDate = new QDateEdit(QDate::currentDate(), this);
  mDate->setCalendarPopup(true);
  SetCommandId(mDate, 1142);
  auto* channelLabel = new QLabel(QStringLiteral("Channel"), this);
  SetCommandId(channelLabel, 3014);
  mChannel = new CCheckComboBox(this);
  SetCommandId(mChannel, 1145);
  auto* search = new QPushButton(QStringLiteral("Search"), this);
  SetCommandId(search, 1148);
  auto* open = new QPushButton(QStringLiteral("Open"), this);
  SetCommandId(open, 1002);
  mPicture = new CPictureWnd(this);
  mPicture->SetKeepShape(true);  // snapshots are wider than the window
  SetCommandId(mPicture, 1149);
  mList = new QTreeWidget(this);
  SetCommandId(mList, 1004);
  grid->addWidget(timeLabel, 0, 0);
  grid->addWidget(mDate, 0, 1);
  grid->addWidget(channelLabel, 0, 2);
  grid->addWidget(mChannel, 0, 3);
  grid->addWidget(search, 0, 4);
  grid->addWidget(open, 0, 5);
  grid->addWidget(mPicture, 1, 0, 1, 4);
  grid->addWidget(mList, 1, 4, 1, 2);
  grid->setColumnStretch(1, 1);
  resize(900, 520);

  lang.TranslateWindow(this, kDialogId);
  mList->setColumnCount(1);
  mList->setHeaderLabels({QString::fromStdString(lang.GetString(4059))});
  // A stretched last section would take the list's full width, and as the only column it would not
  // keep kColumnWidth.
  mList->header()->setStretchLastSection(false);
  mList->setColumnWidth(0, kColumnWidth);
  // The column wholly in view, so that the cut is the list's own.
  mList->setMinimumWidth(kColumnWidth + 2 * mList->frameWidth() + mList->verticalScrollBar()->sizeHint().width());
  mList->setRootIsDecorated(false);
  mList->setSelectionMode(QAbstractItemView::SingleSelection);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Paths are longer than the column: what is cut is the folder, never the
  // file name; the whole path shows as the row's tip.
  mList->setTextElideMode(Qt::ElideLeft);
  // The order of the items carries meaning: index 0 stands for all sources and index n for channel
  // n, 65 items in all. Search uses the index as the channel number, so an item inserted ahead of
  // the channels would shift them.
  mChannel->addItem(QString::fromStdString(lang.GetString(141)));
  const QString channel = QString::fromStdString(lang.GetString(142));
  for (int n = 1; n <= kChannels; ++n) mChannel->addItem(channel + QString::number(n));  // "%s%d"
  mChannel->setCurrentIndex(0);

  connect(search, &QPushButton::clicked, this, [this] { Search(); });
  connect(open, &QPushButton::clicked, this, [this] { OnOpen(); });
  connect(mList, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
}

void CMiniSnapMgnDlg::Search() {
  mList->clear();
  const int n = mChannel->currentIndex();
  SnapRows rows;
  // An empty channel asks for all sources; index 0 and -1 (nothing current) both give it, while
  // index 5 gives "5".
  mDB.QuerySnaps(n <= 0 ? std::string() : std::to_string(n), vyrdlg::DayOf(mDate->date()), rows);
  QList<QTreeWidgetItem*> items;
  for (const SnapRow& row : rows) {
    const QString path = QString::fromStdString(row.filePath);
    auto* item = new QTreeWidgetItem({path});
    item->setToolTip(0, path);
    items.append(item);
  }
  mList->addTopLevelItems(items);
}

// With nothing selected the last picture stays. The row's text is the whole path even where the
// list shows it cut, since eliding affects only the drawing.
void CMiniSnapMgnDlg::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = mList->selectedItems();
  if (selected.isEmpty()) return;
  ShowFile(selected.first()->text(0).toStdString());
}

void CMiniSnapMgnDlg::OnOpen() {
  // The chooser is a public member that can be set empty, and calling an empty std::function
  // throws.
  const std::string path = mChooseFile ? mChooseFile(this) : std::string();
  if (!path.empty()) ShowFile(path);
}

// An empty path clears mCurrent, so paintEvent stops reloading, but the picture window is not told
// to drop what it holds.
void CMiniSnapMgnDlg::ShowFile(const std::string& path) {
  mCurrent = path;
  if (!path.empty()) mPicture->ShowFile(path);
  mPicture->update();
}

void CMiniSnapMgnDlg::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  // The current picture shows again, as on the list (a deleted file leaves
  // what the window holds).
  if (!mCurrent.empty()) mPicture->ShowFile(mCurrent);
}
