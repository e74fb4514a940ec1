// The console page offscreen: a real database file, fake camera devices, an
// injected clock for the window timers, and the application's state scripted
// through the page's host. Geometry and colours of its picture, its timers,
// messages, commands and shutdown.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "CWeekTimeWnd.h"
#include "ConsolePage.h"
#include "ControlPane.h"
#include "DBMan.h"
#include "LangMan.h"
#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "EditRecordTimeDlg.h"
#include "PlaybackChannelInfo.h"
#include "RecordHooks.h"
#include "TreeItemData_IPCam.h"
#include "UnplayableRecordSet.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "imagebutton.h"
#include "iconwnd.h"
#include "imagestatic.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "splitter.h"
#include "support/tree_fakes.h"
#include "support/wait.h"

namespace {

// The injected clock in milliseconds: FakeNow hands it out and Advance moves it. It is atomic so
// that a thread other than the test's may read it while it moves. SetUp does not set it back, so
// it keeps growing from test to test, and a test may rely on differences only, not on the start
// value.
std::atomic<uint64_t> g_now{1000000};
uint64_t FakeNow() { return g_now.load(); }

// A device that keeps its audio, talk, buffer and snapshot state.
class ConsoleDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  // The flag is kept in the sense of IsMute, so enabling the sound clears it. A new device starts
  // muted, and a test that wants to know whether sound is on reads !IsMute().
  void EnablePlayAudio() override { mute = false; }
  void DisablePlayAudio() override { mute = true; }
  bool IsMute() override { return mute; }
  int StartTalk() override { return talk = true, 0; }
  int StopTalk() override { return talk = false, 0; }
  bool IsStartTalk() override { return talk; }
  void SetImageBufferCount(int n) override { buffers = n; }
  // Writes no picture; it only keeps the path it was given and reports success, so a test can tell
  // both that the page asked and which file name it chose.
  int Snap(CStringEx path) override {
    snaps.push_back(path.c_str());
    return 0;
  }
  bool mute = true;
  bool talk = false;
  // Starts at -1, a value no test expects, so that an expected 0 can only come from a real call of
  // SetImageBufferCount.
  int buffers = -1;
  std::vector<std::string> snaps;
};

// The built pictures and language packs, where the page looks for them in
// the test's world.
void CopyBuiltResources(const ClientEnv& env) {
  // Falls back to the working directory when the variable is not set.
  const char* bin = std::getenv("VYR_BINARY_DIR");
  namespace fs = std::filesystem;
  for (const char* dir : {"red", "lang"}) {
    fs::create_directories(env.res() + "/" + dir);
    // Errors of the copy go into ec and are dropped, while create_directories would throw. A tree
    // built without these resources therefore gets through the set-up, and only the tests that
    // compare texts or pictures notice the gap.
    std::error_code ec;
    fs::copy(fs::path(bin ? bin : ".") / "share/vyr" / dir, env.res() + "/" + dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
}

// Holds the world one page lives in: a database file, the fakes the page calls back into, and the
// notes they take. The hooks' lambdas capture this fixture, and host_ points straight at its
// flags, so what a test changes in a member is what the next callback answers, and what the page
// writes can be read back here.
class ConsolePageTest : public ::testing::Test {
 protected:
  // Everything the page could reach while it is built is put in place here, but the page itself is
  // not: a test first adds its rows and then calls Open, or builds the page by hand when the start
  // itself is under test.
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    platform::SetNowMsSource(&FakeNow);
    CopyBuiltResources(env_);
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    ResetLiveHost();
    LiveHost live;
    live.showDesktopAlert = [this](const std::string& t) { alerts_.push_back(t); };
    // rights_ lists what is denied, so the empty set grants everything. It is looked up at each
    // question, which lets a test take a right away after the page is open.
    live.hasRight = [this](const std::string& r) { return rights_.count(r) == 0; };
    SetLiveHost(live);
    // A question is noted and answered at once with boxAnswer_, so no box blocks the test. The
    // answer is "no" unless a test sets it to true first, as the one that deletes the root does.
    SetLiveMessageBox([this](const std::string& t, bool) {
      boxes_.push_back(t);
      return boxAnswer_;
    });
    // The pointer in devices_ is only a note in order of making; the fixture does not delete the
    // device. A camera asks for two, its main and its sub device, so one added camera makes
    // devices_ grow by 2.
    TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
      auto* d = new ConsoleDevice(main);
      devices_.push_back(d);
      return d;
    });
    RecordHooks hooks;
    // Marks the active device as recording and remembers the kind. Only kind 1 also sets the
    // camera's manual flag; the tests start a scheduled recording as kind 2. The cast holds
    // because the device maker above makes nothing but ConsoleDevice objects.
    hooks.startRecord = [this](TreeItemData_IPCam* cam, int kind) {
      cam->GetActiveDevice()->StartRecord("x");
      static_cast<RecordingDevice*>(cam->GetActiveDevice())->recording = true;
      kinds_[cam] = kind;
      if (kind == 1) cam->mManualRecording = true;
      return 0;
    };
    // A camera that was not started has no entry yet, and the map's operator[] then yields 0, a
    // kind no test starts a recording with.
    hooks.recordKind = [this](TreeItemData_IPCam* cam) { return kinds_[cam]; };
    hooks.makeSnapshotFilePath = [](const std::string& folder, const std::string& suffix, int n) {
      return folder + "/snap" + std::to_string(n) + suffix;
    };
    // Masks are kept per device id and kind. A pair that was not set yields an empty vector, not
    // 42 zero bytes, and the tests use that difference to tell a camera that was left alone from
    // one whose mask was cleared.
    hooks.getRecordTimeMask = [this](TreeItemData_IPCam* cam, int kind) { return masks_[{cam->mDeviceId, kind}]; };
    hooks.setRecordTimeMask = [this](TreeItemData_IPCam* cam, int kind, const std::vector<uint8_t>& m) {
      masks_[{cam->mDeviceId, kind}] = m;
      return 0;
    };
    hooks.checkDiskSpace = [this] { ++diskChecks_; };
    hooks.stopDiskChecker = [this] { ++diskStops_; };
    SetRecordHooks(hooks);
    // The page gets the addresses of these flags, not their values, so the fixture must outlive
    // the page. TearDown sees to that by destroying the page first.
    host_.mute = &mute_;
    host_.talk = &talk_;
    host_.recordAll = &recordAll_;
    host_.playbackPage = &playbackPage_;
    host_.sessionExpiredShown = &expiredShown_;
    host_.sessionCode = [this] { return session_; };
    host_.sessionState = [this] { return sessionState_; };
    host_.cloudDeviceListCode = [this] { return listCode_; };
    host_.uninitCloud = [this] { ++uninits_; };
    host_.userName = [] { return std::string("admin"); };
    host_.showPlayerPage = [this](int n) { shownPages_.push_back(n); };
  }

  // The page goes first because its end still calls the host, for example uninitCloud, and may
  // still use the hooks and the clock. After that the static hooks are emptied: their lambdas
  // capture this fixture and would otherwise point to a dead object in the next test.
  void TearDown() override {
    page_.reset();
    TreeItemData_IPCam::SetDeviceMaker({});
    SetRecordHooks(RecordHooks{});
    ConsolePage::SetMenuHook({});
    DeviceTreeCtrl::SetMenuHook({});
    ResetLiveHost();
    platform::SetNowMsSource(nullptr);
  }

  // Stores one device and returns the id that AddDevice wrote into the row. For a channel of a
  // recorder, group takes the recorder's device id and channel goes into subDeviceCount, as in
  // AddRow("ch2", 80, nvr, "ipcam", 2). Rows must be added before Open to be loaded with the tree.
  int AddRow(const std::string& name, int port = 554, int group = 0, const char* type = "ipcam", int channel = 0) {
    DeviceRow r;
    r.groupId = group;
    r.deviceName = name;
    r.deviceType = type;
    r.deviceAddress = "10.0.0.7";
    r.devicePort = port;
    r.subDeviceCount = channel;
    r.deviceUser = "admin";
    r.devicePassword = "pw";
    EXPECT_EQ(db_.AddDevice(r), 0);
    return r.deviceId;
  }
  int AddGroupRow(const std::string& name, int parent = 0) {
    GroupRow g;
    g.parentGroupId = parent;
    g.groupName = name;
    EXPECT_EQ(db_.AddGroup(g), 0);
    return g.groupId;
  }

  // Builds and shows the page; the start's check (timer 31) has run.
  ConsolePage* Open(int w = 1280, int h = 800) {
    // Host and database are set before OnInitDialog, which loads the tree from them. To open a
    // second page in one test, reset page_ first: make_unique builds the new page before the
    // assignment destroys the old one, and the old page's state would then not be stored in time.
    page_ = std::make_unique<ConsolePage>();
    page_->SetHost(host_);
    page_->SetDatabase(&db_);
    page_->resize(w, h);
    EXPECT_TRUE(page_->OnInitDialog());
    page_->show();
    Advance(10);
    EXPECT_TRUE(page_->FirstStartDone());
    return page_.get();
  }
  void Advance(uint64_t ms) {
    // The clock jumps in one step and the queues are served only afterwards. A test that counts
    // ticks therefore goes forward a second at a time, while one that only wants a deadline passed
    // may jump the whole way.
    g_now += ms;
    Serve();
  }
  void Serve() {
    // Handling a Qt event can post a window message and the other way round, so both queues are
    // served in turns. The number of rounds is fixed, which keeps a message that posts itself
    // again from holding the test for ever.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      platform::qt::PumpNow();
    }
  }
  // Sends the message through the queue, as another thread would, and serves it before returning.
  // A payload is made with new by the caller and goes along with the message; the tests do not
  // touch it afterwards.
  void Post(uint32_t message, uint64_t wparam = 0, int64_t lparam = 0, platform::MessagePayload* payload = nullptr) {
    platform::PostMessage(platform::qt::WindowFor(page_.get()), message, wparam, lparam, payload);
    Serve();
  }
  // Looks through the cameras in the tree now and returns the first with this name, or null. Ask
  // again after a command that deletes cameras, since an older pointer may then be dead.
  TreeItemData_IPCam* Camera(const std::string& name) {
    std::vector<TreeItemData_IPCam*> all;
    page_->GetDeviceTree()->CollectItemsByKind(kTreeItemCamera, all);
    for (TreeItemData_IPCam* c : all)
      if (c->row.deviceName == name) return c;
    return nullptr;
  }
  // The cast holds only for devices that came from the maker set in SetUp.
  static ConsoleDevice* Dev(CameraDevice* d) { return static_cast<ConsoleDevice*>(d); }
  void SelectPane(int i) { page_->GetVideoWndFrame()->SelectVideoWnd(page_->GetVideoWndFrame()->GetVideoWndAt(i)); }

  // The order of these members matters: files_ is built from env_, so env_ must stand before it,
  // and members are destroyed in the reverse order, the page before the database it uses.
  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  ConsoleHost host_;
  std::unique_ptr<ConsolePage> page_;
  std::vector<ConsoleDevice*> devices_;
  std::vector<std::string> alerts_, boxes_;
  std::set<std::string> rights_;  // rights the user lacks
  bool boxAnswer_ = false;
  std::map<TreeItemData_IPCam*, int> kinds_;
  std::map<std::pair<int, int>, std::vector<uint8_t>> masks_;
  int diskChecks_ = 0, diskStops_ = 0, uninits_ = 0;
  bool mute_ = false, talk_ = false, recordAll_ = false;
  int playbackPage_ = 0, expiredShown_ = 0;
  std::string session_;
  int sessionState_ = 0;
  // With a session present, 401 here makes the page alert; the default 200 keeps it quiet.
  int32_t listCode_ = 200;
  std::vector<int> shownPages_;
};

// ---- layout and picture

TEST_F(ConsolePageTest, ChildrenArePlacedByThePagesSizePanelStateAndColumn) {
  ConsolePage* page = Open();
  // The panel's height is taken from the page and the expected figures below are worked out from
  // it, so the test holds for whatever height the panel has.
  const int P = page->GetBottomPanel()->height();
  ASSERT_GT(P, 0);
  const int b = page->GetButton(ConsolePage::kBtnTest)->width();
  struct Case {
    int w, h;
    bool push, hideColumn;
  } cases[] = {{1280, 800, false, false}, {1024, 700, false, false}, {1024, 700, true, false}, {1280, 800, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.push ? " pushed" : "") +
                 (c.hideColumn ? " hidden" : ""));
    page->resize(c.w, c.h);
    // The command toggles, and the page carries its state from one case to the next, so it is sent
    // only when the state differs from the wanted one.
    if (page->IsPushed() != c.push) page->OnCommand(console_cmd::kPush);
    Post(kMsgSideCollapsed, c.hideColumn ? 1 : 0);
    // A pushed panel slides 90 pixels down and the area above it grows by as much. At a height of
    // 700 its top stands at 700 - P, and at 790 - P once pushed.
    const int top = c.h + (c.push ? 90 : 0) - P;
    const int column = c.hideColumn ? 0 : 200;
    // The control pane shows its tallest page whole while the tree keeps 250
    // pixels, and is never lower than the even split.
    const int paneH = page->GetControlPane()->height();
    // If P were 100 and the height 800, the even split would be 350 and the space left beside a
    // tree of 250 would be 450. A wanted height of 400 would then be granted whole, and one of 500
    // would be cut to 450.
    const int wanted = std::max(400, page->GetControlPane()->PreferredHeight());
    EXPECT_EQ(paneH, std::min(wanted, std::max((c.h - P) / 2, c.h - P - 250)));
    EXPECT_GE(top - paneH, std::min(250, (c.h - P) / 2));
    EXPECT_EQ(page->GetBottomPanel()->geometry(), QRect(0, top, c.w, P));
    EXPECT_EQ(page->GetControlPane()->geometry(), QRect(0, top - paneH, column, paneH));
    EXPECT_EQ(page->GetDeviceTree()->geometry(), QRect(0, 0, column, top - paneH));
    EXPECT_EQ(page->GetVideoWndFrame()->geometry(), QRect(column, 0, c.w - column, top));
    const QPoint origin = page->mapToGlobal(QPoint(0, 0));
    // The splitter's place is in screen coordinates, hence the page's origin is added; it is
    // centred on the height above the panel, 12 wide and 60 high.
    EXPECT_EQ(page->GetSplitter()->geometry(), QRect(origin.x() + column, origin.y() + (top - 60) / 2, 12, 60));
    // The tool bar's buttons stand evenly, far enough apart for the widest
    // caption under them.
    const int step = page->GetButton(ConsolePage::kBtnSystem)->x() - page->GetButton(ConsolePage::kBtnTest)->x();
    EXPECT_GE(step, b);
    for (int label : {4003, 4000, 4001, 4002, 4004, 4057, 4005, 4006, 4007})
      EXPECT_GE(step, ImageStatic::CaptionWidth(QString::fromStdString(LiveString(label)))) << label;
    // The row is centred as if it were 8 steps wide. With a page of 1280 and a step of 100 it
    // starts at (1280 - 800) / 2 = 240, and each next button stands 100 further right.
    const int x0 = (c.w - 8 * step) / 2;
    for (int i = ConsolePage::kBtnTest; i <= ConsolePage::kBtnLogin; ++i)
      EXPECT_EQ(page->GetButton(ConsolePage::Button(i))->pos(), QPoint(x0 + (i - ConsolePage::kBtnTest) * step, top + 25));
    ImageButton* exitBtn = page->GetButton(ConsolePage::kBtnExit);
    // QRect::right() is the last pixel inside the rectangle, left + width - 1, so 1 is added to
    // get the edge that must be 10 pixels from the page's border.
    EXPECT_EQ(exitBtn->geometry().right() + 1, c.w - 10);
    EXPECT_EQ(page->GetButton(ConsolePage::kBtnMin)->geometry(), exitBtn->geometry().translated(-exitBtn->width(), 0));
    ImageButton* logo = page->GetButton(ConsolePage::kBtnLogo);
    EXPECT_EQ(logo->pos(), QPoint((x0 - logo->width()) / 2, top + 35));
    EXPECT_TRUE(logo->isVisible());
    // Walks the upper buttons from right to left with a gap of 4. On a page 1280 wide the first
    // one's last pixel is 1275; if it is 20 wide, right drops from 1276 to 1252 and the next one
    // ends at pixel 1251.
    int right = c.w - 4;
    for (ConsolePage::Button s : {ConsolePage::kBtnPush, ConsolePage::kBtnNail, ConsolePage::kBtnAudio,
                                  ConsolePage::kBtnMore, ConsolePage::kBtnTime}) {
      ImageButton* btn = page->GetButton(s);
      EXPECT_EQ(btn->geometry().topRight(), QPoint(right - 1, 1));
      right -= btn->width() + 4;
    }
  }
}

TEST_F(ConsolePageTest, PictureShowsThePanelWithItsButtonsUnderTheGridAndTheTree) {
  AddRow("gate");
  ConsolePage* page = Open(1280, 800);
  const QImage shot = page->grab().toImage();
  // The panel's own colour at its left end; a button's plate on it.
  EXPECT_EQ(QColor(shot.pixel(2, 800 - 20)), QColor(31, 48, 59));
  const QRect test = page->GetButton(ConsolePage::kBtnTest)->geometry();
  EXPECT_EQ(QColor(shot.pixel(test.left() + 4, test.center().y())), QColor(87, 107, 123));
  // The clock's text is the date and time.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                  .match(page->GetButton(ConsolePage::kBtnTime)->text())
                  .hasMatch());
  // Above the panel: the tree's white on the left, the grid on the right.
  EXPECT_EQ(QColor(shot.pixel(100, page->GetControlPane()->y() - 2)).lightness() > 200, true);
  EXPECT_NE(QColor(shot.pixel(700, 300)), QColor(31, 48, 59));
  EXPECT_EQ(page->GetButton(ConsolePage::kBtnUser)->text().toStdString(), LiveString(4012) + ":admin");
}

// Counts the paint events that reach the watched widgets.
class PaintCounter : public QObject {
 public:
  // Watches through an event filter, which sees the events without taking the widget's place. One
  // counter may watch several widgets and adds their paints up.
  void Watch(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

TEST_F(ConsolePageTest, TheBottomPanelIsNotRepaintedWhileNothingChanges) {
  ConsolePage* page = Open(1280, 800);
  // Lets the first paints and the first round of timers pass before anything is counted.
  Advance(1000);
  PaintCounter counter;
  counter.Watch(page->GetBottomPanel());
  // Only the buttons of the panel's row are watched. The clock's button stands at the top of the
  // page and changes its text every second, so it would spoil the count.
  for (int b = ConsolePage::kBtnTest; b <= ConsolePage::kBtnLogin; ++b)
    counter.Watch(page->GetButton(ConsolePage::Button(b)));
  // The disk check, the command update and the clock tick; none of them
  // changes what the panel shows.
  for (int i = 0; i < 5; ++i) Advance(1000);
  EXPECT_EQ(counter.paints, 0);
  // A change does repaint it.
  page->resize(1024, 700);
  // A resize only asks for a repaint; the paint event arrives when the events are served.
  Serve();
  EXPECT_GT(counter.paints, 0);
}

// ---- timers

TEST_F(ConsolePageTest, FirstStartWithoutDevicesAsksOnceAndStillConnects) {
  Open();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LiveString(104));
  // Ten more seconds give the start's check every chance to run again; the question must still
  // have been asked once.
  Advance(10000);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(ConsolePageTest, FirstStartWithACameraConnectsItWithoutAsking) {
  AddRow("gate");
  ConsolePage* page = Open();
  EXPECT_TRUE(boxes_.empty());
  TreeItemData_IPCam* cam = Camera("gate");
  EXPECT_EQ(cam->GetVideoWnd(), page->GetVideoWndFrame()->GetVideoWndAt(0));
}

// The program's start: the page's first picture comes before any device,
// and the devices follow a few cameras per pass of the event loop.
TEST_F(ConsolePageTest, HeldBackDevicesConnectAfterThePagesFirstPictureAndRestoreTheirPane) {
  // One camera more than a single pass takes, so the start needs exactly two passes and the last
  // camera, "yard", is alone in the second. The loop fills in the ones between: with 4 per pass
  // there are 5 cameras, namely gate, cam1 to cam3, and yard.
  const size_t cameras = kHeldBackCamerasPerPass + 1;
  const int gate = AddRow("gate");
  for (size_t i = 1; i + 1 < cameras; ++i) AddRow("cam" + std::to_string(i));
  AddRow("yard");
  // Written before the page exists, as if an earlier run had left "gate" in pane 5.
  platform::AppProfile().WriteInt("Setting\\ConsolePage\\VideoWndFrame", "deviceId_05", gate);
  page_ = std::make_unique<ConsolePage>();
  page_->SetHost(host_);
  page_->SetDatabase(&db_);
  page_->resize(1280, 800);
  // Has to come before OnInitDialog, since that call loads the cameras and decides whether they
  // get their devices at once.
  page_->StartDevicesAfterFirstPicture();
  ASSERT_TRUE(page_->OnInitDialog());
  VideoWnd* stored = page_->GetVideoWndFrame()->GetVideoWndAt(5);
  Advance(10);
  // Items without devices; the stored pane keeps its camera for later.
  ASSERT_NE(Camera("gate"), nullptr);
  EXPECT_EQ(Camera("gate")->mMainDevice, nullptr);
  EXPECT_TRUE(devices_.empty());
  // The pane remembers the device id while it has no camera to show, and so the camera can find
  // its way back once its devices are made.
  EXPECT_EQ(stored->GetValue(0), gate);
  EXPECT_FALSE(page_->FirstStartDone());

  page_->show();
  page_->grab();
  EXPECT_TRUE(devices_.empty());  // not while the picture is being drawn
  // Calls processEvents directly and not Serve, whose three rounds could run both passes and hide
  // the split between them.
  QCoreApplication::processEvents();
  EXPECT_EQ(devices_.size(), 2 * kHeldBackCamerasPerPass);
  // Devices are made in the order of the rows, the main one before the sub one: gate's main device
  // is the first of all, and yard's sub device will be the last.
  EXPECT_EQ(Camera("gate")->mMainDevice, devices_[0]);
  EXPECT_EQ(Camera("yard")->mMainDevice, nullptr);
  EXPECT_EQ(stored->GetValue(0), gate);
  Serve();
  ASSERT_EQ(devices_.size(), 2 * cameras);
  EXPECT_EQ(Camera("yard")->mSubDevice, devices_.back());
  EXPECT_EQ(Camera("gate")->GetVideoWnd(), stored);
  Advance(10);
  EXPECT_TRUE(page_->FirstStartDone());
  EXPECT_TRUE(boxes_.empty());
  // Gate went back to pane 5, so pane 0 was still free for the next camera in order.
  EXPECT_EQ(Camera("cam1")->GetVideoWnd(), page_->GetVideoWndFrame()->GetVideoWndAt(0));
  // A second picture must not start the devices again.
  page_->grab();
  Serve();
  EXPECT_EQ(devices_.size(), 2 * cameras);  // made once
}

TEST_F(ConsolePageTest, HeldBackDevicesOfAPageNeverDrawnConnectAfterASecond) {
  AddRow("gate");
  page_ = std::make_unique<ConsolePage>();
  page_->SetHost(host_);
  page_->SetDatabase(&db_);
  page_->StartDevicesAfterFirstPicture();
  ASSERT_TRUE(page_->OnInitDialog());
  // The page is not shown in this test, so no first picture can start the devices. One millisecond
  // short of the limit nothing has happened yet, and the Advance(1) further down completes it.
  Advance(console_timer::kDevicesLateMs - 1);
  EXPECT_TRUE(devices_.empty());
  // Only the loaded cameras wait.
  DeviceRow added;
  // A camera added during the wait gets its two devices at once. The count goes from 0 to 2 here,
  // and to 4 when the loaded camera's turn comes.
  added.deviceType = "ipcam";
  added.deviceAddress = "10.0.0.8";
  added.deviceName = "added";
  page_->GetDeviceTree()->AddCamera(added);
  EXPECT_EQ(devices_.size(), 2u);
  Advance(1);
  EXPECT_EQ(devices_.size(), 4u);
  Advance(10);
  EXPECT_TRUE(page_->FirstStartDone());
  EXPECT_NE(Camera("gate")->GetVideoWnd(), nullptr);
}

TEST_F(ConsolePageTest, KickedSessionIsShownOnceAndTheCloudListAlertsEveryMinuteWhile401) {
  session_ = "s";
  sessionState_ = 1005;
  Open();
  // Drops the question about missing devices that the start asked, because the database is empty
  // in this test.
  boxes_.clear();
  Advance(1000);
  Advance(1000);
  Advance(1000);
  // Three ticks saw the same session state, yet the box came up once and the flag the host shares
  // is set.
  EXPECT_EQ(boxes_, std::vector<std::string>{LiveString(227)});
  EXPECT_EQ(expiredShown_, 1);

  alerts_.clear();
  listCode_ = 401;
  // 120 ticks of a second cover two minutes, hence exactly two alerts are expected.
  for (int i = 0; i < 120; ++i) Advance(1000);
  EXPECT_EQ(alerts_, (std::vector<std::string>{LiveString(227), LiveString(227)}));
  // Without a session nothing is asked.
  session_.clear();
  alerts_.clear();
  for (int i = 0; i < 60; ++i) Advance(1000);
  EXPECT_TRUE(alerts_.empty());
  // The disk check runs about once a second: the test went through 3 + 120 + 60 = 183 seconds, and
  // a few ticks less are tolerated.
  EXPECT_GE(diskChecks_, 180);
}

TEST_F(ConsolePageTest, SessionExpiryAlertsAfterItsLongPeriod) {
  Open();
  alerts_.clear();
  // The period is 720,000,000 ms, or 200 hours. Open has already used 10 ms, so this jump ends 10
  // ms before the period is over, and the next one of 30 ms ends 20 ms after it.
  Advance(720000000 - 20);
  EXPECT_TRUE(alerts_.empty());
  Advance(30);
  EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(227)});
}

TEST_F(ConsolePageTest, LayoutChangeGivesBufferCountsByPaneCountAndMainStreamUpToFourPanes) {
  for (int i = 0; i < 3; ++i) AddRow("c" + std::to_string(i));
  ConsolePage* page = Open();
  VideoWndFrame* grid = page->GetVideoWndFrame();
  struct Case {
    int panes, buffers;
    bool main;
  } cases[] = {{36, 0, false}, {33, 5, false}, {4, 5, true}, {64, 0, false}};
  // The number of buffers falls between the 33 and the 36 pane layouts: 33 panes still give every
  // device 5, while 36 and 64 give 0. The order of the cases goes down and up again, so each
  // expected value differs from the one before or follows a new layout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panes);
    grid->SetWindowMode(c.panes);
    Serve();
    page->OnLayoutChanged();
    for (int i = 0; i < 3; ++i) {
      TreeItemData_IPCam* cam = Camera("c" + std::to_string(i));
      EXPECT_EQ(Dev(cam->mMainDevice)->buffers, c.buffers);
      EXPECT_EQ(Dev(cam->mSubDevice)->buffers, c.buffers);
      // A new layout must also ask every camera to reconsider its stream, whichever device is
      // active.
      EXPECT_TRUE(cam->IsSwitchRequested());
    }
  }
}

TEST_F(ConsolePageTest, PageTourStopsAtTheFirstPageWithACameraAndEndsOnAnEmptyGrid) {
  AddRow("gate");
  ConsolePage* page = Open();
  VideoWndFrame* grid = page->GetVideoWndFrame();
  TreeItemData_IPCam* cam = Camera("gate");
  // Takes the camera off the pane the start gave it and puts it on pane 9 by hand. With four panes
  // to a page, the pages start at 0, 4 and 8, so the camera is on the third page and the second
  // one is empty.
  page->GetDeviceTree()->CloseVideo(cam);
  grid->SetWindowMode(4);
  cam->ShowInVideoWnd(grid->GetVideoWndAt(9), false);
  grid->GetVideoWndAt(9)->SetDeviceId(cam->mDeviceId);
  grid->ScrollToVideoWnd(0);
  ASSERT_EQ(grid->GetFirstVisibleItem(), 0);

  // Polling at 3, then at 10 s: one timer, the 10 s one.
  page->OnCommand(console_cmd::kPoll3);
  // The second command must replace the first timer. After 9 seconds a left-over 3 s timer would
  // have turned the page three times, yet the grid still stands at 0; the tenth second turns it,
  // past the empty page at 4, straight to 8.
  page->OnCommand(console_cmd::kPoll10);
  EXPECT_TRUE(page->IsPolling());
  EXPECT_EQ(page->PollInterval(), 10);
  Advance(3000);
  Advance(3000);
  Advance(3000);
  EXPECT_EQ(grid->GetFirstVisibleItem(), 0);
  Advance(1000);
  EXPECT_EQ(grid->GetFirstVisibleItem(), 8);

  // No camera anywhere: the tour gives up after more than 64 panes.
  page->GetDeviceTree()->CloseVideo(cam);
  page->PollNextPage();
  // With nothing to find, the search must come to an end, and on the first pane of a page rather
  // than in the middle of one.
  EXPECT_EQ(grid->GetFirstVisibleItem() % 4, 0);
  page->OnCommand(console_cmd::kStopPoll);
  EXPECT_FALSE(page->IsPolling());
  const int first = grid->GetFirstVisibleItem();
  Advance(20000);
  EXPECT_EQ(grid->GetFirstVisibleItem(), first);
}

// ---- messages

TEST_F(ConsolePageTest, DownloadResultsAreAlertedWithTheNameTakenLiterally) {
  Open();
  alerts_.clear();
  Post(kMsgDownloadDone, 0, 1, nullptr);  // no name: nothing
  auto* ok = new DownloadDonePayload;
  // The name holds format marks on purpose. It has to appear in the alert letter for letter, which
  // would fail if it were ever used as a format string itself.
  ok->fileName = "a%s%n.mp4";
  Post(kMsgDownloadDone, 0, 1, ok);
  auto* bad = new DownloadDonePayload;
  bad->fileName = "b.mp4";
  Post(kMsgDownloadDone, 0, 0, bad);
  ASSERT_EQ(alerts_.size(), 2u);
  // Builds the expected text by replacing the first %s of the message. With lparam 1 the success
  // text 214 is used, with 0 the failure text 215.
  std::string want = LiveString(214);
  want.replace(want.find("%s"), 2, "a%s%n.mp4");
  EXPECT_EQ(alerts_[0], want);
  want = LiveString(215);
  want.replace(want.find("%s"), 2, "b.mp4");
  EXPECT_EQ(alerts_[1], want);
  Post(kMsgDiskUsedOut);
  EXPECT_EQ(alerts_.back(), LiveString(119));
}

TEST_F(ConsolePageTest, NailedPanelRisesOnEnterAndDropsOnLeave) {
  ConsolePage* page = Open(1280, 800);
  const int P = page->GetBottomPanel()->height();
  Post(kMsgPanelLeave);
  EXPECT_FALSE(page->IsPushed());  // not nailed: nothing
  page->OnCommand(console_cmd::kNail);
  EXPECT_TRUE(page->IsNailed());
  Post(kMsgPanelLeave);
  EXPECT_TRUE(page->IsPushed());
  // Nailed, the panel hides by 90 pixels when the pointer leaves and comes back to 800 - P on
  // entering; without the nail the same message changed nothing above.
  EXPECT_EQ(page->GetBottomPanel()->y(), 800 + 90 - P);
  Post(kMsgPanelEnter);
  EXPECT_FALSE(page->IsPushed());
  EXPECT_EQ(page->GetBottomPanel()->y(), 800 - P);
}

// ---- commands

TEST_F(ConsolePageTest, RecordNoneStopsManualRecordingsAndLeavesScheduledOnes) {
  AddRow("manual");
  AddRow("scheduled");
  ConsolePage* page = Open();
  TreeItemData_IPCam* manual = Camera("manual");
  TreeItemData_IPCam* scheduled = Camera("scheduled");
  // The recordings are started through the hook and not by a command, because only so can a test
  // choose the kind: 1 for manual, 2 for scheduled.
  GetRecordHooks().startRecord(manual, 1);
  GetRecordHooks().startRecord(scheduled, 2);
  page->OnCommand(console_cmd::kRecordNone);
  EXPECT_FALSE(manual->IsRecording());
  EXPECT_FALSE(manual->mManualRecording);
  EXPECT_TRUE(scheduled->IsRecording());
  EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(122)});
  EXPECT_FALSE(recordAll_);

  // Stop Record on the scheduled camera's pane is refused.
  SelectPane(scheduled->GetVideoWnd()->GetIndex());
  page->OnCommand(console_cmd::kStopRecord);
  EXPECT_TRUE(scheduled->IsRecording());
  EXPECT_EQ(alerts_.back(), LiveString(121));
  // rfind with position 0 finds the text only at the very beginning, so this checks a prefix.
  EXPECT_EQ(alerts_.back().rfind("Fail to stop record", 0), 0u);
}

TEST_F(ConsolePageTest, RecordAllNeedsDiskSpaceAndTimer34WaitsForDeviceManagement) {
  AddRow("a");
  AddRow("b");
  ConsolePage* page = Open();
  // No drive can keep this much free, so the command must stop at the space check; a reserve of 0
  // lets it pass.
  page->Settings().DiskReservedSpace = INT_MAX;
  page->OnCommand(console_cmd::kRecordAll);
  EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(117)});
  EXPECT_FALSE(recordAll_);
  page->Settings().DiskReservedSpace = 0;
  page->OnCommand(console_cmd::kRecordAll);
  EXPECT_TRUE(recordAll_);
  EXPECT_TRUE(Camera("a")->IsRecording());

  // A manual camera whose recording stopped is not restarted before the
  // device management command has run once.
  TreeItemData_IPCam* a = Camera("a");
  // Stops the device behind the page's back. The camera stays in the record-all list and still
  // counts as manual, which is what the timer looks for when it restarts one.
  a->GetActiveDevice()->StopRecord();
  // Twice the 3 seconds that are enough for the restart once the device management command has
  // run.
  Advance(6000);
  EXPECT_FALSE(a->IsRecording());
  page->OnCommand(console_cmd::kDeviceManage);
  Advance(3000);
  EXPECT_TRUE(a->IsRecording());
  EXPECT_EQ(page->mRecordAllList.size(), 2u);
  Post(kMsgDevicesDeleted);
  EXPECT_TRUE(page->mRecordAllList.empty());
}

// While recording is held the console says so for as long as it lasts: a
// status line with the reason, and the held record mark on the pane of a
// camera that would record; both go when recording goes on.
TEST_F(ConsolePageTest, AHoldShowsAStatusLineAndTheHeldMarkWhileItLasts) {
  // Works on a copy of the fixture's hooks with two of them emptied. The fixture's disk check only
  // counts its calls, so with it in place the page would not find out that the drive is gone.
  RecordHooks hooks = GetRecordHooks();
  hooks.checkDiskSpace = nullptr;  // the page's own check
  hooks.stopDiskChecker = nullptr;
  SetRecordHooks(hooks);
  AddRow("gate");
  ConsolePage* page = Open();
  page->Settings().diskConfig = "C0D1E1";
  page->Settings().disk = "E";
  page->Settings().DiskReservedSpace = 0;
  TreeItemData_IPCam* gate = Camera("gate");
  ASSERT_NE(gate, nullptr);
  ASSERT_NE(gate->GetVideoWnd(), nullptr);
  // The camera is marked as one that should record without a recording being started; the held
  // mark is shown for such a camera only.
  gate->mManualRecording = true;
  auto* line = page->findChild<QLabel*>(QStringLiteral("recordHoldStatus"));
  ASSERT_NE(line, nullptr);
  Advance(1000);
  EXPECT_FALSE(line->isVisible());

  // Renaming the folder that plays drive E makes the drive vanish while the test can still bring
  // it back unchanged.
  const std::string away = env_.drive('E') + ".away";
  std::filesystem::rename(env_.drive('E'), away);
  Advance(1000);
  ASSERT_TRUE(line->isVisible());
  // The line is made of two texts: the drive's letter goes into 4901, and the result goes into
  // 4914.
  std::string gone = LiveString(4901);
  gone.replace(gone.find("%s"), 2, "E");
  std::string text = LiveString(4914);
  text.replace(text.find("%s"), 2, gone);
  EXPECT_EQ(line->text().toStdString(), text);
  ASSERT_NE(gate->GetVideoWnd()->Indicator(2), nullptr);
  EXPECT_TRUE(gate->GetVideoWnd()->Indicator(2)->isVisible());
  // It lasts: not an alert that closes.
  for (int i = 0; i < 30; ++i) Advance(1000);
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(gate->GetVideoWnd()->Indicator(2)->isVisible());
  const QRect frame = page->GetVideoWndFrame()->geometry();
  EXPECT_GE(line->geometry().left(), frame.left());
  EXPECT_LE(line->geometry().bottom(), frame.bottom()) << "above the bottom panel";

  std::filesystem::rename(away, env_.drive('E'));
  // The return of the drive may be noticed later than its loss, so up to 70 seconds are allowed.
  // The loop ends as soon as the line is hidden, and the limit keeps a line that stays from
  // hanging the test.
  for (int i = 0; i < 70 && line->isVisible(); ++i) Advance(1000);
  EXPECT_FALSE(line->isVisible());
  EXPECT_FALSE(gate->GetVideoWnd()->Indicator(2)->isVisible());
}

// A camera that should record and whose start is refused for want of room
// while nothing holds recording (the drive short, recycling on, the oldest
// recording on it): its pane shows the held mark and the status line the
// reason.
TEST_F(ConsolePageTest, ACameraWhoseStartIsRefusedShowsTheHeldMarkAndTheReason) {
  RecordHooks hooks = GetRecordHooks();
  hooks.checkDiskSpace = nullptr;  // the page's own check
  hooks.stopDiskChecker = nullptr;
  SetRecordHooks(hooks);
  AddRow("gate");
  ConsolePage* page = Open();
  page->Settings().diskConfig = "C0D0E1";
  page->Settings().disk = "E";
  page->Settings().RecycleStorage = true;
  page->Settings().DiskReservedSpace = 1 << 30;  // more than the drive has: short
  const std::string old = env_.drive('E') + "/Record/2024.01.01/Q01/08_00_00.mp4";
  std::filesystem::create_directories(std::filesystem::path(old).parent_path());
  ClientEnv::WriteFile(old, "an old recording");
  // Recycling needs both a file on the drive and its row to have something it could delete.
  // Without them the last check, that the old file is still there, would prove nothing.
  ASSERT_EQ(DbFiles::Exec(files_.path(), "INSERT INTO RecordTable(channel,filePath,startDate,startTime,stopDate,"
                                         "stopTime,recordType) VALUES(0,'" + old + "',20240101,80000,20240101,"
                                         "81000,'schedule')"),
            "");
  TreeItemData_IPCam* gate = Camera("gate");
  ASSERT_NE(gate, nullptr);
  ASSERT_NE(gate->GetVideoWnd(), nullptr);
  gate->mManualRecording = true;
  auto* line = page->findChild<QLabel*>(QStringLiteral("recordHoldStatus"));
  ASSERT_NE(line, nullptr);
  for (int i = 0; i < 5; ++i) Advance(1000);
  EXPECT_FALSE(gate->IsRecording());
  ASSERT_TRUE(line->isVisible());
  // Three texts are nested here: 119 goes into 4918, and that goes into 4914.
  std::string reason = LiveString(4918);
  reason.replace(reason.find("%s"), 2, LiveString(119));
  std::string text = LiveString(4914);
  text.replace(text.find("%s"), 2, reason);
  EXPECT_EQ(line->text().toStdString(), text);
  ASSERT_NE(gate->GetVideoWnd()->Indicator(2), nullptr);
  EXPECT_TRUE(gate->GetVideoWnd()->Indicator(2)->isVisible());
  EXPECT_TRUE(std::filesystem::exists(old)) << "deleting it could not make the room";
}

TEST_F(ConsolePageTest, AudioAndTalkFollowTheLastDeviceAcrossCameras) {
  AddRow("one");
  AddRow("two");
  ConsolePage* page = Open();
  CameraDevice* one = Camera("one")->GetActiveDevice();
  CameraDevice* two = Camera("two")->GetActiveDevice();
  const int paneOne = Camera("one")->GetVideoWnd()->GetIndex(), paneTwo = Camera("two")->GetVideoWnd()->GetIndex();
  // Each row gives the pane to select, the command to send, and what must hold afterwards for both
  // devices and the shared flag. The rows build on each other, so their order matters: whether a
  // command turns on or off depends on the device the one before it used.
  struct Step {
    int pane;
    int command;
    bool oneOn, twoOn, flag;
  } steps[] = {
      {paneOne, console_cmd::kAudio, true, false, true},    // on
      {paneOne, console_cmd::kAudio, false, false, false},  // the same again: off
      {paneOne, console_cmd::kAudio, true, false, true},
      {paneTwo, console_cmd::kPaneAudio, false, true, true},  // the other: the first silenced
      {paneOne, console_cmd::kTalk, true, false, true},
      {paneOne, console_cmd::kTalk, false, false, false},
      {paneOne, console_cmd::kTalk, true, false, true},
      {paneTwo, console_cmd::kTalk, false, true, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    SelectPane(s.pane);
    page->OnCommand(s.command);
    if (s.command == console_cmd::kTalk) {
      EXPECT_EQ(one->IsStartTalk(), s.oneOn);
      EXPECT_EQ(two->IsStartTalk(), s.twoOn);
      EXPECT_EQ(talk_, s.flag);
    } else {
      EXPECT_EQ(!one->IsMute(), s.oneOn);
      EXPECT_EQ(!two->IsMute(), s.twoOn);
      // The host's flag is true while sound is on, the opposite of what its name suggests: after
      // the first step device one is not muted and the flag is true.
      EXPECT_EQ(mute_, s.flag);
    }
  }
  // The pane menu's checks follow the selected pane's device.
  QMenu menu;
  // Each action carries its command id as its object name, the form in which the More menu's
  // actions are read further down as well.
  for (int id : {console_cmd::kPaneAudio, console_cmd::kTalk}) menu.addAction(QString::number(id))->setObjectName(QString::number(id));
  SelectPane(paneTwo);
  DialogInitMenuPopup(page, &menu);
  EXPECT_TRUE(menu.actions()[0]->isChecked());
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  // Playback page 0 silences and stops talk first.
  page->OnCommand(console_cmd::kPlayback);
  EXPECT_FALSE(mute_);
  EXPECT_FALSE(talk_);
  EXPECT_TRUE(two->IsMute());
  EXPECT_FALSE(two->IsStartTalk());
  page->OnCommand(console_cmd::kPlaybackRemote);
  EXPECT_EQ(shownPages_, (std::vector<int>{0, 1}));
  EXPECT_EQ(playbackPage_, 1);
}

TEST_F(ConsolePageTest, SnapshotNeedsAPaneDeviceAndDiskSpaceThenStoresItsRow) {
  AddRow("gate");
  ConsolePage* page = Open();
  TreeItemData_IPCam* cam = Camera("gate");
  // The only camera sits in another pane, so pane 5 has no device to take a picture from.
  SelectPane(5);
  page->OnCommand(console_cmd::kSnapshot);
  EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(184)});
  page->OnCommand(console_cmd::kDownload);
  EXPECT_EQ(alerts_.back(), LiveString(184));

  SelectPane(cam->GetVideoWnd()->GetIndex());
  // A camera of its own has no records to download: the reason alone, no
  // dialog behind it (one that opened would be closed here and counted).
  int opened = 0;
  // A modal dialog would run its own event loop and block the test, but the timer fires inside
  // that loop, closes the dialog and counts it. If no dialog opens, the count stays 0.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++opened;
      modal->close();
    }
  });
  closer.start(20);
  page->OnCommand(console_cmd::kDownload);
  closer.stop();
  // The search leaves out the first letter, and the next check wants it as a capital R: the reason
  // must stand as a sentence of its own at the start of the alert.
  EXPECT_NE(alerts_.back().find("ecords are downloaded from an NVR"), std::string::npos) << alerts_.back();
  EXPECT_EQ(alerts_.back()[0], 'R');
  EXPECT_EQ(opened, 0);
  page->Settings().DiskReservedSpace = INT_MAX;
  page->OnCommand(console_cmd::kSnapshot);
  EXPECT_EQ(alerts_.back(), LiveString(117));
  EXPECT_TRUE(Dev(cam->GetActiveDevice())->snaps.empty());

  page->Settings().DiskReservedSpace = 0;
  page->OnCommand(console_cmd::kSnapshot);
  // The pane counted from 1 is used both in the file name and as the row's device id: for pane 0
  // the file is snap1.jpg and the row starts with "1,".
  const int n = cam->GetVideoWnd()->GetIndex() + 1;
  const std::string path = page->Settings().GetSnapDir() + "/snap" + std::to_string(n) + ".jpg";
  EXPECT_EQ(Dev(cam->GetActiveDevice())->snaps, std::vector<std::string>{path});
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT deviceId || ',' || filePath FROM SnapTable"),
            std::to_string(n) + "," + path);
}

TEST_F(ConsolePageTest, CommandsWithoutTheirRightOnlyAlert) {
  AddRow("gate");
  ConsolePage* page = Open();
  // A pane with a live camera is selected, so that the missing right is the only reason a command
  // can be refused for.
  SelectPane(Camera("gate")->GetVideoWnd()->GetIndex());
  rights_ = {"Auth.RecordControl", "Auth.SnapManage", "Auth.Audio", "Auth.PlayBack", "Auth.Layout",
             "Auth.DeviceManage", "Auth.RemoteConfig", "Auth.SystemParam"};
  const int commands[] = {console_cmd::kRecordAll, console_cmd::kRecordNone,   console_cmd::kStartRecord,
                          console_cmd::kStopRecord, console_cmd::kSnapshot,   console_cmd::kAudio,
                          console_cmd::kPlayback,  console_cmd::kPlaybackRemote, console_cmd::kLayout,
                          console_cmd::kDeviceManage, console_cmd::kRemoteConfig, console_cmd::kSystem,
                          console_cmd::kDisconnect, console_cmd::kMainStream};
  for (int id : commands) {
    alerts_.clear();
    page->OnCommand(id);
    // Exactly one alert for each command: the refusal must come before any other check could add
    // its own message.
    EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(116)}) << id;
  }
  EXPECT_FALSE(recordAll_);
  EXPECT_TRUE(shownPages_.empty());
  EXPECT_TRUE(Camera("gate")->IsShownInPane());
  EXPECT_TRUE(Dev(Camera("gate")->GetActiveDevice())->snaps.empty());
}

// A language chosen in the options shows at once on the page's own texts,
// the tree's root among them.
TEST_F(ConsolePageTest, ALanguageSwitchRetranslatesTheButtonsAndTheTreesRoot) {
  AddRow("gate");
  // Replaces the options dialog: it changes the language and reports that through the flag, while
  // returning false. The page has to act on the flag alone. It is set before Open, which hands
  // host_ to the page.
  host_.optionsSheet = [](AppConfig&, bool* languageChanged, const std::function<void()>&) {
    EXPECT_EQ(LiveLang().SelectLanguage(2052), 1);
    *languageChanged = true;
    return false;
  };
  ConsolePage* page = Open();
  QTreeWidgetItem* root = page->GetDeviceTree()->GetRootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0).toStdString(), "Device List");
  // A pane whose camera failed says so in the new language at once, not at
  // the camera's next status; a pane showing an address keeps it.
  struct Down : ConsoleDevice {
    // A device that always reports a failed connection. It is not registered anywhere; it is only
    // passed by hand to the pane's event handler, which asks it for its status and reason.
    CameraDeviceStatus GetDeviceStatus() const override { return deviceStatus_Disconnected; }
    CameraDeviceDisconnectReason GetDisconnectReason() const override { return disconnectReason_ConnectFail; }
  } down;
  VideoWnd* failed = Camera("gate")->GetVideoWnd();
  VideoWnd* named = page->GetVideoWndFrame()->GetVideoWndAt(failed->GetIndex() + 1);
  ASSERT_NE(failed, nullptr);
  ASSERT_NE(named, nullptr);
  failed->OnDeviceEvent(&down, "event=EVT_DeviceStatusChanged\r\n");
  named->SetTitle(QStringLiteral("10.0.0.7"));
  EXPECT_EQ(failed->GetTitle().toStdString(), "Failed to connect");
  page->OnCommand(console_cmd::kSystem);
  EXPECT_EQ(root->text(0).toStdString(), "设备列表");
  EXPECT_EQ(failed->GetTitle().toStdString(), "连接失败");
  EXPECT_EQ(named->GetTitle().toStdString(), "10.0.0.7");
  EXPECT_EQ(page->GetButton(ConsolePage::kBtnUser)->text().toStdString(), "当前用户:admin");
  // The language belongs to the whole program and not to the page, and other tests compare English
  // texts, so it is put back.
  LiveLang().SelectLanguage(1033);
}

TEST_F(ConsolePageTest, RemoteConfigOpensThePanesCameraWithItsOwnRightAlone) {
  AddRow("gate");
  AddRow("yard");
  ConsolePage* page = Open();
  TreeItemData_IPCam* yard = Camera("yard");
  SelectPane(yard->GetVideoWnd()->GetIndex());
  std::vector<const PaneCamera*> opened;
  // Runs in place of the dialog and notes which camera the sheet was made for.
  page->GetDeviceTree()->mRunDeviceConfig = [&opened](DeviceConfig& sheet) {
    opened.push_back(sheet.mCamera);
    return 0;
  };
  // Replaces the fixture's live host as a whole, so the alert callback has to be given again. Only
  // this one right is granted; a command that also asked for device management would end in an
  // alert.
  LiveHost live;
  live.showDesktopAlert = [this](const std::string& t) { alerts_.push_back(t); };
  live.hasRight = [](const std::string& r) { return r == "Auth.RemoteConfig"; };
  SetLiveHost(live);
  page->OnCommand(console_cmd::kRemoteConfig);
  EXPECT_EQ(opened, std::vector<const PaneCamera*>{yard});
  EXPECT_EQ(page->GetDeviceTree()->currentItem(), page->GetDeviceTree()->FindItemByDeviceId(yard->mDeviceId));
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(ConsolePageTest, MoreMenuChecksThePollStateAndMp4RepairTakesTheFileOffTheUnplayableSet) {
  ConsolePage* page = Open();
  std::vector<std::string> checked;
  // Runs instead of showing the menu and returns 0, so no command follows. The search for checked
  // actions goes through submenus too, since findChildren is recursive.
  ConsolePage::SetMenuHook([&](QMenu* menu) {
    checked.clear();
    for (QAction* a : menu->findChildren<QAction*>())
      if (a->isChecked()) checked.push_back(a->objectName().toStdString());
    return 0;
  });
  page->OnCommand(console_cmd::kMore);
  EXPECT_EQ(checked, std::vector<std::string>{"33839"});
  page->OnCommand(console_cmd::kPoll3);
  page->OnCommand(console_cmd::kMore);
  EXPECT_EQ(checked, std::vector<std::string>{"33824"});

  // The set is one instance for the whole process; the repair command has to take the path off it
  // again.
  UnplayableRecordSet::Instance().Add("/r/a.mp4");
  std::vector<std::string> repaired;
  std::vector<std::string> openedAt;
  host_.chooseMp4File = [&](const std::string& folder) {
    openedAt.push_back(folder);
    return std::string("/r/a.mp4");
  };
  host_.repairMp4 = [&](const std::string& p) { repaired.push_back(p); };
  // The page is already open, so the callbacks added to host_ are handed over by a second SetHost,
  // as again before the snapshot command.
  page->SetHost(host_);
  page->OnCommand(console_cmd::kMp4Repair);
  EXPECT_EQ(repaired, std::vector<std::string>{"/r/a.mp4"});
  EXPECT_EQ(openedAt, std::vector<std::string>{page->Settings().GetRecordDir()});
  EXPECT_FALSE(UnplayableRecordSet::Instance().Contains("/r/a.mp4"));

  host_.snapshotDialog = [&](const std::string& folder) { openedAt.push_back(folder); };
  page->SetHost(host_);
  page->OnCommand(console_cmd::kSnapManage);
  EXPECT_EQ(openedAt.back(), page->Settings().GetSnapDir()) << "the snapshots' folder";
}

// A recording a kill cut off (the writer's marker, an mdat of size 0, no
// index) is repaired in the background at start; the bar shows how far, in
// the language in use, while the page goes on.
TEST_F(ConsolePageTest, ACutRecordingIsRepairedAtStartUnderABarInThePagesLanguage) {
  auto addCut = [&](const std::string& path) {
    // The literals are split because a hex escape takes all hex digits that follow: \x10 directly
    // before "ftyp" would swallow the f. The sizes fit the boxes: 0x10 is 16 bytes with the
    // header, 0x18 is 8 + 16 bytes. An mdat of size 0 reaches to the end of the file.
    const char bytes[] = "\0\0\0\x10" "ftypisom\0\0\2\0" "\0\0\0\x18" "QIVX" "0123456789abcdef" "\0\0\0\0" "mdat" "UUUU";
    // Leaves out the terminating zero of the literal, which would otherwise become a byte of the
    // file.
    std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes - 1);
    RecordRow row;
    row.channel = 0;
    row.filePath = path;
    row.recordType = "manual";
    row.start = 1'700'000'000;
    row.stop = row.start + 60;
    row.provisional = true;  // killed while it recorded
    return db_.AddRecord(row);
  };
  const std::string path = env_.root() + "/cut.mp4";
  ASSERT_EQ(addCut(path), 0);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;            // guarded by mu
  std::vector<std::string> asked;  // guarded by mu
  // Holds the background repair until the test lets it go, so that the bar can be looked at while
  // it stands at 0 of 1. The wait gives up the mutex, which is why repairs() can read the list
  // meanwhile. Once release is true, later repairs pass straight through.
  host_.repairCutRecording = [&](const std::string& p) {
    std::unique_lock<std::mutex> lock(mu);
    asked.push_back(p);
    cv.wait(lock, [&] { return release; });
    return -1;  // not rebuilt: the row stays as it was
  };
  auto repairs = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return asked;
  };
  // Chosen before the page is built, so that the bar gets its text in this language from the
  // start.
  ASSERT_EQ(LiveLang().SelectLanguage(2052), 1);
  // Puts English back when the test is left, also when a failed ASSERT returns early.
  struct English {
    ~English() { LiveLang().SelectLanguage(1033); }
  } english;
  ConsolePage* page = Open();
  auto* bar = page->findChild<QProgressBar*>(QStringLiteral("cutRepairProgress"));
  ASSERT_NE(bar, nullptr);
  // Waits in real time, since the repair runs on a real thread that the injected clock does not
  // move. Serving inside the wait is what lets the bar appear.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    Serve();
    return bar->isVisible();
  }));
  // QProgressBar fills in %v with the value and %m with the maximum, so the user reads 0/1 here.
  EXPECT_EQ(bar->format().toStdString(), "MP4修复 %v/%m");
  EXPECT_EQ(bar->maximum(), 1);
  EXPECT_EQ(bar->value(), 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    Serve();
    return !bar->isVisible();
  }));
  // The bar counts files that were dealt with, not files that were rebuilt: this repair returned
  // -1 and the value still went to 1.
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(repairs(), std::vector<std::string>{path});

  // A record drive back after it went brings the files it cut: repaired too.
  const std::string later = env_.root() + "/later.mp4";
  ASSERT_EQ(addCut(later), 0);
  // The row of the first file is still marked as cut because its repair failed, so this round asks
  // for it again and for the new one: 1 + 2 = 3 calls.
  Post(kMsgDriveBack);
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    Serve();
    return repairs().size() == 3;
  }));
  EXPECT_EQ(repairs(), (std::vector<std::string>{path, path, later})) << "the first could not be rebuilt: asked again";
}

TEST_F(ConsolePageTest, DefaultRecordTimeIsStoredAsTheProfileStructure) {
  ConsolePage* page = Open();
  // 42 bytes are 7 days of 6 bytes, one bit for each of the 48 half hours of a day. The first and
  // the last byte are set, so a shift or a lost end would show.
  uint8_t mask[42] = {};
  mask[0] = 0xFF;
  mask[41] = 0x01;
  ASSERT_TRUE(page->WriteDefaultRecordTime("schedule", mask, 42));
  std::vector<uint8_t> back;
  ASSERT_TRUE(platform::Profile(env_.ini()).GetBinary("setting", "def_record_time_schedule", &back));
  EXPECT_EQ(back, std::vector<uint8_t>(mask, mask + 42));
  const std::string text = platform::Profile(env_.ini()).GetString("setting", "def_record_time_schedule", "");
  // 42 bytes make 84 hex digits, and 2 more hold the sum of the bytes: 0xFF + 0x01 is 0x100, of
  // which 00 remains.
  EXPECT_EQ(text.size(), 86u);
  EXPECT_EQ(text.substr(84), "00");  // (0xFF + 0x01) mod 256
}

TEST_F(ConsolePageTest, PlaybackChannelsComeFromThePanesByPageKind) {
  AddRow("lan", 554);
  const int nvr = AddRow("recorder", 6036, 0, "nvr");
  // The channel hangs under the recorder through its device id. Its entry below combines both
  // rows: port 80 and channel 2 are its own, nvrPort 6036 comes from the recorder.
  AddRow("ch2", 80, nvr, "ipcam", 2);
  ConsolePage* page = Open();
  ASSERT_NE(Camera("ch2"), nullptr);
  std::vector<PlaybackChannelInfo> list;
  page->CollectPlaybackChannels(list);
  // Three rows, but two entries: the recorder itself is not shown in a pane and gives no channel.
  ASSERT_EQ(list.size(), 2u);
  const TreeItemData_IPCam* lan = Camera("lan");
  EXPECT_EQ(list[0].address, "10.0.0.7");
  EXPECT_EQ(list[0].port, 554);
  EXPECT_EQ(list[0].paneIndex, lan->GetVideoWnd()->GetIndex());
  EXPECT_EQ(list[1].nvrPort, 6036);
  EXPECT_EQ(list[1].channel, 2);
  EXPECT_EQ(list[1].port, 80);
  playbackPage_ = 2;  // cloud records: no LAN camera qualifies
  // The list still holds the two entries from before, so an empty result also shows that the call
  // clears what it is given.
  page->CollectPlaybackChannels(list);
  EXPECT_TRUE(list.empty());
}

// ---- shutdown

TEST_F(ConsolePageTest, PreCloseJoinsTheDiskCheckerThenStopsRecordingsAndClosesEveryCamera) {
  for (int i = 0; i < 4; ++i) AddRow("c" + std::to_string(i));
  ConsolePage* page = Open();
  std::vector<RecordingDevice*> devices(devices_.begin(), devices_.end());
  for (int i = 0; i < 4; ++i) GetRecordHooks().startRecord(Camera("c" + std::to_string(i)), 1);
  // A checker worker in the middle of a deletion: PreClose returns only
  // after it was joined.
  std::atomic<bool> stop{false}, finished{false};
  // Spins until the hook sets stop, then marks its end. As finished is set on this thread, finding
  // it true right after PreClose means that the join took place inside that call.
  std::thread worker([&] {
    while (!stop) std::this_thread::yield();
    finished = true;
  });
  RecordHooks hooks = GetRecordHooks();
  hooks.stopDiskChecker = [&] {
    stop = true;
    // The check makes a second call of the hook harmless, since a thread can be joined only once.
    if (worker.joinable()) worker.join();
  };
  SetRecordHooks(hooks);
  EXPECT_TRUE(page->PreClose());
  EXPECT_TRUE(finished);
  EXPECT_EQ(page->GetDeviceTree()->topLevelItemCount(), 0);
  for (int i = 0; i < page->GetVideoWndFrame()->GetVideoWndCount(); ++i)
    EXPECT_EQ(page->GetVideoWndFrame()->GetVideoWndAt(i)->GetDrawVideo(), nullptr);
  // Timers that fire afterwards do nothing.
  alerts_.clear();
  // The longest period of the page passes here, the one that alerts about the session, and still
  // nothing may be shown.
  Advance(720000000);
  EXPECT_TRUE(alerts_.empty());
  page_.reset();
  EXPECT_EQ(uninits_, 1);
  // The panel state and the grid survive the page.
  EXPECT_EQ(platform::Profile(env_.ini()).GetInt("ConsolePage", "push", -1), 0);
}

TEST_F(ConsolePageTest, ExitPostsTheCloseAndPushAndNailAreRestored) {
  int closes = 0;
  host_.closeMainWindow = [&] { ++closes; };
  host_.saveLoginFlags = [] { return 1; };
  ConsolePage* page = Open(1280, 800);
  page->OnCommand(console_cmd::kPush);
  page->OnCommand(console_cmd::kNail);
  page->OnCommand(console_cmd::kExit);
  EXPECT_EQ(closes, 1);
  // The old page has to be gone before the new one is opened, so that its state is stored by the
  // time the new one reads it.
  page_.reset();
  page = Open(1280, 800);
  EXPECT_TRUE(page->IsPushed());
  EXPECT_TRUE(page->IsNailed());
}

// ---- the tree's menu

TEST_F(ConsolePageTest, DeletingTheRootKeepsTheRootAndTheCloudGroup) {
  const int yard = AddGroupRow("Yard");
  AddRow("gate", 554, yard);
  AddRow("door");
  const int nvr = AddRow("recorder", 6036, 0, "nvr");
  AddRow("ch1", 80, nvr, "ipcam", 1);
  ConsolePage* page = Open();
  DeviceTreeCtrl* tree = page->GetDeviceTree();
  tree->SelectCaret(tree->GetRootItem());
  ASSERT_EQ(tree->AddGroup("P2PRemote", false), 0);  // the cloud group: a temporary id
  // The delete command works on the caret item, so the caret is put on the root again after the
  // group was added.
  tree->SelectCaret(tree->GetRootItem());
  // Answers the question before the deletion with yes; the fixture's default would cancel it.
  boxAnswer_ = true;
  tree->OnTreeCommand(tree_cmd::kDelete);
  EXPECT_EQ(boxes_.back(), LiveString(123));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  ASSERT_EQ(tree->GetRootItem()->childCount(), 1);
  EXPECT_EQ(tree->GetRootItem()->child(0)->text(0), "P2PRemote");
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM DeviceTable"), "0");
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM GroupTable"), "0");
  for (int i = 0; i < page->GetVideoWndFrame()->GetVideoWndCount(); ++i)
    EXPECT_EQ(page->GetVideoWndFrame()->GetVideoWndAt(i)->GetValue(0), -1);
}

TEST_F(ConsolePageTest, WithoutDeviceManageOnlyRecordTimeAndRefreshStayEnabled) {
  const int yard = AddGroupRow("Yard");
  AddRow("gate", 554, yard);
  ConsolePage* page = Open();
  DeviceTreeCtrl* tree = page->GetDeviceTree();
  // Taken away only after the page is open: the menu asks for the right each time it is built.
  rights_ = {"Auth.DeviceManage"};
  struct Case {
    const char* item;
    std::vector<int> enabled;
  } cases[] = {{"Yard", {tree_cmd::kDeviceRefresh}}, {"gate", {tree_cmd::kRecordTime}}};
  for (const Case& c : cases) {
    QTreeWidgetItem* item = tree->findItems(c.item, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(item, nullptr);
    tree->SelectCaret(item);
    QMenu menu;
    ASSERT_TRUE(tree->BuildContextMenu(&menu));
    std::vector<int> enabled;
    for (QAction* a : menu.actions())
      if (!a->isSeparator() && a->isEnabled()) enabled.push_back(a->data().toInt());
    EXPECT_EQ(enabled, c.enabled) << c.item;
  }
}

TEST_F(ConsolePageTest, ConnectAllFromAGroupTakesItsFollowingSiblingsUpToTheFreePanes) {
  const int first = AddGroupRow("First");
  const int second = AddGroupRow("Second");
  AddRow("a", 554, first);
  AddRow("b", 554, second);
  AddRow("c", 554, second);
  ConsolePage* page = Open();
  DeviceTreeCtrl* tree = page->GetDeviceTree();
  tree->SelectCaret(tree->GetRootItem());
  tree->OnTreeCommand(tree_cmd::kDisconnectAll);
  for (const char* n : {"a", "b", "c"}) EXPECT_FALSE(Camera(n)->IsShownInPane()) << n;
  // Starting from "First", the command also takes "Second", the group after it on the same level,
  // which is why b and c are connected too.
  tree->SelectCaret(tree->findItems("First", Qt::MatchExactly | Qt::MatchRecursive).value(0));
  tree->OnTreeCommand(tree_cmd::kConnectAll);
  for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(Camera(n)->IsShownInPane()) << n;

  // One free pane for two cameras.
  tree->SelectCaret(tree->GetRootItem());
  tree->OnTreeCommand(tree_cmd::kDisconnectAll);
  VideoWndFrame* grid = page->GetVideoWndFrame();
  // An id on a pane makes it count as taken even though no camera has it. Every pane but 0 is
  // filled so, and of the two cameras only b, the first in order, gets a place.
  for (int i = 1; i < grid->GetVideoWndCount(); ++i) grid->GetVideoWndAt(i)->SetDeviceId(999);
  tree->SelectCaret(tree->findItems("Second", Qt::MatchExactly | Qt::MatchRecursive).value(0));
  tree->OnTreeCommand(tree_cmd::kConnectAll);
  EXPECT_TRUE(Camera("b")->IsShownInPane());
  EXPECT_FALSE(Camera("c")->IsShownInPane());
  for (int i = 1; i < grid->GetVideoWndCount(); ++i) grid->GetVideoWndAt(i)->SetDeviceId(-1);
}

TEST_F(ConsolePageTest, RecordTimeDialogEditsTheCameraAndAppliesToEveryCamera) {
  for (const char* n : {"a", "b", "c"}) AddRow(n);
  ConsolePage* page = Open();
  DeviceTreeCtrl* tree = page->GetDeviceTree();
  std::vector<uint8_t> motion(42, 0);
  // Six bytes to a day, so byte 6 is the first of the second day, Monday. 0x10 is bit 4, the half
  // hour that starts at 4 × 30 minutes = 02:00.
  motion[6] = 0x10;  // Monday 02:00-02:29, kept as it was
  masks_[{Camera("a")->mDeviceId, 3}] = motion;
  tree->mRunRecordTimeDlg = [&](EditRecordTimeDlg& dlg) {
    dlg.show();
    // The dialog is shown without a loop of its own, and the events are served once so that the
    // grid has its final cell sizes before the positions are computed from them.
    QApplication::processEvents();
    CWeekTimeWnd* grid = dlg.Grid();
    // Sunday 00:00-00:59 of the schedule mask.
    const QPoint from(CWeekTimeWnd::kLabelWidth + grid->CellWidth() / 2, CWeekTimeWnd::kHeaderHeight + grid->RowHeight() / 2);
    // One cell to the right: the drag covers the first two half hours of the first row, which
    // gives bits 0 and 1, or 0x03, in byte 0.
    const QPoint to = from + QPoint(grid->CellWidth(), 0);
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QTest::mouseMove(grid, to);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
    // Serves the window messages the drag may have posted before the button is pressed.
    platform::qt::PumpNow();
    QTest::mouseClick(dlg.findChild<QPushButton*>("1140"), Qt::LeftButton);
    return dlg.result();
  };
  QTreeWidgetItem* a = tree->FindItemByDeviceId(Camera("a")->mDeviceId);
  tree->setCurrentItem(a);
  // Only a is selected, yet all three cameras are expected to have the masks afterwards. In the
  // next test, where this button is not pressed, an unselected camera gets none.
  ASSERT_TRUE(tree->SelectItems(a, a));
  tree->OnTreeCommand(tree_cmd::kRecordTime);
  std::vector<uint8_t> schedule(42, 0);
  schedule[0] = 0x03;
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_EQ(masks_[std::make_pair(Camera(n)->mDeviceId, 2)], schedule) << n;
    EXPECT_EQ(masks_[std::make_pair(Camera(n)->mDeviceId, 3)], motion) << n;
    // No mask was stored for kind 4, and still a full one of 42 zero bytes is written.
    EXPECT_EQ(masks_[std::make_pair(Camera(n)->mDeviceId, 4)], std::vector<uint8_t>(42, 0)) << n;
  }
}

TEST_F(ConsolePageTest, RecordTimeCopiesTheEditedMasksToEverySelectedCamera) {
  for (const char* n : {"a", "b", "c", "d"}) AddRow(n);
  ConsolePage* page = Open();
  DeviceTreeCtrl* tree = page->GetDeviceTree();
  const std::vector<uint8_t> schedule(42, 0x0F), motion(42, 0xF0), shortMask(10, 1);
  tree->mRunRecordTimeDlg = [&](EditRecordTimeDlg& dlg) {
    // Stands in for the user's edit: it stores the masks for the dialog's own camera only and
    // accepts. Whatever the other selected cameras have afterwards was copied by the tree.
    GetRecordHooks().setRecordTimeMask(dlg.mCamera, 2, schedule);
    GetRecordHooks().setRecordTimeMask(dlg.mCamera, 3, motion);
    GetRecordHooks().setRecordTimeMask(dlg.mCamera, 4, shortMask);  // not 42 bytes: not copied
    return int(QDialog::Accepted);
  };
  QTreeWidgetItem* a = tree->FindItemByDeviceId(Camera("a")->mDeviceId);
  QTreeWidgetItem* c = tree->FindItemByDeviceId(Camera("c")->mDeviceId);
  // Selects a, b and c; d stays outside and must keep its empty mask.
  ASSERT_TRUE(tree->SelectItems(a, c));
  tree->OnTreeCommand(tree_cmd::kRecordTime);
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_EQ(masks_[std::make_pair(Camera(n)->mDeviceId, 2)], schedule) << n;
    EXPECT_EQ(masks_[std::make_pair(Camera(n)->mDeviceId, 3)], motion) << n;
  }
  EXPECT_TRUE(masks_[std::make_pair(Camera("d")->mDeviceId, 2)].empty());
  EXPECT_TRUE(masks_[std::make_pair(Camera("b")->mDeviceId, 4)].empty());

  // Without the right: the no-permission alert and no dialog.
  rights_ = {"Auth.RecordControl"};
  int runs = 0;
  // Counts its runs, so that the check below can show the dialog was not even opened, rather than
  // opened and cancelled.
  tree->mRunRecordTimeDlg = [&](EditRecordTimeDlg&) { return ++runs, int(QDialog::Rejected); };
  alerts_.clear();
  page->OnCommand(console_cmd::kRecordTime);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(alerts_, std::vector<std::string>{LiveString(116)});
}

}  // namespace
