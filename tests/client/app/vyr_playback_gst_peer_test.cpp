// The program in process with a stored camera (a GStreamer RTSP server on
// loopback) live in pane 0 and a recording of today in the database: the
// console's "Playback" shows the local playback page, whose channel row
// holds the recording; playing it moves the pane's picture, the slider
// seeks, and closing the page brings the live view back with its picture
// moving again.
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
#include "DBMan.h"
#include "MainFrm.h"
#include "PlayerPageEx.h"
#include "TimeLineCtrl.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "app_env.h"
#include "imagebutton.h"
#include "client/support/db_fixture.h"
#include "client/ui/qt_test_app.h"
#include "platform/qt/qtwinmsg.h"
#include "support/gst_server.h"
#include "support/media_probe.h"
#include "support/mp4box_recording.h"
#include "tessel/sliderctrlex.h"

namespace {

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

// Share of the pixels whose colour moved by more than a little.
double ChangedShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
        ++changed;
    }
  }
  return static_cast<double>(changed) / (a.width() * a.height());
}

// Two grabs of the pane in a row that differ clearly: its picture moves.
bool PictureMoves(QWidget* pane) {
  QImage last = pane->grab().toImage();
  for (int change = 0; change < 2; ++change) {
    QImage next;
    if (!ServeUntil([&] {
          next = pane->grab().toImage();
          return ChangedShare(last, next) > 0.01;
        }))
      return false;
    last = next;
  }
  return true;
}

time_t TodayAt(int hour, int minute) {
  const time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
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

  // The slider at three quarters: past the half minute at once, where
  // playing on from the start would take many seconds more.
  auto Position = [&] {
    const std::string text = page->ProgressTextShown();
    return text.size() < 5 ? -1 : std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2));
  };
  const int before = Position();
  ASSERT_GE(before, 0);
  ASSERT_LT(before, 20);
  CSliderCtrlEx* slider = page->Slider();
  const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, at);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
  ASSERT_TRUE(ServeUntil([&] { return Position() >= 30; }, 5000)) << page->ProgressTextShown();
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

}  // namespace
