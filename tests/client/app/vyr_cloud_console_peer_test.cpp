// The program in process, logged in to the cloud account against the loopback
// login server and the streaming library's fake: the console's tree shows
// the account's cameras and NVR channels under "P2PRemote" with their online
// icons, the online camera shown and the offline one kept closed, Device Refresh from the tree's menu
// adds a camera the account gained, and the cloud list timer notices an
// expired session. The shown camera's picture moves, Up in the PTZ pane
// reaches it as a cloud text command, its configuration sheet reads its
// motion settings, and the player page's cloud source plays one of its
// cloud recordings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ChildView.h"
#include "ConsolePage.h"
#include "ControlPane.h"
#include "DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "MainFrm.h"
#include "PaneKit.h"
#include "PlayerPageEx.h"
#include "PtzPane.h"
#include "TimeLineCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "app_env.h"
#include "client/support/program_script.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "imagebutton.h"
#include "nimbrix/support/nimbrix_env.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_trace_viewer.h"
#include "support/media_fixtures.h"

namespace {

using clienttest::PumpUntil;
using clienttest::TodayAt;

constexpr char kOffline[] = "VumoIPC OffLine，不必连接";

ZelkDeviceRecord Device(const char* identity, const char* name, const char* display, int online,
                        const char* category = "") {
  ZelkDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  // The platform's device ids read "identity@name".
  std::snprintf(r.id, sizeof r.id, "%s@%s", identity, name);
  std::strncpy(r.identity, identity, sizeof r.identity - 1);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.displayName, display, sizeof r.displayName - 1);
  std::strncpy(r.netType, "NET_WIFI", sizeof r.netType - 1);
  std::strncpy(r.category, category, sizeof r.category - 1);
  r.online = online;
  return r;
}

// "label [icon]" per item below from, indented by depth.
void Dump(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString();
  if (const int icon = DeviceTreeCtrl::ItemIcon(item, false)) line += " [" + std::to_string(icon) + "]";
  out.push_back(line);
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}

int CountLines(const FakeTraceViewer& viewer, const std::string& needle) {
  int n = 0;
  for (const std::string& line : viewer.Lines()) n += line.find(needle) != std::string::npos;
  return n;
}

// The command of the menu's item with that text (0 when none or greyed).
int ChooseByText(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QLatin1String(text) && a->isEnabled()) return a->data().toInt();
  return 0;
}

class CloudConsoleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_TRUE(nimbrix_.ok());
    ASSERT_TRUE(viewer_.listening());
    nimbrix_.server().SetReply(NimbrixEnv::SuccessReply("open-1"));
    const ZelkDeviceRecord listed[] = {Device("prod", "dn-porch", "Porch", 1),
                                       Device("prod", "dn-shed", "Shed", 0),
                                       Device("prod", "dn-nvr", "Recorder", 1, "GATEWAY")};
    for (const ZelkDeviceRecord& r : listed) zelkfake_add_device(nimbrix_.fake(), nullptr, &r);
    const ZelkDeviceRecord channels[] = {Device("prod", "ch-a", "", 1), Device("prod", "ch-b", "", 0)};
    for (const ZelkDeviceRecord& r : channels) zelkfake_add_device(nimbrix_.fake(), "prod@dn-nvr", &r);
    zelkfake_set_thing_reply(nimbrix_.fake(), "prod@dn-nvr", "ChannelInfo",
                             R"({"Channels":[{"ChannelNumber":1,"DeviceName":"ch-a"},)"
                             R"({"ChannelNumber":2,"DeviceName":"ch-b"}]})");
    app_.RememberLogin("user=13800000000\npassword=pw\nautoLoginCloud=1\n[Settings]\nlcid=1033\n");
  }
  void TearDown() override {
    DeviceTreeCtrl::SetMenuHook({});
    theApp.ExitInstance();
  }

  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    EXPECT_EQ(theApp.mLoginUser, "13800000000");
    tree_ = theApp.mConsolePage->GetDeviceTree();
    ASSERT_NE(tree_, nullptr);
  }
  std::vector<std::string> CloudGroup() {
    std::vector<std::string> out;
    if (QTreeWidgetItem* group = tree_->FindTopItemByText("P2PRemote")) Dump(group, 0, out);
    return out;
  }
  // The tree's menu on the item, its command chosen by text.
  void RunTreeMenu(QTreeWidgetItem* item, const char* command) {
    DeviceTreeCtrl::SetMenuHook([command](QMenu* menu) { return ChooseByText(menu, command); });
    tree_->SelectCaret(item);
    const QPoint at = tree_->visualItemRect(item).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree_->viewport(), &menu);
  }

  AppEnv app_;
  NimbrixEnv nimbrix_;
  FakeTraceViewer viewer_;
  DeviceTreeCtrl* tree_ = nullptr;
};

// The cloud fake's commands of the device's text service, in order.
std::vector<std::string> QxpCommands(ZelkFake* fake, const std::string& device) {
  std::vector<std::string> out;
  const std::string prefix = "thing.service " + device + " DataServicesByQXP ";
  char line[2048];
  for (int i = 0; zelkfake_call(fake, i, line, sizeof line); ++i) {
    const std::string l = line;
    if (l.rfind(prefix, 0) != 0) continue;
    const std::string json = l.substr(prefix.size());  // {"qxpParams":"..."}
    const size_t from = json.find(":\"");
    if (from != std::string::npos) out.push_back(json.substr(from + 2, json.rfind('"') - from - 2));
  }
  return out;
}

int CallsOf(ZelkFake* fake, const std::string& op) {
  int n = 0;
  char line[2048];
  for (int i = 0; zelkfake_call(fake, i, line, sizeof line); ++i)
    n += std::string(line).rfind(op + " ", 0) == 0;
  return n;
}

// Two grabs in a row that differ clearly, twice: the picture moves.
bool PictureMoves(QWidget* pane) {
  QImage last = pane->grab().toImage();
  for (int change = 0; change < 2; ++change) {
    QImage next;
    double share = 0;
    if (!clienttest::PumpUntil(
            [&] {
              next = pane->grab().toImage();
              return (share = clienttest::ChangedShare(last, next)) > 0.01;
            },
            20000)) {
      ADD_FAILURE() << "the picture stands still: " << share;
      return false;
    }
    last = next;
  }
  return true;
}

// The porch camera streams a moving clip live and has a cloud recording at
// 09:00 today, played from the fake's CloudVod URL.
class CloudCameraProgram : public CloudConsoleProgram {
 protected:
  static constexpr char kPorch[] = "prod@dn-porch";
  static constexpr char kVodUrl[] = "https://127.0.0.1/vod/porch.m3u8";

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CloudConsoleProgram::SetUp());
    dir_ = media_fixtures::MakeTempDir("cloudprogram");
    media_fixtures::ClipSpec spec{"libx264", 640, 360, 250, 25};
    ASSERT_FALSE(!media_fixtures::HaveFfmpeg() || !media_fixtures::MakeClip(spec, dir_ + "/porch.h264"))
      << "ffmpeg could not make the clip (scripts/bootstrap installs it)";
    clip_ = dir_ + "/porch.h264";
    ZelkFakeStream live{};
    live.videoPath = clip_.c_str();
    live.videoFormat = ZELK_VIDEO_H264;
    live.loops = 100;
    live.endEvent = -1;
    zelkfake_set_stream(nimbrix_.fake(), kPorch, &live);
    // A cloud NVR's channel streams under its own device id.
    zelkfake_set_stream(nimbrix_.fake(), "prod@ch-a", &live);
    zelkfake_set_stream(nimbrix_.fake(), kVodUrl, &live);
    VumoRecordEntry record{};
    std::strncpy(reinterpret_cast<char*>(record.descriptor), "rec-0900", sizeof record.descriptor - 1);
    record.begin = static_cast<int32_t>(TodayAt(9, 0));
    record.end = static_cast<int32_t>(TodayAt(9, 10));
    zelkfake_add_record(nimbrix_.fake(), kPorch, 1, &record);
    zelkfake_set_cloudvod(nimbrix_.fake(), kPorch, kVodUrl);
    SetQxpResult("[Success]enable=1;thresh=80;");
  }
  void TearDown() override {
    CloudConsoleProgram::TearDown();
    if (!dir_.empty()) media_fixtures::RemoveTree(dir_);
  }
  void SetQxpResult(const std::string& result) {
    zelkfake_set_thing_reply(nimbrix_.fake(), kPorch, "DataServicesByQXP",
                             ("{\"code\":200,\"data\":{\"result\":\"" + result + "\"}}").c_str());
  }
  VideoWnd* PorchPane() {
    TreeItemData_IPCam* porch = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress(kPorch, -1));
    return porch ? porch->GetVideoWnd() : nullptr;
  }
  // Start, with the porch camera's live picture in its pane.
  void StartShowingThePorch() {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(PumpUntil([&] { return PorchPane() != nullptr; }, 20000))
        << "the online camera is in no pane";
    ASSERT_TRUE(PumpUntil([&] { return !PorchPane()->GetPicture().isNull(); }, 30000))
        << "the camera never showed";
  }
  // Ticks the row of a player page: its pane asks the fake for `op` and
  // shows a moving recording; then the page closes back to the console.
  void PlayRowThenClose(PlayerPageEx* page, TimeLineRow_Channel* row, const char* op) {
    QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
    auto* pane = dynamic_cast<VodVideoWnd*>(row->BoundPane());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CallsOf(nimbrix_.fake(), op) > 0; }, 20000))
        << "the recording was not asked for";
    ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 30000))
        << "no picture of the recording";
    EXPECT_TRUE(PictureMoves(pane));
    QTest::mouseClick(page->Button(PlayerPageEx::kCloseButton), Qt::LeftButton);
    EXPECT_TRUE(theApp.mConsolePage->isVisible());
  }

  std::string dir_, clip_;
};

TEST_F(CloudConsoleProgram, TheTreeShowsTheAccountRefreshesItAndKeepsOfflineCamerasClosed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(CloudGroup(), (std::vector<std::string>{"P2PRemote", "  Recorder [1086]", "    Channel 1 [1086]",
                                                    "    Channel 2 [802]", "  Porch [1086]", "  Shed [802]"}));
  for (const char* id : {"prod@dn-porch", "prod@dn-shed", "prod@ch-a", "prod@ch-b"}) {
    const TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress(id, -1));
    ASSERT_NE(cam, nullptr) << id;
    EXPECT_EQ(cam->row.deviceType, "p2p_ipc") << id;
    EXPECT_EQ(cam->row.deviceUser, "13800000000") << id;
    EXPECT_GE(cam->mDeviceId, kFirstTemporaryId) << id;
  }

  // The first start's Connect All shows the online camera and holds the
  // offline one back; a double click on it does the same, its pane free.
  TreeItemData_IPCam* porch = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress("prod@dn-porch", -1));
  TreeItemData_IPCam* shed = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress("prod@dn-shed", -1));
  EXPECT_TRUE(porch->IsShownInPane());
  EXPECT_FALSE(shed->IsShownInPane());
  ASSERT_NE(viewer_.WaitForLine(kOffline, 5000), "");
  const int before = CountLines(viewer_, kOffline);
  tree_->SelectCaret(tree_->FindItemByAddress("prod@dn-shed", -1));
  tree_->OnNMDblclk();
  ASSERT_TRUE(PumpUntil([&] { return CountLines(viewer_, kOffline) == before + 1; }));
  EXPECT_FALSE(shed->IsShownInPane());
  for (int i = 0; i < tree_->GetVideoWndFrame()->GetVideoWndCount(); ++i)
    EXPECT_NE(tree_->GetVideoWndFrame()->GetVideoWndAt(i)->GetValue(0), shed->mDeviceId) << i;
  EXPECT_TRUE(porch->IsShownInPane());

  // The account gains a camera; Device Refresh on the cloud group adds it.
  const ZelkDeviceRecord second = Device("prod", "dn-gate", "Gate", 1);
  zelkfake_add_device(nimbrix_.fake(), nullptr, &second);
  RunTreeMenu(tree_->FindTopItemByText("P2PRemote"), "Device Refresh");
  EXPECT_EQ(CloudGroup(), (std::vector<std::string>{"P2PRemote", "  Recorder [1086]", "    Channel 1 [1086]",
                                                    "    Channel 2 [802]", "  Porch [1086]", "  Shed [802]",
                                                    "  Gate [1086]"}));
  EXPECT_EQ(theApp.mCloudDevices.size(), 4u);
  EXPECT_TRUE(app_.boxes.empty());

  // The minute's list query after the session expired: the alert.
  zelkfake_expire_sessions(nimbrix_.fake());
  platform::PostMessage(platform::qt::FindWindowFor(theApp.mConsolePage), platform::WM_TIMER,
                        console_timer::kCloudList, 0);
  EXPECT_TRUE(PumpUntil([&] {
    for (const std::string& a : app_.alerts)
      if (a == "P2P user kicked，you have to login again.") return true;
    return false;
  }));
}

TEST_F(CloudCameraProgram, TheShownCameraMovesTakesPtzAndShowsItsMotionSettings) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PumpUntil([&] { return PorchPane() != nullptr; }, 20000)) << "the online camera is in no pane";
  // Closed, then shown again by a double click.
  TreeItemData_IPCam* porch = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress(kPorch, -1));
  tree_->CloseVideo(porch);
  ASSERT_EQ(PorchPane(), nullptr);
  tree_->SelectCaret(tree_->FindItemByAddress(kPorch, -1));
  tree_->OnNMDblclk();
  ASSERT_TRUE(PumpUntil([&] { return PorchPane() != nullptr; }, 20000)) << "the double click showed nothing";
  VideoWnd* pane = PorchPane();
  ASSERT_TRUE(PumpUntil([&] { return !pane->GetPicture().isNull(); }, 30000))
      << "no picture reached the pane";
  EXPECT_TRUE(PictureMoves(pane));

  // The NVR's online channel plays in its pane too.
  TreeItemData_IPCam* channel = DeviceTreeCtrl::CameraData(tree_->FindItemByAddress("prod@ch-a", -1));
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return channel->GetVideoWnd() != nullptr; }, 20000))
      << "the NVR channel is in no pane";
  ASSERT_TRUE(PumpUntil([&] { return !channel->GetVideoWnd()->GetPicture().isNull(); }, 30000))
      << "no picture of the NVR channel";
  EXPECT_TRUE(PictureMoves(channel->GetVideoWnd()));

  // Up pressed: the cloud text command through the camera's device service.
  tree_->GetVideoWndFrame()->SelectVideoWnd(pane);
  ControlPane* controls = theApp.mConsolePage->GetControlPane();
  ASSERT_NE(controls, nullptr);
  controls->AttachCamera();
  PtzPane* ptz = controls->GetPtzPane();
  QWidget* up = ctlpane::Control(ptz, 1000);
  ASSERT_NE(up, nullptr);
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& c : QxpCommands(nimbrix_.fake(), kPorch))
      if (c.rfind("pelcod20ctrl   -type 1 -cmd 1  -data2 ", 0) == 0) return true;
    return false;
  })) << "Up never reached the camera";
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::string> sent = QxpCommands(nimbrix_.fake(), kPorch);
    return std::find(sent.begin(), sent.end(), "pelcod20ctrl   -type 1 -cmd 9") != sent.end();
  })) << "the release sent no stop";

  // The sheet's cloud pages; the motion page shows the camera's step.
  std::vector<std::string> labels;
  bool motionShown = false;
  clienttest::ModalScript script;
  const auto motion = [](DeviceConfig& sheet) -> QWidget* {
    for (QWidget* page : sheet.Pages())
      if (page->isVisible() && page->findChild<QAbstractButton*>("3080")) return page;
    return nullptr;
  };
  script.Then<DeviceConfig>(
      [](DeviceConfig& sheet) { return sheet.isVisible() && sheet.Tree()->topLevelItemCount() > 0; },
      [&](DeviceConfig& sheet) {
        for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i) {
          QTreeWidgetItem* item = sheet.Tree()->topLevelItem(i);
          labels.push_back(item->text(0).toStdString());
          if (labels.back() == "Motion") sheet.Tree()->setCurrentItem(item);
        }
      });
  script.Then<DeviceConfig>(
      [&](DeviceConfig& sheet) {
        QWidget* page = motion(sheet);
        return page && page->findChild<QAbstractButton*>("3080")->isChecked();
      },
      [&](DeviceConfig& sheet) {
        motionShown = true;
        sheet.reject();
      });
  // The sheet runs modal inside the menu's command: a sheet that never shows
  // the settings is closed rather than left to hang the test.
  QTimer::singleShot(vyrtest::ScaledMs(30000), [] {
    if (auto* sheet = dynamic_cast<DeviceConfig*>(QApplication::activeModalWidget())) sheet->reject();
  });
  RunTreeMenu(tree_->FindItemByAddress(kPorch, -1), "Device Remote Config");
  EXPECT_TRUE(motionShown) << "asked: " << ::testing::PrintToString(QxpCommands(nimbrix_.fake(), kPorch));
  ASSERT_TRUE(PumpUntil([&] { return script.Done(); }));
  // No product answer from the web API here: the record plan page stays.
  EXPECT_EQ(labels, (std::vector<std::string>{"Video", "Basic Info", "Time", "Motion", "Record"}));
  const std::vector<std::string> asked = QxpCommands(nimbrix_.fake(), kPorch);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "mdmbcfg -act list"), asked.end())
      << ::testing::PrintToString(asked);
}

// A camera's row in the player page's channel list.
const PlaybackChannelInfo* ChannelOf(PlayerPageEx* page, const char* address) {
  for (const PlaybackChannelInfo& c : page->mChannels)
    if (std::string(c.address.c_str()) == address) return &c;
  return nullptr;
}

// "Playback", then the player page's source item: the page of that source.
PlayerPageEx* ShowPlayerPageOfSource(int item) {
  auto* playback = theApp.mConsolePage->findChild<QAbstractButton*>("105");
  if (!playback) return nullptr;
  QTest::mouseClick(playback, Qt::LeftButton);
  CChildView* view = theApp.mMainFrame->GetView();
  PlayerPageEx* local = view->GetPlayerPage(0);
  if (!local) return nullptr;
  QComboBox* source = local->Combo(309);
  source->setCurrentIndex(item);
  emit source->activated(item);
  return view->GetPlayerPage(item);
}

TEST_F(CloudCameraProgram, TheCloudSourceOfThePlayerPagePlaysARecordingOfTheList) {
  ASSERT_NO_FATAL_FAILURE(StartShowingThePorch());

  // Source item 3: the cloud storage page.
  PlayerPageEx* page = ShowPlayerPageOfSource(3);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  // The NVR's channels are listed beside it; the porch camera's row is the
  // one of its pane.
  const PlaybackChannelInfo* porch = ChannelOf(page, kPorch);
  ASSERT_NE(porch, nullptr);
  EXPECT_EQ(porch->channel, 0);
  EXPECT_GT(porch->nvrPort, 0);  // the live stream's handle
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(porch->paneIndex);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !row->Segments().empty(); }, 20000)) << "no records listed";
  EXPECT_EQ(row->Segments().front().begin, TodayAt(9, 0));
  EXPECT_EQ(row->Segments().front().end, TodayAt(9, 10));

  ASSERT_NO_FATAL_FAILURE(PlayRowThenClose(page, row, "play.hls"));
}

// Source item 2: the recordings on the camera's own card, listed and played
// through its device service.
TEST_F(CloudCameraProgram, TheCameraSourceOfThePlayerPagePlaysACardRecording) {
  SetQxpResult("[Success]resultlist=ch0-090000-600.mp4#;complete=0;");  // complete=0: the last page
  ASSERT_NO_FATAL_FAILURE(StartShowingThePorch());

  PlayerPageEx* page = ShowPlayerPageOfSource(2);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  const PlaybackChannelInfo* porch = ChannelOf(page, kPorch);
  ASSERT_NE(porch, nullptr);
  EXPECT_EQ(porch->cloud, 0);
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(porch->paneIndex);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !row->Segments().empty(); }, 20000)) << "no records listed";
  EXPECT_EQ(row->Segments().front().begin, TodayAt(9, 0));

  ASSERT_NO_FATAL_FAILURE(PlayRowThenClose(page, row, "play.local"));
}

}  // namespace
