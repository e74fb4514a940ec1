// A surveillance point against a loopback camera replaying a capture of
// GStreamer's RTSP server: the play thread logs in and plays, a channel text
// becomes an index and a switch by index follows, the motion grid reaches the
// player, records start by type, end and roll over, a snapshot is written,
// and the password appears in no trace.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "LocalTime.h"
#include "kx_net/kx_net.h"
#include "kx_player_control.h"
#include "platform/clock.h"
#include "support/fake_camera_host.h"
#include "support/fake_trace_viewer.h"
#include "support/host_window.h"
#include "support/media_probe.h"
#include "support/replay_capture.h"
#include "support/temp_dir.h"
#include "vyrbase/SurveillPoint.h"

using vyrbasetest::HostWindow;

namespace {

// The password the point logs in with. It is odd enough that finding it in a trace line can only
// mean that the password was written there.
constexpr char kCanary[] = "canary-pw";

class Point : public CSurveillPoint {
 public:
  // Stops the play thread while the derived object is still whole.
  ~Point() override { Clear(); }
  int RecordType() const { return mRecordType; }
};

// A folder that cannot be opened gives an empty list, so a count of 0 may also mean that the
// folder was never made. The names come in directory order, unsorted, and those starting with a
// dot are left out.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

// The clock hook is a plain function without a context argument, so the time it returns has to
// live in a global. Once the test sets it, it stands still until the test moves it.
std::atomic<time_t> g_now{0};
time_t SetNow() { return g_now.load(); }

// Gives the day as eight digits, for example 20240131. SetUp sets TZ to UTC, so the result does
// not depend on the machine's time zone.
std::string Today() {
  const time_t now = vyrbase::NowSeconds();  // the clock the folder is named from
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[16];
  strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

class SurveillPointPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string why;
    // The capture is a static of ReplayCapture, so the pointer stays good for the whole program
    // and the tests of this fixture share one recording.
    capture_ = &vyrbasetest::ReplayCapture(&why);
    ASSERT_FALSE(capture_->media.empty()) << why;
    ASSERT_TRUE(viewer_.listening());
    ASSERT_EQ(KX_NET_Init(), 0);
    FakeCameraHost::Profile p;
    p.sdp = capture_->sdp;
    p.media = capture_->media;
    cam_ = std::make_unique<FakeCameraHost>(p);
    // The camera's answer carries the password as well, so a trace of the raw reply would fail the
    // check in TearDown just as a trace of the login would.
    cam_->SetCmdReply("userpasswd -act list", std::string("[Success]user0=admin;passwd0=") + kCanary + ";group0=1;");
    surveillpoint_info_t info;
    snprintf(info.name, sizeof info.name, "Door");
    snprintf(info.address, sizeof info.address, "127.0.0.1");
    snprintf(info.user, sizeof info.user, "admin");
    snprintf(info.password, sizeof info.password, "%s", kCanary);
    info.port = cam_->port();
    point_.SetDeviceInfo(&info);
    point_.SetVideoWndHandle(window_.hwnd());
  }
  // The order matters: the point stops first, while the camera and the network library it uses are
  // still there. The trace lines are read last, so those written during the shutdown are searched
  // too.
  void TearDown() override {
    point_.Clear();
    cam_.reset();
    KX_NET_DeInit();
    for (const std::string& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  bool WaitFor(const std::function<bool()>& cond, int ms = 20000) { return window_.WaitFor(cond, ms); }

  // Members are destroyed in reverse order, so point_ goes before the window it posts to and draws
  // into. Keep point_ last when adding members.
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_{"DT "};
  const RtpCapture* capture_ = nullptr;
  std::unique_ptr<FakeCameraHost> cam_;
  HostWindow window_;
  Point point_;
};

// Counts the status messages with this wparam that have already been delivered. It does not pump,
// so a message still in the queue is missed unless the call sits inside a WaitFor.
size_t Count(HostWindow& w, uint64_t wparam) {
  size_t n = 0;
  for (const auto& m : w.Messages(VYRBASE_MSG_POINT_STATUS)) n += m.wparam == wparam ? 1 : 0;
  return n;
}

TEST_F(SurveillPointPeer, PlaysTheNamedChannelThenSwitchesByIndex) {
  // The blanks around the name are deliberate: the name read back below has none, and it resolves
  // to index 1, the second of the camera's two channels.
  point_.SetChannel(" stream2 ");
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(WaitFor([&] { return Count(window_, VYRBASE_POINT_PLAYING) > 0; }));
  EXPECT_EQ(Count(window_, VYRBASE_POINT_CREATED), 1u);
  // The text becomes an index on the play thread, so name and index are awaited together instead
  // of being read once.
  ASSERT_TRUE(WaitFor([&] { return point_.GetCurChannel() == "stream2" && point_.GetCurChannelIndex() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return window_.pictures() > 3; }));
  EXPECT_NE(point_.GetDevHandle(), 0u);
  EXPECT_EQ(point_.GetChannelCount(), 2);
  point_.SwitchChannel(0);
  ASSERT_TRUE(WaitFor([&] { return point_.GetCurChannel() == "stream1" && point_.IsPlay(); }));
  EXPECT_EQ(point_.GetCurChannelIndex(), 0);
  // A switch runs once: the stream then stays.
  const unsigned stream = point_.GetStreamHandle();
  // The condition never holds, so this just pumps for the given time. A switch request that was
  // not used up would restart the stream in that time and change the handle.
  window_.WaitFor([] { return false; }, 300);
  EXPECT_EQ(point_.GetStreamHandle(), stream);
  EXPECT_TRUE(viewer_.WaitForLine("chnidx", 5000).size() > 0);
}

TEST_F(SurveillPointPeer, GridZoomAndPositioningReachThePlayerAndTheCamera) {
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.GetPlayerHandle() != 0; }));
  // The region is as large as the 704 x 576 window it is measured in, so it has to mark every cell
  // of the grid.
  VIDEO_WND_REGION_T all{0, 0, 704, 576, 704, 576, 0};
  point_.AddMDRegion(all);
  int show = -1;
  char text[512] = {};
  // The grid is polled because it need not have reached the player when AddMDRegion returns. show
  // starts at -1, so a 1 can only come from the player.
  ASSERT_TRUE(WaitFor([&] {
    return KX_PLAYER_Test_GetGrid(point_.GetPlayerHandle(), &show, text, sizeof text) == 0 && show == 1;
  }));
  std::string full;
  // The grid text is 18 rows of 22 cells, each row closed by a comma: 18 x 23 = 414 characters,
  // which fit in text. On a 704 x 576 window a cell is 32 x 32.
  for (int row = 0; row < 18; ++row) full += std::string(22, '1') + ",";
  EXPECT_EQ(text, full);
  point_.HideMDGrids();
  // Read without waiting: hiding must have reached the player by the time HideMDGrids returns.
  ASSERT_EQ(KX_PLAYER_Test_GetGrid(point_.GetPlayerHandle(), &show, text, sizeof text), 0);
  EXPECT_EQ(show, 0);

  VIDEO_WND_REGION_T area{10, 20, 100, 50, 704, 576, 0};
  point_.AreaZoom(area);
  int l = -1, t = -1, r = -1, b = -1;
  ASSERT_EQ(KX_PLAYER_Test_GetZoom(point_.GetPlayerHandle(), &l, &t, &r, &b), 0);
  // The device library gave no picture size here: the scale is zero.
  EXPECT_EQ(r - l, 0);
  // An empty region is the request to leave the zoom.
  VIDEO_WND_REGION_T none{0, 0, 0, 0, 0, 0, 0};
  point_.AreaZoom(none);
  EXPECT_EQ(point_.GetRealPlayer()->IsZoomingRect(), 0);

  // The login has already sent commands, so the click is recognised by one more than the number
  // counted before it.
  const size_t before = cam_->Commands().size();
  VIDEO_WND_LBUTTON_DBL_CLK_POINT_T click{100, 80, 704, 576};
  point_._3DPositioning(click);
  EXPECT_TRUE(cam_->WaitForCommands(before + 1, 5000)) << "the camera was asked to centre";
}

TEST_F(SurveillPointPeer, RecordsByTypeEndAndRollOver) {
  vyrtest::TempDir root("vyrbase-point");
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(WaitFor([&] { return window_.pictures() > 0; }));
  // The folders under the root are the kind of record, the day, the address and name set in SetUp,
  // and the channel. The alarm record made during the manual one lands in this folder too, not in
  // one of its own.
  const std::string manual = root.path() + "/manual_record/" + Today() + "/127.0.0.1-Door/stream1";
  const std::string sched = root.path() + "/sche_record/" + Today() + "/127.0.0.1-Door/stream1";

  ASSERT_EQ(point_.StartManualRecord(root.path(), RECORD_MANUAL), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.GetRecordFileSize() > 12000; }));
  // An alarm during a manual record stops it and records as an alarm there.
  ASSERT_EQ(point_.StartManualRecord(root.path(), RECORD_ALARM), 1);
  EXPECT_EQ(point_.RecordType(), RECORD_ALARM_IN_MANUAL);
  ASSERT_TRUE(WaitFor([&] { return point_.GetRecordFileSize() > 12000; }));
  // The arguments are the seconds allowed for a manual record, the seconds for an alarm record and
  // the size limit in bytes. With 0 alarm seconds the alarm record is due at once, while 600
  // seconds and 1 GiB are out of reach, so only the alarm time can end it.
  point_.CheckRecord(600, 0, 1 << 30);
  EXPECT_EQ(point_.IsRecording(), 0);
  EXPECT_EQ(point_.RecordType(), RECORD_ALARM_IN_MANUAL) << "not resumed here";
  std::vector<std::string> files = FilesIn(manual);
  ASSERT_EQ(files.size(), 2u);
  bool alarm = false;
  // The directory order is not fixed, so the alarm file is looked for among both names.
  for (const auto& f : files) alarm = alarm || f.find("-Alarm") != std::string::npos;
  EXPECT_TRUE(alarm);

  // An alarm while a scheduled record runs stops nothing: the player keeps
  // its record, and the check ends it once the alarm time is up.
  ASSERT_EQ(point_.StartManualRecord(root.path(), RECORD_SCHED), 1);
  // The 0 says that no new record was started, yet the type does change to alarm. That change puts
  // the running file under the alarm time in CheckRecord; the folder still holds one file at the
  // end.
  EXPECT_EQ(point_.StartManualRecord(root.path(), RECORD_ALARM), 0);
  EXPECT_EQ(point_.RecordType(), RECORD_ALARM);
  EXPECT_EQ(point_.IsRecording(), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.GetRecordFileSize() > 12000; }));
  point_.CheckRecord(0, 3600, 1 << 30);
  EXPECT_EQ(point_.IsRecording(), 1) << "the alarm time is not up";
  // Moves the tick 3,600,000 ms ahead, which is the full 3600 seconds allowed, so the alarm time
  // runs out without a real wait.
  platform::SetTick32Now(platform::Tick32() + 3600 * 1000);
  point_.CheckRecord(0, 3600, 1 << 30);
  platform::ResetTick32Offset();
  EXPECT_EQ(point_.IsRecording(), 0);
  // The type is -1 while no record exists.
  EXPECT_EQ(point_.RecordType(), -1);
  EXPECT_EQ(FilesIn(sched).size(), 1u);
  point_.CheckRecord(0, 0, 0);  // nothing runs: nothing happens
  EXPECT_EQ(point_.IsRecording(), 0);

  // A manual record whose file passes the size limit rolls over at once,
  // unless the new file would have the name of the running one (the same
  // second): then it keeps recording into that file until the name differs.
  vyrtest::TempDir second("vyrbase-point");
  // The time is stored before the hook is installed, otherwise the first reader would get 0, a day
  // in 1970. From here the second stands still, and with it the name of the next file.
  g_now.store(vyrbase::NowSeconds());
  vyrbase::SetNowSecondsSource(&SetNow);
  ASSERT_EQ(point_.StartManualRecord(second.path(), RECORD_MANUAL), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.GetRecordFileSize() > 12000; }));
  const std::string rolled = second.path() + "/manual_record/" + Today() + "/127.0.0.1-Door/stream1";
  // The file was just seen above 12000 bytes, so this limit is already passed, while the two times
  // of an hour are not. Only the size can cause the roll.
  point_.CheckRecord(3600, 3600, 12000);
  EXPECT_EQ(point_.IsRecording(), 1);
  EXPECT_EQ(FilesIn(rolled).size(), 1u) << "the same second: the same file goes on";
  g_now.store(g_now.load() + 1);
  // The next file starts just before the 32-bit tick wraps.
  platform::SetTick32Now(0xFFFFFFFFu - 300);
  point_.CheckRecord(3600, 3600, 12000);
  EXPECT_EQ(point_.RecordType(), RECORD_MANUAL);
  EXPECT_EQ(point_.IsRecording(), 1);
  EXPECT_EQ(FilesIn(rolled).size(), 2u) << "a new name: a new file";
  // By time, across the wrap.
  ASSERT_TRUE(WaitFor([&] {
    // Before the wrap the tick is above 0x80000000, so this range is met only after it. At t =
    // 1000 the unsigned difference from the start is 1000 + 301 = 1301 ms: more than the one
    // second used below, far less than an hour.
    const uint32_t t = platform::Tick32();
    return t >= 1000 && t < 0x80000000u && point_.GetRecordFileSize() > 12000;
  }));
  // A size limit of -1 never triggers, so only the time decides here.
  point_.CheckRecord(3600, 3600, -1);
  EXPECT_EQ(FilesIn(rolled).size(), 2u) << "an hour has not passed, wrap or not";
  // The new file needs a new name again, so the frozen clock moves on by one second before the
  // roll.
  g_now.store(g_now.load() + 1);
  point_.CheckRecord(1, 3600, -1);
  EXPECT_EQ(point_.IsRecording(), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.GetRecordFileSize() > 12000; }));
  EXPECT_EQ(point_.StopRecord(), 1);
  // The tick offset and the clock hook are global to the program and would otherwise reach into
  // the tests that run next.
  platform::ResetTick32Offset();
  vyrbase::SetNowSecondsSource(nullptr);
  const std::vector<std::string> rolledFiles = FilesIn(rolled);
  EXPECT_EQ(rolledFiles.size(), 3u) << "three files, none written over";
  for (const std::string& f : rolledFiles) {
    std::string log;
    // Each file must decode on its own, which shows that a roll closes the old file properly and
    // starts the new one where a decoder can begin.
    EXPECT_EQ(media_probe::DecodeAll(rolled + "/" + f, &log), 0) << f << log;
  }
}

TEST_F(SurveillPointPeer, ClearCancelsALoginInProgress) {
  cam_->SetSilent("version -act list");  // the login waits for this answer (5 s)
  ASSERT_EQ(point_.StartPreview(), 1);
  // Waits until the login has sent its first command; a Clear before that would not meet a login
  // in progress.
  ASSERT_TRUE(cam_->WaitForCommands(1, 5000));
  const uint64_t started = platform::NowMs();
  point_.Clear();
  // The silent command would hold the login for 5 s, so ending within 4 s is possible only if
  // Clear breaks the wait.
  EXPECT_LT(platform::NowMs() - started, 4000u) << "the login was cancelled, not waited out";
  EXPECT_EQ(point_.GetRealPlayer(), nullptr);
}

TEST_F(SurveillPointPeer, SnapshotTalkAndStop) {
  vyrtest::TempDir dir("vyrbase-snap");
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(WaitFor([&] { return window_.pictures() > 2; }));
  std::string path = dir.Path("snap.jpg");
  ASSERT_EQ(point_.SnapPicInPath(path.data()), 1);
  struct stat st;
  // The file may exist before its content is written, so the wait asks for a size as well.
  ASSERT_TRUE(WaitFor([&] { return stat(path.c_str(), &st) == 0 && st.st_size > 100; }));
  point_.StartTalk(0);
  EXPECT_EQ(point_.IsTalk(), 0);
  point_.StopPreview();
  ASSERT_TRUE(WaitFor([&] { return point_.IsPlay() == 0; }));
  EXPECT_NE(point_.GetDevHandle(), 0u) << "the login stays while the preview is off";
  // This start finds the device handle still there and only has to bring the stream back.
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(WaitFor([&] { return point_.IsPlay() == 1; }));
}

}  // namespace
