// The channel rows: their bars, the order of their records and the lookups,
// playing a channel in a pane of the playback grid through its check box
// (scripted NVR players), following the player to the next file, the play
// position, and loading a day's local recordings from a real database.
#include <QCheckBox>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "DBMan.h"
#include "TimeLineCtrl.h"
#include "UnplayableRecordSet.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "client/qiv/support/scripted_player.h"
#include "client/support/db_fixture.h"
#include "support/wait.h"
#include "timeline_env.h"

namespace {

using Calls = std::vector<std::string>;

time_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return timeline::ToTimeT(timeline::LocalTime{year, month, day, hour, minute, second});
}

// Puts a four-pane playback grid and a time line control under one recording parent, so a test can
// add segments to a row, click its check box and read what the pane's scripted player was told.
// Two things reach beyond one test, the player maker and the set of unplayable paths, so both are
// reset on the way in and out.
class TimeLineRowsTest : public TimelineEnvTest {
 protected:
  void SetUp() override {
    TimelineEnvTest::SetUp();
    // The host set up by the base class reads page_ at the moment it is asked, so changing it
    // after the base SetUp still takes effect.
    page_ = 1;  // NVR panes, whose players the test scripts
    NvrFilePlayer::SetMaker([] { return static_cast<NvrFilePlayer*>(new ScriptedNvrPlayer); });
    // AddSegment leaves out paths held in this set, so an entry from another test would make a row
    // silently lose a record.
    UnplayableRecordSet::Instance().Clear();
    sink_.resize(1200, 600);
    grid_ = new VodVideoWndFrame(&sink_);
    grid_->SetVideoWndCount(4);
    grid_->Create();
    grid_->SetWindowMode(4);
    grid_->setGeometry(0, 260, 800, 300);
    ctrl_ = new FileTimeLineCtrl(&sink_, 77);
    ctrl_->mHeader = ctrl_->CreateHeaderRow();
    ctrl_->mNameWidth = 120;
    ctrl_->mPaneGrid = grid_;
    // The ruler and the rows are 30 pixels high each, so 250 pixels show rows 0 to 6 whole. The
    // tests click check boxes up to row 5, which must be in view for the mouse events to reach
    // them.
    ctrl_->setGeometry(0, 0, 840, 250);
    ctrl_->SetTimeLimits(day_, day_ + 86400);
    ctrl_->SetZoomSpan(TimeLineCtrl::kTwoHoursMs);
    ctrl_->CreateChannelRows();
    sink_.show();
    ctrl_->SetViewTime(day_);
    Pump();
    // Drops what the set-up itself posted, so that a test counts just the messages it caused.
    sink_.got.clear();
  }
  // Both widgets are children of sink_, but deleting a child takes it off its parent's list, so
  // sink_ does not delete it a second time when the fixture goes.
  void TearDown() override {
    delete ctrl_;  // before the grid its rows name
    delete grid_;  // a pane makes its icons while it goes: not inside the parent's teardown
    NvrFilePlayer::SetMaker({});
    UnplayableRecordSet::Instance().Clear();
    TimelineEnvTest::TearDown();
  }
  TimeLineRow_Channel* Row(int index) { return ctrl_->ChannelRow(index); }
  VodVideoWnd* Pane(int index) { return dynamic_cast<VodVideoWnd*>(grid_->GetVideoWndAt(index)); }
  // Gives null for a null pane, for a pane that has no player yet and for a player that is not a
  // scripted one, so callers assert on the result before using it.
  static ScriptedNvrPlayer* PlayerOf(VodVideoWnd* pane) {
    return pane ? dynamic_cast<ScriptedNvrPlayer*>(pane->GetPlayer()) : nullptr;
  }
  // Goes through real mouse events, so the box toggles and its handler runs as for a user. Each
  // call flips the state: two in a row on a checked box unbind the pane and then bind it again.
  void ClickBox(int index) {
    QCheckBox* box = Row(index)->CheckBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
  }
  // The kind picks the colour of the bar: 0 green, 1 blue, 2 magenta and 3 red, as the first test
  // reads them back.
  RecordSegment Seg(int kind, time_t begin, time_t end, const std::string& path) { return {kind, begin, end, path}; }

  const time_t day_ = At(2026, 3, 10);
  MessageSink sink_;
  VodVideoWndFrame* grid_;
  FileTimeLineCtrl* ctrl_;
};

TEST_F(TimeLineRowsTest, BarsStartAtTheLeftEdgeAndAreAtLeastOnePixelWide) {
  // Begins ten minutes before the view does, so its bar has to be cut at the first column of the
  // time area and not run into the names.
  Row(0)->AddSegment(Seg(0, At(2026, 3, 9, 23, 50), At(2026, 3, 10, 0, 20), "/rec/a.mp4"));
  Row(0)->AddSegment(Seg(2, At(2026, 3, 10, 6), At(2026, 3, 10, 6, 0, 5), "/rec/b.mp4"));
  Row(1)->AddSegment(Seg(1, At(2026, 3, 10, 12), At(2026, 3, 10, 14), "/rec/c.mp4"));
  Row(1)->AddSegment(Seg(3, At(2026, 3, 10, 14), At(2026, 3, 10, 15), "/rec/d.mp4"));
  const QImage shot = ctrl_->grab().toImage();
  const int w = ctrl_->SpanWidth();  // 2 hours
  // One span covers two hours, hence hours * w / 2. The y value is the middle of the row: 30 for
  // the ruler, 30 for each row above and 15 more.
  auto Pixel = [&](int row, double hours) {
    return QColor(shot.pixel(120 + static_cast<int>(hours * w / 2), 30 + row * 30 + 15));
  };
  EXPECT_EQ(Pixel(0, 0), QColor(38, 228, 23));
  EXPECT_EQ(Pixel(0, 0.3), QColor(38, 228, 23));
  // 0.3 hours is 00:18, still inside the bar, while 0.4 hours is 00:24 and already past its end.
  EXPECT_EQ(Pixel(0, 0.4), QColor(Qt::white));  // 00:20 ends the bar
  // Five seconds of a two-hour span come to w / 1440 of a pixel, which would round away without
  // the minimum width.
  EXPECT_EQ(Pixel(0, 6), QColor(255, 0, 255));  // five seconds: one pixel
  EXPECT_EQ(Pixel(1, 13), QColor(8, 165, 222));
  EXPECT_EQ(Pixel(1, 14.5), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(1, 16), QColor(Qt::white));
  EXPECT_EQ(QColor(shot.pixel(110, 38)), QColor(222, 237, 254));  // the name column

  // The selected row's frame and the hover line under the mouse.
  ctrl_->SelectRow(Row(1));
  QTest::mouseMove(ctrl_, QPoint(700, 100));
  const QImage hovered = ctrl_->grab().toImage();
  // Row 1 covers y 60 to 89, so 61 and 88 lie on the upper and lower sides of its frame. Column
  // 400 crosses no bar, which leaves the same spot in the unselected row 0 white.
  EXPECT_EQ(QColor(hovered.pixel(400, 61)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(hovered.pixel(400, 88)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(hovered.pixel(400, 32)), QColor(Qt::white));
  // The mouse is at y 100, in row 2, but the line is found at y 200, in row 5: it runs down across
  // the rows.
  EXPECT_EQ(QColor(hovered.pixel(700, 200)), QColor(51, 153, 255));
}

TEST_F(TimeLineRowsTest, RecordsKeepTheirOrderAndLookupsFollowTheGaps) {
  // The path must be in the set before AddSegment is called with it.
  UnplayableRecordSet::Instance().Add("/rec/bad.mp4");
  TimeLineRow_Channel* row = Row(0);
  const time_t t8 = day_ + 8 * 3600, t9 = day_ + 9 * 3600, t10 = day_ + 10 * 3600;
  // Added before the 8 o'clock record on purpose: the row sorts by begin time, not by the order of
  // the calls.
  row->AddSegment(Seg(0, t9, t9 + 600, "/rec/9.mp4"));
  row->AddSegment(Seg(0, t8, t8 + 600, "/rec/8.mp4"));
  row->AddSegment(Seg(0, t9, t9 + 300, "/rec/9.mp4"));    // same begin and path: once
  row->AddSegment(Seg(1, t9, t9 + 900, "/rec/9b.mp4"));   // same begin, other path: after
  row->AddSegment(Seg(0, t10, t10 + 600, "/rec/bad.mp4"));  // unplayable: left out
  row->AddSegment(Seg(0, t10, t10 + 600, "/rec/10.mp4"));
  std::vector<std::string> paths;
  for (const RecordSegment& s : row->Segments()) paths.push_back(s.path);
  EXPECT_EQ(paths, (Calls{"/rec/8.mp4", "/rec/9.mp4", "/rec/9b.mp4", "/rec/10.mp4"}));

  struct Case {
    time_t t;
    int result;
    const char* path;
  } cases[] = {
      {t8 - 1, -1, ""},             {t8, 0, "/rec/8.mp4"},         {t8 + 600, 0, "/rec/8.mp4"},
      {t8 + 601, 0, "/rec/8.mp4"},  // the gap plays the earlier file past its end
      {t9 + 700, 0, "/rec/9b.mp4"}, {t10 - 1, 0, "/rec/9b.mp4"},   {t10 + 601, -1, ""},
  };
  for (const Case& c : cases) {
    RecordSegment found;
    EXPECT_EQ(row->FindRecordAt(c.t, &found), c.result) << c.t - day_;
    if (c.result == 0) {
      EXPECT_EQ(found.path, c.path) << c.t - day_;
    }
  }
  RecordSegment next;
  // A bare file name is enough to find the record, and of the two that begin at 9 o'clock the
  // first in row order comes next.
  EXPECT_EQ(row->FindNextSegment("8.mp4", &next), 0);
  EXPECT_EQ(next.path, "/rec/9.mp4");
  EXPECT_EQ(row->FindNextSegment("/rec/10.mp4", &next), -1);  // the last one
  EXPECT_EQ(row->FindNextSegment("/rec/none.mp4", &next), -1);
}

TEST_F(TimeLineRowsTest, CheckingAChannelPlaysItsFirstFileFromJustBeforeMidnight) {
  const time_t begin = At(2026, 3, 9, 23, 50);
  Row(2)->AddSegment(Seg(0, begin, day_ + 1200, "/rec/late.mp4"));
  Row(2)->AddSegment(Seg(0, day_ + 3600, day_ + 4200, "/rec/next.mp4"));
  grid_->SelectVideoWnd(Pane(1));
  ClickBox(2);
  EXPECT_EQ(ctrl_->GetSelectedRowIndex(), 2);
  EXPECT_TRUE(Row(2)->CheckBox()->isChecked());
  ASSERT_EQ(Row(2)->BoundPane(), Pane(1));  // the selected pane was free
  // The pane holds the channel counted from one, so row 2 gives 3. Once unbound it holds -1.
  EXPECT_EQ(Pane(1)->GetValue(1), 3);
  ScriptedNvrPlayer* player = PlayerOf(Pane(1));
  ASSERT_NE(player, nullptr);
  const Calls calls = player->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], "Open:/rec/late.mp4:0:" + std::to_string(begin));
  // Midnight is 600 seconds into a file that began at 23:50, and the seek goes to 597, three
  // seconds ahead of the shown day.
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"Seek:597:1", "Play"}));

  // At the end of the file the next one plays in the same pane, from its
  // begin; after the last one the pane's player is closed.
  player->Fire("event=EVT_PlayDone\r\nfilePath=/rec/late.mp4\r\n");
  Pump();
  EXPECT_EQ(player->Calls().back(), "Play");
  EXPECT_NE(std::find(player->Calls().begin(), player->Calls().end(),
                      "Open:/rec/next.mp4:0:" + std::to_string(day_ + 3600)),
            player->Calls().end());
  player->Fire("event=EVT_PlayDone\r\nfilePath=/rec/next.mp4\r\n");
  Pump();
  EXPECT_EQ(player->Calls().back(), "Close");
  player->Fire("event=EVT_SnapAck\r\nerror=0\r\nfilePath=/snap/s.jpg\r\n");
  player->Fire("event=EVT_SnapAck\r\nerror=2\r\nfilePath=/snap/t.jpg\r\n");
  Pump();
  // Comparing the whole list shows that the acknowledgement with error 2 raised no alert, and
  // neither did playing through both files.
  EXPECT_EQ(alerts_, (Calls{LiveString(120) + "\r\n/snap/s.jpg"}));

  // A file the player cannot decode: said, and the next one is not opened.
  ClickBox(2);
  ClickBox(2);
  ASSERT_EQ(Row(2)->BoundPane(), Pane(1));
  alerts_.clear();
  player = PlayerOf(Pane(1));
  ASSERT_NE(player, nullptr);
  // Remembers how many calls came before the failure, so that the tail compared below holds only
  // the reaction to it: a Close and no Open of the next file.
  const size_t opened = player->Calls().size();
  player->Fire("event=EVT_PlayDone\r\nerror=-1\r\nfilePath=/rec/late.mp4\r\n");
  Pump();
  EXPECT_EQ(alerts_, (Calls{LiveString(171) + " /rec/late.mp4"}));
  const Calls calls2 = player->Calls();
  ASSERT_GE(calls2.size(), opened);
  EXPECT_EQ(Calls(calls2.begin() + static_cast<long>(opened), calls2.end()), (Calls{"Close"}));

  // Unchecking unbinds the pane.
  ClickBox(2);
  EXPECT_EQ(Row(2)->BoundPane(), nullptr);
  EXPECT_EQ(Pane(1)->GetValue(1), -1);
}

TEST_F(TimeLineRowsTest, ACheckedChannelWithoutRecordsUnchecksAndAlerts) {
  ClickBox(5);
  EXPECT_FALSE(Row(5)->CheckBox()->isChecked());
  EXPECT_EQ(Row(5)->BoundPane(), nullptr);
  EXPECT_EQ(alerts_, (Calls{"No found record files to play"}));
}

// The Chinese pack says what the rows tell, word for word.
TEST_F(TimeLineRowsTest, TheChinesePackHoldsTheRowsTexts) {
  // Texts are looked up through the host, which hands out this same lang_ object, so loading
  // another pack into it changes them at once.
  lang_.LoadLanguages(2052);
  EXPECT_EQ(LiveString(120), "拍照成功，文件保存在");
  EXPECT_EQ(LiveString(171), "播放文件失败，可以尝试手工修复文件");
  EXPECT_EQ(LiveString(172), "没有录像文件，无法播放");
  ClickBox(5);
  EXPECT_EQ(alerts_, (Calls{"没有录像文件，无法播放"}));
}

TEST_F(TimeLineRowsTest, WhenEveryShownPaneIsBoundTheSelectedOneIsTakenOver) {
  // The grid still has four panes but shows one, so binding row 0 leaves no free pane for row 1.
  grid_->SetWindowMode(1);
  grid_->SelectVideoWnd(Pane(0));
  for (int i : {0, 1}) Row(i)->AddSegment(Seg(0, day_ + 60, day_ + 120, "/rec/" + std::to_string(i) + ".mp4"));
  ClickBox(0);
  ASSERT_EQ(Row(0)->BoundPane(), Pane(0));
  ClickBox(1);
  EXPECT_EQ(Row(1)->BoundPane(), Pane(0));
  EXPECT_EQ(Pane(0)->GetValue(1), 2);
  EXPECT_EQ(Row(0)->BoundPane(), nullptr);
  EXPECT_FALSE(Row(0)->CheckBox()->isChecked());
  EXPECT_TRUE(Row(1)->CheckBox()->isChecked());
}

TEST_F(TimeLineRowsTest, AFileThatFailsToOpenIsReportedAndLeftOutNextTime) {
  // The first file of several cannot be opened.
  Row(0)->AddSegment(Seg(0, day_ + 60, day_ + 120, "/rec/broken.mp4"));
  Row(0)->AddSegment(Seg(0, day_ + 600, day_ + 700, "/rec/fine.mp4"));
  Pane(0)->Open("warm-up", 0, 0);  // makes the pane's player to script
  // Has to be set before the click, because the click opens the file at once on this same player.
  PlayerOf(Pane(0))->openResult = -3;
  grid_->SelectVideoWnd(Pane(0));
  alerts_.clear();
  ClickBox(0);
  EXPECT_FALSE(Row(0)->CheckBox()->isChecked());
  EXPECT_EQ(alerts_.back(), "Fail to play,please make sure record file is valid /rec/broken.mp4");
  EXPECT_TRUE(UnplayableRecordSet::Instance().Contains("/rec/broken.mp4"));
  Pump();
  EXPECT_EQ(sink_.Of(1025), (std::vector<MessageSink::Msg>{{1025, 0, 0}}));
  Row(0)->AddSegment(Seg(0, day_ + 60, day_ + 120, "/rec/broken.mp4"));
  EXPECT_EQ(Row(0)->Segments().size(), 2u);  // not added again
}

TEST_F(TimeLineRowsTest, PlayPositionFollowsThePlayerAndDoubleClickSeeksInTheFile) {
  Row(0)->AddSegment(Seg(0, day_ + 3600, day_ + 7200, "/rec/one.mp4"));
  grid_->SelectVideoWnd(Pane(0));
  ClickBox(0);
  ScriptedNvrPlayer* player = PlayerOf(Pane(0));
  ASSERT_NE(player, nullptr);
  player->playStatus = 1;
  player->beginTime = day_ + 3600;
  player->progress = "curSecond=30\r\ntotalSecond=3600\r\n";
  // Calling the timer handler directly makes the update happen now, without waiting for a tick.
  // The position is the file's begin plus curSecond: 3600 + 30 seconds into the day.
  ctrl_->OnTimer(TimeLineCtrl::kTimerPlayPosition);
  EXPECT_EQ(Row(0)->PlayPosition(), day_ + 3630);
  const QImage shot = ctrl_->grab().toImage();
  const int x = 120 + static_cast<int>(ctrl_->XOfTime(day_ + 3630));
  // The bar is green here, as the record is of kind 0, so magenta at this column is the play
  // position's line.
  EXPECT_EQ(QColor(shot.pixel(x, 45)), QColor(255, 0, 255));
  // The page's window timer 100 on the control drives the same update.
  player->progress = "curSecond=90\r\n";
  ASSERT_TRUE(platform::SetTimer(platform::qt::WindowFor(ctrl_), TimeLineCtrl::kTimerPlayPosition, 20));
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    Pump();
    return Row(0)->PlayPosition() == day_ + 3690;
  }));
  // Stopped before the status changes, so that the reset to 0 checked below comes from the direct
  // call and not from a late tick.
  platform::KillTimer(platform::qt::WindowFor(ctrl_), TimeLineCtrl::kTimerPlayPosition);
  player->playStatus = 0;
  ctrl_->OnTimer(TimeLineCtrl::kTimerPlayPosition);
  EXPECT_EQ(Row(0)->PlayPosition(), 0);

  // A double-click on the row at 01:30 plays the file from 30 minutes in.
  const int at = 120 + static_cast<int>(ctrl_->XOfTime(day_ + 5400));
  // The move comes first because the seek is worked out from the hover time.
  QTest::mouseMove(ctrl_, QPoint(at, 45));
  QTest::mouseDClick(ctrl_, Qt::LeftButton, {}, QPoint(at, 45));
  const Calls calls = player->Calls();
  const int64_t offset = ctrl_->GetHoverTime() - (day_ + 3600);
  // A pixel stands for 7200 / SpanWidth() seconds, 120 at a span of 60 pixels, so the hover time
  // can miss 01:30 by about that much. The seek itself is compared with the exact hover time.
  EXPECT_NEAR(static_cast<double>(offset), 1800, 120);
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"Seek:" + std::to_string(offset) + ":1", "Play"}));
}

TEST_F(TimeLineRowsTest, ReloadTakesTheDaysReadableRecordingsAndSelectsTheLastRow) {
  DbFiles files(env_);
  ASSERT_TRUE(files.MakeDatabase());
  CDBMan db;
  ASSERT_EQ(db.Open(files.path()), 0);
  const std::string folder = env_.root() + "/rec";
  std::filesystem::create_directories(folder);
  // Each entry but a.mp4 and last.mp4 has one reason to be left out: a writer's lock, a missing
  // file, a channel past the last row 63, or an end before the day began. last.mp4 stays because
  // its final minute reaches into the day.
  struct Rec {
    int channel;
    const char* name;
    const char* type;
    time_t start, stop;
    bool make;
  } recs[] = {
      {0, "a.mp4", "schedule", day_ + 100, day_ + 200, true},
      {0, "writing.mp4", "manual", day_ + 300, day_ + 400, true},  // held by its writer
      {1, "gone.mp4", "manual", day_ + 100, day_ + 200, false},
      {63, "last.mp4", "ioAlarm", day_ - 600, day_ + 60, true},  // began the day before
      {64, "beyond.mp4", "manual", day_ + 100, day_ + 200, true},
      {2, "yesterday.mp4", "manual", day_ - 7200, day_ - 3600, true},
  };
  for (const Rec& r : recs) {
    RecordRow row;
    row.channel = r.channel;
    row.filePath = folder + "/" + r.name;
    row.recordType = r.type;
    row.start = r.start;
    row.stop = r.stop;
    ASSERT_EQ(db.AddRecord(row), 0) << r.name;
    if (r.make) ClientEnv::WriteFile(row.filePath, "x");
  }
  const int writer = ::open((folder + "/writing.mp4").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // A flock lock belongs to the open file description, so it also stands against another open of
  // the file within this same process. It must be held until the reload is over, hence the close
  // after it.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  // A leftover from an earlier load, which the reload has to clear although the database has
  // nothing for this channel.
  Row(7)->AddSegment(Seg(0, day_, day_ + 1, "/old.mp4"));

  ctrl_->ReloadLocalRecords(db);
  ::close(writer);
  auto Paths = [&](int index) {
    Calls out;
    for (const RecordSegment& s : Row(index)->Segments()) out.push_back(s.path.substr(s.path.rfind('/') + 1));
    return out;
  };
  EXPECT_EQ(Paths(0), Calls{"a.mp4"});
  // The record type decides the kind: "schedule" becomes 1 here and "ioAlarm" becomes 3 for
  // channel 63.
  EXPECT_EQ(Row(0)->Segments()[0].kind, 1);
  EXPECT_TRUE(Paths(1).empty());
  EXPECT_TRUE(Paths(2).empty());
  EXPECT_TRUE(Paths(7).empty());
  EXPECT_EQ(Paths(63), Calls{"last.mp4"});
  EXPECT_EQ(Row(63)->Segments()[0].kind, 3);
  EXPECT_EQ(ctrl_->GetSelectedRowIndex(), 63);
}

TEST_F(TimeLineRowsTest, RemoteRecordsEndingBeforeTheViewAreSkippedAndTheSourceIsKept) {
  // The view starts at day_. The first record ended a minute before that and is dropped, while the
  // second began before it but runs ten minutes into the day and is kept.
  ctrl_->AddRemoteRecords(3, {{day_ - 7200, day_ - 60, "old.dav", 4},
                              {day_ - 60, day_ + 600, "over.dav", 5},
                              {day_ + 900, day_ + 1000, "in.dav", 6}});
  ctrl_->AddRemoteRecords(64, {{day_, day_ + 1, "none.dav", 9}});  // no such row
  ASSERT_EQ(Row(3)->Segments().size(), 2u);
  EXPECT_EQ(Row(3)->Segments()[0].path, "over.dav");
  EXPECT_EQ(Row(3)->Segments()[0].kind, 0);
  // 6 came with the last record for channel 3. The 9 passed for channel 64 leaves no trace, since
  // that call finds no row.
  EXPECT_EQ(ctrl_->SourceValue(), 6);
}

}  // namespace
