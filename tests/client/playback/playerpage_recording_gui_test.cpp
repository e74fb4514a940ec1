// The local playback page with the camera core's real player on a real
// recording (an ffmpeg grey ramp through the MP4 writer: each picture's grey
// tells which one it is), found in the database by the time line: the
// channel row plays it, Stop and Play play it again, and a click on the
// progress bar while paused shows the picture and the time of that place.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "DBMan.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "PlayerPageEx.h"
#include "TimeLineCtrl.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/program_script.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "support/scoped_tz.h"
#include "tessel/sliderctrlex.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 20;
constexpr double kRamp = 0.4;  // luma step per picture: 10 levels a second

class PlayerPageRecordingTest : public ::testing::Test {
 protected:
  PlayerPageRecordingTest() { EnsureQtApp(); }

  void SetUp() override {
    const std::string src = std::getenv("VYR_SOURCE_DIR");
    fs::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"})
      fs::copy_file(src + "/client/res/lang/" + pack, env_.res() + "/lang/" + pack);
    for (const char* folder : {"/client/res/playback", "/client/res/red", "/tessel/res/playerres"}) {
      fs::copy(src + folder, env_.res() + "/" + fs::path(folder).filename().string(), fs::copy_options::recursive);
    }
    lang_.LoadLanguages(1033);
    LiveHost host;
    host.showDesktopAlert = [this](const std::string& t) { alerts_.push_back(t); };
    host.playbackPage = [] { return 0; };
    host.langMan = [this] { return &lang_; };
    SetLiveHost(host);

    recording_ = env_.root() + "/ch00 ramp.mp4";
    mp4box::RecordingSpec spec;
    spec.frames = kSeconds * 25;
    spec.ramp = kRamp;
    ASSERT_TRUE(mp4box::MakeRecording(env_.root(), recording_, spec)) << "ffmpeg could not make the recording";
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    RecordRow row;
    row.channel = 0;
    row.filePath = recording_;
    row.recordType = "schedule";
    row.start = clienttest::TodayAt(0, 1);
    row.stop = row.start + kSeconds;
    ASSERT_EQ(db_.AddRecord(row), 0);
    ini_.path = env_.ini();
  }

  void TearDown() override {
    if (page_) {
      page_->DestroyWindow();
      delete page_;
    }
    ResetLiveHost();
  }

  PlayerPageEx* OpenPage() {
    PlayerPageHost host;
    host.playbackSource = &source_;
    host.db = &db_;
    host.ini = &ini_;
    host.chooseMp4File = [this] { return chosen_; };
    page_ = new PlayerPageEx(nullptr);
    page_->SetHost(host);
    EXPECT_TRUE(page_->Create(PlayerPageEx::kDialogId, nullptr));
    // Wide enough for the progress track: the bar keeps 415 pixels of its
    // right end for the text and buttons.
    page_->resize(1500, 850);
    page_->show();
    return page_;
  }

  template <class Cond>
  static bool PumpUntil(Cond cond, int ms = 30000) {
    return clienttest::PumpUntil(cond, ms);
  }
  void Command(int id) {
    platform::SendMessage(platform::qt::WindowFor(page_), WM_COMMAND, static_cast<uint16_t>(id), 0);
  }
  // The picture the pane shows, by its grey; -1 before any.
  int Shown(VodVideoWnd* pane) {
    const QImage picture = pane->GetPicture();
    if (picture.isNull()) return -1;
    return mp4box::RampPictureOf(qGreen(picture.pixel(picture.width() / 2, picture.height() / 2)), kRamp);
  }
  // A round trip to the player's thread: the timer passes queued before it run first.
  static void PlayerRoundTrip(VodVideoWnd* pane) {
    if (LocalFilePlayer* player = pane->GetPlayer()) player->RedrawVideo();
  }

  ScopedTz tz_{"Europe/Berlin"};
  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  CIniConfig ini_;
  CLangMan lang_;
  int source_ = 0;
  PlayerPageEx* page_ = nullptr;
  std::vector<std::string> alerts_;
  std::string recording_;
  std::string chosen_;  // what the Open File dialog gives
};

TEST_F(PlayerPageRecordingTest, PlayAfterStopAndAClickOnTheBarWhilePaused) {
  PlayerPageEx* page = OpenPage();
  ASSERT_TRUE(page->HasSkin());
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(0);
  ASSERT_TRUE(PumpUntil([&] { return !row->Segments().empty(); }));
  ASSERT_EQ(row->Segments().front().path, recording_);
  auto* pane = dynamic_cast<VodVideoWnd*>(page->Grid()->GetVideoWndAt(0));
  page->Grid()->SelectVideoWnd(pane);

  // The ticked channel plays in the selected pane.
  QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
  ASSERT_EQ(row->BoundPane(), pane);
  ASSERT_TRUE(PumpUntil([&] { return Shown(pane) >= 30; })) << Shown(pane);
  ASSERT_TRUE(PumpUntil([&] { return page->ProgressTextShown().find(" / 00:20") != std::string::npos; }));

  // Stop: the pane is empty, the progress too.
  Command(PlayerPageEx::kStopButton);
  EXPECT_EQ(pane->GetPlayer()->GetPlayStatus(), 0);
  EXPECT_EQ(pane->GetDrawVideo(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return page->ProgressTextShown().empty(); }));
  EXPECT_TRUE(row->CheckBox()->isChecked());

  // Play: the channel plays again from its start.
  Command(PlayerPageEx::kPlayButton);
  EXPECT_EQ(pane->GetPlayer()->GetPlayStatus(), 1);
  EXPECT_EQ(pane->GetDrawVideo(), pane->GetPlayer());
  ASSERT_TRUE(PumpUntil([&] { return Shown(pane) >= 0 && Shown(pane) < 25; })) << Shown(pane);
  const int restarted = Shown(pane);
  ASSERT_TRUE(PumpUntil([&] { return Shown(pane) > restarted + 5; })) << "the picture moves on";
  ASSERT_TRUE(PumpUntil([&] { return page->ProgressTextShown().rfind("00:0", 0) == 0; }));
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();

  // Paused, a click at three quarters of the bar: that place's picture and
  // time, and the player stays paused.
  Command(PlayerPageEx::kPauseButton);
  EXPECT_EQ(pane->GetPlayer()->GetPlayStatus(), 2);
  CSliderCtrlEx* slider = page->Slider();
  const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, at);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
  const double target = slider->GetPos() / 32000.0 * kSeconds;
  ASSERT_GT(target, 13.0);
  ASSERT_LT(target, 17.0);
  const int wanted = static_cast<int>(target * 25);
  char second[8];
  std::snprintf(second, sizeof second, "00:%02d", static_cast<int>(target));
  EXPECT_EQ(page->ProgressTextShown().substr(0, 13), std::string(second) + " / 00:20") << "the time at once";
  ASSERT_TRUE(PumpUntil([&] { return std::abs(Shown(pane) - wanted) <= 8; })) << Shown(pane) << " for " << wanted;
  for (int i = 0; i < 20; ++i) {
    PlayerRoundTrip(pane);
    QTest::qWait(10);
  }
  EXPECT_NEAR(Shown(pane), wanted, 8) << "still there";
  EXPECT_EQ(pane->GetPlayer()->GetPlayStatus(), 2);
  EXPECT_EQ(page->ProgressTextShown().substr(0, 5), second);

  // Play goes on from there.
  Command(PlayerPageEx::kPlayButton);
  ASSERT_TRUE(PumpUntil([&] { return Shown(pane) > wanted + 5; })) << Shown(pane);
  EXPECT_LT(Shown(pane), wanted + 100);
}

// Open File on files of other recorders (ffmpeg's mp4: parameter sets only
// in the sample entry, 12,800 ticks a second, B-frames): the pictures play
// and the length reads 20 s; a file whose pictures cannot be decoded is said
// to be so, and no time runs for it.
TEST_F(PlayerPageRecordingTest, OpenFileOfAnotherRecorder) {
  const std::string phone = env_.root() + "/phone.mp4";
  ASSERT_EQ(0, media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=black:size=320x240:rate=25,format=yuv420p,geq=lum='16+" +
                                        std::to_string(kRamp) + "*N':cb=128:cr=128",
                                    "-frames:v", std::to_string(kSeconds * 25), "-c:v", "libx264", "-preset",
                                    "veryfast", "-bf", "2", "-g", "25", phone}));
  const std::string broken = env_.root() + "/broken.mp4";
  ASSERT_TRUE(media_fixtures::MakeUndecodableMp4(broken));
  PlayerPageEx* page = OpenPage();
  auto* pane = dynamic_cast<VodVideoWnd*>(page->Grid()->GetVideoWndAt(0));
  page->Grid()->SelectVideoWnd(pane);

  chosen_ = phone;
  Command(PlayerPageEx::kOpenButton);
  ASSERT_TRUE(PumpUntil([&] { return Shown(pane) >= 10; })) << Shown(pane);
  ASSERT_TRUE(PumpUntil([&] { return page->ProgressTextShown().find(" / 00:20") != std::string::npos; }))
      << page->ProgressTextShown();
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();

  chosen_ = broken;
  Command(PlayerPageEx::kOpenButton);
  ASSERT_TRUE(PumpUntil([&] { return !alerts_.empty(); }));
  EXPECT_EQ(alerts_, std::vector<std::string>{"Fail to play,please make sure record file is valid"});
  ASSERT_TRUE(PumpUntil([&] { return page->ProgressTextShown().empty(); })) << page->ProgressTextShown();
  EXPECT_EQ(pane->GetPlayer()->GetPlayStatus(), 0);
}

}  // namespace
