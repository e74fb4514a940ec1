/*
 * Searches an NVR for recordings of one day and downloads the ticked ones. The first show logs in
 * and fills the channel box, so SetCamera() has to be called before it. A search fills mRecords
 * and then the list, and row i stands for mRecords[i] throughout, including in the download jobs.
 * The worker reports by row number, and its reports are posted to the UI thread before they touch
 * the list. Closing asks first while the worker still has jobs.
 */
#include "DownloadRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "NvrRecordQuery.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/netif.h"
#include "platform/qt/qtpost.h"

namespace {

// Entry i belongs to entry i of kTypeItems, in the order of the type box. The first mask is the
// sum of the others: 1 + 2 + 4 + 8 + 3584 = 3599.
constexpr int kTypeMasks[] = {3599, 1, 2, 4, 8, 3584};
constexpr int kTypeItems[] = {4077, 4072, 4073, 4074, 4075, 4076};
// Texts and widths go by column position, and the constructor reads kColumns widths, so both
// tables must change along with the columns.
constexpr int kColumnTexts[] = {4058, 4078, 4059, 4061, 4062, 4060, 4063};
constexpr int kColumnWidths[] = {55, 90, 170, 165, 165, 90, 80};
constexpr int kStrDownloadFromNvrOnly = 4205;

// Returns the widget so that it can be created, named and placed in one expression.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

std::tm LocalTm(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

QString DateTimeText(time_t t) {
  const std::tm tm = LocalTm(t);
  char text[80];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec);
  return QString::fromLatin1(text);
}

// "YYYY-MM-DD hh:mm:ss" as local time; false for any other form.
bool ParseDateTime(const QString& text, time_t* out) {
  const std::string s = text.trimmed().toStdString();
  std::tm tm{};
  int consumed = 0;
  // The widths in the format are upper limits, so two tests fix the length. A one-digit month
  // gives 18 characters and fails on size; with a stray letter added it has 19, but %n reports 18
  // and it fails there.
  if (s.size() != 19 || sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                               &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 || consumed != 19) {
    return false;
  }
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59) {
    return false;
  }
  // std::tm counts years from 1900 and months from 0, so March is 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value makes mktime() work out itself whether summer time applies on that day.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  *out = t;
  return true;
}

// The type is a plain number, whereas the search masks are bits: type 2 gets text 4074, the same
// text that the type box pairs with mask 4, which is bit 2. Unlisted types, 0 among them, get the
// text of mask 1.
int TypeText(int32_t type) {
  switch (type) {
    case 1: return 4073;
    case 2: return 4074;
    case 3: return 4075;
    case 4:
    case 9:
    case 10: return 4076;
    default: return 4072;
  }
}

void Alert(int id) { LiveShowDesktopAlert(LiveString(id)); }

}  // namespace

QString DownloadRecord::Text(int id) { return QString::fromStdString(LiveString(id)); }

DownloadRecord::DownloadRecord(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(Text(4057));
  resize(860, 425);
  auto* grid = new QGridLayout(this);
  mChannel = Named(new QComboBox(this), 3115);
  mBegin = Named(new QLineEdit(this), 1101);
  mType = Named(new QComboBox(this), 3117);
  mEnd = Named(new QLineEdit(this), 3118);
  auto* search = Named(new QPushButton(Text(4083), this), 3111);
  mAll = Named(new QCheckBox(Text(4086), this), 3005);
  mInvert = Named(new QCheckBox(Text(4087), this), 3121);
  mList = Named(new QTreeWidget(this), 3112);
  auto* download = Named(new QPushButton(Text(4085), this), 3110);
  auto* open = Named(new QPushButton(Text(4084), this), 3122);
  grid->addWidget(Named(new QLabel(Text(4082), this), 3113), 0, 0);
  grid->addWidget(mChannel, 0, 1);
  grid->addWidget(Named(new QLabel(Text(4061), this), 3114), 0, 2);
  grid->addWidget(mBegin, 0, 3);
  grid->addWidget(Named(new QLabel(Text(4078), this), 3116), 1, 0);
  grid->addWidget(mType, 1, 1);
  grid->addWidget(Named(new QLabel(Text(4062), this), 3119), 1, 2);
  grid->addWidget(mEnd, 1, 3);
  grid->addWidget(search, 1, 4);
  grid->addWidget(mAll, 2, 0);
  grid->addWidget(mInvert, 2, 1);
  grid->addWidget(mList, 3, 0, 1, 5);
  grid->addWidget(download, 4, 3);
  grid->addWidget(open, 4, 4);

  for (int id : kTypeItems) mType->addItem(Text(id));
  QStringList headers;
  for (int id : kColumnTexts) headers << Text(id);
  mList->setHeaderLabels(headers);
  for (int c = 0; c < kColumns; ++c) mList->setColumnWidth(c, kColumnWidths[c]);
  mList->setRootIsDecorated(false);
  mList->setAllColumnsShowFocus(true);
  // Dragging a header only changes where a column is shown; the kCol indices used for reading and
  // writing cells stay valid.
  mList->header()->setSectionsMovable(true);
  mList->header()->setStretchLastSection(false);
  mList->setFont(QFont(QStringLiteral("新宋体"), 12));

  connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
  connect(download, &QPushButton::clicked, this, [this] { OnDownload(); });
  connect(open, &QPushButton::clicked, this, [this] { OnOpenFolder(); });
  connect(mAll, &QCheckBox::clicked, this, [this] { OnTickAll(); });
  connect(mInvert, &QCheckBox::clicked, this, [this] { OnInvert(); });
}

DownloadRecord::~DownloadRecord() {
  // The worker's queued calls to this dialog are dropped once it is gone.
  mWorker.reset();
  // Logout comes after the worker is destroyed because the worker's request callback uses this
  // handle.
  if (mNvr != 0) NVR_NET_Logout(mNvr);
}

void DownloadRecord::SetCamera(const std::string& address, const std::string& user, const std::string& password) {
  mAddress = address;
  mUser = user;
  mPassword = password;
}

void DownloadRecord::showEvent(QShowEvent* e) {
  if (!mInitialized) InitDialog();
  QDialog::showEvent(e);
}

void DownloadRecord::InitDialog() {
  // Set before the login, so a failed login is not tried again when the dialog is shown another
  // time.
  mInitialized = true;
  const std::tm today = LocalTm(time(nullptr));
  char date[48];
  snprintf(date, sizeof date, "%04d-%02d-%02d", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  // The default range is the whole local day, written in the form that ParseDateTime() accepts.
  mBegin->setText(QString::fromLatin1(date) + QStringLiteral(" 00:00:00"));
  mEnd->setText(QString::fromLatin1(date) + QStringLiteral(" 23:59:59"));
  mType->setCurrentIndex(0);

  NVR_NET_Init();
  const NVR_LOGIN_INFO login = nvrquery::MakeLogin(mAddress, mUser, mPassword, this);
  if (NVR_NET_Login(&mNvr, &login) != 0) {
    // Zero marks "not logged in"; QueryRecords() and the destructor both test for it.
    mNvr = 0;
    if (fromNvr) Alert(4081);
    else LiveShowDesktopAlert(LiveString(4081) + ": " + LiveString(kStrDownloadFromNvrOnly));
  } else {
    NVR_DEVICE_INFO info{};
    int length = 0;
    if (NVR_NET_GetNvrConfig(mNvr, kDeviceInfoCode, nullptr, 0, &info, sizeof info, &length) == 0) {
      // Channels count from 1 and box entries from 0, which is why OnSearch() adds 1 to the index.
      for (int i = 1; i <= info.videoin_chns; ++i) mChannel->addItem(QString::number(i));
      mChannel->setCurrentIndex(mChannel->count() > 0 ? 0 : -1);
    }
  }
  FindLocalAddress();
}

void DownloadRecord::FindLocalAddress() {
  std::vector<platform::Adapter> adapters;
  const int r = platform::ListAdapters(&adapters);
  if (r != 0) {
    CDT_TRACE(5)("GetAdaptersInfo failed with error: %d\n", r);
    CDT_TRACE(5)("%s", "Init Failed");
    return;
  }
  const size_t dot = mAddress.rfind('.');
  if (dot == std::string::npos) return;
  // The final dot stays in the prefix, so a network whose last number is 1 does not match one with
  // 10.
  const std::string network = mAddress.substr(0, dot + 1);
  for (const platform::Adapter& adapter : adapters) {
    for (const platform::Ipv4Entry& entry : adapter.addresses) {
      // Skips adapters without a configured address. The mask is tested only for being set; the
      // comparison below uses the first three numbers of the address.
      if (entry.address.empty() || entry.address == "0.0.0.0" || entry.mask.empty() || entry.mask == "0.0.0.0") continue;
      // The search goes on after a match, so the last matching address wins. Without a match
      // mLocalAddress keeps its value.
      if (entry.address.compare(0, network.size(), network) == 0) mLocalAddress = entry.address;
    }
  }
}

uint32_t DownloadRecord::TypeMask() const {
  const int item = mType->currentIndex();
  // With nothing selected currentIndex() is -1 and the mask is 0.
  return item >= 0 && item < static_cast<int>(std::size(kTypeMasks)) ? kTypeMasks[item] : 0;
}

void DownloadRecord::OnSearch() {
  const QString beginText = mBegin->text().trimmed();
  const QString endText = mEnd->text().trimmed();
  // The first ten characters are the date, so a search has to begin and end on the same day.
  if (beginText.left(10) != endText.left(10)) {
    Alert(4068);
    return;
  }
  time_t begin = 0, end = 0;
  // Only the form the fields are filled with is taken; the alert names the
  // field and its text.
  if (!ParseDateTime(beginText, &begin)) {
    LiveShowDesktopAlert(LiveString(4061) + ": " + beginText.toStdString());
    return;
  }
  if (!ParseDateTime(endText, &end)) {
    LiveShowDesktopAlert(LiveString(4062) + ": " + endText.toStdString());
    return;
  }
  if (end < begin) {
    Alert(4069);
    return;
  }
  // The checks above return with the old result still shown. From here the rows go, and
  // QueryRecords() clears mRecords, so the two stay in step even when the query fails.
  mList->clear();
  const int channel = mChannel->currentIndex() + 1;
  if (!QueryRecords(channel, TypeMask(), static_cast<uint32_t>(begin), static_cast<uint32_t>(end))) {
    Alert(4080);
    return;
  }
  if (mRecords.empty()) Alert(4079);
  FillRows(channel);
}

bool DownloadRecord::QueryRecords(int channel, uint32_t typeMask, uint32_t begin, uint32_t end) {
  mRecords.clear();
  if (mNvr == 0) return false;
  bool first = true;
  const NVR_RECORD_QUERY query = nvrquery::MakeQuery(channel, typeMask, begin, end);
  // The callback runs once per reply page, and its return value says whether to ask for the next
  // one.
  return nvrquery::QueryPages(mNvr, kQueryCode, query, kQueryReplySize, [&](const uint8_t* reply, int length) {
    const int32_t count = nvrquery::BlockCount(reply);
    // Only what the reply really holds is read.
    const int held = (length - 8) / kRecordSize;
    // Takes the smallest of the reported count, the records that fit in the received length after
    // the 8-byte head, and the room left in the list. A count of 20 with 16 held and room for 5
    // takes 5. A negative count or a short reply takes none.
    const int take = std::min({std::max(count, 0), held, kMaxRecords - static_cast<int>(mRecords.size())});
    for (int i = 0; i < take; ++i) {
      NvrRecordItem item;
      memcpy(item.bytes.data(), reply + 8 + i * kRecordSize, kRecordSize);
      CDT_TRACE(5)("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%lf", item.Int(0), item.Int(4), item.Int(8), item.Int(12),
                   item.Int(16), item.Int(20), item.Int(24), item.Int(28), item.Int(32), item.Int(40),
                   static_cast<double>(item.SizeKb()));
      mRecords.push_back(item);
    }
    if (!first) CDT_TRACE(5)("m_DownLoad.count  == %d", static_cast<int>(mRecords.size()));
    first = false;
    // Once the list is full, further pages are not asked for.
    return static_cast<int>(mRecords.size()) < kMaxRecords;
  });
}

void DownloadRecord::FillRows(int channel) {
  for (size_t i = 0; i < mRecords.size(); ++i) {
    const NvrRecordItem& r = mRecords[i];
    const std::tm tm = LocalTm(r.BeginTime());
    char file[96];
    // The name is built from the channel and the local begin time, so channel 3 starting at
    // 07:08:09 gives "CH3-", the date and "-070809". OnDownload() reads this cell back to form the
    // target path, so it is more than display text.
    snprintf(file, sizeof file, "CH%d-%04d%02d%02d-%02d%02d%02d", channel, tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    char size[32];
    // The size comes in KB: 1536 is shown as "1.50M".
    snprintf(size, sizeof size, "%.2lfM", static_cast<double>(r.SizeKb()) / 1024.0);
    auto* row = new QTreeWidgetItem(mList);
    row->setText(kColIndex, QString::number(static_cast<int>(i) + 1));
    row->setText(kColType, Text(TypeText(r.RecordType())));
    row->setText(kColFile, QString::fromLatin1(file));
    row->setText(kColBegin, DateTimeText(r.BeginTime()));
    row->setText(kColEnd, DateTimeText(r.EndTime()));
    row->setText(kColSize, QString::fromLatin1(size));
    row->setText(kColStatus, Text(4064));
    row->setCheckState(kColIndex, Qt::Unchecked);
  }
}

void DownloadRecord::OnTickAll() {
  const Qt::CheckState state = mAll->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) mList->topLevelItem(i)->setCheckState(kColIndex, state);
}

// The box serves as a button here: each click flips all rows, whatever its own check mark shows.
void DownloadRecord::OnInvert() {
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mList->topLevelItem(i);
    row->setCheckState(kColIndex, row->checkState(kColIndex) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

void DownloadRecord::OnDownload() {
  std::string folder;
  // When set, askFolder replaces the system's folder dialog. An empty answer means cancelled
  // either way.
  if (askFolder) {
    folder = askFolder();
  } else {
    const QString start = QString::fromStdString(startFolder);
    folder = QFileDialog::getExistingDirectory(this, Text(4066), start).toStdString();
  }
  if (folder.empty()) return;  // cancelled
  // Judged by length alone: "D:/" has 3 characters and is refused, "D:/rec" has 6 and passes.
  if (folder.size() < 5) {
    Alert(4067);  // a drive's root
    return;
  }
  std::vector<NvrDownloadJob> jobs;
  // Rows and records are paired by index, so sorting the list would attach the wrong record to a
  // file name.
  for (int i = 0; i < mList->topLevelItemCount() && i < static_cast<int>(mRecords.size()); ++i) {
    QTreeWidgetItem* row = mList->topLevelItem(i);
    if (row->checkState(kColIndex) != Qt::Checked) continue;
    NvrDownloadJob job;
    job.row = i;
    job.path = folder + "/" + row->text(kColFile).toStdString();
    job.record = mRecords[static_cast<size_t>(i)];
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) {
    Alert(4070);
    return;
  }
  // The worker is made at the first download with a ticked row and then kept, so it goes on using
  // the addresses and the handle it was given at that time.
  if (!mWorker) {
    NvrDownloadWorker::Events events;
    events.progress = [this](int row, int percent) {
      // List items may be touched only on the UI thread, so the three events just carry their
      // values over to it.
      platform::qt::PostToUi(this, [this, row, percent] { SetStatus(row, QStringLiteral("%1 %").arg(percent)); });
    };
    events.complete = [this](int row) {
      platform::qt::PostToUi(this, [this, row] { SetStatus(row, Text(4065)); });
    };
    // The row is unticked whatever End is reported; the status column keeps the last text written
    // to it.
    events.finished = [this](int row, NvrDownloadWorker::End, const std::string&) {
      platform::qt::PostToUi(this, [this, row] { Untick(row); });
    };
    // Copied so that the request does not reach into the dialog. It cannot be 0 here: without a
    // login QueryRecords() leaves mRecords empty, and then there are no jobs.
    const KX_HANDLE nvr = mNvr;
    auto request = [nvr](const uint8_t* data, size_t length) {
      int result = 0;
      return NVR_NET_SetNvrConfig(nvr, NvrDownloadWorker::kRequestCode, const_cast<uint8_t*>(data),
                                  static_cast<int>(length), nullptr, 0, &result) == 0;
    };
    mWorker = std::make_unique<NvrDownloadWorker>(request, mLocalAddress, mAddress, std::move(events));
  }
  mWorker->SetJobs(std::move(jobs));
}

void DownloadRecord::SetStatus(int row, const QString& text) {
  // topLevelItem() returns null for a row that no longer exists, for example after a new search
  // found fewer records, and the report is then dropped.
  if (QTreeWidgetItem* item = mList->topLevelItem(row)) item->setText(kColStatus, text);
}

void DownloadRecord::Untick(int row) {
  if (QTreeWidgetItem* item = mList->topLevelItem(row)) item->setCheckState(kColIndex, Qt::Unchecked);
}

// Works from the path of the worker's current job. If that file exists, its folder is opened at
// once; otherwise the folder is opened only when it directly contains an .mp4 file. Before the
// first download there is no worker, so the path is empty and the message box appears.
void DownloadRecord::OnOpenFolder() {
  namespace fs = std::filesystem;
  const std::string path = mWorker ? mWorker->CurrentPath() : std::string();
  std::error_code ec;
  if (!path.empty() && fs::is_regular_file(path, ec)) {
    if (openFolder) openFolder(fs::path(path).parent_path().string());
    return;
  }
  const std::string folder = path.empty() ? std::string() : fs::path(path).parent_path().string();
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    LiveMessageBox(LiveString(4070), false);
    return;
  }
  // If the folder cannot be read, the error code makes this an end iterator, the loop does not run
  // and the message below is shown.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    // The comparison is case-sensitive, and subfolders are not searched.
    if (entry.path().extension() == ".mp4") {
      if (openFolder) openFolder(folder);
      return;
    }
  }
  LiveMessageBox("No files in directory", false);
}

bool DownloadRecord::ConfirmClose() {
  // With no worker or no jobs left there is nothing to interrupt, so the dialog closes without
  // asking.
  if (!mWorker || !mWorker->HasJobs()) return true;
  return LiveMessageBox(LiveString(4071), true);
}

// The window's close comes here too (QDialog::closeEvent rejects).
void DownloadRecord::reject() {
  // Escape arrives here as well; if the user declines, the dialog stays open and the worker
  // carries on.
  if (ConfirmClose()) QDialog::reject();
}
