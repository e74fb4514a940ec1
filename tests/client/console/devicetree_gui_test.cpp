// The device tree with fake devices: the hand-over of device events from the
// devices' threads to the listeners on the UI thread, the camera item's
// devices, panes and streams.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "DeviceTreeCtrl.h"
#include "LangMan.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/clock.h"
#include "support/tree_fakes.h"

namespace {

// The clock only moves forward and is never reset between tests, so a test counts from the value
// it finds. It is atomic because code on other threads may read it while a test advances it.
std::atomic<uint64_t> g_now{1'000'000};
uint64_t FakeNow() { return g_now.load(); }

// Keeps copies of both strings and takes no lock, so it relies on being called on the thread that
// pumps the events and later reads the list.
class CmdRecorder : public QivCmdListener {
 public:
  void OnQivCmdAck(CStringEx request, CStringEx ack) override { got.emplace_back(request.c_str(), ack.c_str()); }
  std::vector<std::pair<std::string, std::string>> got;
};

// Listener that records what it got, in a shared order log.
class OrderListener : public CameraDeviceCB {
 public:
  // The log is borrowed and has to outlive the listener. Several listeners may share one log,
  // whose length then counts the events delivered to all of them.
  OrderListener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnDeviceEvent(CameraDevice*, CStringEx) override { log_->push_back(name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

DeviceRow Row(int id, const char* type = "ipcam", int port = 8554, int channel = 0) {
  DeviceRow r;
  r.deviceId = id;
  r.deviceName = "cam" + std::to_string(id);
  r.deviceType = type;
  r.deviceAddress = "127.0.0.1";
  r.devicePort = port;
  r.subDeviceCount = channel;
  r.deviceUser = "admin";
  r.devicePassword = "pw";
  return r;
}

class DeviceTreeTest : public ::testing::Test {
 protected:
  // The clock, the host hooks and the device maker go in before the tree exists, because adding a
  // camera to a live tree makes and connects its devices at once.
  void SetUp() override {
    EnsureQtApp();
    platform::SetNowMsSource(&FakeNow);
    SetLiveHost(LiveHost{{}, {}, {}, {}});
    // The maker notes each device in made_ in the order of creation. The fixture only looks at
    // these pointers and never deletes them, so an entry may dangle once an item has replaced its
    // devices.
    TreeItemData_IPCam::SetDeviceMaker([this](bool main) {
      auto* d = new RecordingDevice(main);
      made_.push_back(d);
      return d;
    });
    page_ = std::make_unique<QWidget>();
    page_->resize(800, 600);
    tree_ = new DeviceTreeCtrl(page_.get());
    // Off by default here, or a connected device would also get a timecfg command and the exact
    // call lists below would no longer match.
    tree_->mAutoSyncDeviceTime = false;
    grid_ = new VideoWndFrame(page_.get());
    // Sixteen panes are created but the layout is set to 4, which is the layout that the stream
    // choice in the double-click and selection tests depends on.
    grid_->SetVideoWndCount(16);
    ASSERT_TRUE(grid_->Create());
    grid_->SetWindowMode(4);
    grid_->resize(640, 480);
    tree_->SetVideoWndFrame(grid_);
  }
  // The maker captures the fixture, so it is cleared before the fixture goes away. A test that has
  // deleted the tree itself sets tree_ to null, which makes the delete here do nothing.
  void TearDown() override {
    delete tree_;  // before the panes, as the console page does
    page_.reset();
    TreeItemData_IPCam::SetDeviceMaker({});
    platform::SetNowMsSource(nullptr);
    ResetLiveHost();
  }
  TreeItemData_IPCam* Camera(int id) { return DeviceTreeCtrl::CameraData(tree_->FindItemByDeviceId(id)); }
  // The cast holds because the makers in these tests build nothing but RecordingDevice. Ask again
  // after devices are re-created instead of keeping the pointer, since the item then has new ones.
  RecordingDevice* Main(TreeItemData_IPCam* c) { return static_cast<RecordingDevice*>(c->mMainDevice); }
  RecordingDevice* Sub(TreeItemData_IPCam* c) { return static_cast<RecordingDevice*>(c->mSubDevice); }

  ClientEnv env_;  // a private profile: the double-click saves the grid's state
  std::vector<RecordingDevice*> made_;
  std::unique_ptr<QWidget> page_;
  DeviceTreeCtrl* tree_ = nullptr;
  VideoWndFrame* grid_ = nullptr;
};

TEST_F(DeviceTreeTest, CreateDevicesConnectsMainThenSubWithTheirUrls) {
  struct Case {
    const char* type;
    int port, channel;
    std::string mainUrl, subUrl;
    int connectPort;
  };
  // Port 80 with a channel selects the recorder form of the URL, where the row's channel 3,
  // counted from 1, becomes channel=2, and level 0 or 1 picks main or sub. The last row has a
  // channel but port 0 and still gets stream1 and stream2, so the channel alone doesn't decide.
  // The upper-case type must match as well.
  const std::vector<Case> cases = {
      {"ipcam", 8554, 0, "stream1", "stream2", 8554},
      {"IPCAM", 80, 3, "media=0/channel=2&level=0", "media=0/channel=2&level=1", 80},
      {"ipcam", 0, 3, "stream1", "stream2", 0},
  };
  int id = 1;
  // An ONVIF camera's streams wait for the paths the camera names: none is
  // guessed, yet the camera may go into a pane meanwhile.
  made_.clear();
  TreeItemData_IPCam* onvif = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(id++, "onvif_ipc", 80, 0)));
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(onvif->CanShow());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + std::to_string(c.port));
    // Cleared for each case, so that entries 0 and 1 are this camera's main and sub device.
    made_.clear();
    TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(id, c.type, c.port, c.channel)));
    ++id;
    ASSERT_EQ(made_.size(), 2u);
    EXPECT_TRUE(made_[0]->main_);
    EXPECT_EQ(cam->mMainDevice, made_[0]);
    EXPECT_EQ(cam->mSubDevice, made_[1]);
    const std::string connect = "StartConnect(127.0.0.1:" + std::to_string(c.connectPort) + ")";
    // Comparing the whole list also fixes the order: the URL has to be set before the connection
    // starts, and the mainstream parameter follows it.
    EXPECT_EQ(made_[0]->Calls(), (std::vector<std::string>{"SetStreamUrl(" + c.mainUrl + ")", connect, "SetParam(mainstream,1)"}));
    EXPECT_EQ(made_[1]->Calls(), (std::vector<std::string>{"SetStreamUrl(" + c.subUrl + ")", connect, "SetParam(mainstream,0)"}));
  }
  // A cloud NVR's channel: CHANNELNUM with the channel number on both.
  TreeItemData_IPCam cloud(Row(99, "p2p_ipc", -1, 3));
  // This item stands outside the tree, so its URLs are worked out from the row alone, with no
  // device. The channel number goes in unchanged as 3, unlike the ipcam form, which counts from 0.
  cloud.ApplyChannelUrls();
  EXPECT_EQ(cloud.GetStreamUrl(true), "CHANNELNUM=3\r\n");
  EXPECT_EQ(cloud.GetStreamUrl(false), "CHANNELNUM=3\r\n");
  EXPECT_TRUE(cloud.IsNvrChannel());
}

TEST_F(DeviceTreeTest, TheAddDeviceDialogsTreeMakesNoDevices) {
  // Has to come before AddCamera, since that is where a live tree would make the devices.
  tree_->SetLive(false);
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(5)));
  EXPECT_TRUE(made_.empty());
  EXPECT_EQ(cam->mMainDevice, nullptr);
  EXPECT_EQ(tree_->OpenVideo(cam, true, true), -1);
}

TEST_F(DeviceTreeTest, OpenVideoBindsAnIdlePaneAndRendersOnlyTheShownStream) {
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(7)));
  // Drops the calls made while connecting, so the lists below hold only what OpenVideo causes.
  Main(cam)->ClearCalls();
  Sub(cam)->ClearCalls();
  ASSERT_EQ(tree_->OpenVideo(cam, true, false), 0);
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_NE(pane, nullptr);
  // Value 0 of a pane holds the id of the device shown in it, and goes back to -1 when the video
  // is closed.
  EXPECT_EQ(pane->GetValue(0), 7);
  EXPECT_EQ(pane->GetDrawVideo(), cam);
  // The title is the address, not the row's name "cam7".
  EXPECT_EQ(pane->GetTitle(), "127.0.0.1");
  EXPECT_FALSE(cam->mShowMainStream);
  // The stream not shown loses its window and stops decoding, while the shown one gets the pane,
  // is played and then rendered. Only one of the two streams decodes for a pane.
  EXPECT_EQ(Main(cam)->Calls(), (std::vector<std::string>{"SetVideoWindow(0)", "DisableDecodeRender"}));
  EXPECT_EQ(Sub(cam)->Calls(), (std::vector<std::string>{"SetVideoWindow(pane)", "Play", "EnableDecodeRender"}));
  EXPECT_EQ(tree_->OpenVideo(cam, true, true), -1);  // shown already

  // Switch request applied by the tick.
  Main(cam)->ClearCalls();
  // The request only sets a flag. The stream changes in the next Tick, which also clears the flag.
  cam->RequestStreamSwitch(true);
  cam->Tick();
  EXPECT_TRUE(cam->mShowMainStream);
  EXPECT_FALSE(cam->IsSwitchRequested());
  EXPECT_EQ(Main(cam)->Count("EnableDecodeRender"), 1);
  cam->RequestStreamSwitch(true);  // the stream already chosen: stays asked
  cam->Tick();
  EXPECT_TRUE(cam->IsSwitchRequested());

  // Hiding the pane stops decoding of the shown stream, showing resumes it.
  Main(cam)->ClearCalls();
  cam->OnVideoWndShow(false);
  cam->OnVideoWndShow(true);
  EXPECT_EQ(Main(cam)->Calls(), (std::vector<std::string>{"DisableDecodeRender", "EnableDecodeRender"}));

  tree_->CloseVideo(cam);
  EXPECT_EQ(pane->GetValue(0), -1);
  EXPECT_EQ(pane->GetDrawVideo(), nullptr);
  EXPECT_FALSE(cam->IsShownInPane());
  // Closing reaches both devices, although only the main stream was on show by then.
  EXPECT_EQ(Main(cam)->Count("CloseVideo"), 1);
  EXPECT_EQ(Sub(cam)->Count("CloseVideo"), 1);
}

TEST_F(DeviceTreeTest, AMissingSubStreamDeviceShowsTheMainStream) {
  // Replaces the fixture's maker for this test. A null result stands for a stream whose device
  // could not be made, and the item has to live with a null mSubDevice.
  TreeItemData_IPCam::SetDeviceMaker([this](bool main) -> CameraDevice* {
    if (!main) return nullptr;
    made_.push_back(new RecordingDevice(true));
    return made_.back();
  });
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(8)));
  ASSERT_EQ(cam->mSubDevice, nullptr);
  // The sub stream is asked for, but with no device behind it the call still succeeds and shows
  // the main stream.
  ASSERT_EQ(tree_->OpenVideo(cam, true, false), 0);
  EXPECT_TRUE(cam->mShowMainStream);
  EXPECT_EQ(Main(cam)->Count("SetVideoWindow(pane)"), 1);
  Main(cam)->redrawResult = -1;
  EXPECT_EQ(cam->RedrawVideo(), -1);  // no sub stream to fall back on

  // With neither device there is nothing to show, so both ways of opening the video report -1
  // instead of touching a null device.
  TreeItemData_IPCam::SetDeviceMaker([](bool) { return nullptr; });
  TreeItemData_IPCam* none = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(9)));
  EXPECT_EQ(tree_->OpenVideo(none, true, true), -1);
  EXPECT_EQ(none->ShowInVideoWnd(nullptr, true), -1);
}

TEST_F(DeviceTreeTest, RedrawFallsBackToTheSubStreamOnlyFromTheMainStream) {
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(10)));
  ASSERT_EQ(tree_->OpenVideo(cam, true, true), 0);
  // The shown main stream fails with -1, so the sub stream is asked once and its 0 becomes the
  // result.
  Main(cam)->redrawResult = -1;
  Sub(cam)->redrawResult = 0;
  Main(cam)->ClearCalls();
  Sub(cam)->ClearCalls();
  EXPECT_EQ(cam->RedrawVideo(), 0);
  EXPECT_EQ(Sub(cam)->Count("RedrawVideo"), 1);
  // Same pane, now with the sub stream shown. Its failure is returned as it is: the main stream
  // would answer 0, but must not be asked.
  cam->ShowInVideoWnd(cam->GetVideoWnd(), false);
  Main(cam)->ClearCalls();
  Sub(cam)->redrawResult = -1;
  Main(cam)->redrawResult = 0;
  EXPECT_EQ(cam->RedrawVideo(), -1);
  EXPECT_EQ(Main(cam)->Count("RedrawVideo"), 0);
}

TEST_F(DeviceTreeTest, EventsReachListenersInOrderOnTheUiThreadAndThePaneOnlyFromTheShownDevice) {
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(11)));
  std::vector<std::string> order;
  OrderListener second(&order, "second");
  // A listener is registered once for a device; the second attempt returns -1 and must not double
  // the deliveries, which the exact counts of the log below would reveal.
  EXPECT_EQ(tree_->AddDeviceListener(cam->mMainDevice, &second), 0);
  EXPECT_EQ(tree_->AddDeviceListener(cam->mMainDevice, &second), -1);
  CmdRecorder a, b;
  EXPECT_EQ(cam->AddListener(&a), 0);
  EXPECT_EQ(cam->AddListener(&b), 0);
  EXPECT_EQ(cam->AddListener(&a), -1);
  ASSERT_EQ(tree_->OpenVideo(cam, true, true), 0);
  VideoWnd* pane = cam->GetVideoWnd();

  // Both events come from the shown main device. The command goes to the recorders, and the
  // disconnect takes the camera off its pane.
  Main(cam)->Fire({"event=EVT_QivCmd\r\nrequest=osdcfg -act list\r\nack=[Success]name=Gate\r\n\r\n",
                   "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Disconnected\r\n"});
  // The log gets one entry for each event of the main device, so a length of 2 means both have
  // been delivered and the results can be read.
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, 5000));
  ASSERT_EQ(a.got.size(), 1u);
  // The ack keeps the equals sign inside its value and loses the line ends: only the first "=" of
  // a line parts key from value.
  EXPECT_EQ(a.got[0], (std::pair<std::string, std::string>{"osdcfg -act list", "[Success]name=Gate"}));
  EXPECT_EQ(b.got, a.got);
  EXPECT_EQ(pane->GetDrawVideo(), nullptr);  // disconnected: unbound

  // ChannelConnected from the stream not in use binds the pane again.
  Sub(cam)->Fire({"event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_ChannelConnected\r\n"});
  ASSERT_TRUE(PumpUntil([&] { return pane->GetDrawVideo() == cam; }, 5000));

  EXPECT_EQ(cam->RemoveListener(&a), 0);
  EXPECT_EQ(cam->RemoveListener(&a), -1);
  // One valid command, one text without an event key and one with bytes that are not UTF-8. All
  // three reach the device listener, taking the log from 2 to 5, but only the first reaches a
  // command listener, so b goes from 1 to 2.
  Main(cam)->Fire({"event=EVT_QivCmd\r\nrequest=r\r\nack=k\r\n\r\n", "no event key", "\xff\xfe=\xff"});
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 5; }, 5000));
  EXPECT_EQ(a.got.size(), 1u);
  EXPECT_EQ(b.got.size(), 2u);
}

TEST_F(DeviceTreeTest, ConnectedPlaysAndSyncsTheDeviceTime) {
  tree_->mAutoSyncDeviceTime = true;
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(12)));
  Sub(cam)->ClearCalls();
  // The time sent is the system's time in seconds, not the fake clock, so it is bracketed between
  // this moment and five seconds later.
  const int64_t before = static_cast<int64_t>(time(nullptr));
  Sub(cam)->Fire({"event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n"});
  // The play call and the time command are both awaited, because calls[1] is read right after.
  ASSERT_TRUE(PumpUntil([&] { return Sub(cam)->Calls().size() >= 2; }, 5000));
  const auto calls = Sub(cam)->Calls();
  EXPECT_EQ(calls[0], "Play");
  ASSERT_EQ(calls[1].rfind("SubmitQivCmd(timecfg -act set -time ", 0), 0u) << calls[1];
  const int64_t t = std::stoll(calls[1].substr(std::string("SubmitQivCmd(timecfg -act set -time ").size()));
  EXPECT_GE(t, before);
  EXPECT_LE(t, before + 5);
}

TEST_F(DeviceTreeTest, TheUnusedStreamIsPausedAfterThreeSecondsUnlessRecording) {
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(13)));
  ASSERT_EQ(tree_->OpenVideo(cam, true, true), 0);
  Main(cam)->streamStatus = streamStatus_Playing;
  Sub(cam)->streamStatus = streamStatus_Playing;  // played on connect
  // Starts the three seconds at a known point. At 2999 ms nothing happens, and one more
  // millisecond reaches 3000 and pauses the sub stream, the one not shown.
  cam->mLastStreamCheckTick = g_now;
  g_now += 2999;
  cam->Tick();
  EXPECT_EQ(Sub(cam)->Count("Pause"), 0);
  g_now += 1;
  cam->Tick();
  EXPECT_EQ(Sub(cam)->Count("Pause"), 1);
  EXPECT_EQ(Main(cam)->Count("Pause"), 0);

  // A recording stream keeps playing; a manual recording stops the check.
  Sub(cam)->streamStatus = streamStatus_Playing;
  // Recording on the device protects that one stream, whereas mManualRecording on the camera
  // switches off the whole check. The count stays at 1 through both.
  Sub(cam)->recording = true;
  g_now += 3000;
  cam->Tick();
  EXPECT_EQ(Sub(cam)->Count("Pause"), 1);
  Sub(cam)->recording = false;
  cam->mManualRecording = true;
  g_now += 3000;
  cam->Tick();
  EXPECT_EQ(Sub(cam)->Count("Pause"), 1);
  cam->mManualRecording = false;
  // Not shown: both are paused.
  tree_->CloseVideo(cam);
  Main(cam)->streamStatus = streamStatus_Playing;
  g_now += 3000;
  cam->Tick();
  EXPECT_EQ(Main(cam)->Count("Pause"), 1);
  // The counts add up over the test: the sub stream's 2 is the first pause plus this one.
  EXPECT_EQ(Sub(cam)->Count("Pause"), 2);
}

TEST_F(DeviceTreeTest, AlarmsSetTheirTicksAndWriteOneRowPerThreeSeconds) {
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(14)));
  std::vector<std::string> rows;
  cam->mAddAlarmLog = [&](const std::string& text) { rows.push_back(text); };
  struct Step {
    uint64_t advance;
    const char* type;
    bool motion, io;
    size_t rows;
  };
  // Rows are limited for the camera as a whole, not for each type. Row 1 is written at 0 ms; 1000
  // ms is too soon; 4000 ms gives row 2. ALARMIN3 comes 500 ms later and sets its tick without a
  // row, and XALARMIN, 3501 ms after row 2, gives row 3 without setting a tick, so ALARMIN has to
  // stand at the start of the type.
  const std::vector<Step> steps = {
      {0, "MOTIONDETECT", true, false, 1},  {1000, "MOTIONDETECT", true, false, 1},
      {3000, "MOTIONDETECT", true, false, 2}, {500, "ALARMIN3", false, true, 2},
      {3001, "XALARMIN", false, false, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.type);
    g_now += s.advance;
    // Both ticks are cleared before each step, so a tick equal to the current time can only come
    // from this step's event. The spacing of the rows doesn't depend on them.
    cam->mLastMotionTick = cam->mLastIoAlarmTick = 0;
    // Called directly on the test's thread, so the results can be checked at once, without
    // pumping.
    cam->OnDeviceEvent(cam->mMainDevice, (std::string("event=EVT_QivAlarm\r\nmsg=TYPE=") + s.type + ";DATE=D\r\n").c_str());
    EXPECT_EQ(cam->mLastMotionTick == g_now, s.motion);
    EXPECT_EQ(cam->mLastIoAlarmTick == g_now, s.io);
    EXPECT_EQ(rows.size(), s.rows);
  }
  EXPECT_EQ(rows[0].rfind("127.0.0.1 ", 0), 0u);
}

// Events from eight threads while items are deleted and re-created: none
// reaches a deleted item (run under ASan and TSan).
TEST_F(DeviceTreeTest, EventStormWhileDevicesAreRecreatedReachesNoDeletedItem) {
  std::vector<TreeItemData_IPCam*> cams;
  for (int i = 0; i < 8; ++i) cams.push_back(DeviceTreeCtrl::CameraData(tree_->AddCamera(Row(100 + i))));
  std::vector<CmdRecorder> recorders(8);
  for (int i = 0; i < 8; ++i) cams[static_cast<size_t>(i)]->AddListener(&recorders[static_cast<size_t>(i)]);
  // 125 events from each of eight devices make 1000 a round.
  const std::vector<std::string> burst(125, "event=EVT_QivCmd\r\nrequest=r\r\nack=k\r\n\r\n");
  for (int round = 0; round < 3; ++round) {
    for (auto* c : cams) Main(c)->Fire(burst);
    // Re-create half of them while their events are in flight.
    for (size_t i = 0; i < cams.size(); i += 2) {
      // The device's thread is joined before the item gives the device up. What remains at risk
      // are the events already handed over and still waiting for the UI thread.
      Main(cams[i])->Join();
      tree_->CreateItemDevices(cams[i]);
    }
    for (size_t i = 1; i < cams.size(); i += 2) Main(cams[i])->Join();
    // The condition is never true, so this pumps for the full 50 ms and lets waiting events arrive
    // before the next round.
    PumpUntil([] { return false; }, 50);
  }
  // Surviving devices delivered every event of each round.
  for (size_t i = 1; i < cams.size(); i += 2) EXPECT_EQ(recorders[i].got.size(), 3u * 125u);
  // Events of a replaced device may be dropped, so for these cameras 375 is only an upper limit;
  // more would mean a double delivery.
  for (size_t i = 0; i < cams.size(); i += 2) EXPECT_LE(recorders[i].got.size(), 3u * 125u);
}

}  // namespace

namespace {

TEST_F(DeviceTreeTest, DoubleClickNeedsTheRightAndTogglesTheCamerasPane) {
  QTreeWidgetItem* item = tree_->AddCamera(Row(20, "ipcam", 80, 2));
  TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(item);
  tree_->setCurrentItem(item);
  // The second hook answers whether the user holds a right. Here it refuses everything, and the
  // double-click must leave the camera unshown.
  SetLiveHost(LiveHost{{}, [](const std::string&) { return false; }, {}, {}});
  tree_->OnNMDblclk();
  EXPECT_FALSE(cam->IsShownInPane());
  // Grants this single right and no other, so the test also fixes which one is asked for.
  SetLiveHost(LiveHost{{}, [](const std::string& right) { return right == "Auth.DeviceManage"; }, {}, {}});
  tree_->OnNMDblclk();
  ASSERT_TRUE(cam->IsShownInPane());
  EXPECT_TRUE(cam->mShowMainStream);  // layout 4: main stream
  EXPECT_EQ(Sub(cam)->Count("SetStreamUrl(media=0/channel=1&level=1)"), 2);  // at creation and again
  tree_->OnNMDblclk();
  EXPECT_FALSE(cam->IsShownInPane());
}

}  // namespace

namespace {

TEST_F(DeviceTreeTest, SelectingAShownCameraSelectsItsPaneAndTheTimerSwitchesItsStream) {
  QTreeWidgetItem* first = tree_->AddCamera(Row(30));
  QTreeWidgetItem* second = tree_->AddCamera(Row(31));
  TreeItemData_IPCam* a = DeviceTreeCtrl::CameraData(first);
  TreeItemData_IPCam* b = DeviceTreeCtrl::CameraData(second);
  ASSERT_EQ(tree_->OpenVideo(a, false, false), 0);  // sub stream
  ASSERT_EQ(tree_->OpenVideo(b, false, true), 0);
  // The other camera's pane is selected first, so the selection has to move for the check below to
  // pass.
  grid_->SelectVideoWnd(b->GetVideoWnd());
  tree_->setCurrentItem(first);
  tree_->OnItemSelectChange();
  EXPECT_EQ(grid_->GetSelectedVideoWnd(), a->GetVideoWnd());
  EXPECT_TRUE(a->IsSwitchRequested());  // four panes: main wanted
  // Timer 10 ticks the items every 600 ms (fake clock).
  g_now += 700;
  // Nothing here calls Tick. Pumping runs the event loop, whose timer ticks the items, and the
  // fake clock already stands past the 600 ms.
  ASSERT_TRUE(PumpUntil([&] { return a->mShowMainStream; }, 5000));
  EXPECT_FALSE(a->IsSwitchRequested());
}

// The dialog that holds a tree deletes it after its own part is gone: the
// tree's last emptying must reach none of its listeners.
TEST_F(DeviceTreeTest, DestroyingTheTreeReportsNoSelectionChange) {
  tree_->SetLive(false);
  QTreeWidgetItem* camera = tree_->AddCamera(Row(40));
  tree_->setCurrentItem(camera);
  ASSERT_EQ(tree_->currentItem(), camera);
  // Serves as the context of both connections and outlives the tree, so the connections are still
  // in place while the tree is being destroyed.
  QObject listener;
  int changes = 0;
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, &listener, [&] { ++changes; });
  QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, &listener, [&] { ++changes; });
  tree_->setCurrentItem(nullptr);
  EXPECT_GE(changes, 1);  // the listener hears the tree while it lives
  // Selected again, so that the destruction has a current item to lose. With nothing selected the
  // final check would prove little.
  tree_->setCurrentItem(camera);
  changes = 0;
  delete tree_;
  tree_ = nullptr;
  EXPECT_EQ(changes, 0);
}

}  // namespace
