/*
 * Sends a chosen packet file over TCP to the listed devices and follows each one as it goes down
 * and comes back. OnStartUpgrade loads the file into mImage and starts one thread per device, all
 * reading that one image, so it must not change while they run. Threads touch no widgets: they
 * post codes through Post, and OnUpgradeStatus writes the row's text on the UI thread. mUpgrading
 * is the shared stop flag, mRunning counts threads that have not reached Finish, and StopThreads
 * joins them before records and image are freed.
 */
#include "AddDevExtDlg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "CmdUI.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "debugtrace.h"
#include "platform/qt/qtpost.h"

namespace {

QString Text(CLangMan& lang, int id) { return QString::fromStdString(lang.GetString(id)); }

constexpr int kStrChoosePacket = 4207;

// The steady clock does not jump when the system time is set, so timeouts and progress measured
// with it stay true.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CAddDevExtDlg::CAddDevExtDlg(QWidget* parent, CLangMan& lang, FactoryLogin login, UpgradeTiming timing)
    : QDialog(parent), mLang(lang), mLogin(std::move(login)), mTiming(timing) {
  auto* grid = new QGridLayout(this);
  mPath = new QLineEdit(this);
  SetCommandId(mPath, 1101);
  auto* select = new QPushButton(QStringLiteral("File Select"), this);
  SetCommandId(select, 3102);
  mUpgradeButton = new QPushButton(QStringLiteral("Upgrade"), this);
  SetCommandId(mUpgradeButton, 1134);
  mUser = new QLineEdit(this);
  SetCommandId(mUser, 1051);
  mPassword = new QLineEdit(this);
  mPassword->setEchoMode(QLineEdit::Password);
  SetCommandId(mPassword, 1052);
  mList = new QTreeWidget(this);
  SetCommandId(mList, 1004);
  grid->addWidget(mPath, 0, 0);
  grid->addWidget(select, 0, 1);
  grid->addWidget(mUpgradeButton, 0, 2);
  grid->addWidget(mUser, 1, 0);
  grid->addWidget(mPassword, 1, 1);
  grid->addWidget(mList, 2, 0, 1, 3);
  resize(990, 420);
  connect(select, &QPushButton::clicked, this, [this] { OnFileSelect(); });
  connect(mUpgradeButton, &QPushButton::clicked, this, [this] { OnStartUpgrade(); });
}

CAddDevExtDlg::~CAddDevExtDlg() { StopThreads(); }

void CAddDevExtDlg::StopThreads() {
  {
    // The flag changes under the lock that Sleep waits with. Otherwise a thread that had just
    // tested it and was about to block could miss the wake-up and sleep its full time.
    std::lock_guard<std::mutex> hold(mWaitLock);
    mUpgrading = false;
  }
  mWake.notify_all();
  for (auto& u : mUpgrades) {
    // Joining comes before the clears because a running thread still uses its record and mImage,
    // and destroying a joinable std::thread ends the program.
    if (u->thread.joinable()) u->thread.join();
  }
  mUpgrades.clear();
  mImage.clear();
}

// Rows are made once, at the first show, so a device has to be added before then to appear in the
// list.
void CAddDevExtDlg::AddDevice(const std::string& name, const std::string& address, const std::string& id) {
  mDevices.push_back({name, address, id});
}

void CAddDevExtDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  InitDialogContent();
}

void CAddDevExtDlg::InitDialogContent() {
  // showEvent comes again each time the dialog is shown; without this test every show would add
  // the rows anew.
  if (mInitialized) return;
  setWindowTitle(Text(mLang, 241));
  mLang.TranslateWindow(this, "1091");
  mUser->setText(QString::fromStdString(mLogin.user));
  mPassword->setText(QString::fromStdString(mLogin.password));
  mList->setColumnCount(5);
  mList->setHeaderLabels({Text(mLang, 4014), Text(mLang, 4016), QStringLiteral("ID"), Text(mLang, 232),
                          Text(mLang, 4019)});
  const int widths[] = {200, 140, 100, 250, 300};
  for (int c = 0; c < 5; ++c) mList->setColumnWidth(c, widths[c]);
  mList->setRootIsDecorated(false);
  mList->setAllColumnsShowFocus(true);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  mList->header()->setSectionsMovable(true);
  mList->setFont(QFont(QStringLiteral("新宋体"), 12));
  for (const DEVICE_INFO_S& d : mDevices) {
    auto* row = new QTreeWidgetItem({QString::fromStdString(d.name), QString::fromStdString(d.address),
                                     QString::fromStdString(d.id), QString(), QString()});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    mList->addTopLevelItem(row);
  }
  LayoutList();
  mInitialized = true;
}

void CAddDevExtDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  LayoutList();
}

void CAddDevExtDlg::LayoutList() {
  // Below a 70-pixel header strip, over the whole client area.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->setRowMinimumHeight(0, 35);
}

void CAddDevExtDlg::OnDeviceVersion(CStringEx name, CStringEx address, CStringEx id, CStringEx serverVersion,
                                    CStringEx) {
  if (!mInitialized) return;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mList->topLevelItem(i);
    // There is no break after a match, so every row that carries this id is updated. Column 2
    // holds the id.
    if (row->text(2).toStdString() != id.c_str()) continue;
    row->setText(0, QString::fromUtf8(name.c_str()));
    row->setText(1, QString::fromUtf8(address.c_str()));
    row->setText(3, QString::fromUtf8(serverVersion.c_str()));
  }
}

void CAddDevExtDlg::OnFileSelect() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Packet File(*.tgz)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled dialog returns an empty path, and the earlier choice is then kept.
  if (!path.isEmpty()) mPath->setText(path);
}

bool CAddDevExtDlg::LoadPacketFile() {
  const std::string path = mPath->text().toStdString();
  struct stat st {};
  // S_ISREG turns away directories and devices, for which st_size would not be a usable length.
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> image(static_cast<size_t>(st.st_size));
  if (!image.empty() && !in.read(image.data(), static_cast<std::streamsize>(image.size()))) return false;
  // mImage is replaced only after the whole file has been read, so a short read never leaves part
  // of a packet in it.
  mImage = std::move(image);
  return true;
}

void CAddDevExtDlg::OnStartUpgrade() {
  // A second set of threads would share the image under the first.
  if (mRunning.load() > 0) return;
  // A zero count only says that each thread has entered Finish; it may still be posting. The join
  // here waits for its real end before the old records go.
  StopThreads();
  if (mPath->text().trimmed().isEmpty()) {
    VyrMessageBox(this, Text(mLang, kStrChoosePacket));
    return;
  }
  if (!LoadPacketFile()) {
    VyrMessageBox(this, Text(mLang, 233) + QLatin1Char('\n') + mPath->text());
    return;
  }
  // Must be true before the first thread starts, as StopThreads has just cleared it and the
  // connect and send loops end at once while it is false.
  mUpgrading = true;
  mUpgradeButton->setEnabled(false);
  for (const DEVICE_INFO_S& d : mDevices) {
    auto info = std::make_unique<UPGRADE_INFO_S>();
    info->dialog = this;
    info->address = d.address;
    info->id = d.id;
    // The thread keeps this plain pointer. It stays valid when mUpgrades grows, since growth moves
    // the unique_ptrs and not the records they own.
    UPGRADE_INFO_S* raw = info.get();
    // Counted before the start, because a quick thread could otherwise reach Finish and count down
    // first. The catch below takes the count back.
    ++mRunning;
    try {
      info->thread = std::thread([this, raw] { UpgradeThread(raw); });
    } catch (const std::system_error&) {
      --mRunning;
      continue;  // a record whose thread cannot start is dropped
    }
    mUpgrades.push_back(std::move(info));
  }
  // With no devices, or when no thread could start, no status will arrive to enable the button
  // again.
  if (mRunning.load() == 0) mUpgradeButton->setEnabled(true);
}

// Only the pointer travels, so progress is read when the UI handles the call. Several queued
// notices may therefore show the same, newest number.
void CAddDevExtDlg::Post(int code, UPGRADE_INFO_S* info) {
  platform::qt::PostToUi(this, [this, code, info] { OnUpgradeStatus(code, info); });
}

bool CAddDevExtDlg::Sleep(int ms) {
  std::unique_lock<std::mutex> hold(mWaitLock);
  // wait_for returns the predicate's last value, so the result is true after the full wait and
  // false once a stop is asked for, at once if that had already happened.
  return !mWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !mUpgrading.load(); });
}

// Returns a connected, non-blocking socket that the caller must close, or -1. The address has to
// be dotted IPv4 text; inet_pton resolves no host names.
int CAddDevExtDlg::ConnectUpgradePort(const std::string& address) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(mTiming.port));
  bool ok = inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1;
  if (ok && ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ok = errno == EINPROGRESS;
    // Short polls, so a closing dialog is not kept waiting on a connect.
    const int64_t deadline = NowMs() + mTiming.connectTimeoutMs;
    bool writable = false;
    while (ok && !writable && mUpgrading.load() && NowMs() < deadline) {
      pollfd p{s, POLLOUT, 0};
      writable = poll(&p, 1, 100) > 0;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // A refused connect also wakes poll, so a ready socket proves nothing yet; SO_ERROR tells
    // whether the connect really succeeded.
    ok = writable && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  if (!ok) {
    CDT_TRACE(3)("Update File: Connect %s:%d Failed.", address.c_str(), mTiming.port);
    ::close(s);
    return -1;
  }
  return s;
}

void CAddDevExtDlg::UpgradeThread(UPGRADE_INFO_S* info) {
  Post(kConnecting, info);
  int s = ConnectUpgradePort(info->address);
  if (s < 0) {
    Finish(kConnectFailed, info);
    return;
  }
  Post(kUploading, info);
  size_t sent = 0;
  while (mUpgrading.load() && sent < mImage.size()) {
    const size_t piece = std::min(mImage.size() - sent, static_cast<size_t>(mTiming.pieceBytes));
    // send may take fewer bytes than offered, so sent grows by its result. With pieces of 1024, an
    // image of 2500 bytes goes as 1024, 1024 and 452 if each is taken whole. MSG_NOSIGNAL turns a
    // connection closed by the peer into an error instead of a SIGPIPE that would end the program.
    const ssize_t n = send(s, mImage.data() + sent, piece, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket's send buffer is full: wait a little and offer the same bytes again, unless a
      // stop cuts the wait short.
      if (!Sleep(mTiming.wouldBlockMs)) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  shutdown(s, SHUT_RDWR);
  ::close(s);
  if (sent == mImage.size()) {
    info->progress = 0;
    Post(kProgress, info);
  } else {
    Post(kUploadFailed, info);
  }
  // Both waiting phases measure from this one moment, so limitMs covers going down and coming back
  // together.
  const int64_t start = NowMs();
  // The camera going down.
  bool down = false;
  while (!down && Sleep(mTiming.downPollMs)) {
    int probe = ConnectUpgradePort(info->address);
    // A stop during the probe also gives -1 and looks like a camera gone down. The next loop's
    // Sleep then returns false, and the thread ends through the last Finish.
    if (probe < 0) {
      down = true;
      break;
    }
    ::close(probe);
    const int64_t elapsed = NowMs() - start;
    if (elapsed > mTiming.limitMs) {
      Finish(kUpgradeFailed, info);
      return;
    }
    // One percent for every four seconds: 20000 ms elapsed shows 5.
    info->progress = static_cast<int>(elapsed / 4000);
    Post(kProgress, info);
  }
  // And coming back.
  bool up = false;
  while (down && !up && Sleep(mTiming.upPollMs)) {
    int probe = ConnectUpgradePort(info->address);
    // The probe comes before the time limit, so a camera that answers on the last try still counts
    // as back.
    if (probe >= 0) {
      ::close(probe);
      up = true;
      break;
    }
    const int64_t elapsed = NowMs() - start;
    if (elapsed > mTiming.limitMs) {
      Finish(kUpgradeFailed, info);
      return;
    }
    const int64_t next = info->progress.load() < 85 ? elapsed / 2000 : (elapsed - 85) / 4000 + 85;
    // Capped at 99, since 100 is reached only by the count-up after the camera has answered.
    info->progress = static_cast<int>(std::min<int64_t>(next, 99));
    Post(kProgress, info);
  }
  if (up) {
    // Runs the number up one step at a time from where it stood: from 40 it takes 60 steps of
    // countUpMs. A stop leaves it below 100, and success is not reported.
    while (info->progress.load() < 100 && Sleep(mTiming.countUpMs)) {
      ++info->progress;
      Post(kProgress, info);
    }
    if (info->progress.load() >= 100) {
      Finish(kUpgradeSuccess, info);
      return;
    }
  }
  Finish(0, info);  // stopped: nothing more to show
}

// Every way out of UpgradeThread must pass here exactly once. A missed call would keep mRunning
// above zero, and with it the button disabled and OnStartUpgrade refusing to run.
void CAddDevExtDlg::Finish(int code, UPGRADE_INFO_S* info) {
  // Counted down first, so the status handler sees the last thread gone.
  --mRunning;
  Post(code, info);
}

int CAddDevExtDlg::FindRowById(const std::string& id) const {
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    if (mList->topLevelItem(i)->text(2).toStdString() == id) return i;
  }
  return -1;
}

void CAddDevExtDlg::OnUpgradeStatus(int code, UPGRADE_INFO_S* info) {
  // Comes before the early returns, so the button is enabled even when the last notice has no row
  // or arrives after a stop.
  if (mRunning.load() == 0) mUpgradeButton->setEnabled(true);
  // The flag is tested before info is read, because StopThreads clears the flag and then frees the
  // records.
  if (!mUpgrading.load() || info == nullptr) return;
  const int row = FindRowById(info->id);
  if (row < 0) return;
  QString text;
  switch (code) {
    case kConnecting: text = Text(mLang, 234); break;
    case kConnectFailed: text = Text(mLang, 235); break;
    case kUploading: text = Text(mLang, 236); break;
    case kUploadFailed: text = Text(mLang, 237); break;
    case kProgress: {
      // The pack's text is data, never a format: only "%d" and "%%" are filled.
      std::string t = mLang.GetString(238);
      // With progress 42, the text "%d%%" first becomes "42%%", and the loop below then drops one
      // sign to give "42%". Only the first "%d" is filled.
      const size_t at = t.find("%d");
      if (at != std::string::npos) t.replace(at, 2, std::to_string(info->progress.load()));
      for (size_t p = t.find("%%"); p != std::string::npos; p = t.find("%%", p + 1)) t.erase(p, 1);
      text = QString::fromStdString(t);
      break;
    }
    case kUpgradeFailed: text = Text(mLang, 239); break;
    case kUpgradeSuccess: text = Text(mLang, 240); break;
    default:
      return;  // unknown codes (and the stop notice) write nothing
  }
  mList->topLevelItem(row)->setText(4, text);
}
