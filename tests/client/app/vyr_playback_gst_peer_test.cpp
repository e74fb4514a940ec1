// The program in process with a stored camera (a GStreamer RTSP server on
// loopback) live in pane 0 and a recording of today in the database: the
// console's "Playback" shows the local playback page, whose channel row
// holds the recording; playing it moves the pane's picture, a double-click
// plays from the time under the mouse, the slider seeks, and closing the
// page brings the live view back with its picture moving again. An NVR (the
// fake NVR) with its channel on the fake camera: "Playback Remote" lists
// the channel's records of the day, and playing one asks the camera for the
// recording's stream.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildView.h"
#include "ConsolePage.h"
#include "TreeItemData_IPCam.h"
#include "DBMan.h"
#include "MainFrm.h"
#include "PlayerPageEx.h"
#include "TimeLineCtrl.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "app_env.h"
#include "client/support/program_script.h"
#include "imagebutton.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_camera.h"
#include "support/fake_nvr.h"
#include "support/gst_server.h"
#include "support/media_probe.h"
#include "support/mp4box_recording.h"
#include "tessel/sliderctrlex.h"

namespace {

using clienttest::TodayAt;
using Clock = std::chrono::steady_clock;

template <class Cond>
bool ServeUntil(Cond cond, int ms = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Clock::now() > end) return cond();
    QCoreApplication::processEvents();
    platform::qt::PumpNow();
    QTest::qWait(5);
  }
  return true;
}

// Two grabs of the pane in a row that differ clearly: its picture moves.
bool PictureMoves(QWidget* pane) {
  QImage last = pane->grab().toImage();
  for (int change = 0; change < 2; ++change) {
    QImage next;
    if (!ServeUntil([&] {
          next = pane->grab().toImage();
          return clienttest::ChangedShare(last, next) > 0.01;
        }))
      return false;
    last = next;
  }
  return true;
}

class PlaybackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_GT(server_.port(), 0) << "GStreamer RTSP server did not start";
    app_.RememberLogin();
  }
  void TearDown() override { theApp.ExitInstance(); }

  // The database with the camera and, on channel 0, a minute of recording
  // from 00:01 today.
  void MakeWorld() {
    DbFiles files(app_.env);
    ASSERT_TRUE(files.MakeDatabase());
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                          "'gate','127.0.0.1'," +
                                              std::to_string(server_.port()) + ",'user','secret',0)"),
              "");
    const std::string folder = app_.env.root() + "/rec dir";
    std::filesystem::create_directories(folder);
    recording_ = folder + "/ch00 clip.mp4";
    mp4box::RecordingSpec spec;
    spec.frames = 1500;  // a minute
    mp4box::RecordingInfo info;
    ASSERT_TRUE(mp4box::MakeRecording(app_.env.root(), recording_, spec, &info));
    const std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(recording_);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].decoded, 1500);
    CDBMan db;
    ASSERT_EQ(db.Open(files.path()), 0);
    RecordRow row;
    row.channel = 0;
    row.filePath = recording_;
    row.recordType = "schedule";
    row.start = TodayAt(0, 1);
    row.stop = row.start + 60;
    ASSERT_EQ(db.AddRecord(row), 0);
  }

  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(ServeUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
  }

  VideoWnd* LivePane() { return theApp.mConsolePage->GetVideoWndFrame()->GetVideoWndAt(0); }

  AppEnv app_;
  GstServer server_{{"--path", "stream1", "--path", "stream2", "--width", "320", "--height", "240", "--moving", "8"}};
  std::string recording_;
};

TEST_F(PlaybackProgram, LocalRecordingPlaysSeeksAndTheLiveViewComesBack) {
  MakeWorld();
  Start();
  ASSERT_TRUE(ServeUntil([&] { return !LivePane()->GetPicture().isNull(); }, 30000)) << "the camera never showed";
  ASSERT_TRUE(PictureMoves(LivePane()));

  // A frame wide enough for the progress bar's track (the offscreen screen
  // is 800 pixels wide; the bar keeps 415 of its right end for the text and
  // buttons).
  theApp.mMainFrame->showNormal();
  theApp.mMainFrame->resize(1600, 900);
  ASSERT_TRUE(ServeUntil([] { return theApp.mMainFrame->GetView()->width() > 1200; }));

  auto* playback = theApp.mConsolePage->findChild<QAbstractButton*>("105");
  ASSERT_NE(playback, nullptr);
  QTest::mouseClick(playback, Qt::LeftButton);
  CChildView* view = theApp.mMainFrame->GetView();
  PlayerPageEx* page = view->GetPlayerPage(0);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(theApp.mConsolePage->isVisible());
  ASSERT_TRUE(page->HasSkin());

  // The day's recording in the row of pane 0; its check box plays it in the
  // selected pane.
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(0);
  ASSERT_TRUE(ServeUntil([&] { return !row->Segments().empty(); }));
  EXPECT_EQ(row->Segments().front().path, recording_);
  QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
  auto* pane = dynamic_cast<VodVideoWnd*>(page->Grid()->GetVideoWndAt(0));
  ASSERT_EQ(row->BoundPane(), pane);
  ASSERT_TRUE(ServeUntil([&] { return !pane->GetPicture().isNull(); }, 30000)) << "no picture of the recording";
  EXPECT_TRUE(PictureMoves(pane));
  ASSERT_TRUE(ServeUntil([&] { return page->ProgressTextShown().rfind("00:0", 0) == 0; }));
  EXPECT_NE(page->ProgressTextShown().find(" / 01:00"), std::string::npos) << page->ProgressTextShown();

  auto Position = [&] {
    const std::string text = page->ProgressTextShown();
    return text.size() < 5 ? -1 : std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2));
  };
  const int before = Position();
  ASSERT_GE(before, 0);
  ASSERT_LT(before, 15);

  // A double-click on the row 25 s into the recording plays from there (the
  // ten-minute level shows two hours: about ten seconds a pixel).
  FileTimeLineCtrl* line = page->TimeLine();
  line->SetZoomSpan(TimeLineCtrl::kTenMinutesMs);
  line->SetViewTime(TodayAt(0, 0));
  const time_t target = row->Segments().front().begin + 25;
  int x = 0;
  while (x < line->ClientWidth() && timeline::ScaleToTimeT(line->TimeAtX(x)) < target) ++x;
  ASSERT_LT(x, line->ClientWidth());
  const QPoint on(line->mNameWidth + x, line->RowRect(0).top + 10);
  QTest::mouseMove(line, on);
  QTest::mouseDClick(line, Qt::LeftButton, {}, on);
  ASSERT_TRUE(ServeUntil([&] { return Position() >= 15 && Position() < 40; }, 5000)) << page->ProgressTextShown();

  // The slider at three quarters: 45 s, further than playing on would get.
  CSliderCtrlEx* slider = page->Slider();
  const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, at);
  const int pressed = slider->GetPos();
  QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
  EXPECT_GT(pressed, 22000);
  ASSERT_TRUE(ServeUntil([&] { return Position() >= 42; }, 5000)) << page->ProgressTextShown();
  EXPECT_TRUE(PictureMoves(pane));

  // Source item 2: the cloud page with one pane; item 0 back to this page.
  auto Choose = [](PlayerPageEx* on, int index) {
    QComboBox* source = on->Combo(309);
    source->setCurrentIndex(index);
    emit source->activated(index);
  };
  Choose(page, 2);
  PlayerPageEx* cloud = view->GetPlayerPage(2);
  ASSERT_NE(cloud, nullptr);
  EXPECT_TRUE(cloud->isVisible());
  EXPECT_FALSE(page->isVisible());
  EXPECT_EQ(cloud->Source(), 2);
  EXPECT_EQ(cloud->Grid()->GetWindowMode(), 1);
  EXPECT_EQ(cloud->Combo(300)->count(), 1);
  Choose(cloud, 0);
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(cloud->isVisible());

  // Close: back to the live view, decoding again.
  QTest::mouseClick(page->Button(PlayerPageEx::kCloseButton), Qt::LeftButton);
  EXPECT_TRUE(theApp.mConsolePage->isVisible());
  EXPECT_FALSE(page->isVisible());
  EXPECT_TRUE(PictureMoves(LivePane()));
  ASSERT_TRUE(ServeUntil([&] { return view->GetPlayerPage(0) == nullptr; }));  // deleted shortly after
}

// One record of the NVR's listing reply, padded to the reply's size.
std::string NvrListing(uint32_t begin, uint32_t end) {
  std::string body(6152, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, 1);  // finished
  put(4, 1);  // one entry
  put(8, 4);  // flags
  put(12, begin);
  put(16, end);
  return body;
}

TEST_F(PlaybackProgram, NvrChannelRecordsAreListedAndPlayFromTheCamera) {
  constexpr uint16_t kListing = 0xE1;  // code 0x50000040
  const time_t day = TodayAt(0, 0);
  FakeNvr nvr("127.0.0.1");
  ASSERT_TRUE(nvr.ok());
  nvr.ServeTogether();  // the tree's control channel stays open beside the search
  nvr.SetHandler([&](const FakeNvr::Request& r) {
    if (r.header.command != kListing) return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
    return std::vector<FakeNvr::Step>{
        {FakeNvr::Frame(kListing + 1, 0, NvrListing(static_cast<uint32_t>(day + 3600), static_cast<uint32_t>(day + 3900)))}};
  });
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetHandler("GET_PARAMETER", [](const fakecam::Request& r) {
    if (r.Cmd() == "action") return fakecam::Reply::Ok("cmd=action\r\nerror=0\r\nuserlevel=Admin\r\nptz=1\r\nvideocfg=1\r\n");
    return fakecam::Reply::Ok(r.Cmd().empty() ? "" : "cmd=" + r.Cmd() + "\r\nerror=0\r\n");
  });
  DbFiles files(app_.env);
  ASSERT_TRUE(files.MakeDatabase());
  ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(deviceId,groupId,deviceType,deviceName,deviceAddress,"
                                        "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(1,0,'nvr','rec',"
                                        "'127.0.0.1'," + std::to_string(nvr.port()) + ",'admin','pw',0),"
                                        "(2,1,'ipcam','ch1','127.0.0.1'," + std::to_string(cam.port()) +
                                        ",'admin','pw',1)"),
            "");
  Start();
  ASSERT_TRUE(ServeUntil([] { return theApp.mConsolePage->GetPaneCamera(0) != nullptr; }, 30000))
      << "the NVR channel is in no pane";

  theApp.mConsolePage->OnCommand(33907);  // "Playback Remote"
  CChildView* view = theApp.mMainFrame->GetView();
  PlayerPageEx* page = view->GetPlayerPage(1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  ASSERT_EQ(page->mChannels.size(), 1u);
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(0);
  ASSERT_TRUE(ServeUntil([&] { return !row->Segments().empty(); }, 30000)) << "no records listed";
  const RecordSegment record = row->Segments().front();
  EXPECT_EQ(record.end, day + 3900);
  // The recording's stream on the NVR, named by its begin.
  const std::string url = "media=" + std::to_string(record.begin) + "/channel=";
  EXPECT_NE(record.path.find("URL=" + url), std::string::npos) << record.path;
  bool listed = false;
  for (const FakeNvr::Request& r : nvr.Requests()) listed = listed || r.header.command == kListing;
  EXPECT_TRUE(listed);

  QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
  ASSERT_TRUE(ServeUntil([&] {
    for (const fakecam::Request& r : cam.Requests())
      if (r.method == "DESCRIBE" && r.uri.find(url) != std::string::npos) return true;
    return false;
  })) << [&] {
    std::string seen;
    for (const fakecam::Request& r : cam.Requests()) seen += r.method + " " + r.uri + "\n";
    return seen;
  }();
  QTest::mouseClick(page->Button(PlayerPageEx::kCloseButton), Qt::LeftButton);
  EXPECT_TRUE(theApp.mConsolePage->isVisible());
}

}  // namespace
