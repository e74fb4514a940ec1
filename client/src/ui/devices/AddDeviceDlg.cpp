/*
 * Searches the local network for cameras, NVRs and ONVIF devices, lists the answers, and adds the
 * chosen rows to the catalog behind the main device tree. Timers, socket events and the receiver
 * thread's texts all arrive as messages in OnWindowMessage; the finders parse the answers and
 * report through OnDeviceFound, which fills the list. A row's check box and its selection are kept
 * equal, and the add step reads the selection. The dialog's own tree picks the target group, and
 * the main tree's caret is made to follow it before a change. Sockets, timers and the receiver
 * start when the dialog first shows, and must be stopped before the window handle goes.
 */
#include "AddDeviceDlg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AddDevExtDlg.h"
#include "AppTools.h"
#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not the settings sheet
#include "DeviceTreeCtrl.h"
#include "DialogKit.h"
#include "EditDeviceDlg.h"
#include "EditGroupDlg.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "NvrCheck.h"
#include "TreeItemData_IPCam.h"
#include "base/socktool.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/netif.h"
#include "platform/profile.h"
#include "platform/protect.h"
#include "platform/qt/qtwinmsg.h"

using devdlg::Named;
using devdlg::Text;

namespace {
constexpr char kProfileSection[] = "Setting\\AddDeviceDlg";
// Upper bound for CollectLocalAddresses; the search broadcast itself names only the first address
// collected.
constexpr int kMaxLocalAddresses = 16;
constexpr int kAnswerBytes = 16383;
constexpr int kStrSetDeviceIpUnavailable = 4204;
constexpr int kStrDeleteAllAsk = 4208;
constexpr int kStrAlreadyListed = 4209;
constexpr int kStrAddedAndFailed = 4211;
constexpr int kDatagramBytes = 65535;
// Group ids above this value belong to cloud groups, and OnAdd refuses to put devices there.
constexpr int kCloudGroupFloor = 0x6FFFFFFF;
const QColor kAddedColor(128, 128, 128);

// Carries one datagram's text from the receiver thread to the message handler. The handler
// recognises it with dynamic_cast, so a message with another kind of payload, or with none, is
// ignored.
struct AnswerPayload : platform::MessagePayload {
  std::string text;
};

std::string Col(const QTreeWidgetItem* item, int column) { return item->text(column).toStdString(); }
}  // namespace

// The finders are built from mOptions, not from the moved-from parameter, so mOptions has to stay
// declared before them in the class: members are initialised in declaration order, whatever the
// order written here. Nothing is opened or searched yet; that waits for InitDialogContent.
AddDeviceDlg::AddDeviceDlg(QWidget* parent, DeviceTreeCtrl* mainTree, CDBMan* db, bool autoAdd,
                           AddDeviceOptions options)
    : QDialog(parent),
      mMainTree(mainTree),
      mDB(db),
      mAutoAdd(autoAdd),
      mOptions(std::move(options)),
      mCameraFinder(mOptions.finder),
      mNvrFinder(mOptions.finder),
      mOnvifFinder(std::make_unique<OnvifFinder>()),
      mCountdown(mOptions.countdownSeconds) {
  setObjectName(QString::number(kDialogId));
  mCameraFinder.SetFoundListener(this);
  mNvrFinder.SetFoundListener(this);
  mOnvifFinder->SetListener(this);
  mOnvifFinder->SetProbeDestination(mOptions.finder.onvifGroup, mOptions.finder.onvifPort);
  BuildControls();
  // Timers, socket notifications and posted answers all need mHwnd, so the handler and the handle
  // are set up here, before any of them can start.
  platform::qt::SetWidgetHandler(this, this);
  mHwnd = platform::qt::WindowFor(this);
}

AddDeviceDlg::~AddDeviceDlg() {
  // A dialog that was never shown has empty login fields; saving them would overwrite the stored
  // login.
  if (mInitialized) SaveLogin();
  // The receiver thread posts to mHwnd, so it is joined before the handle is released further
  // down.
  StopAnswerReceiver();
  if (mHwnd) {
    platform::KillTimer(mHwnd, kTimerRefresh);
    platform::KillTimer(mHwnd, kTimerCountdown);
    // An event mask of zero withdraws the socket notifications, so none is aimed at this window
    // once it is gone. Sockets that were never opened are negative and skipped.
    for (int s : {mCameraFinder.MulticastSocket(), mCameraFinder.BroadcastSocket(), mNvrFinder.ReceiveSocket()})
      if (s >= 0) platform::AsyncSelect(s, mHwnd, 0, 0);
    for (int s : mOnvifFinder->Sockets()) platform::AsyncSelect(s, mHwnd, 0, 0);
  }
  mCameraFinder.SetVersionListener(nullptr);
  // The base class deletes the trees after this part of the object is gone:
  // their last selection changes must not call back into it.
  mTree->disconnect(this);
  mList->disconnect(this);
  // The handle goes before the widget; the finders close their sockets.
  platform::qt::ReleaseWindowFor(this);
}

// A new finder knows nothing of this dialog, so the listener and probe destination set in the
// constructor are set again. Null brings back a default finder, which keeps mOnvifFinder non-null
// for the code that uses it unchecked.
void AddDeviceDlg::SetOnvifFinder(std::unique_ptr<OnvifFinder> finder) {
  mOnvifFinder = finder ? std::move(finder) : std::make_unique<OnvifFinder>();
  mOnvifFinder->SetListener(this);
  mOnvifFinder->SetProbeDestination(mOptions.finder.onvifGroup, mOptions.finder.onvifPort);
}

std::string AddDeviceDlg::IniPath() const { return mOptions.iniPath.empty() ? GetIniPath() : mOptions.iniPath; }

// Builds the widgets and only then connects them, so filling the type list or setting headers here
// triggers no handler. The tree gets the database here but is loaded later, in InitDialogContent.
void AddDeviceDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* strip = Named(new QLabel(this), 131);
  strip->setFixedHeight(30);
  auto* close = Named(new QPushButton(QStringLiteral("X"), this), 3033);
  auto* stripRow = new QHBoxLayout;
  stripRow->addWidget(strip, 1);
  stripRow->addWidget(close);
  top->addLayout(stripRow);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* body = new QHBoxLayout;
  top->addLayout(body, 1);
  auto* left = new QVBoxLayout;
  body->addLayout(left, 3);
  auto* filterRow = new QHBoxLayout;
  mTypeList = Named(new QComboBox(this), 1145);
  for (const char* t : {"IPC", "NVR", "ONVIF"}) mTypeList->addItem(QString::fromLatin1(t));
  mAll = Named(new QCheckBox(QStringLiteral("All"), this), 3005);
  mInvert = Named(new QCheckBox(QStringLiteral("Invert"), this), 3054);
  mCounter = Named(new QLabel(this), 3055);
  filterRow->addWidget(mTypeList);
  filterRow->addWidget(mAll);
  filterRow->addWidget(mInvert);
  filterRow->addStretch(1);
  filterRow->addWidget(mCounter);
  left->addLayout(filterRow);

  mList = Named(new QTreeWidget(this), 1004);
  mList->setRootIsDecorated(false);
  mList->setSelectionMode(QAbstractItemView::MultiSelection);
  mList->setColumnCount(6);
  mList->setHeaderLabels({Text(4014), Text(4018), Text(4016), Text(4017), Text(4015), QStringLiteral("ID")});
  const int widths[] = {120, 120, 140, 50, 90, 100};
  for (int i = 0; i < 6; ++i) mList->setColumnWidth(i, widths[i]);
  mList->setFont(QFont(QStringLiteral("新宋体"), 12));
  // Selected rows on red; the text keeps its grey or black.
  mList->setStyleSheet(QStringLiteral("QTreeWidget::item:selected { background: rgb(255,0,0); }"));
  left->addWidget(mList, 1);

  auto* loginRow = new QHBoxLayout;
  mUser = Named(new QLineEdit(this), 1051);
  mPassword = Named(new QLineEdit(this), 1057);
  mPassword->setEchoMode(QLineEdit::Password);
  loginRow->addWidget(mUser);
  loginRow->addWidget(mPassword);
  left->addLayout(loginRow);

  auto* buttons = new QGridLayout;
  // Takes UTF-8 text and the control number, and parents the button to the dialog, which then owns
  // it.
  auto button = [this](int id, const char* text) { return Named(new QPushButton(QString::fromUtf8(text), this), id); };
  mAddButton = button(33792, "Add");
  QPushButton* refresh = button(1003, "Refresh");
  mSetIpButton = button(1005, "Set Device IP");
  mUpgradeButton = button(1006, "Upgrade");
  mAddAllButton = button(1020, "Add All");
  QPushButton* manual = button(1022, "Add Manual...");
  mAutoButton = button(1024, "Add All And Play Video");
  buttons->addWidget(mAddButton, 0, 0);
  buttons->addWidget(mAddAllButton, 0, 1);
  buttons->addWidget(mAutoButton, 0, 2);
  buttons->addWidget(manual, 0, 3);
  buttons->addWidget(refresh, 1, 0);
  buttons->addWidget(mSetIpButton, 1, 1);
  buttons->addWidget(mUpgradeButton, 1, 2);
  left->addLayout(buttons);

  auto* right = new QVBoxLayout;
  body->addLayout(right, 2);
  mTree = Named(new DeviceTreeCtrl(this), 1100);
  mTree->SetLive(false);
  mTree->SetDatabase(mDB);
  mTree->setStyleSheet(QStringLiteral("background: white; color: black;"));
  right->addWidget(mTree, 1);
  auto* treeButtons = new QHBoxLayout;
  QPushButton* newGroup = button(1010, "New Group");
  QPushButton* del = button(1170, "Delete");
  QPushButton* delAll = button(1171, "Delete All");
  treeButtons->addWidget(newGroup);
  treeButtons->addWidget(del);
  treeButtons->addWidget(delAll);
  right->addLayout(treeButtons);

  connect(mAddButton, &QPushButton::clicked, this, &AddDeviceDlg::OnAdd);
  connect(mAddAllButton, &QPushButton::clicked, this, &AddDeviceDlg::OnAddAll);
  connect(mAutoButton, &QPushButton::clicked, this, &AddDeviceDlg::OnAutoAdd);
  connect(manual, &QPushButton::clicked, this, &AddDeviceDlg::OnAddManual);
  connect(refresh, &QPushButton::clicked, this, &AddDeviceDlg::OnRefresh);
  connect(mSetIpButton, &QPushButton::clicked, this, &AddDeviceDlg::OnSetDeviceIp);
  connect(mUpgradeButton, &QPushButton::clicked, this, &AddDeviceDlg::OnUpgrade);
  connect(newGroup, &QPushButton::clicked, this, &AddDeviceDlg::OnNewGroup);
  connect(del, &QPushButton::clicked, this, &AddDeviceDlg::OnDelete);
  connect(delAll, &QPushButton::clicked, this, &AddDeviceDlg::OnDeleteAll);
  connect(mList, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });
  connect(mList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnListItemChanged(item); });
  connect(mList, &QTreeWidget::itemSelectionChanged, this, &AddDeviceDlg::OnListSelectionChanged);
  // Uses clicked, which fires for the user and not for setChecked. Each row changed here goes
  // through OnListItemChanged, which selects or deselects it to match.
  connect(mAll, &QCheckBox::clicked, this, [this](bool on) {
    for (int i = 0; i < mList->topLevelItemCount(); ++i)
      mList->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  });
  // Each row flips on its own state, so with rows 1 and 3 of 4 checked, rows 2 and 4 end up
  // checked.
  connect(mInvert, &QCheckBox::clicked, this, [this] {
    for (int i = 0; i < mList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = mList->topLevelItem(i);
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
  });
  // The activated signal comes from user choices only. The setCurrentIndex in InitDialogContent
  // therefore does not search by itself, and that method calls OnTypeChanged explicitly.
  connect(mTypeList, &QComboBox::activated, this, [this] { OnTypeChanged(); });
  connect(mTree, &QTreeWidget::currentItemChanged, this, [this] { SyncMainTreeSelection(); });
}

// Showing the dialog again after a hide must not start a second round of sockets, timers and
// loading, hence the flag.
void AddDeviceDlg::showEvent(QShowEvent* e) {
  if (!mInitialized) InitDialogContent();
  QDialog::showEvent(e);
}

// The order matters: local addresses and the answer port must be known before the first refresh
// tick broadcasts them, and the type must be selected before OnTypeChanged reads it.
void AddDeviceDlg::InitDialogContent() {
  mInitialized = true;
  LiveLang().TranslateWindow(this, "313");
  CollectLocalAddresses();
  StartAnswerReceiver();
  if (mTree->topLevelItemCount() == 0) LoadDialogTree();
  const int saved = CIniConfig(IniPath()).GetInt("Settings", "onvif_search", 0);
  // An unknown saved type falls back to the cameras.
  mTypeList->setCurrentIndex(saved >= 0 && saved <= 2 ? saved : 0);
  // Each camera socket is watched only if it opened; the dialog still works with one of them, or
  // with just the receiver thread.
  if (mCameraFinder.OpenMulticastSocket() == 0) SelectSocket(mCameraFinder.MulticastSocket(), kMsgCameraSocket);
  if (mCameraFinder.OpenBroadcastSocket() == 0) SelectSocket(mCameraFinder.BroadcastSocket(), kMsgCameraSocket);
  // This first camera search runs whatever type is saved. OnTypeChanged follows and starts the
  // ONVIF or NVR search where one of those is selected.
  mCameraFinder.Search();
  OnTypeChanged();

  const platform::Profile profile = platform::AppProfile();
  mUser->setText(QString::fromStdString(profile.GetString(kProfileSection, "user", "admin")));
  std::string stored, password;
  // Three cases: a stored password that can be unprotected is used, one that cannot leaves the
  // field empty, and only when nothing is stored does the factory password from the ini file
  // apply.
  if (profile.GetString(kProfileSection, "password", &stored)) {
    if (platform::UnprotectText(stored, &password) == platform::UnprotectResult::kFailed) password.clear();
  } else {
    password = CIniConfig(IniPath()).GetString("Setting", "FactoryPassword", "plove");
  }
  mPassword->setText(QString::fromStdString(password));

  platform::SetTimer(mHwnd, kTimerRefresh, static_cast<uint32_t>(mOptions.refreshMs));
  // In automatic mode the two plain add buttons are hidden, leaving the button that shows the
  // countdown.
  mAddButton->setVisible(!mAutoAdd);
  mAddAllButton->setVisible(!mAutoAdd);
  if (mAutoAdd) {
    platform::SetTimer(mHwnd, kTimerCountdown, static_cast<uint32_t>(mOptions.countdownTickMs));
    UpdateCountdownTexts();
  }
  UpdateButtons();
}

// Lists the addresses of adapters that are up, in the system's order. The list is rebuilt from
// empty, and collecting stops for good at the limit, even in the middle of an adapter.
void AddDeviceDlg::CollectLocalAddresses() {
  mLocalAddresses.clear();
  std::vector<platform::Adapter> adapters;
  platform::ListAdapters(&adapters);
  for (const platform::Adapter& a : adapters) {
    if (!a.up) continue;
    for (const platform::Ipv4Entry& e : a.addresses) {
      if (static_cast<int>(mLocalAddresses.size()) >= kMaxLocalAddresses) return;
      mLocalAddresses.push_back(e.address);
    }
  }
}

// Binds the UDP port on which cameras answer DetectIPCameraBroadCast and starts the thread that
// reads it. A non-negative mAnswerSocket means the receiver exists, so a second call does nothing.
void AddDeviceDlg::StartAnswerReceiver() {
  if (mAnswerSocket >= 0) return;
  // Set before anything can fail: without a receiver the broadcast still names the configured
  // port.
  mAnswerPort = mOptions.finder.answerPort;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  int on = 1;
  // On Linux this lets the UDP port be shared with another socket that sets the same option.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(mOptions.finder.answerPort));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    VyrMessageBox(this, QStringLiteral("bind error"));
    return;
  }
  mAnswerSocket = s;
  // Read back from the socket because binding to port 0 lets the system choose. The broadcast has
  // to name the port really in use.
  mAnswerPort = CSockTool::GetPort(s);
  // Set before the thread starts; set afterwards, it could overwrite the false that a quickly
  // ending thread writes.
  mReceiverRunning = true;
  // The socket is passed by value, so the thread never reads mAnswerSocket, which the other thread
  // changes.
  mReceiver = std::thread([this, s] { AnswerReceiverLoop(s); });
}

// Safe to call when nothing was started or twice in a row, since the socket goes back to -1.
// Closing before the join could let the system hand the same descriptor number to something else
// while the thread still reads from it.
void AddDeviceDlg::StopAnswerReceiver() {
  if (mAnswerSocket < 0) return;
  // A wake for the blocked recvfrom, then the join; the socket closes last.
  shutdown(mAnswerSocket, SHUT_RDWR);
  if (mReceiver.joinable()) mReceiver.join();
  ::close(mAnswerSocket);
  mAnswerSocket = -1;
}

// Runs on the receiver thread and touches no widget: each datagram is copied into a payload and
// posted, and parsing happens in OnWindowMessage.
void AddDeviceDlg::AnswerReceiverLoop(int socket) {
  std::vector<char> buf(kAnswerBytes + 1);
  for (;;) {
    // One byte more than allowed tells an over-long datagram from a full one.
    ssize_t n = recv(socket, buf.data(), buf.size(), MSG_TRUNC);
    // MSG_TRUNC makes recv return the datagram's real length, even beyond the buffer, so the test
    // against the limit is exact: 16383 bytes pass, 16384 do not. The shutdown in
    // StopAnswerReceiver also ends the loop here.
    if (n <= 0 || n > kAnswerBytes) break;
    auto* payload = new AnswerPayload;
    payload->text.assign(buf.data(), static_cast<size_t>(n));
    // A successful post hands the payload over to the queue; after a failed one it still belongs
    // to this thread and is freed here.
    if (!platform::PostMessage(mHwnd, kMsgAnswerText, 0, 0, payload)) delete payload;
  }
  mReceiverRunning = false;
}

void AddDeviceDlg::SelectSocket(int socket, uint32_t message) {
  platform::AsyncSelect(socket, mHwnd, message, platform::kFdRead | platform::kFdWrite | platform::kFdClose);
}

// Starts over for the chosen type: 0 is cameras, 1 NVR, 2 ONVIF. The seen ids must go together
// with the rows, or devices that answered before would be dropped by OnDeviceFound and never
// listed again. The choice is written to the ini file at once.
void AddDeviceDlg::OnTypeChanged() {
  mSeenIds.clear();
  ClearRows();
  const int index = mTypeList->currentIndex();
  mNvrMode = index == 1;
  mOnvifMode = index == 2;
  CIniConfig(IniPath()).WriteInt("Settings", "onvif_search", index);
  if (mOnvifMode) {
    mOnvifFinder->OpenSockets();
    mOnvifFinder->SelectSockets(mHwnd);
    mOnvifFinder->SendProbe();
  } else if (mNvrMode) {
    mNvrFinder.Init();
    if (mNvrFinder.ReceiveSocket() >= 0) SelectSocket(mNvrFinder.ReceiveSocket(), kMsgNvrSocket);
    mNvrFinder.Search();
  }
}

// The single entry point for timers, socket events and receiver texts. Answers read by the thread
// and answers from the camera sockets end in the same ParseAck call.
int64_t AddDeviceDlg::OnWindowMessage(platform::WindowMessage& msg) {
  switch (msg.message) {
    case platform::WM_TIMER:
      OnTimer(static_cast<uint32_t>(msg.wparam));
      return 0;
    case kMsgAnswerText:
      if (auto* p = dynamic_cast<AnswerPayload*>(msg.payload)) mCameraFinder.ParseAck(p->text.c_str());
      return 0;
    case kMsgCameraSocket:
    case kMsgNvrSocket:
    case kMsgOnvifSocket:
      OnSocketEvent(msg.message, static_cast<int>(msg.wparam), msg.lparam);
      return 0;
    case kMsgTreeSelChanged:
      SyncMainTreeSelection();
      return 0;
    default:
      return 0;
  }
}

// Reads at most one datagram per event and hands it to the finder that belongs to the message.
// Each kind of socket has its own busy flag, so an event that arrives while the same kind is still
// being parsed returns without reading.
void AddDeviceDlg::OnSocketEvent(uint32_t message, int socket, int64_t lparam) {
  bool* busy = message == kMsgCameraSocket ? &mCameraBusy : message == kMsgNvrSocket ? &mNvrBusy : &mOnvifBusy;
  if (*busy) return;
  const uint32_t event = platform::SelectEvent(lparam);
  if (message == kMsgOnvifSocket) {
    const std::vector<int> sockets = mOnvifFinder->Sockets();
    // An event may still name a socket the current ONVIF finder does not hold, for example after
    // SetOnvifFinder replaced it; reading from such a number is avoided.
    if (std::find(sockets.begin(), sockets.end(), socket) == sockets.end()) return;
    if (!mOnvifMode) {
      // Read and dropped: a datagram left waiting is announced again and again.
      char drop[1];
      // One byte is enough: for a datagram socket, recv discards whatever does not fit.
      if (event == platform::kFdRead) recv(socket, drop, sizeof drop, MSG_DONTWAIT | MSG_TRUNC);
      return;
    }
  }
  if (event == platform::kFdClose) {
    CDT_TRACE(5)("close");
    return;
  }
  if (event != platform::kFdRead) return;
  *busy = true;
  // The extra byte holds the terminator for the parsers, which take C strings. Reading at most
  // kDatagramBytes keeps index n inside the buffer.
  std::vector<char> buf(kDatagramBytes + 1);
  const ssize_t n = recv(socket, buf.data(), kDatagramBytes, MSG_DONTWAIT);
  if (n > 0) {
    buf[static_cast<size_t>(n)] = '\0';
    if (message == kMsgCameraSocket) mCameraFinder.ParseAck(buf.data());
    else if (message == kMsgNvrSocket) mNvrFinder.ParseAck(buf.data());
    else mOnvifFinder->ParseProbeMatch(buf.data());
  }
  *busy = false;
}

// Pauses the automatic-add countdown while a handler has a question or dialog open. Holds nest:
// the count going from 0 to 1 stops the timer and going back to 0 restarts it, so an inner hold
// changes nothing. mCountdown keeps its value, but the interrupted tick begins again in full.
class AddDeviceDlg::CountdownHold {
 public:
  explicit CountdownHold(AddDeviceDlg* dlg) : mDlg(dlg) {
    if (mDlg->mCountdownHolds++ == 0 && mDlg->CountingDown()) platform::KillTimer(mDlg->mHwnd, kTimerCountdown);
  }
  ~CountdownHold() {
    if (--mDlg->mCountdownHolds == 0 && mDlg->CountingDown())
      platform::SetTimer(mDlg->mHwnd, kTimerCountdown, static_cast<uint32_t>(mDlg->mOptions.countdownTickMs));
  }
  // A copy would lower the count twice for a single raise.
  CountdownHold(const CountdownHold&) = delete;
  CountdownHold& operator=(const CountdownHold&) = delete;

 private:
  AddDeviceDlg* mDlg;
};

// A refresh tick greys the rows already in the tree, then searches again. A device found by that
// search therefore keeps its plain colour until the next tick.
void AddDeviceDlg::OnTimer(uint32_t id) {
  if (id == kTimerRefresh) {
    MarkAddedRows();
    SearchAgain();
    DetectIPCameraBroadCast();
  } else if (id == kTimerCountdown) {
    // Drops a tick that still arrives while a hold is open or after the countdown has ended.
    if (mCountdownHolds > 0 || !CountingDown()) return;
    // Starting from 3, the first two ticks show 2 and 1, and the third reaches 0 and adds
    // everything.
    if (--mCountdown > 0) {
      UpdateCountdownTexts();
      return;
    }
    OnAutoAdd();
  }
}

// The title and the button share one pattern: a text, then the remaining count and its unit in
// brackets. snprintf cuts a long translation to the buffer.
void AddDeviceDlg::UpdateCountdownTexts() {
  char text[256];
  snprintf(text, sizeof text, "%s(%d%s)", LiveString(4024).c_str(), mCountdown, LiveString(4023).c_str());
  setWindowTitle(QString::fromStdString(text));
  snprintf(text, sizeof text, "%s(%d%s)", LiveString(4022).c_str(), mCountdown, LiveString(4023).c_str());
  mAutoButton->setText(QString::fromStdString(text));
}

// Reached from the button and from the end of the countdown. The flag is set before OnAddAll so
// that OnAdd leaves out the message about devices already listed.
void AddDeviceDlg::OnAutoAdd() {
  platform::KillTimer(mHwnd, kTimerCountdown);
  mCountdownOver = true;
  // Taken before the add, so an empty list closes the dialog without asking the caller to play
  // anything.
  const bool any = mList->topLevelItemCount() > 0;
  OnAddAll();
  if (any) {
    mChanged = true;
    mPlayAfterAdd = true;
  }
  // Zero is also the result of a rejected dialog, so the outcome travels in mChanged and
  // mPlayAfterAdd, not in the result code.
  done(0);
}

// Compares address and port with the dialog's tree. The writes raise itemChanged as well, which is
// harmless: OnListItemChanged sets the selection from a check box that already agrees with it.
void AddDeviceDlg::MarkAddedRows() {
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mList->topLevelItem(i);
    const bool added = mTree->FindItemByAddress(Col(row, kColAddress), row->text(kColPort).toInt()) != nullptr;
    row->setData(0, Qt::UserRole, added ? 1 : 0);
    for (int c = 0; c < 6; ++c) row->setForeground(c, added ? kAddedColor : QColor(Qt::black));
  }
}

void AddDeviceDlg::SearchAgain() {
  if (mOnvifMode) mOnvifFinder->SendProbe();
  if (mTypeList->currentIndex() == 0) mCameraFinder.Search();
  if (mNvrMode) mNvrFinder.Search();
}

// Broadcasts a request that names the first local address and the answer port, so cameras reply to
// the receiver thread's socket. A fresh socket is used for each call and closed at the end.
void AddDeviceDlg::DetectIPCameraBroadCast() {
  if (mLocalAddresses.empty()) {
    CDT_TRACE(5)("no local ip,skip DetectIPCameraBroadCast");
    return;
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  int on = 1;
  // Without SO_BROADCAST the system refuses a send to a broadcast address.
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    CDT_TRACE(3)("Start Search Set Sockopt Failed. Error = %d", errno);
    ::close(s);
    return;
  }
  // An IPv4 address of 15 characters and a port of 5 digits give 58 characters in all, well within
  // the buffer.
  char text[128];
  const int length = snprintf(text, sizeof text, "SEARCH * TRQ/1.0 nLOCALIP=%s#LOCALPORT=%d#",
                              mLocalAddresses.front().c_str(), mAnswerPort);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(mOptions.finder.cameraPort));
  inet_pton(AF_INET, mOptions.finder.cameraBroadcast.c_str(), &to.sin_addr);
  // UDP promises no delivery, so the second copy covers the loss of the first. If both are
  // answered, OnDeviceFound drops the repeat by its id.
  for (int i = 0; i < 2; ++i) {
    if (sendto(s, text, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
      CDT_TRACE(3)("IPCamSearch sent error!");
      shutdown(s, SHUT_RDWR);
      break;
    }
  }
  ::close(s);
}

// Clearing the list can change the selection; the flag keeps OnListSelectionChanged out meanwhile,
// and the buttons are updated once afterwards.
void AddDeviceDlg::ClearRows() {
  mSyncingChecks = true;
  mList->clear();
  mSyncingChecks = false;
  UpdateButtons();
}

int AddDeviceDlg::FindRowById(const std::string& id) const {
  for (int i = 0; i < mList->topLevelItemCount(); ++i)
    if (Col(mList->topLevelItem(i), kColId) == id) return i;
  return -1;
}

int AddDeviceDlg::FindRowByAddressPort(const std::string& address, int port) const {
  const std::string p = std::to_string(port);
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mList->topLevelItem(i);
    if (Col(row, kColAddress) == address && Col(row, kColPort) == p) return i;
  }
  return -1;
}

int AddDeviceDlg::InsertRowOrdered(const std::string& address, int port) {
  int at = mList->topLevelItemCount();
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mList->topLevelItem(i);
    const std::string a = Col(row, kColAddress);
    const int cmp = CSockTool::CompareIP(a.c_str(), address.c_str());
    if (cmp > 0 || (cmp == 0 && row->text(kColPort).toInt() > port)) {
      at = i;
      break;
    }
  }
  auto* item = new QTreeWidgetItem;
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  mSyncingChecks = true;
  item->setCheckState(0, Qt::Unchecked);
  item->setData(0, Qt::UserRole, 0);
  mList->insertTopLevelItem(at, item);
  mSyncingChecks = false;
  return at;
}

// Called by the finders for each parsed answer. It drops repeats and devices of a type not
// selected, then updates the matching row or inserts a new one in order.
void AddDeviceDlg::OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                                 CStringEx id) {
  (void)protocol;
  const std::string sid = id.c_str(), stype = type.c_str(), saddress = address.c_str();
  if (mSeenIds.count(sid)) return;
  // The id is remembered even if the type filter below rejects the device; OnTypeChanged empties
  // the set, so it can be listed after a switch. An empty id is never stored, because it would
  // block every other device without one.
  if (!sid.empty()) mSeenIds.insert(sid);
  const bool onvif = stype == "onvif_ipc";
  if (mOnvifMode && !onvif) return;
  if (mNvrMode && stype != "nvr") return;
  if (!mOnvifMode && !mNvrMode && onvif) return;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mList->topLevelItem(i);
    // ONVIF devices answer without an id: one address may serve several, each
    // at its own port.
    if (Col(row, kColAddress) == saddress && Col(row, kColId) == sid &&
        (!onvif || row->text(kColPort).toInt() == port)) {
      if (!onvif) UpdateRow(i, name.c_str(), stype, saddress, port, sid);
      return;
    }
  }
  int row = stype == "ipcam" ? FindRowById(sid) : FindRowByAddressPort(saddress, port);
  if (row < 0) row = InsertRowOrdered(saddress, port);
  UpdateRow(row, name.c_str(), stype, saddress, port, sid);
}

// Writes all columns under the flag so that the text changes do not run the check box handler six
// times. The row is not moved, so the caller must have placed it for its address and port.
void AddDeviceDlg::UpdateRow(int index, const std::string& name, const std::string& type, const std::string& address,
                             int port, const std::string& id) {
  QTreeWidgetItem* row = mList->topLevelItem(index);
  if (!row) return;
  mSyncingChecks = true;
  row->setText(kColName, QString::fromStdString(name));
  row->setText(kColType, QString::fromStdString(type));
  row->setText(kColAddress, QString::fromStdString(address));
  row->setText(kColId, QString::fromStdString(id));
  row->setText(kColPort, QString::number(port));
  row->setText(kColSource, type == "ipcam" ? QStringLiteral("HX") : type == "onvif_ipc" ? QStringLiteral("ONVIF")
                                                                                        : QString());
  mSyncingChecks = false;
  // Done after the flag is cleared on purpose: OnListItemChanged has to run so that the row
  // becomes selected too.
  if (mAutoAdd) row->setCheckState(0, Qt::Checked);
  UpdateButtons();
}

// One half of keeping check boxes and selection equal: the box drives the selection. The flag
// stops the selection signal raised here from coming back through OnListSelectionChanged.
void AddDeviceDlg::OnListItemChanged(QTreeWidgetItem* item) {
  if (mSyncingChecks) return;
  mSyncingChecks = true;
  item->setSelected(item->checkState(0) == Qt::Checked);
  mSyncingChecks = false;
  UpdateButtons();
}

// The other half: the selection drives the boxes. All rows are rewritten, because the signal does
// not say which ones changed.
void AddDeviceDlg::OnListSelectionChanged() {
  if (mSyncingChecks) return;
  mSyncingChecks = true;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mList->topLevelItem(i);
    row->setCheckState(0, row->isSelected() ? Qt::Checked : Qt::Unchecked);
  }
  mSyncingChecks = false;
  UpdateButtons();
}

// Setting an address and upgrading need at least one selected row of type ipcam. The counter shows
// the first selected row, counted from one, and the total: the third of 12 gives " 3/12", no
// selection " 0/12".
void AddDeviceDlg::UpdateButtons() {
  bool camera = false;
  int first = -1;
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mList->topLevelItem(i);
    if (!row->isSelected()) continue;
    if (first < 0) first = i;
    if (Col(row, kColType) == "ipcam") camera = true;
  }
  mSetIpButton->setEnabled(camera);
  mUpgradeButton->setEnabled(camera);
  char text[32];
  snprintf(text, sizeof text, "%2d/%2d", first + 1, mList->topLevelItemCount());
  mCounter->setText(QString::fromLatin1(text));
}

std::vector<int> AddDeviceDlg::CollectSelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < mList->topLevelItemCount(); ++i)
    if (mList->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

// Logs in to the NVR before it is added. A failed connection and a bad login each show a message;
// any other failure, or an NVR without video inputs, returns false silently.
bool AddDeviceDlg::CheckNvr(const std::string& address, int port, const std::string& user,
                            const std::string& password) {
  NvrCheck check;
  const int rc = check.Login(address, port, user, password);
  if (rc == NvrCheck::kConnectFailed) {
    VyrMessageBox(this, Text(166) + QString::fromStdString(address));
    return false;
  }
  if (rc == NvrCheck::kBadLogin) {
    VyrMessageBox(this, QStringLiteral("NVR") + Text(164) + QString::fromStdString(address));
    return false;
  }
  return rc == 0 && check.VideoInputs() > 0;
}

// Adds the selected rows below the main tree's caret. Rows already in the dialog's tree are
// collected for one message, NVRs must first pass CheckNvr, and the successes and failures are
// summed up at the end.
void AddDeviceDlg::OnAdd() {
  const CountdownHold hold(this);  // its questions and summary
  const std::vector<int> rows = CollectSelectedRows();
  if (rows.empty()) {
    VyrMessageBox(this, Text(mList->topLevelItemCount() == 0 ? 4021 : 4020));
    return;
  }
  QTreeWidgetItem* target = mTree->currentItem();
  const int kind = DeviceTreeCtrl::ItemKind(target);
  // Devices can go only below the root or a group. With anything else selected, or no caret in the
  // main tree, both trees are moved to their roots so that they agree on the target.
  if (!target || (kind != kTreeItemRoot && kind != kTreeItemGroup) || !mMainTree->currentItem()) {
    mTree->SelectCaret(mTree->GetRootItem());
    mMainTree->SelectCaret(mMainTree->GetRootItem());
    target = mTree->currentItem();
  }
  if (DeviceTreeCtrl::ItemKind(target) == kTreeItemGroup && mTree->ItemId(target) > kCloudGroupFloor) return;
  DeviceCatalog* catalog = mMainTree->Catalog();
  // The main tree's caret follows the dialog's: the devices go below it.
  int group = 0;
  bool underNvr = false;
  const bool placed = mMainTree->CaretPlace(&group, &underNvr);
  const std::string user = mUser->text().toStdString(), password = mPassword->text().toStdString();
  int added = 0, failed = 0;
  QStringList listed;  // already in the device list: not added twice
  for (int index : rows) {
    const QTreeWidgetItem* item = mList->topLevelItem(index);
    DeviceRow row;
    row.groupId = group;
    row.deviceType = Col(item, kColType);
    row.deviceAddress = Col(item, kColAddress);
    row.devicePort = item->text(kColPort).toInt();
    row.deviceUser = user;
    row.devicePassword = password;
    // The list's name column is not used: a new device is named by its address.
    row.deviceName = row.deviceAddress;
    if (mTree->FindItemByAddress(row.deviceAddress, row.devicePort)) {
      listed << QString::fromStdString(row.deviceAddress) + QLatin1Char(':') + QString::number(row.devicePort);
      continue;
    }
    // An NVR that fails the check is skipped and not counted in the summary's failures.
    if (row.deviceType == "nvr" && !CheckNvr(row.deviceAddress, row.devicePort, user, password)) continue;
    if (!placed || !catalog || catalog->AddDevice(row, underNvr) != 0) {
      ++failed;
      continue;
    }
    ++added;
    // Channels come after the NVR itself, once the catalog has accepted it.
    if (row.deviceType == "nvr") EditDeviceDlg::AddNvrChannels(this, catalog, row);
  }
  CDT_TRACE(5)("addSuccessCount = %d,addFailCount = %d", added, failed);
  // Each arg call fills the lowest numbered place left, so the text must carry the added count as
  // %1 and the failed count as %2.
  if (failed > 0) VyrMessageBox(this, Text(kStrAddedAndFailed).arg(added).arg(failed));
  // The automatic add of the countdown adds what is new and asks nothing.
  if (!listed.isEmpty() && !mCountdownOver) VyrMessageBox(this, Text(kStrAlreadyListed).arg(listed.join(", ")));
  mChanged = true;
}

// selectAll raises the selection signal, so the check boxes follow before OnAdd collects the rows.
void AddDeviceDlg::OnAddAll() {
  mList->selectAll();
  OnAdd();
}

void AddDeviceDlg::OnAddManual() {
  const CountdownHold hold(this);
  EditDeviceDlg dlg(this, mTree, mMainTree);
  if (dlg.exec() != QDialog::Accepted) return;
  mChanged = true;
  const DeviceRow& row = dlg.Result();
  if (row.deviceType == "nvr" && row.deviceId >= 0) EditDeviceDlg::AddNvrChannels(this, mMainTree->Catalog(), row);
}

// The group is created through the main tree; the dialog's tree is then emptied and loaded again
// to show it.
void AddDeviceDlg::OnNewGroup() {
  const CountdownHold hold(this);
  EditGroupDlg dlg(this, nullptr);
  if (dlg.exec() != QDialog::Accepted) return;
  mMainTree->AddGroup(dlg.GroupName(), true);
  mChanged = true;
  mTree->clear();
  LoadDialogTree();
}

void AddDeviceDlg::LoadDialogTree() {
  mTree->LoadTree();
  if (DeviceTreeCloudSessionOn()) mTree->LoadCloudDevices();
}

// The main tree's caret must be moved to the same item first, or its DeleteSelected would act on
// whatever was selected there.
void AddDeviceDlg::OnDelete() {
  const CountdownHold hold(this);
  if (VyrMessageBox(this, Text(123), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) return;
  SyncMainTreeSelection();
  mMainTree->DeleteSelected(true);
  mTree->DeleteSelected(false);
  mChanged = true;
}

// Both carets go to the root, and each tree then deletes from there.
void AddDeviceDlg::OnDeleteAll() {
  const CountdownHold hold(this);
  if (VyrMessageBox(this, Text(kStrDeleteAllAsk), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) return;
  mTree->SelectCaret(mTree->GetRootItem());
  // Everything under the main tree's root, the root itself stays.
  mMainTree->SelectCaret(mMainTree->GetRootItem());
  mMainTree->DeleteSelected(true);
  mTree->DeleteSelected(false);
  mChanged = true;
}

// The seen ids are cleared along with the rows; otherwise the new answers would be taken for
// repeats and the list would stay empty.
void AddDeviceDlg::OnRefresh() {
  mSeenIds.clear();
  ClearRows();
  SearchAgain();
}

// Collects the ids of the selected rows, each followed by a comma, so A and B give "A,B,". The
// address passed along is the first non-empty one. The comma makes ids non-empty for any selected
// row, so the early return means that nothing is selected.
void AddDeviceDlg::OnSetDeviceIp() {
  std::string ids, address;
  for (int index : CollectSelectedRows()) {
    const QTreeWidgetItem* row = mList->topLevelItem(index);
    if (address.empty()) address = Col(row, kColAddress);
    ids += Col(row, kColId) + ",";
  }
  if (ids.empty()) return;
  DC_SetLanguage(LiveLang().CurrentLcid());
  DC_ModifyDeviceIP(ids.c_str(), address.c_str());
  // The configuration library here changes no address (see the README).
  VyrMessageBox(this, Text(kStrSetDeviceIpUnavailable), QMessageBox::Ok);
  OnRefresh();
}

// Hands the checked rows to the upgrade dialog. While exec runs, the refresh timer keeps
// searching, so version answers can reach that dialog through the camera finder.
void AddDeviceDlg::OnUpgrade() {
  const CountdownHold hold(this);
  CAddDevExtDlg dlg(this, LiveLang(), FactoryLogin::FromIni(CIniConfig(IniPath())));
  for (int i = 0; i < mList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = mList->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked) dlg.AddDevice(Col(row, kColName), Col(row, kColAddress), Col(row, kColId));
  }
  mCameraFinder.SetVersionListener(&dlg);
  dlg.exec();
  // The dialog is a local object, so the finder must forget it before this method returns.
  mCameraFinder.SetVersionListener(nullptr);
}

// Moves the main tree's caret to the item that matches the dialog's current one: root to root,
// groups and NVRs by item id, cameras by device id. Without a match the main tree's caret stays
// where it was.
void AddDeviceDlg::SyncMainTreeSelection() {
  if (!mList || !mMainTree) return;
  QTreeWidgetItem* item = mTree->currentItem();
  const int kind = DeviceTreeCtrl::ItemKind(item);
  QTreeWidgetItem* target = nullptr;
  if (kind == kTreeItemRoot) {
    target = mMainTree->GetRootItem();
  } else if (kind == kTreeItemGroup) {
    target = mMainTree->FindGroupItem(mTree->ItemId(item), nullptr, kTreeItemGroup);
  } else if (kind == kTreeItemNvr || kind == kTreeItemCloudNvr) {
    target = mMainTree->FindGroupItem(mTree->ItemId(item), nullptr, kTreeItemNvr);
  } else if (const TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(item)) {
    target = mMainTree->FindItemByDeviceId(cam->mDeviceId);
  }
  if (target) mMainTree->SelectCaret(target);
}

// Closing can lead here through closeEvent, done and the destructor; the flag lets only the first
// call write.
void AddDeviceDlg::SaveLogin() {
  if (mSaved) return;
  mSaved = true;
  platform::Profile profile = platform::AppProfile();
  profile.WriteString(kProfileSection, "user", mUser->text().toStdString());
  std::string stored;
  // Never in clear: when protection fails the password is not kept.
  if (platform::ProtectText(mPassword->text().toStdString(), &stored))
    profile.WriteString(kProfileSection, "password", stored);
}

// Every way of ending the dialog through a result passes here. The login is saved and both timers
// are stopped before the base class hides the window, so no search or countdown goes on behind a
// closed dialog.
void AddDeviceDlg::done(int r) {
  mCountdownOver = true;
  SaveLogin();
  platform::KillTimer(mHwnd, kTimerRefresh);
  platform::KillTimer(mHwnd, kTimerCountdown);
  QDialog::done(r);
}

void AddDeviceDlg::closeEvent(QCloseEvent* e) {
  SaveLogin();
  QDialog::closeEvent(e);
}
